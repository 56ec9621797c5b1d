#include "simserver.h"

#include "simanimation.h"
#include "simcontroller.h"
#include "simexchangelog.h"
#include "simfaults.h"
#include "simline.h"
#include "simpacing.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

using Clock = SimReplySchedule::Clock;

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

// How long ppoll() may sleep: until the earliest deadline, to the
// nanosecond. At 115200 baud an exchange takes a few milliseconds, so
// rounding each wait up to whole milliseconds would leave the modelled wire
// idle for a sixth of the time. Null when nothing is due.
const timespec *pollTimeout(Clock::time_point now, const SimReplySchedule &schedule, bool animate,
                            Clock::time_point nextStep, timespec *timeout)
{
    bool any = false;
    Clock::time_point earliest;
    if (!schedule.isEmpty()) {
        earliest = schedule.nextDue();
        any = true;
    }
    if (animate && (!any || nextStep < earliest)) {
        earliest = nextStep;
        any = true;
    }
    if (!any)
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
        : m_controller(controller)
        , m_options(options)
        , m_lineFd(lineFd)
        , m_faultsInjected(faults)
        , m_log(log)
        , m_faults(options)
        , m_schedule(options)
    {
    }

    // Serves until stopFd becomes readable; returns an empty text then, or
    // why the line failed.
    QString serve(int stopFd)
    {
        // By default the kernel may end a timed wait up to 50 us late, more
        // than half a character at 115200 baud, on every reply.
        prctl(PR_SET_TIMERSLACK, 1UL);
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

            const short lineEvents = short(POLLIN | (m_outgoing.isEmpty() ? 0 : POLLOUT));
            pollfd fds[2] = {{stopFd, POLLIN, 0}, {m_lineFd, lineEvents, 0}};
            timespec timeout;
            if (ppoll(fds, 2, pollTimeout(now, m_schedule, m_options.animate, nextStep, &timeout), nullptr) < 0) {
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
        const Clock::time_point requestEnd = m_schedule.received(int(count), Clock::now());
        for (const SimExchange &exchange : m_controller->feedExchanges(QByteArray(buffer, int(count)))) {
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

    SimController *const m_controller;
    const SimOptions m_options;
    const int m_lineFd;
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
