#include "transfer.h"

#include "commloop.h"
#include "completions.h"
#include "stopsignal.h"

#include <atomic>

namespace {

// Unshifted failure codes from DataCom.
constexpr int kHostTypeCode = 0;

// Few enough that a queue never fills (1024 entries), enough to keep the
// driver's write and one-time read turns busy.
constexpr int kMaxOutstanding = 64;

// Two idle turns in a row mean the driver has nothing it can send although
// variables wait: after one idle turn its turn counters are reset, so a
// servable queue is served at the next.
constexpr int kIdleTurnsTolerated = 2;

// Identities stay unique across transfers within the process, so that a
// late callback cannot be taken for a newer variable's.
int takeVarIds(int count)
{
    static std::atomic<int> nextVarId{1};
    return nextVarId.fetch_add(count);
}

} // namespace

Transfer::Transfer(CommLoop *loop, Enqueue enqueue) : m_loop(loop), m_enqueue(enqueue)
{
}

bool Transfer::enqueueNext(QVector<VarInfo> *vars, QString *error)
{
    VarInfo copy = (*vars)[m_next];
    if (m_enqueue(&copy) == 0) {
        *error = QStringLiteral("the driver refused the request for %1 %2").arg(copy.regName).arg(copy.address);
        return false;
    }
    ++m_next;
    ++m_outstanding;
    return true;
}

void Transfer::note(const Exchange &exchange, int firstVarId)
{
    const int i = exchange.request.varId - firstVarId;
    if (exchange.outcome == Exchange::Outcome::Idle || exchange.request.typeCode != kHostTypeCode || i < 0
        || i >= m_sent.size())
        return;
    m_sent[i] = true;
    if (exchange.failure != FailureKind::None)
        m_lastFailure[i] = exchange.failure;
}

bool Transfer::run(QVector<VarInfo> vars, QVector<int> *statuses, QString *error)
{
    const int firstVarId = takeVarIds(vars.size());
    for (int i = 0; i < vars.size(); ++i) {
        vars[i].typeCode = kHostTypeCode;
        vars[i].varId = firstVarId + i;
    }
    statuses->fill(0, vars.size());
    m_sent.fill(false, vars.size());
    m_lastFailure.fill(FailureKind::None, vars.size());
    m_next = 0;
    m_outstanding = 0;
    int idleTurns = 0;
    int checked = 0;  // statuses before this index are all in
    while (checked < vars.size()) {
        if (StopSignal::requested()) {
            *error = QStringLiteral("interrupted");
            return false;
        }
        while (m_next < vars.size() && m_outstanding < kMaxOutstanding) {
            if (!enqueueNext(&vars, error))
                return false;
        }
        const Exchange exchange = m_loop->step();
        note(exchange, firstVarId);
        idleTurns = exchange.outcome == Exchange::Outcome::Idle ? idleTurns + 1 : 0;
        if (idleTurns >= kIdleTurnsTolerated) {
            *error = QStringLiteral("the driver stopped serving its queue with %1 request(s) waiting").arg(m_outstanding);
            return false;
        }
        for (int i = checked; i < m_next; ++i) {
            if ((*statuses)[i] != 0)
                continue;
            (*statuses)[i] = Completions::take(kHostTypeCode, vars[i].varId);
            if ((*statuses)[i] != 0)
                --m_outstanding;
        }
        while (checked < m_next && (*statuses)[checked] != 0)
            ++checked;
    }
    return true;
}
