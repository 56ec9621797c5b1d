/*
 * Runs the simulator's line and its stop signal on file descriptors. An opener builds the new line
 * in local descriptors and swaps it in only when every step worked; wait() then sleeps in one
 * ppoll() on the stop pipe and the line, and tells the serving loop whether to quit, read or
 * write. read() and write() do not wait, and take "nothing now" as success with nothing moved.
 * Closing sets descriptors to -1, so closing twice does no harm.
 */
#include "simport.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>  // posix_openpt, grantpt, unlockpt, ptsname
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct BaudSpeed
{
    int baud;
    speed_t speed;
};

// The B constants are codes for termios, not to be computed from the rate, so setFraming needs
// this table; a rate outside it is an error even if validateOptions passed it.
const BaudSpeed kBaudSpeeds[] = {
    {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800},
    {921600, B921600},
};

// Uses the errno of the call that just failed, so callers build the message before they close a
// descriptor.
QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

bool makeRaw(int fd, QString *error)
{
    termios settings;
    if (tcgetattr(fd, &settings) != 0) {
        *error = systemError("not a terminal line");
        return false;
    }
    cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    if (tcsetattr(fd, TCSANOW, &settings) != 0) {
        *error = systemError("cannot set raw mode");
        return false;
    }
    return true;
}

bool setNonBlocking(int fd, QString *error)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        *error = systemError("cannot make the line non-blocking");
        return false;
    }
    return true;
}

tcflag_t dataBitsFlag(int dataBits)
{
    switch (dataBits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

bool setFraming(int fd, const SimOptions &options, QString *error)
{
    const BaudSpeed *match = nullptr;
    for (const BaudSpeed &entry : kBaudSpeeds) {
        if (entry.baud == options.baud)
            match = &entry;
    }
    if (!match) {
        *error = QStringLiteral("baud rate %1 is not supported by serial devices").arg(options.baud);
        return false;
    }
    termios settings;
    if (tcgetattr(fd, &settings) != 0) {
        *error = systemError("not a terminal line");
        return false;
    }
    // CSIZE is a mask over several bits: without clearing it, CS7 ORed onto the CS8 that raw mode
    // left would still read as CS8.
    settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
    settings.c_cflag |= dataBitsFlag(options.dataBits);
    if (options.parity != 'N')
        settings.c_cflag |= PARENB;
    if (options.parity == 'O')
        settings.c_cflag |= PARODD;
    if (options.stopBits == 2)
        settings.c_cflag |= CSTOPB;
    cfsetispeed(&settings, match->speed);
    cfsetospeed(&settings, match->speed);
    if (tcsetattr(fd, TCSANOW, &settings) != 0) {
        *error = systemError("cannot set the line's framing");
        return false;
    }
    return true;
}

void closeQuietly(int *fd)
{
    if (*fd >= 0)
        ::close(*fd);
    *fd = -1;
}

// How long ppoll() may sleep: until the deadline, to the nanosecond. At
// 115200 baud an exchange takes a few milliseconds, so rounding each wait up
// to whole milliseconds would leave the modelled wire idle for a sixth of the
// time. Null when there is no deadline.
const timespec *pollTimeout(const SimPort::Clock::time_point *deadline, timespec *timeout)
{
    if (!deadline)
        return nullptr;
    // A deadline already past gives zero, which makes ppoll() look once and return; a negative
    // timeout would be an error.
    const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::max(*deadline - SimPort::Clock::now(), SimPort::Clock::duration::zero()));
    // 2500000000 ns becomes 2 s and 500000000 ns: tv_nsec has to stay below one second.
    timeout->tv_sec = time_t(wait.count() / 1000000000);
    timeout->tv_nsec = long(wait.count() % 1000000000);
    return timeout;
}

} // namespace

struct SimStop::Native
{
    int pipe[2] = {-1, -1};
};

SimStop::SimStop()
    : m_native(new Native)
{
}

SimStop::~SimStop()
{
    close();
}

bool SimStop::open(QString *error)
{
    // Drops an earlier pipe, and with it a stop that was requested on it.
    close();
    if (pipe2(m_native->pipe, O_CLOEXEC) != 0) {
        *error = systemError("cannot create the stop pipe");
        return false;
    }
    return true;
}

// Nothing here reads the byte back, so the pipe stays readable and later waits report the stop as
// well, until open() makes a new pipe.
void SimStop::request()
{
    const char wake = 1;
    // An empty pipe always takes one byte, so the waiting thread does wake.
    while (::write(m_native->pipe[1], &wake, 1) < 0 && errno == EINTR) {
    }
}

void SimStop::close()
{
    closeQuietly(&m_native->pipe[0]);
    closeQuietly(&m_native->pipe[1]);
}

struct SimPort::Native
{
    int line = -1;
    // Stays -1 for a serial device; releaseSlave() goes by that.
    int heldSlave = -1;
};

SimPort::SimPort()
    : m_native(new Native)
{
}

