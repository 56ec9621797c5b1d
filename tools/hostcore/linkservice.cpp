/*
 * Runs one controller link and keeps the record of what came over it. After opening a line and
 * naming its variables, the caller calls step() again and again; each step runs one exchange,
 * feeds it to the write tracker, the link health and the freshness records, and returns it as an
 * event. reopenWhileDown() replaces the whole session when a serial link stays down. As the driver
 * keeps a pointer to its settings record, a parked record takes over before a session is dropped.
 */
#include "linkservice.h"

#include "imagevalues.h"
#include "pieces.h"

LinkService::LinkService(const DriverApi &api, const SessionSettings &settings, Log log)
    : m_api(api), m_settings(settings), m_log(std::move(log)), m_session(new HostSession(api)),
      m_writes(api.AddListWriteVar, RequestTracker::kMaxInDriver)
{
    m_sinceStart.start();
    // The freshness stamps are on this clock, in milliseconds since construction; the nowMs given
    // to judge() and freshness() must be on it too.
    m_clock = [this] { return m_sinceStart.elapsed(); };
}

bool LinkService::open(QString *error)
{
    m_ownLine = false;
    m_open = m_session->start(m_settings, error);
    if (!m_open) {
        // The driver keeps a settings record meanwhile, and the reason was
        // the caller's to report.
        park();
        // Set as if already logged: reopenWhileDown() then keeps quiet about further failures but
        // still reports the port's return.
        m_reopenLogged = true;
    }
    return m_open;
}

bool LinkService::open(std::unique_ptr<Line> line, QString *error)
{
    m_ownLine = true;
    m_open = m_session->start(m_settings, std::move(line), error);
    return m_open;
}

// This record belongs to the service and not to a session, so the driver's pointer stays valid
// while sessions are destroyed and made.
void LinkService::park()
{
    m_parked = ComInfo{};
    m_parked.maxFrameCount = m_settings.maxFrameCount;
    m_parked.retryLimit = m_settings.retryLimit;
    m_api.SetComInfo(&m_parked);
}

void LinkService::reopenWhileDown()
{
    // A line the caller supplied cannot be opened again from here. A link that is up clears the
    // timer, so the next outage waits its full interval.
    if (m_ownLine || !linkDown()) {
        m_sinceReopen.invalidate();
        m_reopenLogged = false;
        return;
    }
    // The first call that finds the link down only starts the timer, which gives the link one
    // interval to recover before its session is torn down.
    if (!m_sinceReopen.isValid()) {
        m_sinceReopen.start();
        return;
    }
    if (m_sinceReopen.elapsed() < kReopenEveryMs)
        return;
    m_sinceReopen.restart();
    QString lostReason;
    // Asked before the session is replaced, because the answer comes from the old session's line.
    const bool wasLost = portLost(&lostReason);
    // The port must be closed before it can be opened again (it is locked
    // while open); the driver keeps a settings record meanwhile.
    park();
    m_session.reset(new HostSession(m_api));
    QString error;
    m_open = m_session->start(m_settings, &error);
    // Reported once each: a device that stays away, and its return; a port
    // that is there with a silent controller behind it is not news.
    if (m_log && m_open && (wasLost || m_reopenLogged))
        m_log(QStringLiteral("reopened the serial port %1").arg(m_settings.line.port));
    else if (m_log && !m_open && !m_reopenLogged)
        m_log(error);
    m_reopenLogged = !m_open;
}

// Variables are matched by their text, and a match keeps its Freshness: going from A, B to B, C
// keeps B's history and starts C as never read. Each Freshness holds a single variable, which is
// why the queries below pass index 0 to it.
void LinkService::track(const QVector<Variable> &variables)
{
    QVector<std::shared_ptr<Freshness>> freshness;
    for (const Variable &variable : variables) {
        std::shared_ptr<Freshness> kept;
        for (int i = 0; i < m_variables.size() && !kept; ++i) {
            if (m_variables[i].text == variable.text)
                kept = m_freshness[i];
        }
        freshness.append(kept ? kept : std::make_shared<Freshness>(QVector<Variable>{variable}));
    }
    m_variables = variables;
    m_freshness = freshness;
}

int LinkService::setReadList(QList<AddrInfo> records)
{
    return m_api.ReCreatReadVarList(&records);
}

int LinkService::watch(const QVector<Variable> &variables)
{
    track(variables);
    return setReadList(readListRecords(variables, m_settings.maxFrameCount));
}

