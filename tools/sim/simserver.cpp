#include "simserver.h"

#include "simanimation.h"
#include "simcontroller.h"
#include "simexchangelog.h"
#include "simfaults.h"
#include "simport.h"
#include "simpacing.h"

#include <algorithm>

namespace {

using Clock = SimReplySchedule::Clock;

// The earliest deadline: the next reply due or the next animation step.
// Null when nothing is due.
const Clock::time_point *nextDeadline(const SimReplySchedule &schedule, bool animate, const Clock::time_point &nextStep,
                                      Clock::time_point *earliest)
{
    bool any = false;
    if (!schedule.isEmpty()) {
        *earliest = schedule.nextDue();
        any = true;
    }
    if (animate && (!any || nextStep < *earliest)) {
        *earliest = nextStep;
        any = true;
    }
    return any ? earliest : nullptr;
}

// One run of the serving thread: reads requests, queues the (possibly
// faulty) replies, writes them when due, and moves the animation.
class LineSession
{
public:
    LineSession(SimController *controller, const SimOptions &options, SimPort *line, std::atomic<quint64> *faults,
                const SimServer::ExchangeLog &log)
        : m_controller(controller)
        , m_options(options)
        , m_line(line)
        , m_faultsInjected(faults)
        , m_log(log)
        , m_faults(options)
        , m_schedule(options)
    {
    }

    // Serves until `stop` is requested; returns an empty text then, or why
    // the line failed.
    QString serve(const SimStop &stop)
    {
        SimPort::prepareServingThread();
        const auto period = std::chrono::milliseconds(SimAnimation::kPeriodMs);
        Clock::time_point nextStep = Clock::now() + period;
        quint64 step = 0;
        for (;;) {
            const Clock::time_point now = Clock::now();
            m_schedule.releaseDue(now, &m_outgoing);
            if (m_options.animate && now >= nextStep) {
                SimAnimation::advance(m_controller, step++);
                nextStep = std::max(nextStep + period, now);
            }

            Clock::time_point earliest;
            SimPort::Ready ready;
            QString error;
            if (!m_line->wait(stop, !m_outgoing.isEmpty(), nextDeadline(m_schedule, m_options.animate, nextStep, &earliest),
                              &ready, &error))
                return error;
            if (ready.stop)
                return QString();
            if (ready.readable && !receive(&error))
                return error;
            if (ready.writable && !m_line->write(&m_outgoing, &error))
                return error;
        }
    }

private:
    bool receive(QString *error)
    {
        QByteArray bytes;
        bool hungUp = false;
        if (!m_line->read(&bytes, &hungUp, error))
            return false;
        if (hungUp) {
            *error = QStringLiteral("the line was hung up");
            return false;
        }
        if (bytes.isEmpty())
            return true;
        const Clock::time_point requestEnd = m_schedule.received(bytes.size(), Clock::now());
        for (const SimExchange &exchange : m_controller->feedExchanges(bytes)) {
            if (exchange.reply.isEmpty()) {
                if (m_log)
                    m_log(describeExchange(exchange, nullptr));
                continue;
            }
            const SimFaultInjector::Outcome outcome = m_faults.apply(exchange.reply);
            *m_faultsInjected += quint64(outcome.faults);
            if (outcome.send)
                m_schedule.add(outcome.reply, requestEnd, outcome.delayMs);
            if (m_log)
                m_log(describeExchange(exchange, &outcome));
        }
        return true;
    }

    SimController *const m_controller;
    const SimOptions m_options;
    SimPort *const m_line;
    std::atomic<quint64> *const m_faultsInjected;
    const SimServer::ExchangeLog m_log;
    SimFaultInjector m_faults;
    SimReplySchedule m_schedule;
    QByteArray m_outgoing;
};

} // namespace

SimServer::SimServer(SimController *controller, const SimOptions &options)
    : m_controller(controller)
    , m_options(options)
{
}

SimServer::~SimServer()
{
    stop();
}

bool SimServer::openPty(QString *slavePath, QString *error)
{
    if (m_running) {
        *error = QStringLiteral("cannot change the line while serving");
        return false;
    }
    return m_line.openPty(slavePath, error);
}

bool SimServer::openDevice(const QString &path, QString *error)
{
    if (m_running) {
        *error = QStringLiteral("cannot change the line while serving");
        return false;
    }
    if (!validateOptions(m_options, error))
        return false;
    return m_line.openDevice(path, m_options, error);
}

void SimServer::setExchangeLog(const ExchangeLog &log)
{
    if (!m_running)
        m_log = log;
}

bool SimServer::start(QString *error)
{
    if (m_running) {
        *error = QStringLiteral("already serving");
        return false;
    }
    if (!m_line.isOpen()) {
        *error = QStringLiteral("no line is open");
        return false;
    }
    if (!validateOptions(m_options, error))
        return false;
    stop();  // joins a thread that ended on a line failure
    if (!m_stop.open(error))
        return false;
    {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        m_lastError.clear();
    }
    m_running = true;
    m_thread = std::thread(&SimServer::run, this);
    return true;
}

void SimServer::stop()
{
    if (m_thread.joinable()) {
        m_stop.request();
        m_thread.join();
    }
    m_stop.close();
    m_running = false;
}

bool SimServer::isRunning() const
{
    return m_running;
}

QString SimServer::lastError() const
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    return m_lastError;
}

quint64 SimServer::faultsInjected() const
{
    return m_faultsInjected;
}

void SimServer::run()
{
    LineSession session(m_controller, m_options, &m_line, &m_faultsInjected, m_log);
    const QString error = session.serve(m_stop);
    if (!error.isEmpty())
        fail(error);
    m_running = false;
}

void SimServer::fail(const QString &error)
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    m_lastError = error;
}
