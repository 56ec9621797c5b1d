/*
 * Runs a batch of variables through the tracker as one job, stepping the communication loop until
 * that job finishes, a stop is requested, or the tracker reports an error or a stall. Outcomes are
 * refreshed after each step, so statuses and the per-variable queries also work after a failed
 * run.
 */
#include "transfer.h"

#include "commloop.h"
#include "stopsignal.h"

Transfer::Transfer(CommLoop *loop, Enqueue enqueue) : m_loop(loop), m_tracker(enqueue, RequestTracker::kMaxInDriver)
{
}

bool Transfer::run(const QVector<VarInfo> &vars, QVector<int> *statuses, QString *error)
{
    // Sized before submitting, so a refused batch still yields one status per variable.
    m_outcomes.fill(RequestTracker::PieceOutcome(), vars.size());
    const int job = m_tracker.submit(vars, error);
    const bool served = job != 0 && serve(job, error);
    if (!served)
        m_tracker.abandonAll();
    statuses->clear();
    for (const RequestTracker::PieceOutcome &outcome : qAsConst(m_outcomes))
        statuses->append(outcome.status);
    return served;
}

bool Transfer::serve(int job, QString *error)
{
    for (;;) {
        // Checked before the stop request: a job completed by the last step counts as served even
        // if Ctrl-C arrived meanwhile.
        const QVector<RequestTracker::Job> finished = m_tracker.takeFinished();
        if (!finished.isEmpty()) {
            m_outcomes = finished.first().pieces;
            return true;
        }
        if (StopSignal::requested()) {
            *error = QStringLiteral("interrupted");
            return false;
        }
        const bool handedOn = m_tracker.record(m_loop->step(), error);
        const RequestTracker::Job standing = m_tracker.progress(job);
        if (!standing.pieces.isEmpty())
            m_outcomes = standing.pieces;
        if (!handedOn)
            return false;
        if (m_tracker.stalled()) {
            *error = QStringLiteral("the driver stopped serving its queue with %1 request(s) waiting")
                         .arg(m_tracker.piecesInDriver());
            return false;
        }
    }
}
