/*
 * Chooses which list supplies the next request, builds it and hands out its frame. One request is
 * outstanding at a time: ComCommunication draws a new one only once DataCom has emptied SendList.
 * The choice stays in turns.currentSource, which tells DataCom whose head the reply completes.
 */
#include "driver.h"
#include "sharedfields.h"

#include "protocol/requests.h"

RequestSource TakeTurn(Turns &turns, bool writesWaiting, bool onceReadsWaiting, bool readsWaiting)
{
    // With all three lists busy, kMaxTurns writes are followed by kMaxTurns one-time reads and
    // then one cyclic read, so no list starves.
    if (writesWaiting && turns.writeTurns < kMaxTurns) {
        turns.currentSource = SourceWriteList;
        ++turns.writeTurns;
        return SourceWriteList;
    }
    if (onceReadsWaiting && turns.onceReadTurns < kMaxTurns) {
        turns.currentSource = SourceOnceReadList;
        ++turns.onceReadTurns;
        return SourceOnceReadList;
    }
    // Reset even when no read waits: that call yields SourceNone although writes may remain, and
    // the next call serves them.
    turns.writeTurns = 0;
    turns.onceReadTurns = 0;
    if (!readsWaiting)
        return SourceNone;
    turns.currentSource = SourceReadList;
    return SourceReadList;
}

ComFrame *Tarvello_Kzm::ComCommunication()
{
    // After a failed reply within the retry limit the head is still here, so this resends the same
    // frame.
    if (!SendList.isEmpty())
        return SendList.head();
    if (!comInfo)
        return nullptr;

    DriverLock lock(ListMutex);
    // An entry no request can be built for would block every entry behind
    // it: it leaves its list.
    switch (TakeTurn(turns, !WriteVarList.isEmpty(), !OnceReadVarList.isEmpty(), !ReadVarList.isEmpty())) {
    case SourceWriteList: {
        const bool stored = !writeStoredWhenQueued.isEmpty() && writeStoredWhenQueued.first();
        if (!queueWrite(WriteVarList.first(), stored))
            finishHead(SourceWriteList, KzmNotifyAbandoned);
        break;
    }
    case SourceOnceReadList:
        if (!queueRead(OnceReadVarList.first()))
            finishHead(SourceOnceReadList, KzmNotifyAbandoned);
        break;
    case SourceReadList:
        // Read blocks are cyclic, so an unbuildable one moves to the back instead of being
        // removed.
        if (!queueRead(ReadVarList.first()))
            ReadVarList.move(0, ReadVarList.size() - 1);
        break;
    case SourceNone:
        StoreShared(comInfo->cycleDone, 1);
        break;
    }
    return SendList.isEmpty() ? nullptr : SendList.head();
}

bool Tarvello_Kzm::queueRead(const VarInfo &var)
{
    std::optional<ComFrame> request = BuildReadRequest(var);
    if (request)
        SendList.queue(std::move(*request), *comInfo);
    return request.has_value();
}

// A write is stored into the image once: here, right after its request is
// built, unless SetRegisterData stored it when it queued it.
bool Tarvello_Kzm::queueWrite(const VarInfo &var, bool storedWhenQueued)
{
    std::optional<ComFrame> request = BuildWriteRequest(var);
    if (request)
        SendList.queue(std::move(*request), *comInfo);
    // Runs even if no request was built. It takes RegisterMutex while ListMutex is held, so code
    // holding RegisterMutex must never wait for ListMutex.
    if (!storedWhenQueued)
        UpdateLocalRegister(var);
    return request.has_value();
}
