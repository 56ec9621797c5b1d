/*
 * Opens the line the simulator serves, either as a pseudo-terminal pair or as a serial device.
 * Both openers go through the same steps: get a descriptor, put the line in raw mode, then finish
 * with what is particular to the kind, non-blocking mode for the master or framing for the device.
 * The first step that fails sets *error and closes the descriptors opened so far, so a caller owns
 * something only after success.
 */
#include "simline.h"

#include <cerrno>
#include <cstdlib>  // posix_openpt, grantpt, unlockpt, ptsname
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct BaudSpeed
{
    int baud;
    speed_t speed;
};

// Matched by exact value, so a rate that is not listed is refused, not rounded: 14400 passes
// validateOptions and is turned down by setFraming.
const BaudSpeed kBaudSpeeds[] = {
    {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800},
    {921600, B921600},
};

// Reads errno, so it has to run straight after the failing call, before a close() can overwrite
// it.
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
    // CLOCAL ignores the modem control lines, so a cable without carrier does not block the line;
    // CREAD lets bytes in.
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
    // The size is a field of several bits, so the old one is cleared before the new one is set.
    // Options of 7, 'O' and 2 end as CS7, PARENB, PARODD and CSTOPB; 'E' sets PARENB alone.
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
        close(*fd);
    *fd = -1;
}

} // namespace

bool openSimPty(SimPty *pty, QString *error)
{
    // Close-on-exec, so that a process started later (a host under test)
    // does not hold the controller's end open after the simulator let go.
    pty->master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty->master < 0) {
        *error = systemError("cannot create a pseudo-terminal");
        return false;
    }
    char *name = nullptr;
    if (grantpt(pty->master) != 0 || unlockpt(pty->master) != 0 || !(name = ptsname(pty->master))) {
        *error = systemError("cannot unlock the pseudo-terminal");
        closeQuietly(&pty->master);
        return false;
    }
    pty->slavePath = QString::fromLocal8Bit(name);
    pty->slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty->slave < 0) {
        *error = systemError("cannot open the pseudo-terminal's slave");
        closeQuietly(&pty->master);
        return false;
    }
    if (!makeRaw(pty->slave, error) || !setNonBlocking(pty->master, error)) {
        closeQuietly(&pty->slave);
        closeQuietly(&pty->master);
        return false;
    }
    return true;
}

int openSimDevice(const QString &path, const SimOptions &options, QString *error)
{
    int fd = open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // Saved first, because building the message may itself change errno.
        const int code = errno;
        *error = QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(code)));
        return -1;
    }
    // Raw mode must come first: cfmakeraw sets eight data bits and no parity, and would undo the
    // framing.
    if (!makeRaw(fd, error) || !setFraming(fd, options, error)) {
        closeQuietly(&fd);
        return -1;
    }
    return fd;
}
