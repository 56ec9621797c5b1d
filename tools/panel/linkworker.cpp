/*
 * Runs the link on one thread. A timer drives stepOnce(), which lets the session's loop do one
 * exchange and hands the result to the freshness records, the pass counter and the write tracker;
 * about every 100 ms publish() copies readings, counts and trace into a snapshot for the window.
 * The session must exist before the variables can become a read list. A failed start, a close, a
 * lost line and destruction share shutDown() as their way out.
 */
#include "linkworker.h"

#include "embeddedsim.h"
#include "freshness.h"
#include "pieces.h"
#include "scancounter.h"

#include <QtCore/QTimer>

#include <algorithm>

namespace {

constexpr qint64 kPublishMs = 100;
constexpr int kIdleStepMs = 2;
// Trace lines kept between two snapshots; the pane keeps its own cap.
constexpr int kTraceLinesKept = 400;
// Write requests the panel leaves with the driver at once, well below the
// write list's 1024 entries.
constexpr int kMaxQueuedWriteRequests = 512;

// The scan rate is taken over this much of the recent past.
constexpr qint64 kRateWindowMs = 5000;

} // namespace

// The timer is a child of the worker, so moveToThread() takes it along and the steps run on the
// worker's thread.
LinkWorker::LinkWorker(const DriverApi &api)
    : m_api(api), m_stepTimer(new QTimer(this)), m_writes(api.AddListWriteVar, kMaxQueuedWriteRequests)
{
    // Snapshots cross threads in queued signals, which need the type registered by then.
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
    std::unique_ptr<Line> simulatorLine;
    if (settings.builtInSimulator) {
        m_simulator.reset(new EmbeddedSimulator);
        if (!m_simulator->startLine(settings.session.line, 0, 1, &simulatorLine, &error)) {
            m_simulator.reset();
            emit opened(false, error);
            return;
        }
    }
    settings.session.trace = true;
    settings.session.traceSink = [this](const QByteArray &line) {
        m_trace.append(QString::fromLatin1(line));
        if (m_trace.size() > kTraceLinesKept)
            m_trace.removeFirst();
    };
    m_session.reset(new HostSession(m_api));
    const bool started = simulatorLine ? m_session->start(settings.session, std::move(simulatorLine), &error)
                                       : m_session->start(settings.session, &error);
    if (!started) {
        // The session object already exists, so shutDown() emits closed() with an empty reason.
        // opened() must follow it, so that its error is what the window shows last.
        shutDown(QString());
        emit opened(false, error);
        return;
    }
    m_clock.start();
    // Nothing read on an earlier connection counts on this one.
    m_freshness.clear();
    // With the session in place this builds the read list and publishes a first snapshot, which
    // also sets m_lastPublish on the restarted clock.
    setVariables(m_generation, m_variables);
    m_stepTimer->start(0);
    emit opened(true, QString());
}

void LinkWorker::close()
{
    // With the timer stopped, stepOnce() neither re-arms it nor shuts down on a lost line, so the
    // loop below must test isLost() itself to end.
    m_stepTimer->stop();
    QString lost;
    while (m_session && m_writes.unfinishedPieces() > 0 && !m_session->line().isLost(&lost))
        stepOnce();
    publish();
    shutDown(QString());
}

void LinkWorker::setVariables(quint64 generation, const QVector<Variable> &variables)
{
    QHash<QString, std::shared_ptr<Freshness>> freshness;
    for (const Variable &variable : variables) {
        // A variable that stays in the list keeps its record, a new one starts without any reads,
        // and the records of removed ones go with the old hash.
        std::shared_ptr<Freshness> kept = m_freshness.value(variable.text);
        freshness.insert(variable.text, kept ? kept : std::make_shared<Freshness>(QVector<Variable>{variable}));
    }
    m_freshness = freshness;
    m_generation = generation;
    m_variables = variables;
    if (m_session) {
        rebuildReadList();
        publish();
    }
}

void LinkWorker::rebuildReadList()
{
    QList<AddrInfo> records = readListRecords(m_variables, m_session->maxFrameCount());
    // Passes are counted afresh: the old list's requests say nothing of the new one.
    m_scans.reset(new ScanCounter(m_api.ReCreatReadVarList(&records)));
    m_recentScansMs.clear();
}

