#ifndef TARVELLO_KZM_TESTACCESS_H
#define TARVELLO_KZM_TESTACCESS_H

#include "driver.h"

// The private state and steps of one driver object, for the tests,
// benchmarks and fuzz harnesses of the driver's internals; the library never
// uses it. Construct it beside the driver: it holds references into it.
struct KzmTestAccess
{
    explicit KzmTestAccess(Tarvello_Kzm &driver)
        : comInfo(driver.comInfo), ReadVarList(driver.ReadVarList), WriteVarList(driver.WriteVarList),
          OnceReadVarList(driver.OnceReadVarList), writeStoredWhenQueued(driver.writeStoredWhenQueued),
          SendList(driver.SendList), ListMutex(driver.ListMutex), RegisterMutex(driver.RegisterMutex),
          currentSource(driver.turns.currentSource), writeTurns(driver.turns.writeTurns),
          onceReadTurns(driver.turns.onceReadTurns), readCursor(driver.readCursor), linkFailed(driver.linkFailed),
          callBack(driver.callBack), callBackArg(driver.callBackArg), localRegister(driver.localRegister),
          m_driver(driver)
    {
    }

    ComInfo *&comInfo;
    QList<VarInfo> &ReadVarList;
    QList<VarInfo> &WriteVarList;
    QList<VarInfo> &OnceReadVarList;
    QList<bool> &writeStoredWhenQueued;
    RequestQueue &SendList;
    QMutex &ListMutex;
    QMutex &RegisterMutex;
    qint32 &currentSource;
    qint32 &writeTurns;
    qint32 &onceReadTurns;
    qint32 &readCursor;
    std::atomic<bool> &linkFailed;
    CallBackFuncIntf &callBack;
    qint32 &callBackArg;
    LocalRegister &localRegister;

    // What a turn of ComCommunication does with the head of a list: build
    // its request and queue it on SendList (a write also reaches the image
    // unless it was stored when queued); false when none could be built.
    bool queueRead(const VarInfo &var) { return m_driver.queueRead(var); }
    bool queueWrite(const VarInfo &var, bool storedWhenQueued) { return m_driver.queueWrite(var, storedWhenQueued); }
    void UpdateLocalRegister(const VarInfo &var) { m_driver.UpdateLocalRegister(var); }

    // The variable list a source names.
    QList<VarInfo> &list(RequestSource source)
    {
        return source == SourceWriteList ? WriteVarList : source == SourceOnceReadList ? OnceReadVarList : ReadVarList;
    }

private:
    Tarvello_Kzm &m_driver;
};

#endif
