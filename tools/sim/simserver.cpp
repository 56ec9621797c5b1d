/*
 * Runs a simulated controller on a line from a background thread and lets the owner start, stop
 * and query it. The thread's loop moves request bytes from the line into a responder and due
 * replies from the responder back to the line, sleeping in between until something is due. A line
 * must be opened before start(), and a later start() builds a new session on it. The owner and the
 * thread share an atomic running flag, an atomic fault count and an error text under a mutex.
 */
#include "simserver.h"

#include "simpacing.h"
#include "simport.h"
#include "simresponder.h"

namespace {

using Clock = SimResponder::Clock;

// One run of the serving thread: reads requests, queues the (possibly
// faulty) replies, writes them when due, and moves the animation.
class LineSession
{
public:
    LineSession(SimController *controller, const SimOptions &options, SimPort *line, std::atomic<quint64> *faults,
                const SimServer::ExchangeLog &log)
        : m_line(line)
        , m_faultsInjected(faults)
        , m_faultsBefore(*faults)
        , m_responder(controller, options, Clock::now(), log)
    {
    }

    // Serves until `stop` is requested; returns an empty text then, or why
    // the line failed.
    QString serve(const SimStop &stop)
    {
        SimPort::prepareServingThread();
        for (;;) {
            const Clock::time_point now = Clock::now();
            // New replies are appended behind bytes the line has not yet taken, so replies leave
            // in order.
            m_responder.advance(now, &m_outgoing);
            *m_faultsInjected = m_faultsBefore + m_responder.faultsInjected();
            QString error;
            // Tried at once: a line with room (nearly always) takes the reply
            // without a wait for room first; what it does not take waits.
            if (!m_outgoing.isEmpty() && !m_line->write(&m_outgoing, &error))
                return error;

            Clock::time_point earliest;
            const bool due = m_responder.nextEvent(&earliest);
            const Clock::time_point wake = SimWakeTime(earliest);
            SimPort::Ready ready;
            // Room is waited for only while bytes are left over, and without a due event the wait
            // has no deadline.
            if (!m_line->wait(stop, !m_outgoing.isEmpty(), due ? &wake : nullptr, &ready, &error))
                return error;
            // Stop comes before reading and writing, so replies still queued are dropped.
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
        // A hang-up ends the session as a failure, and bytes read along with it are not served.
        if (hungUp) {
            *error = QStringLiteral("the line was hung up");
            return false;
        }
        if (bytes.isEmpty())
            return true;
        m_responder.receive(bytes, Clock::now());
        *m_faultsInjected = m_faultsBefore + m_responder.faultsInjected();
        return true;
    }

    SimPort *const m_line;
    std::atomic<quint64> *const m_faultsInjected;
    // The responder counts from zero in each run; with 3 faults from before and 2 in this run, the
    // server reports 5.
    const quint64 m_faultsBefore;  // from earlier runs of the server
    SimResponder m_responder;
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
    // Destroying a std::thread that is still joinable would terminate the program.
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
    // Checked here too, as openPty() does not validate the options.
    if (!validateOptions(m_options, error))
        return false;
    stop();  // joins a thread that ended on a line failure
    if (!m_stop.open(error))
        return false;
    {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        m_lastError.clear();
    }
    // Set before the thread exists: set afterwards, it could overwrite the false of a run that
    // failed at once.
    m_running = true;
    m_thread = std::thread(&SimServer::run, this);
    return true;
}

// Must not be called from the exchange log, which runs on the serving thread and cannot join
// itself. Harmless when nothing was started.
void SimServer::stop()
{
    if (m_thread.joinable()) {
        m_stop.request();
        m_thread.join();
    }
    // Closed only after the join, since the thread waits on it.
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
    // The error is stored before the flag falls, so whoever sees isRunning() turn false after a
    // failure finds the reason in lastError().
    if (!error.isEmpty())
        fail(error);
    m_running = false;
}

void SimServer::fail(const QString &error)
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    m_lastError = error;
}
