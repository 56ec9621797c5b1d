#include "driver.h"
#include "sharedfields.h"

ComFrame *Tarvello_Kzm::ComCommunication()
{
    if (!SendList.isEmpty())
        return &SendList.first();
    if (!comInfo)
        return nullptr;

    DriverLock lock(ListMutex);
    takeNextTurn();
    return SendList.isEmpty() ? nullptr : &SendList.first();
}

// Writes first, then one-time reads, each for at most kMaxTurns turns in a
// row, so that neither can starve the cyclic reads.
void Tarvello_Kzm::takeNextTurn()
{
    if (!WriteVarList.isEmpty() && writeTurns < kMaxTurns) {
        currentSource = SourceWriteList;
        const bool stored = !writeStoredWhenQueued.isEmpty() && writeStoredWhenQueued.first();
        const bool queued = BuildWriteRequest(WriteVarList.first(), stored);
        ++writeTurns;
        // An entry no request can be built for would block every entry
        // behind it.
        if (!queued)
            finishHead(SourceWriteList, KzmNotifyAbandoned);
    } else if (!OnceReadVarList.isEmpty() && onceReadTurns < kMaxTurns) {
        currentSource = SourceOnceReadList;
        const bool queued = BuildReadRequest(OnceReadVarList.first());
        ++onceReadTurns;
        if (!queued)
            finishHead(SourceOnceReadList, KzmNotifyAbandoned);
    } else if (!ReadVarList.isEmpty()) {
        currentSource = SourceReadList;
        const bool queued = BuildReadRequest(ReadVarList.first());
        writeTurns = 0;
        onceReadTurns = 0;
        if (!queued)
            ReadVarList.move(0, ReadVarList.size() - 1);
    } else {
        writeTurns = 0;
        onceReadTurns = 0;
        StoreShared(comInfo->cycleDone, 1);
    }
}
