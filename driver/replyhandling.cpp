#include "driver.h"

#include "comresult.h"
#include "sharedfields.h"
#include "registers/replycheck.h"

int Tarvello_Kzm::ValidateReply(const QByteArray &reply)
{
    const ComFrame &request = SendList.first();
    const int length = reply.size();
    int kind = ResultWrongLength;
    if (length == 0 && request.replyLen != 0) {
        kind = ResultNoReply;
    } else if (request.replyLen == length || request.replyLen == kAnyReplyLength) {
        switch (CheckReply(reply, length)) {
        case ReplyData: {
            DriverLock lock(RegisterMutex);
            DecodeReply(reply);
            kind = ResultGood;
            break;
        }
        case ReplyAck:
            kind = ResultGood;
            break;
        default:
            kind = ResultRejected;
            break;
        }
    }
    return MakeComResult(kind, request.var.typeCode);
}

int Tarvello_Kzm::DataCom(const QByteArray *reply)
{
    if (SendList.isEmpty() || !comInfo)
        return 0;

    const int result = ValidateReply(*reply);
    // Everything after the decode runs under ListMutex, so that no host
    // thread sees the lists or the pass counters half-changed.
    DriverLock lock(ListMutex);
    if (result == kGoodReply) {
        linkFailed = false;
        SendList.remove(0);
        comInfo->repliesDone += 1;
        if (comInfo->repliesDone < comInfo->repliesNeeded)
            return result;
        if (LoadShared(comInfo->cycleDone) == 0 && ++readCursor > ReadVarList.size()) {
            readCursor = 0;
            StoreShared(comInfo->cycleDone, 1);
        }
    } else {
        readCursor = 0;
        StoreShared(comInfo->cycleDone, 0);
        comInfo->failCount += 1;
        if (comInfo->failCount <= comInfo->retryLimit)
            return 0;
        comInfo->failCount = 0;
        SendList.remove(0, SendList.size());
        linkFailed = true;
    }
    advanceSourceList();
    return result;
}

void Tarvello_Kzm::advanceSourceList()
{
    const int status = linkFailed ? NotifyAbandoned : NotifyDone;
    switch (currentSource) {
    case SourceWriteList:
        NotifyHost(WriteVarList, status);
        if (!WriteVarList.isEmpty())
            WriteVarList.removeFirst();
        break;
    case SourceOnceReadList:
        NotifyHost(OnceReadVarList, status);
        if (!OnceReadVarList.isEmpty())
            OnceReadVarList.removeFirst();
        break;
    case SourceReadList:
        if (!ReadVarList.isEmpty())
            ReadVarList.move(0, ReadVarList.size() - 1);
        break;
    default:
        break;
    }
}

void Tarvello_Kzm::NotifyHost(const QList<VarInfo> &list, int status)
{
    if (list.isEmpty() || !callBack)
        return;
    const VarInfo &done = list.first();
    // Another piece of the same variable still waits: the host hears of the
    // variable when its last piece is done.
    for (int i = 1; i < list.size(); ++i) {
        if (list.at(i).typeCode == done.typeCode && list.at(i).varId == done.varId)
            return;
    }
    callBack(comInfo->notifyTag, done.typeCode, done.varId, status);
}
