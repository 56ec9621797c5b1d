/*
 * Carries each job's pieces from m_waiting through m_inDriver to a status, and the whole job from
 * m_jobs to m_finished. submit() numbers and queues the pieces, and feed() passes them on up to
 * the driver limit. record() must follow each exchange, since it alone collects statuses and
 * refills the freed places. The private helpers take no lock: their callers already hold m_mutex,
 * which is not recursive.
 */
#include "requesttracker.h"

#include "commloop.h"
#include "completions.h"

#include <algorithm>
#include <atomic>

namespace {

// Identities stay unique within the process, across trackers and sessions,
// so that a late callback cannot be taken for a newer piece's.
int takeVarId()
{
    // Atomic because the counter is shared by all trackers, while m_mutex covers just one.
    static std::atomic<int> nextVarId{1};
    return nextVarId.fetch_add(1);
}

int takeJobId()
{
    static std::atomic<int> nextJobId{1};
    return nextJobId.fetch_add(1);
}

} // namespace

int RequestTracker::Job::status() const
{
    // A piece still at status 0 counts as abandoned; a job of no pieces is done.
    for (const PieceOutcome &piece : pieces) {
        if (piece.status != KzmNotifyDone)
            return KzmNotifyAbandoned;
    }
    return KzmNotifyDone;
}

RequestTracker::RequestTracker(Enqueue enqueue, int maxInDriver) : m_enqueue(enqueue), m_maxInDriver(maxInDriver)
{
}

int RequestTracker::submit(QVector<VarInfo> pieces, QString *error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int id = takeJobId();
    Job &job = m_jobs[id];
    job.id = id;
    job.pieces.resize(pieces.size());
    m_remaining.insert(id, pieces.size());
    for (int i = 0; i < pieces.size(); ++i) {
        pieces[i].typeCode = kTypeCode;
        pieces[i].varId = takeVarId();
        m_waiting.enqueue({id, i, pieces[i]});
    }
    // The refused piece may belong to an earlier job still waiting. This job then lives on and its
    // id is returned, although *error is set.
    if (!feed(error) && !m_jobs.contains(id))
        return 0;
    finishIfDone(id);  // a job of no pieces
    return id;
}

bool RequestTracker::handOn(const Waiting &waiting, QString *error)
{
    VarInfo copy = waiting.var;
    if (m_enqueue(&copy) == 0) {
        *error = QStringLiteral("the driver refused the request for %1 %2").arg(copy.regName).arg(copy.address);
        return false;
    }
    m_inDriver.insert(waiting.var.varId, {waiting.job, waiting.piece});
    return true;
}

// Hands waiting pieces to the driver while it has room for them; a job
// with a refused piece is forgotten.
bool RequestTracker::feed(QString *error)
{
    while (!m_waiting.isEmpty() && m_inDriver.size() < m_maxInDriver) {
        const Waiting waiting = m_waiting.dequeue();
        if (!handOn(waiting, error)) {
            forget(waiting.job);
            return false;
        }
    }
    return true;
}

// Pieces the driver has already accepted are not withdrawn from it; with their entries gone,
// record() no longer asks for their status.
void RequestTracker::forget(int job)
{
    m_jobs.remove(job);
    m_remaining.remove(job);
    m_waiting.erase(std::remove_if(m_waiting.begin(), m_waiting.end(), [job](const Waiting &w) { return w.job == job; }),
                    m_waiting.end());
    for (auto it = m_inDriver.begin(); it != m_inDriver.end();) {
        if (it->job == job)
            it = m_inDriver.erase(it);
        else
            ++it;
    }
}

void RequestTracker::finishIfDone(int job)
{
    // The default of -1 keeps an unknown or already ended job from passing for one with 0 pieces
    // left.
    if (m_remaining.value(job, -1) != 0)
        return;
    m_remaining.remove(job);
    m_finished.append(m_jobs.take(job));
}

bool RequestTracker::record(const Exchange &exchange, QString *error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool idle = exchange.outcome == Exchange::Outcome::Idle;
    const auto served = m_inDriver.constFind(exchange.request.varId);
    // Noted before the loop below erases completed pieces, as this exchange may be the one that
    // completes its piece.
    if (!idle && exchange.request.typeCode == kTypeCode && served != m_inDriver.constEnd()) {
        PieceOutcome &piece = m_jobs[served->job].pieces[served->piece];
        piece.sent = piece.sent || exchange.sent;
        // A later good reply leaves lastFailure standing, so a piece that is done can still show
        // an earlier failure.
        if (exchange.failure != FailureKind::None)
            piece.lastFailure = exchange.failure;
    }
    m_idleTurns = idle && !m_remaining.isEmpty() ? m_idleTurns + 1 : 0;
    for (auto it = m_inDriver.begin(); it != m_inDriver.end();) {
        const int status = Completions::take(kTypeCode, it.key());
        if (status == 0) {
            ++it;
            continue;
        }
        // Copied out first, because the erase invalidates the iterator.
        const InDriver done = it.value();
        it = m_inDriver.erase(it);
        m_jobs[done.job].pieces[done.piece].status = status;
        --m_remaining[done.job];
        finishIfDone(done.job);
    }
    // Last, so that places freed by the loop above are filled in the same step.
    return feed(error);
}

QVector<RequestTracker::Job> RequestTracker::takeFinished()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QVector<Job> finished;
    finished.swap(m_finished);
    return finished;
}

QVector<RequestTracker::Job> RequestTracker::abandonAll()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QVector<Job> ended;
    for (const Job &job : qAsConst(m_jobs))
        ended.append(job);
    // m_finished is left alone: jobs that completed earlier still come out of takeFinished().
    m_jobs.clear();
    m_remaining.clear();
    m_waiting.clear();
    m_inDriver.clear();
    m_idleTurns = 0;
    return ended;
}

int RequestTracker::unfinishedPieces() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int pieces = 0;
    for (int remaining : m_remaining)
        pieces += remaining;
    return pieces;
}

int RequestTracker::piecesInDriver() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inDriver.size();
}

int RequestTracker::jobOf(int varId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Searches accepted pieces only, so one still in m_waiting gives 0 too.
    return m_inDriver.value(varId).job;
}

RequestTracker::Job RequestTracker::progress(int id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_jobs.value(id);
}
