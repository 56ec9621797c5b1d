#include "linkworker.h"

#include "completions.h"
#include "embeddedsim.h"
#include "frametrace.h"
#include "pieces.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qint64 kPublishMs = 100;
constexpr int kIdleStepMs = 2;
// Trace lines kept between two snapshots; the pane keeps its own cap.
constexpr int kTraceLinesKept = 400;
// Write requests the panel leaves with the driver at once, well below the
// write list's 1024 entries.
constexpr int kMaxQueuedWriteRequests = 512;
// As in the host's transfers: after one idle turn the driver's turn
// counters are reset, so a second idle turn with writes waiting means it
// will not serve them.
constexpr int kIdleTurnsTolerated = 2;
constexpr int kHostTypeCode = 0;

// What a failed reply looked like, from the trace's reply line
// ("... < HEX  N of M bytes |TEXT|").
QString failureKindOf(const QString &replyLine)
{
    static const QRegularExpression pattern(QStringLiteral("  (\\d+) of (-?\\d+) bytes \\|(.*)\\|$"));
    const QRegularExpressionMatch match = pattern.match(replyLine);
    if (!match.hasMatch())
        return QStringLiteral("bad reply");
    const int got = match.captured(1).toInt();
    const int expected = match.captured(2).toInt();
    if (got == 0)
        return QStringLiteral("timeout");
    if (got == 1 && match.captured(3) == QLatin1String("<NAK>"))
        return QStringLiteral("nak");
    if (expected >= 0 && got != expected)
        return QStringLiteral("wrong length");
    return QStringLiteral("bad sum");
}

} // namespace

LinkWorker::LinkWorker(const DriverApi &api) : m_api(api), m_stepTimer(new QTimer(this))
{
    qRegisterMetaType<LinkSnapshot>();
    connect(m_stepTimer, &QTimer::timeout, this, &LinkWorker::stepOnce);
}

LinkWorker::~LinkWorker()
{
    shutDown(QString());
}

void LinkWorker::open(const PanelConnection &connection)
{
    if (m_session)
        shutDown(QString());
    PanelConnection settings = connection;
    QString error;
    if (settings.builtInSimulator) {
        m_simulator.reset(new EmbeddedSimulator);
        if (!m_simulator->start(settings.session.line, 0, 1, &settings.session.line.port, &error)) {
            m_simulator.reset();
            emit opened(false, error);
            return;
        }
    }
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        m_simulator.reset();
        emit opened(false, QStringLiteral("cannot make the trace pipe"));
        return;
    }
    m_traceIn = fds[0];
    m_traceOut = ::fdopen(fds[1], "w");
    std::setvbuf(m_traceOut, nullptr, _IOLBF, 0);
    m_session.reset(new HostSession(m_api));
    settings.session.trace = false;
    if (!m_session->start(settings.session, &error)) {
        shutDown(QString());
        emit opened(false, error);
        return;
    }
    m_frameTrace.reset(new FrameTrace(m_traceOut));
    m_loop.reset(new CommLoop(m_api, &m_session->line(), settings.session.line, settings.session.timeoutMarginMs,
                              m_frameTrace.get()));
    m_clock.start();
    m_failures.clear();
    m_goodAt.clear();
    rebuildReadList();
    m_stepTimer->start(0);
    emit opened(true, QString());
}

void LinkWorker::close()
{
    m_stepTimer->stop();
    QString lost;
    while (m_loop && !m_writes.isEmpty() && !m_session->line().isLost(&lost))
        stepOnce();
    publish();
    shutDown(QString());
}

void LinkWorker::setVariables(quint64 generation, const QVector<Variable> &variables)
{
    QHash<QString, qint64> listedAt;
    const qint64 now = m_clock.isValid() ? m_clock.elapsed() : 0;
    for (const Variable &variable : variables)
        listedAt.insert(variable.text, m_listedAt.value(variable.text, now));
    m_listedAt = listedAt;
    m_generation = generation;
    m_variables = variables;
    if (m_loop) {
        rebuildReadList();
        publish();
    }
}

void LinkWorker::rebuildReadList()
{
    QList<AddrInfo> records;
    for (const Variable &variable : m_variables) {
        for (const Piece &piece : readPieces(variable, m_session->maxFrameCount())) {
            AddrInfo record;
            record.text = variable.text;
            record.regName = variable.regName();
            record.address = piece.address;
            record.count = piece.count;
            records.append(record);
        }
    }
    m_blocks = quint64(m_api.ReCreatReadVarList(&records));
    // A scan is counted from here: the requests of the old list no longer say
    // anything about the new one.
    m_scans = 0;
    m_scanStartedAt = m_clock.elapsed();
    m_abandonedAtScanStart = m_loop->stats().abandoned;
    m_scanBase = m_loop->stats().requestsDone();
}

void LinkWorker::write(int writeId, const WriteItem &item)
{
    const Variable &variable = item.variable;
    const QVector<Piece> pieces = m_loop ? writePieces(variable, m_session->maxFrameCount()) : QVector<Piece>();
    if (pieces.isEmpty() || m_writeOfVarId.size() + pieces.size() > kMaxQueuedWriteRequests) {
        emit writeDone(writeId, false);
        return;
    }
    const int width = bytesPerElement(variable.reg->element);
    PendingWrite &pending = m_writes[writeId];
    for (const Piece &piece : pieces) {
        VarInfo request;
        request.typeCode = kHostTypeCode;
        request.varId = m_nextVarId++;
        request.writeFlag = 1;
        request.regName = variable.regName();
        request.address = piece.address;
        request.count = piece.count;
        request.value = item.valueBytes.mid(piece.firstElement * width, piece.elements * width);
        m_api.AddListWriteVar(&request);
        m_writeOfVarId.insert(request.varId, writeId);
        ++pending.remaining;
    }
}

