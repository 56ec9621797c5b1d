#include "driver.h"
#include "sharedfields.h"

#include "protocol/requests.h"

#include <atomic>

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
    if (!SendList.isEmpty())
        return SendList.head();
    if (!comInfo)
        return nullptr;
    if (takePrepared())
        return SendList.head();

    DriverLock lock(ListMutex);
    // A list changed since the turn was prepared: it is taken again here.
    SendList.dropPrepared();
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
        if (!queueRead(ReadVarList.first()))
            ReadVarList.move(0, ReadVarList.size() - 1);
        break;
    case SourceNone:
        StoreShared(comInfo->cycleDone, 1);
        break;
    }
    return SendList.isEmpty() ? nullptr : SendList.head();
}

const RegisterKind *Tarvello_Kzm::buildRead(const VarInfo &var)
{
    if (const RegisterKind *kind = SendList.kindOfSameName(var.regName)) {
        BuildReadRequest(*kind, var, SendList.slot());
        return kind;
    }
    return BuildReadRequest(var, SendList.slot());
}

bool Tarvello_Kzm::queueRead(const VarInfo &var)
{
    const RegisterKind *kind = buildRead(var);
    if (kind)
        SendList.queue(kind, *comInfo);
    return kind;
}

// A write is stored into the image once: here, right after its request is
// built, unless SetRegisterData stored it when it queued it.
bool Tarvello_Kzm::queueWrite(const VarInfo &var, bool storedWhenQueued)
{
    const RegisterKind *kind = BuildWriteRequest(var, SendList.slot());
    if (kind)
        SendList.queue(kind, *comInfo);
    if (!storedWhenQueued)
        UpdateLocalRegister(var);
    return kind;
}

// Only the cyclic read list's turn is taken early: it changes no list and
// calls nobody, so taking it here or in ComCommunication comes to the same
// while no list changes in between. The turn counters change when the
// request is handed out, as if the turn were taken then.
void Tarvello_Kzm::prepareNextRead()
{
    if (!comInfo)
        return;
    Turns next = turns;
    if (TakeTurn(next, !WriteVarList.isEmpty(), !OnceReadVarList.isEmpty(), !ReadVarList.isEmpty()) != SourceReadList)
        return;
    const RegisterKind *kind = buildRead(ReadVarList.first());
    if (!kind)
        return;
    SendList.prepare(kind);
    preparedTurns = next;
    preparedAt = listChanges.load(std::memory_order_relaxed);
}

// The turn counters are the communication thread's alone, so they change
// here without the lock; the lists are not touched.
bool Tarvello_Kzm::takePrepared()
{
    if (!SendList.isPrepared() || listChanges.load(std::memory_order_relaxed) != preparedAt)
        return false;
    turns = preparedTurns;
    SendList.queuePrepared(*comInfo);
    return true;
}
