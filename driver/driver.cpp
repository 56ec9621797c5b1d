#include "driver.h"
#include "sharedfields.h"

#include "readlist/oncereads.h"
#include "readlist/readlistbuilder.h"

Tarvello_Kzm::Tarvello_Kzm() = default;

Tarvello_Kzm::~Tarvello_Kzm() = default;

void Tarvello_Kzm::SetComInfo(ComInfo *info)
{
    // Only the pointer is kept, so the structure must outlive its use by the driver.
    comInfo = info;
    if (info) {
        info->resetOnSetB = 0;
        info->resetOnSetA = 0;
    }
}

void Tarvello_Kzm::FlashLocalRegister(int a, int b, int c)
{
    flashArgs[0] = a;
    flashArgs[1] = b;
    flashArgs[2] = c;
}

void Tarvello_Kzm::RegistCallBackFuncIntf(CallBackFuncIntf fn, int arg)
{
    callBack = fn;
    callBackArg = arg;
}

int Tarvello_Kzm::AddListReadVar(const VarInfo *var)
{
    DriverLock lock(ListMutex);
    ReadVarList.append(*var);
    listChanged();
    return ReadVarList.size();
}

int Tarvello_Kzm::AddListWriteVar(const VarInfo *var)
{
    int size = 0;
    // The false flag leaves storing the value in the image to queueWrite.
    appendWrite(*var, false, &size);
    return size;
}

bool Tarvello_Kzm::appendWrite(const VarInfo &var, bool storedWhenQueued, int *listSize)
{
    DriverLock lock(ListMutex);
    listChanged();
    const bool room = WriteVarList.size() < kMaxQueuedVars;
    if (room) {
        WriteVarList.append(var);
        writeStoredWhenQueued.append(storedWhenQueued);
    }
    *listSize = WriteVarList.size();
    return room;
}

int Tarvello_Kzm::ReCreatReadVarList(const QList<AddrInfo> *addrs)
{
    if (!comInfo)
        return 0;
    DriverLock lock(ListMutex);
    listChanged();
    ReadVarList.clear();
    if (addrs->isEmpty())
        return 0;
    readCursor = 0;
    StoreShared(comInfo->cycleDone, 0);
    ReadVarList = BuildReadBlocks(*addrs, *comInfo);
    return ReadVarList.size();
}

// The record is normalised and cut without the lock; only the search for
// waiting pieces and the appends hold it.
int Tarvello_Kzm::AddListOnceReadVar(VarInfo *var)
{
    if (var->address < 0 || !comInfo)
        return 0;
    const OnceReadPlan plan = PlanOnceRead(var, *comInfo);
    DriverLock lock(ListMutex);
    listChanged();
    QueueOnceReadPieces(&OnceReadVarList, var, plan, kMaxQueuedVars);
    return OnceReadVarList.size();
}
