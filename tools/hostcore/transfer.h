#ifndef KZM_HOST_TRANSFER_H
#define KZM_HOST_TRANSFER_H

#include <tarvello_kzm/records.h>
#include "failurekind.h"

#include <QtCore/QString>
#include <QtCore/QVector>

class CommLoop;
struct Exchange;

// Hands variables to one of the driver's queues (AddListWriteVar or
// AddListOnceReadVar), a few at a time, and runs the communication loop
// until the driver has called back for every one of them. Each variable gets
// an identity (typeCode, varId) of its own, so that each callback names
// exactly one of them.
class Transfer
{
public:
    typedef int(KZM_CDECL *Enqueue)(VarInfo *var);

    Transfer(CommLoop *loop, Enqueue enqueue);

    // statuses[i] is the callback status of vars[i]: 1 done, 2 abandoned.
    // False, with *error set, when the driver refused a variable, stopped
    // serving its queue, or a stop was requested.
    bool run(QVector<VarInfo> vars, QVector<int> *statuses, QString *error);

    // After run(), also an interrupted one: whether vars[i]'s requests went
    // out at least once, and the kind of its last failed reply (None if
    // none failed).
    bool wasSent(int i) const { return m_sent.value(i); }
    FailureKind lastFailure(int i) const { return m_lastFailure.value(i, FailureKind::None); }

private:
    bool enqueueNext(QVector<VarInfo> *vars, QString *error);
    void note(const Exchange &exchange, int firstVarId);

    CommLoop *const m_loop;
    const Enqueue m_enqueue;
    int m_next = 0;
    int m_outstanding = 0;
    QVector<bool> m_sent;
    QVector<FailureKind> m_lastFailure;
};

#endif
