/*
 * Gives the host a plain C interface to a single driver instance and to the address tools. Calls
 * that may allocate go through guarded, which swallows an exception and returns the fallback named
 * first. The fallback is therefore part of each function's contract with the host.
 */
#include "driver.h"
#include "guarded.h"

#include "address/addressconversion.h"
#include "address/addressruns.h"
#include "address/addressvalidation.h"

namespace {

// Constructed when the library is loaded, destroyed when it is unloaded.
Tarvello_Kzm theDriver;

} // namespace

extern "C" {

// Only assigns fields, so it needs no guard.
void SetComInfo(ComInfo *info) { theDriver.SetComInfo(info); }

void FlashLocalRegister(int a, int b, int c) { theDriver.FlashLocalRegister(a, b, c); }

void RegistCallBackFuncIntf(CallBackFuncIntf fn, int arg) { theDriver.RegistCallBackFuncIntf(fn, arg); }

int AddListReadVar(VarInfo *var)
{
    // A successful append returns at least 1, so 0 can only mean failure.
    return guarded(0, [&] { return theDriver.AddListReadVar(var); });
}

int AddListWriteVar(VarInfo *var)
{
    return guarded(0, [&] { return theDriver.AddListWriteVar(var); });
}

ComFrame *ComCommunication()
{
    // The result type is spelled out because nullptr alone would deduce std::nullptr_t, to which a
    // ComFrame pointer does not convert.
    return guarded<ComFrame *>(nullptr, [] { return theDriver.ComCommunication(); });
}

int DataCom(QByteArray *reply)
{
    return guarded(0, [&] { return theDriver.DataCom(reply); });
}

int GetRegisterData(QString *regName, int start, int station, QByteArray *buffer, int count)
{
    // The fallback equals the value GetRegisterData returns on each of its paths, so the result
    // does not tell whether the buffer was filled. The pointers are dereferenced unchecked and
    // must not be null.
    return guarded(1, [&] { return theDriver.GetRegisterData(*regName, start, station, buffer, count); });
}

int SetRegisterData(QString *regName, int start, int station, QByteArray *value, int count)
{
    return guarded(0, [&] { return theDriver.SetRegisterData(*regName, start, station, *value, count); });
}

int ReCreatReadVarList(QList<AddrInfo> *addrs)
{
    return guarded(0, [&] { return theDriver.ReCreatReadVarList(addrs); });
}

int AddListOnceReadVar(VarInfo *var)
{
    return guarded(0, [&] { return theDriver.AddListOnceReadVar(var); });
}

QString CheckAddrCorrect(QString regName, QString addrText, int *addrValue, int count, int language, int addrType)
{
    return guarded(QString(), [&] {
        return AddressTools::CheckAddrCorrect(regName, addrText, addrValue, count, language, addrType);
    });
}

int AddrStringToInt(QString regName, QString addrText)
{
    // Register addresses start at 0, so failure needs a negative value.
    return guarded(-1, [&] { return AddressTools::AddrStringToInt(regName, addrText); });
}

QString AddrMutilCopy(QString regName, int startAddr, int copies, int step, QList<QString> *addrTexts,
                      QVector<int> *addrValues, int language)
{
    // Catching an exception does not undo what was already written to addrTexts or addrValues.
    return guarded(QString(), [&] {
        return AddressTools::AddrMutilCopy(regName, startAddr, copies, step, addrTexts, addrValues, language);
    });
}

}
