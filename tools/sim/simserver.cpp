#include "simserver.h"

#include "simline.h"
#include "simresponder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

using Clock = SimResponder::Clock;

QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

void closeQuietly(int *fd)
{
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
}

// How long ppoll() may sleep: until the responder's next event, to the
// nanosecond. At 115200 baud an exchange takes a few milliseconds, so
// rounding each wait up to whole milliseconds would leave the modelled wire
// idle for a sixth of the time. Null when nothing is due.
const timespec *pollTimeout(Clock::time_point now, const SimResponder &responder, timespec *timeout)
{
    Clock::time_point earliest;
    if (!responder.nextEvent(&earliest))
        return nullptr;
    const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::max(earliest - now, Clock::duration::zero()));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    timeout->tv_sec = time_t(seconds.count());
    timeout->tv_nsec = long((wait - seconds).count());
    return timeout;
}

// One run of the serving thread: reads requests, queues the (possibly
// faulty) replies, writes them when due, and moves the animation.
class LineSession
{
public:
    LineSession(SimController *controller, const SimOptions &options, int lineFd, std::atomic<quint64> *faults,
                const SimServer::ExchangeLog &log)
        : m_lineFd(lineFd)
        , m_faultsInjected(faults)
        , m_faultsBefore(*faults)
        , m_responder(controller, options, Clock::now(), log)
    {
    }

    // Serves until stopFd becomes readable; returns an empty text then, or
    // why the line failed.
    QString serve(int stopFd)
    {
        // By default the kernel may end a timed wait up to 50 us late, more
        // than half a character at 115200 baud, on every reply.
        prctl(PR_SET_TIMERSLACK, 1UL);
        for (;;) {
            const Clock::time_point now = Clock::now();
            m_responder.advance(now, &m_outgoing);
            *m_faultsInjected = m_faultsBefore + m_responder.faultsInjected();

            const short lineEvents = short(POLLIN | (m_outgoing.isEmpty() ? 0 : POLLOUT));
            pollfd fds[2] = {{stopFd, POLLIN, 0}, {m_lineFd, lineEvents, 0}};
            timespec timeout;
            if (ppoll(fds, 2, pollTimeout(now, m_responder, &timeout), nullptr) < 0) {
                if (errno == EINTR)
                    continue;
                return systemError("poll failed");
            }
            if (fds[0].revents)
                return QString();
            if (fds[1].revents & (POLLERR | POLLNVAL))
                return QStringLiteral("the line reported an error");
            QString error;
            if ((fds[1].revents & (POLLIN | POLLHUP)) && !receive(&error))
                return error;
            if ((fds[1].revents & POLLOUT) && !send(&error))
                return error;
        }
    }

private:
    bool receive(QString *error)
    {
        char buffer[4096];
        const ssize_t count = read(m_lineFd, buffer, sizeof buffer);
        if (count == 0) {
            *error = QStringLiteral("the line was hung up");
            return false;
        }
        if (count < 0) {
            if (errno == EAGAIN || errno == EINTR)
                return true;
            *error = systemError("reading the line failed");
            return false;
        }
        m_responder.receive(QByteArray(buffer, int(count)), Clock::now());
        *m_faultsInjected = m_faultsBefore + m_responder.faultsInjected();
        return true;
    }

    bool send(QString *error)
    {
        const ssize_t count = write(m_lineFd, m_outgoing.constData(), size_t(m_outgoing.size()));
        if (count < 0) {
            if (errno == EAGAIN || errno == EINTR)
                return true;
            *error = systemError("writing the line failed");
            return false;
        }
        m_outgoing.remove(0, int(count));
        return true;
    }

    const int m_lineFd;
    std::atomic<quint64> *const m_faultsInjected;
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
    stop();
    closeLine();
}

bool SimServer::openPty(QString *slavePath, QString *error)
{
    if (m_running) {
        *error = QStringLiteral("cannot change the line while serving");
        return false;
    }
    SimPty pty;
    if (!openSimPty(&pty, error))
        return false;
    closeLine();
    m_lineFd = pty.master;
    m_ptySlaveFd = pty.slave;
    *slavePath = pty.slavePath;
    return true;
}

bool SimServer::openDevice(const QString &path, QString *error)
{
    if (m_running) {
        *error = QStringLiteral("cannot change the line while serving");
        return false;
    }
    if (!validateOptions(m_options, error))
        return false;
    const int fd = openSimDevice(path, m_options, error);
    if (fd < 0)
        return false;
    closeLine();
    m_lineFd = fd;
    return true;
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
    if (m_lineFd < 0) {
        *error = QStringLiteral("no line is open");
        return false;
    }
    if (!validateOptions(m_options, error))
        return false;
    stop();  // joins a thread that ended on a line failure
    if (pipe(m_stopPipe) != 0) {
        *error = systemError("cannot create the stop pipe");
        return false;
    }
    fcntl(m_stopPipe[0], F_SETFD, FD_CLOEXEC);
    fcntl(m_stopPipe[1], F_SETFD, FD_CLOEXEC);
    {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        m_lastError.clear();
    }
    m_running = true;
    m_thread = std::thread(&SimServer::run, this, m_stopPipe[0]);
    return true;
}

void SimServer::stop()
{
    if (m_thread.joinable()) {
        const char wake = 1;
        // An empty pipe always takes one byte, so the thread does wake.
        while (write(m_stopPipe[1], &wake, 1) < 0 && errno == EINTR) {
        }
        m_thread.join();
    }
    closeQuietly(&m_stopPipe[0]);
    closeQuietly(&m_stopPipe[1]);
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

void SimServer::run(int stopFd)
{
    LineSession session(m_controller, m_options, m_lineFd, &m_faultsInjected, m_log);
    const QString error = session.serve(stopFd);
    if (!error.isEmpty())
        fail(error);
    m_running = false;
}

void SimServer::fail(const QString &error)
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    m_lastError = error;
}

void SimServer::closeLine()
{
    closeQuietly(&m_lineFd);
    closeQuietly(&m_ptySlaveFd);
}
