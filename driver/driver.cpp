#include "driver.h"

Tarvello_Kzm::Tarvello_Kzm()
{
    SendList.reserve(1);
}

Tarvello_Kzm::~Tarvello_Kzm() = default;

void Tarvello_Kzm::SetComInfo(ComInfo *info)
{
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
    return ReadVarList.size();
}

int Tarvello_Kzm::AddListWriteVar(const VarInfo *var)
{
    int size = 0;
    appendWrite(*var, false, &size);
    return size;
}

bool Tarvello_Kzm::appendWrite(const VarInfo &var, bool storedWhenQueued, int *listSize)
{
    DriverLock lock(ListMutex);
    const bool room = WriteVarList.size() < kMaxQueuedVars;
    if (room) {
        WriteVarList.append(var);
        writeStoredWhenQueued.append(storedWhenQueued);
    }
    *listSize = WriteVarList.size();
    return room;
}
