#include "linkworker.h"

#include "embeddedsim.h"
#include "pieces.h"
#include "scancounter.h"

#include <QtCore/QTimer>

#include <algorithm>

namespace {

constexpr qint64 kPublishMs = 100;
constexpr int kIdleStepMs = 2;
// Trace lines kept between two snapshots; the pane keeps its own cap.
constexpr int kTraceLinesKept = 400;
// The scan rate is taken over this much of the recent past.
constexpr qint64 kRateWindowMs = 5000;

} // namespace

LinkWorker::LinkWorker(const DriverApi &api)
    : m_api(api), m_stepTimer(new QTimer(this))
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
    if (m_service)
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
        m_trace.append(QString::fromUtf8(line));
        if (m_trace.size() > kTraceLinesKept)
            m_trace.removeFirst();
    };
    // Nothing read on an earlier connection counts on this one: the
    // service starts with no history.
    m_service.reset(new LinkService(m_api, settings.session));
    m_service->setExchangeHook([this](const Exchange &exchange) { countScans(exchange); });
    m_service->setClock([this] { return m_clock.elapsed(); });
    const bool started = simulatorLine ? m_service->open(std::move(simulatorLine), &error) : m_service->open(&error);
    if (!started) {
        shutDown(QString());
        emit opened(false, error);
        return;
    }
    m_pollIntervalMs = settings.pollIntervalMs;
    m_pausedUntil = 0;
    m_clock.start();
    setVariables(m_generation, m_variables);
    m_stepTimer->start(0);
    emit opened(true, QString());
}

void LinkWorker::close()
{
    m_stepTimer->stop();
    QString lost;
    while (m_service && m_service->unfinishedWritePieces() > 0 && !m_service->portLost(&lost))
        stepOnce();
    publish();
    shutDown(QString());
}

void LinkWorker::setVariables(quint64 generation, const QVector<Variable> &variables)
{
    m_generation = generation;
    m_variables = variables;
    if (m_service) {
        rebuildReadList();
        publish();
    }
}

void LinkWorker::rebuildReadList()
{
    // A variable that stays keeps its history; passes are counted afresh:
    // the old list's requests say nothing of the new one.
    m_scans.reset(new ScanCounter(m_service->watch(m_variables)));
    m_recentScansMs.clear();
}

void LinkWorker::write(int writeId, const WriteItem &item)
{
    const QVector<VarInfo> requests = m_service ? writeRequests(item, m_service->maxFrameCount()) : QVector<VarInfo>();
    QString error;
    const int job = requests.isEmpty() ? 0 : m_service->queueWrites(requests, &error);
    if (job == 0) {
        emit writeDone(writeId, false);
        return;
    }
    m_writeIdOfJob.insert(job, writeId);
}

void LinkWorker::stepOnce()
{
    if (!m_service)
        return;
    // Between passes the line rests for the poll interval; a write queued
    // meanwhile goes out at once, whatever the driver serves beside it.
    const qint64 now = m_clock.elapsed();
    if (now < m_pausedUntil && m_service->unfinishedWritePieces() == 0) {
        m_stepTimer->setInterval(kIdleStepMs);
        if (now - m_lastPublish >= kPublishMs)
            publish();
        return;
    }
    const quint64 passes = m_scans->passes();
    const LinkEvent event = m_service->step();
    if (m_pollIntervalMs > 0 && m_scans->passes() > passes)
        m_pausedUntil = m_clock.elapsed() + m_pollIntervalMs;
    finishWrites(m_service->takeFinishedWrites());
    const bool idle = event.kind == LinkEvent::Kind::Idle;
    if (m_stepTimer->isActive())
        m_stepTimer->setInterval(idle ? kIdleStepMs : 0);
    if (m_clock.elapsed() - m_lastPublish >= kPublishMs)
        publish();
    QString lost;
    if (m_stepTimer->isActive() && m_service->portLost(&lost)) {
        publish();
        shutDown(lost);
    }
}

void LinkWorker::finishWrites(const QVector<RequestTracker::Job> &jobs)
{
    for (const RequestTracker::Job &job : jobs)
        emit writeDone(m_writeIdOfJob.take(job.id), job.status() == KzmNotifyDone);
}

void LinkWorker::countScans(const Exchange &exchange)
{
    const qint64 now = m_clock.elapsed();
    if (m_scans->record(exchange))
        m_recentScansMs.enqueue(now);
    while (!m_recentScansMs.isEmpty() && m_recentScansMs.head() < now - kRateWindowMs)
        m_recentScansMs.dequeue();
}

void LinkWorker::publish()
{
    if (!m_service)
        return;
    const qint64 now = m_clock.elapsed();
    m_lastPublish = now;
    LinkSnapshot snap;
    snap.generation = m_generation;
    snap.passes = m_scans->passes();
    const qint64 periodMs = readPeriodMs(snap.passes, now);
    for (int v = 0; v < m_variables.size(); ++v) {
        VariableReading reading;
        reading.values = m_service->values(v);
        for (int e = 0; e < m_variables[v].elements; ++e) {
            const ElementJudgement judged = m_service->judge(v, e, now, periodMs);
            // Shown while its last read was good; one merely old is greyed
            // with its age (lagMs), as kzm-host does.
            reading.fresh.append(judged.status == ValueStatus::Ok || judged.onlyOld);
            reading.statuses.append(judged.status);
            reading.reasons.append(judged.reason);
        }
        reading.ageMs = m_service->freshness(v, now).ageMs;
        snap.readings.append(reading);
    }
    snap.stats = m_service->stats();
    snap.scans = m_scans->scans();
    snap.scansPerSecond = double(m_recentScansMs.size()) * 1000.0 / double(std::min(std::max<qint64>(now, 1), kRateWindowMs));
    snap.lagMs = lagLimitMs(snap.passes, now);
    snap.trace.swap(m_trace);
    emit snapshot(snap);
}

void LinkWorker::shutDown(const QString &reason)
{
    m_stepTimer->stop();
    const bool wasOpen = bool(m_service);
    if (m_service)
        finishWrites(m_service->abandonWrites());
    // The session lets go of the line before the simulator stops serving it.
    m_service.reset();
    m_simulator.reset();
    m_trace.clear();
    if (wasOpen)
        emit closed(reason);
}