void LinkWorker::stepOnce()
{
    if (!m_loop)
        return;
    const Exchange exchange = m_loop->step();
    drainTrace(exchange);
    collectCompletions();
    countScans(exchange);
    const bool idle = exchange.outcome == Exchange::Outcome::Idle;
    m_idleTurnsWithWrites = idle && !m_writes.isEmpty() ? m_idleTurnsWithWrites + 1 : 0;
    if (m_idleTurnsWithWrites >= kIdleTurnsTolerated) {
        for (auto it = m_writeOfVarId.cbegin(); it != m_writeOfVarId.cend(); ++it)
            m_writes[it.value()].failed = true;
        m_writeOfVarId.clear();
        for (int writeId : m_writes.keys())
            finishWrite(writeId);
    }
    if (m_stepTimer->isActive())
        m_stepTimer->setInterval(idle ? kIdleStepMs : 0);
    if (m_clock.elapsed() - m_lastPublish >= kPublishMs)
        publish();
    QString lost;
    if (m_stepTimer->isActive() && m_session->line().isLost(&lost)) {
        publish();
        shutDown(lost);
    }
}

void LinkWorker::collectCompletions()
{
    for (auto it = m_writeOfVarId.begin(); it != m_writeOfVarId.end();) {
        const int status = Completions::take(kHostTypeCode, it.key());
        if (status == 0) {
            ++it;
            continue;
        }
        PendingWrite &pending = m_writes[it.value()];
        pending.failed = pending.failed || status != 1;
        const int writeId = it.value();
        it = m_writeOfVarId.erase(it);
        if (--pending.remaining == 0)
            finishWrite(writeId);
    }
}

void LinkWorker::finishWrite(int writeId)
{
    const PendingWrite pending = m_writes.take(writeId);
    emit writeDone(writeId, !pending.failed);
}

void LinkWorker::countScans(const Exchange &exchange)
{
    if (exchange.outcome == Exchange::Outcome::Idle || m_blocks == 0)
        return;
    const LinkStats &stats = m_loop->stats();
    const quint64 scans = (stats.requestsDone() - m_scanBase) / m_blocks;
    if (scans == m_scans)
        return;
    m_scans = scans;
    const qint64 now = m_clock.elapsed();
    // Only a scan without an abandoned request vouches for every value.
    if (stats.abandoned == m_abandonedAtScanStart) {
        for (auto it = m_listedAt.cbegin(); it != m_listedAt.cend(); ++it) {
            if (it.value() <= m_scanStartedAt)
                m_goodAt.insert(it.key(), now);
        }
    }
    m_lastScanMs = now - m_scanStartedAt;
    m_scanStartedAt = now;
    m_abandonedAtScanStart = stats.abandoned;
}

void LinkWorker::drainTrace(const Exchange &exchange)
{
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(m_traceIn, buffer, sizeof buffer)) > 0)
        m_tracePartial.append(buffer, int(got));
    int end;
    while ((end = m_tracePartial.indexOf('\n')) >= 0) {
        QString line = QString::fromLatin1(m_tracePartial.left(end));
        m_tracePartial.remove(0, end + 1);
        if (line.contains(QLatin1String(" < ")))
            m_lastFailureKind = failureKindOf(line);
        else if (line.contains(QLatin1String(" = ")) && exchange.outcome != Exchange::Outcome::Good)
            line += QStringLiteral(" (%1)").arg(m_lastFailureKind);
        m_trace.append(line);
    }
    if (exchange.outcome == Exchange::Outcome::Retry || exchange.outcome == Exchange::Outcome::Abandoned)
        ++m_failures[m_lastFailureKind];
    if (m_trace.size() > kTraceLinesKept)
        m_trace.erase(m_trace.begin(), m_trace.end() - kTraceLinesKept);
}

void LinkWorker::publish()
{
    if (!m_loop)
        return;
    m_lastPublish = m_clock.elapsed();
    LinkSnapshot snap;
    snap.generation = m_generation;
    for (const Variable &variable : m_variables) {
        VariableReading reading;
        QString regName = variable.regName();
        m_api.GetRegisterData(&regName, variable.address, 0, &reading.bytes, variable.count());
        const auto good = m_goodAt.constFind(variable.text);
        reading.ageMs = good == m_goodAt.cend() ? -1 : m_lastPublish - good.value();
        snap.readings.append(reading);
    }
    snap.stats = m_loop->stats();
    snap.scans = m_scans;
    snap.scanMs = m_lastScanMs;
    snap.scansPerSecond = m_lastScanMs > 0 ? 1000.0 / double(m_lastScanMs) : 0.0;
    snap.failures = m_failures;
    snap.trace.swap(m_trace);
    emit snapshot(snap);
}

void LinkWorker::shutDown(const QString &reason)
{
    m_stepTimer->stop();
    const bool wasOpen = bool(m_session);
    m_writeOfVarId.clear();
    for (auto it = m_writes.begin(); it != m_writes.end(); ++it)
        it->failed = true;
    for (int writeId : m_writes.keys())
        finishWrite(writeId);
    // The session lets go of the line before the simulator stops serving it.
    m_loop.reset();
    m_frameTrace.reset();
    m_session.reset();
    m_simulator.reset();
    if (m_traceOut)
        std::fclose(m_traceOut);
    m_traceOut = nullptr;
    if (m_traceIn >= 0)
        ::close(m_traceIn);
    m_traceIn = -1;
    m_tracePartial.clear();
    if (wasOpen)
        emit closed(reason);
}