SimPort::~SimPort()
{
    close();
}

bool SimPort::openPty(QString *slavePath, QString *error)
{
    // Close-on-exec, so that a process started later (a host under test)
    // does not hold the controller's end open after the simulator let go.
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        *error = systemError("cannot create a pseudo-terminal");
        return false;
    }
    char *name = nullptr;
    if (grantpt(master) != 0 || unlockpt(master) != 0 || !(name = ptsname(master))) {
        *error = systemError("cannot unlock the pseudo-terminal");
        closeQuietly(&master);
        return false;
    }
    const QString path = QString::fromLocal8Bit(name);
    int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        *error = systemError("cannot open the pseudo-terminal's slave");
        closeQuietly(&master);
        return false;
    }
    if (!makeRaw(slave, error) || !setNonBlocking(master, error)) {
        closeQuietly(&slave);
        closeQuietly(&master);
        return false;
    }
    // Only now is a line that was open before let go: a failure above leaves it as it was.
    close();
    m_native->line = master;
    m_native->heldSlave = slave;
    *slavePath = path;
    return true;
}

bool SimPort::openDevice(const QString &path, const SimOptions &options, QString *error)
{
    int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        *error = QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Framing after raw mode, since cfmakeraw resets the data bits and parity.
    if (!makeRaw(fd, error) || !setFraming(fd, options, error)) {
        closeQuietly(&fd);
        return false;
    }
    close();
    m_native->line = fd;
    return true;
}

bool SimPort::isOpen() const
{
    return m_native->line >= 0;
}

void SimPort::close()
{
    closeQuietly(&m_native->line);
    closeQuietly(&m_native->heldSlave);
}

bool SimPort::releaseSlave()
{
    if (m_native->heldSlave < 0)
        return false;
    // The master stays open. Once the client closes its side too, wait() reports the line readable
    // and read() sets *hungUp.
    closeQuietly(&m_native->heldSlave);
    return true;
}

void SimPort::drain()
{
    tcdrain(m_native->line);
}

// The slack is in nanoseconds and belongs to the calling thread, so a call from another thread
// would not help the serving one.
void SimPort::prepareServingThread()
{
    // By default the kernel may end a timed wait up to 50 us late, more
    // than half a character at 115200 baud, on every reply.
    prctl(PR_SET_TIMERSLACK, 1UL);
}

bool SimPort::wait(const SimStop &stop, bool wantWrite, const Clock::time_point *deadline, Ready *ready,
                   QString *error)
{
    *ready = Ready();
    // POLLOUT is asked for only when the caller wants to write: an idle line can nearly always
    // take bytes, and the wait would end at once every time.
    const short lineEvents = short(POLLIN | (wantWrite ? POLLOUT : 0));
    pollfd fds[2] = {{stop.native()->pipe[0], POLLIN, 0}, {m_native->line, lineEvents, 0}};
    timespec timeout;
    if (ppoll(fds, 2, pollTimeout(deadline, &timeout), nullptr) < 0) {
        // Like a timeout, this leaves *ready all false, so the caller has to check the clock
        // itself.
        if (errno == EINTR)
            return true;
        *error = systemError("poll failed");
        return false;
    }
    // A stop wins over the line: what else is ready is not reported.
    ready->stop = fds[0].revents != 0;
    if (ready->stop)
        return true;
    if (fds[1].revents & (POLLERR | POLLNVAL)) {
        *error = QStringLiteral("the line reported an error");
        return false;
    }
    // A hang-up counts as readable, so that the read() that follows reports it.
    ready->readable = (fds[1].revents & (POLLIN | POLLHUP)) != 0;
    ready->writable = (fds[1].revents & POLLOUT) != 0;
    return true;
}

bool SimPort::read(QByteArray *bytes, bool *hungUp, QString *error)
{
    bytes->clear();
    *hungUp = false;
    // More than this stays in the kernel, and the next wait() finds the line readable again.
    char buffer[4096];
    const ssize_t count = ::read(m_native->line, buffer, sizeof buffer);
    if (count == 0) {
        *hungUp = true;
        return true;
    }
    if (count < 0) {
        if (errno == EAGAIN || errno == EINTR)
            return true;
        // A pseudo-terminal whose client closed (with no slave held) reads
        // EIO instead of the end of file.
        if (errno == EIO) {
            *hungUp = true;
            return true;
        }
        *error = systemError("reading the line failed");
        return false;
    }
    bytes->append(buffer, int(count));
    return true;
}

bool SimPort::write(QByteArray *bytes, QString *error)
{
    const ssize_t count = ::write(m_native->line, bytes->constData(), size_t(bytes->size()));
    if (count < 0) {
        if (errno == EAGAIN || errno == EINTR)
            return true;
        *error = systemError("writing the line failed");
        return false;
    }
    // The line may take only part: of 100 bytes with 60 written, the last 40 stay for the next
    // call.
    bytes->remove(0, int(count));
    return true;
}
