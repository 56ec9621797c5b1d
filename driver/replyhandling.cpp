#include "driver.h"

#include "comresult.h"
#include "sharedfields.h"
#include "registers/replydecoding.h"

int Tarvello_Kzm::ValidateReply(const QByteArray &reply)
{
    const ComFrame &request = SendList.first();
    const ReplyJudgement judgement = JudgeReply(request, reply);
    if (judgement.decode) {
        DriverLock lock(RegisterMutex);
        DecodeReply(localRegister, SendList.headKind(), request, reply);
    }
    return MakeComResult(judgement.kind, request.var.typeCode);
}

int Tarvello_Kzm::DataCom(const QByteArray *reply)
{
    if (SendList.isEmpty() || !comInfo)
        return 0;

    const int result = ValidateReply(*reply);
    // Everything after the decode runs under ListMutex, so that no host
    // thread sees the lists or the pass counters half-changed.
    DriverLock lock(ListMutex);
    if (result == KzmResultGood) {
        // Each request gets retryLimit resends of its own: failures that
        // good replies separate do not add up to an abandonment.
        comInfo->failCount = 0;
        // Stored only when it changes: a plain flag, and host threads only
        // read it.
        if (linkFailed.load(std::memory_order_relaxed))
            linkFailed.store(false, std::memory_order_relaxed);
        SendList.dropHead();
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
        SendList.dropAll();
        linkFailed = true;
    }
    advanceSourceList();
    prepareNextRead();
    return result;
}

void Tarvello_Kzm::advanceSourceList()
{
    const int status = linkFailed ? KzmNotifyAbandoned : KzmNotifyDone;
    switch (turns.currentSource) {
    case SourceWriteList:
    case SourceOnceReadList:
        finishHead(RequestSource(turns.currentSource), status);
        break;
    case SourceReadList:
        if (ReadVarList.size() > 1)
            ReadVarList.move(0, ReadVarList.size() - 1);
        break;
    default:
        break;
    }
}

// The head of the write or one-time read list is done with `status`: the
// host hears of it if it was its variable's last piece, and it leaves the
// list.
void Tarvello_Kzm::finishHead(RequestSource source, int status)
{
    if (source == SourceWriteList) {
        NotifyHost(WriteVarList, abandonedWrites, status);
        if (!WriteVarList.isEmpty())
            WriteVarList.removeFirst();
        if (!writeStoredWhenQueued.isEmpty())
            writeStoredWhenQueued.removeFirst();
    } else {
        NotifyHost(OnceReadVarList, abandonedOnceReads, status);
        if (!OnceReadVarList.isEmpty())
            OnceReadVarList.removeFirst();
    }
}

namespace {

quint64 identityOf(const VarInfo &var) { return quint64(quint32(var.typeCode)) << 32 | quint32(var.varId); }

} // namespace

void Tarvello_Kzm::NotifyHost(const QList<VarInfo> &list, QSet<quint64> &abandoned, int status)
{
    if (list.isEmpty())
        return;
    const VarInfo &done = list.first();
    const quint64 identity = identityOf(done);
    // Another piece of the same variable still waits: the host hears of the
    // variable when its last piece is done, and hears of it as abandoned if
    // any of its pieces was.
    for (int i = 1; i < list.size(); ++i) {
        if (list.at(i).typeCode == done.typeCode && list.at(i).varId == done.varId) {
            if (status == KzmNotifyAbandoned)
                abandoned.insert(identity);
            return;
        }
    }
    // Forgotten here, so that a later variable of the same identity starts
    // clean.
    if (abandoned.remove(identity))
        status = KzmNotifyAbandoned;
    if (callBack)
        callBack(comInfo->notifyTag, done.typeCode, done.varId, status);
}
