/*
 * Runs one host session at a time and turns each exchange of its loop into a LinkEvent. Writes
 * pass through m_writes, which gives them the id that step() later reports with their end. Each
 * exchange other than an idle one also feeds m_health, and this together with the state of the
 * port decides whether the link is down and reopenWhileDown() has work to do.
 */
#include "linkadapter.h"

#include "freshness.h"
#include "gatewaylog.h"

namespace {

constexpr qint64 kReopenEveryMs = 3000;

} // namespace

LinkAdapter::LinkAdapter(const DriverApi &api, const SessionSettings &settings)
    : m_api(api), m_settings(settings), m_session(new HostSession(api)),
      m_writes(api.AddListWriteVar, RequestTracker::kDriverListEntries)
{
}

bool LinkAdapter::open(QString *error)
{
    m_open = m_session->start(m_settings, error);
    return m_open;
}

void LinkAdapter::reopenWhileDown()
{
    if (!linkDown()) {
        m_sinceReopen.invalidate();
        m_reopenLogged = false;
        return;
    }
    // The first call that finds the link down only starts the clock, so the first reopening comes
    // at least 3 s later.
    if (!m_sinceReopen.isValid()) {
        m_sinceReopen.start();
        return;
    }
    if (m_sinceReopen.elapsed() < kReopenEveryMs)
        return;
    m_sinceReopen.restart();
    QString lostReason;
    // Asked before the session is replaced, since the answer comes from the old session and
    // m_open.
    const bool wasLost = portLost(&lostReason);
    // The port must be closed before it can be opened again (it is locked
    // while open); the driver keeps a settings record meanwhile.
    m_parked = ComInfo{};
    m_parked.maxFrameCount = m_settings.maxFrameCount;
    m_parked.retryLimit = m_settings.retryLimit;
    m_api.SetComInfo(&m_parked);
    // reset() destroys the old session only after the new one is built; start() follows both.
    m_session.reset(new HostSession(m_api));
    QString error;
    m_open = m_session->start(m_settings, &error);
    // Reported once each: a device that stays away, and its return; a port
    // that is there with a silent controller behind it is not news.
    if (m_open && (wasLost || m_reopenLogged))
        logLine(QStringLiteral("reopened the serial port %1").arg(m_settings.line.port));
    else if (!m_open && !m_reopenLogged)
        logLine(error);
    // With failures at 3 s and 6 s and success at 9 s, the first failure and the return are
    // logged, the second failure is not.
    m_reopenLogged = !m_open;
}

int LinkAdapter::setReadList(QList<AddrInfo> records)
{
    // The driver gets a pointer to this call's own copy, so changes it makes to the list do not
    // reach the caller.
    return m_api.ReCreatReadVarList(&records);
}

bool LinkAdapter::queueWrite(const QString &regName, int address, int count, const QByteArray &value, int *writeId)
{
    VarInfo var;
    // step() tells writes from reads by this flag.
    var.writeFlag = 1;
    var.regName = regName;
    var.address = address;
    var.count = count;
    var.value = value;
    QString error;
    *writeId = m_writes.submit({var}, &error);
    return *writeId != 0;
}

LinkEvent LinkAdapter::step()
{
    LinkEvent event;
    if (!m_open)
        return event;
    // The counter runs on for the whole session, so the difference around one step is what this
    // exchange added: 2 before and 3 after give 1.
    const quint64 lateBefore = m_session->loop().stats().failuresOf(FailureKind::LateReply);
    const Exchange exchange = m_session->loop().step();
    const int writeId = m_writes.jobOf(exchange.request.varId);
    QString refused;  // every write is handed on when queued: none waits to be refused here
    m_writes.record(exchange, &refused);
    if (exchange.outcome == Exchange::Outcome::Idle)
        return event;
    event.lateReplies = int(m_session->loop().stats().failuresOf(FailureKind::LateReply) - lateBefore);
    const VarInfo &request = exchange.request;
    event.kind = request.writeFlag ? LinkEvent::Kind::Write : LinkEvent::Kind::Read;
    event.regName = request.regName;
    event.address = request.address;
    event.count = request.count;
    event.dataBytes = exchange.dataBytes;
    event.outcome = exchange.outcome;
    event.failure = exchange.failure;
    event.responseNs = exchange.responseNs;
    m_health.record(exchange);
    // An attempt that is not the last leaves writeId at 0, so a write's id appears only in the
    // event that ends it.
    if (event.kind == LinkEvent::Kind::Write && event.done()) {
        event.writeId = writeId;
        for (const RequestTracker::Job &job : m_writes.takeFinished()) {
            if (job.id == writeId)
                event.writeStatus = job.status();
        }
    }
    return event;
}

bool LinkAdapter::linkDown() const
{
    QString reason;
    return m_health.down(portLost(&reason));
}

bool LinkAdapter::portLost(QString *reason) const
{
    // Checked first, so that the line is asked only in a session that started.
    if (!m_open) {
        *reason = QStringLiteral("the serial port %1 is not open").arg(m_settings.line.port);
        return true;
    }
    return m_session->line().isLost(reason);
}

bool LinkAdapter::covers(const LinkEvent &event, const RegisterName &reg, int number)
{
    // The outcome plays no part: a failed read covers the same numbers as a good one.
    return event.kind == LinkEvent::Kind::Read && event.regName == QLatin1String(reg.name)
           && readSpan(reg.element, event.address, event.dataBytes).holds(number);
}