void LinkWorker::write(int writeId, const WriteItem &item)
{
    // Without a session the list is empty and the write fails at once. A write is taken whole or
    // not at all: with 510 pieces unfinished, one of 2 requests still fits and one of 3 is
    // refused.
    const QVector<VarInfo> requests = m_session ? writeRequests(item, m_session->maxFrameCount()) : QVector<VarInfo>();
    if (requests.isEmpty() || m_writes.unfinishedPieces() + requests.size() > kMaxQueuedWriteRequests) {
        emit writeDone(writeId, false);
        return;
    }
    QString error;
    const int job = m_writes.submit(requests, &error);
    if (job == 0) {
        emit writeDone(writeId, false);
        return;
    }
    m_writeIdOfJob.insert(job, writeId);
}

void LinkWorker::stepOnce()
{
    if (!m_session)
        return;
    const Exchange exchange = m_session->loop().step();
    record(exchange);
    QString refused;  // the panel hands every piece on at once: none waits to be refused here
    m_writes.record(exchange, &refused);
    finishWrites(m_writes.takeFinished());
    // The driver will not serve what it holds: every write still open failed.
    if (m_writes.stalled())
        finishWrites(m_writes.abandonAll());
    // An idle step waits 2 ms before the next, so that a quiet line does not keep the thread
    // spinning; otherwise the next step follows once the event loop has handled what is queued.
    const bool idle = exchange.outcome == Exchange::Outcome::Idle;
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

void LinkWorker::finishWrites(const QVector<RequestTracker::Job> &jobs)
{
    for (const RequestTracker::Job &job : jobs)
        emit writeDone(m_writeIdOfJob.take(job.id), job.status() == KzmNotifyDone);
}

void LinkWorker::record(const Exchange &exchange)
{
    const qint64 now = m_clock.elapsed();
    for (const std::shared_ptr<Freshness> &freshness : qAsConst(m_freshness))
        freshness->record(exchange, now);
    if (m_scans->record(exchange))
        m_recentScansMs.enqueue(now);
    // At 12000 ms, scans that ended before 7000 ms are dropped.
    while (!m_recentScansMs.isEmpty() && m_recentScansMs.head() < now - kRateWindowMs)
        m_recentScansMs.dequeue();
}

void LinkWorker::publish()
{
    if (!m_session)
        return;
    const qint64 now = m_clock.elapsed();
    m_lastPublish = now;
    LinkSnapshot snap;
    snap.generation = m_generation;
    for (const Variable &variable : m_variables) {
        VariableReading reading;
        QString regName = variable.regName();
        m_api.GetRegisterData(&regName, variable.address, 0, &reading.bytes, variable.count());
        const Freshness &freshness = *m_freshness.value(variable.text);
        for (int e = 0; e < variable.elements; ++e)
            reading.fresh.append(freshness.elementState(0, e) == ElementState::Fresh);
        reading.ageMs = freshness.of(0, now).ageMs;
        snap.readings.append(reading);
    }
    snap.stats = m_session->loop().stats();
    snap.scans = m_scans->scans();
    snap.passes = m_scans->passes();
    // Early on the divisor is the time since the clock started, later the full window: 20 scans at
    // 2000 ms and 50 at 60000 ms both give 10 per second.
    snap.scansPerSecond = double(m_recentScansMs.size()) * 1000.0 / double(std::min(std::max<qint64>(now, 1), kRateWindowMs));
    snap.lagMs = lagLimitMs(snap.passes, now);
    snap.trace.swap(m_trace);
    emit snapshot(snap);
}

void LinkWorker::shutDown(const QString &reason)
{
    m_stepTimer->stop();
    const bool wasOpen = bool(m_session);
    // Writes still open are answered before the session goes, so that the window is not left
    // waiting for them.
    finishWrites(m_writes.abandonAll());
    // The session lets go of the line before the simulator stops serving it.
    m_session.reset();
    m_simulator.reset();
    m_trace.clear();
    if (wasOpen)
        emit closed(reason);
}
