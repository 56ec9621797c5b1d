#ifndef TARVELLO_KZM_DRIVER_H
#define TARVELLO_KZM_DRIVER_H

#include <tarvello_kzm/exports.h>

#include "comresult.h"
#include "locking.h"
#include "scheduling.h"
#include "registers/localregister.h"

#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QSet>

#include <atomic>

struct WritePlan;

// The driver: one instance lives in the library, and every export forwards
// to it. Tests build their own instances and see its state through
// KzmTestAccess (driver/testaccess.h). The class is not part of the
// installed headers.
class Tarvello_Kzm
{
public:
    KZM_EXPORT Tarvello_Kzm();
    ~Tarvello_Kzm();
    Tarvello_Kzm(const Tarvello_Kzm &) = delete;
    Tarvello_Kzm &operator=(const Tarvello_Kzm &) = delete;

    // Host entry points.
    void SetComInfo(ComInfo *info);
    void FlashLocalRegister(int a, int b, int c);
    void RegistCallBackFuncIntf(CallBackFuncIntf fn, int arg);
    int AddListReadVar(const VarInfo *var);
    int AddListWriteVar(const VarInfo *var);
    ComFrame *ComCommunication();
    int DataCom(const QByteArray *reply);
    int GetRegisterData(const QString &regName, int start, int station, QByteArray *buffer, int count);
    int SetRegisterData(const QString &regName, int start, int station, const QByteArray &value, int count);
    int ReCreatReadVarList(const QList<AddrInfo> *addrs);
    int AddListOnceReadVar(VarInfo *var);

    // Longest write and one-time read lists.
    static constexpr int kMaxQueuedVars = 1024;

private:
    friend struct KzmTestAccess;

    // Queue the request for a list's head on SendList (under ListMutex) and
    // report whether one could be built. A write that was not stored into
    // the image when it was queued is stored when it is built.
    bool queueRead(const VarInfo &var);
    bool queueWrite(const VarInfo &var, bool storedWhenQueued);
    // Builds a read into SendList's slot; its kind, or null.
    const RegisterKind *buildRead(const VarInfo &var);

    // The turn after a completed request, taken early under the ListMutex
    // that DataCom holds anyway when it is the cyclic read list's: its
    // request is built and kept in SendList's slot, and ComCommunication
    // hands it out without a lock of its own unless a list changed
    // meanwhile (listChanges), when it takes the turn again from the start.
    void prepareNextRead();
    bool takePrepared();
    // Called under ListMutex by every change of a variable list.
    void listChanged() { listChanges.fetch_add(1, std::memory_order_relaxed); }

    // Stores a variable's value bytes into the image by its register name.
    // Takes RegisterMutex.
    void UpdateLocalRegister(const VarInfo &var);

    // Reply handling steps. ValidateReply judges the reply to the head of
    // SendList (JudgeReply), decodes a good data frame into the image under
    // RegisterMutex and gives the ComResult code.
    int ValidateReply(const QByteArray &reply);
    void advanceSourceList();
    void finishHead(RequestSource source, int status);
    // Calls the host back when the head of the list is its variable's last
    // piece; `abandoned` remembers the variables of that list with a piece
    // given up before.
    void NotifyHost(const QList<VarInfo> &list, QSet<quint64> &abandoned, int status);

    bool appendWrite(const VarInfo &var, bool storedWhenQueued, int *listSize);
    int queueWrites(VarInfo *var, const WritePlan &plan, qint32 start, const QByteArray &value, int areaElements);
    void storePieces(VarInfo *var, const WritePlan &plan, qint32 start, const QByteArray &value, qint64 first, int areaElements);

    // State, in declaration order; the destructor releases it in reverse.
    qint32 flashArgs[3] = {0, 0, 0};
    ComInfo *comInfo = nullptr;
    QList<VarInfo> ReadVarList;
    QList<VarInfo> WriteVarList;
    QList<VarInfo> OnceReadVarList;
    // In step with WriteVarList: whether SetRegisterData stored the write
    // into the image when it queued it.
    QList<bool> writeStoredWhenQueued;
    // Identities (typeCode, varId) of the variables waiting in WriteVarList
    // and OnceReadVarList that have lost a piece already.
    QSet<quint64> abandonedWrites;
    QSet<quint64> abandonedOnceReads;
    RequestQueue SendList;
    QMutex ListMutex;
    QMutex RegisterMutex;
    // currentSource, writeTurns, onceReadTurns.
    Turns turns;
    // What turns become when the prepared request is handed out, and the
    // count of list changes it was prepared at.
    Turns preparedTurns;
    quint32 preparedAt = 0;
    std::atomic<quint32> listChanges{0};
    qint32 readCursor = 0;
    // Written by the communication thread, read by host threads in
    // SetRegisterData.
    std::atomic<bool> linkFailed{false};
    CallBackFuncIntf callBack = nullptr;
    qint32 callBackArg = 0;
    LocalRegister localRegister;
};

#endif
