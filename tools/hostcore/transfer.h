#ifndef KZM_HOST_TRANSFER_H
#define KZM_HOST_TRANSFER_H

#include "requesttracker.h"

#include <QtCore/QString>
#include <QtCore/QVector>

class CommLoop;

// Hands variables to one of the driver's queues (AddListWriteVar or
// AddListOnceReadVar), a few at a time, and runs the communication loop
// until the driver has called back for every one of them: a RequestTracker
// waited for. Each variable gets an identity (typeCode, varId) of its own,
// so that each callback names exactly one of them.
class Transfer
{
public:
    typedef RequestTracker::Enqueue Enqueue;

    Transfer(CommLoop *loop, Enqueue enqueue);

    // statuses[i] is the callback status of vars[i]: KzmNotifyDone or
    // KzmNotifyAbandoned. False, with *error set, when the driver refused a
    // variable, stopped serving its queue, or a stop was requested.
    bool run(const QVector<VarInfo> &vars, QVector<int> *statuses, QString *error);

    // After run(), also an interrupted one: whether vars[i]'s requests went
    // out at least once, and the kind of its last failed reply (None if
    // none failed).
    bool wasSent(int i) const { return m_outcomes.value(i).sent; }
    FailureKind lastFailure(int i) const { return m_outcomes.value(i).lastFailure; }

private:
    bool serve(int job, QString *error);

    CommLoop *const m_loop;
    RequestTracker m_tracker;
    QVector<RequestTracker::PieceOutcome> m_outcomes;
};

#endif