int LinkService::queueWrites(const QVector<VarInfo> &pieces, QString *error)
{
    // Counts the pieces still unfinished plus the new ones. A batch that would pass the cap is
    // refused whole, so no part of it reaches the controller.
    if (m_writes.unfinishedPieces() + pieces.size() > kMaxQueuedPieces) {
        *error = QStringLiteral("more than %1 writes are waiting").arg(kMaxQueuedPieces);
        return 0;
    }
    return m_writes.submit(pieces, error);
}

QVector<RequestTracker::Job> LinkService::takeFinishedWrites()
{
    QVector<RequestTracker::Job> finished;
    // The swap leaves m_finished empty, so each finished job is handed out once.
    finished.swap(m_finished);
    return finished;
}

QVector<RequestTracker::Job> LinkService::abandonWrites()
{
    // Jobs that finished but were not yet collected come first, so their results are not lost when
    // the rest is abandoned.
    QVector<RequestTracker::Job> ended = takeFinishedWrites();
    return ended + m_writes.abandonAll();
}

LinkEvent LinkService::step()
{
    LinkEvent event;
    // Returns at once without waiting, so a caller looping on a closed line gets no pause from
    // here.
    if (!m_open)
        return event;
    // The loop reports late replies only as a running total, so the difference across the step
    // gives this step's share: 4 before and 5 after make 1.
    const quint64 lateBefore = stats().failuresOf(FailureKind::LateReply);
    const Exchange exchange = m_session->loop().step();
    if (m_hook)
        m_hook(exchange);
    QString refused;  // the cap is applied when a job is queued: none waits to be refused here
    m_writes.record(exchange, &refused);
    m_finished += m_writes.takeFinished();
    // The driver will not serve what it holds: every write still open failed.
    if (m_writes.stalled())
        m_finished += m_writes.abandonAll();
    m_health.record(exchange);
    // Read after the exchange, so the time spent waiting for the reply does not add to the value's
    // age. One reading serves all the variables.
    const qint64 nowMs = m_clock();
    for (const std::shared_ptr<Freshness> &freshness : qAsConst(m_freshness))
        freshness->record(exchange, nowMs);
    if (exchange.outcome == Exchange::Outcome::Idle)
        return event;
    event.lateReplies = int(stats().failuresOf(FailureKind::LateReply) - lateBefore);
    const VarInfo &request = exchange.request;
    event.kind = request.writeFlag ? LinkEvent::Kind::Write : LinkEvent::Kind::Read;
    event.regName = request.regName;
    event.address = request.address;
    event.count = request.count;
    event.dataBytes = exchange.dataBytes;
    event.outcome = exchange.outcome;
    event.failure = exchange.failure;
    event.responseNs = exchange.responseNs;
    return event;
}

bool LinkService::linkDown() const
{
    QString reason;
    return m_health.down(portLost(&reason));
}

bool LinkService::portLost(QString *reason) const
{
    // The session may have no line at all after a failed open, so it must not be asked.
    if (!m_open) {
        *reason = QStringLiteral("the serial port %1 is not open").arg(m_settings.line.port);
        return true;
    }
    return m_session->line().isLost(reason);
}

QVector<quint32> LinkService::values(int variable) const
{
    return readValues(m_api, m_variables[variable]);
}

ElementJudgement LinkService::judge(int variable, int element, qint64 nowMs, qint64 readPeriodMs) const
{
    return m_freshness[variable]->judge(0, element, nowMs, readPeriodMs, linkDown());
}

VariableFreshness LinkService::freshness(int variable, qint64 nowMs) const
{
    return m_freshness[variable]->of(0, nowMs);
}

bool LinkService::anyNeverRead() const
{
    for (const std::shared_ptr<Freshness> &freshness : m_freshness) {
        if (freshness->anyNeverRead())
            return true;
    }
    return false;
}

// Tells what a read asked for, not whether it succeeded: a given-up read counts too, and
// event.outcome tells them apart. A read of 20 bytes of words at 100 covers 100 to 109.
bool LinkService::covers(const LinkEvent &event, const RegisterName &reg, int number)
{
    return event.kind == LinkEvent::Kind::Read && event.regName == QLatin1String(reg.name)
           && readSpan(reg.element, event.address, event.dataBytes).holds(number);
}

const LinkStats &LinkService::stats() const
{
    // The function returns a reference, so the empty statistics need static storage to outlive the
    // call. They stand in while the session has no loop to ask.
    static const LinkStats kNothingYet;
    return m_session->started() ? m_session->loop().stats() : kNothingYet;
}
