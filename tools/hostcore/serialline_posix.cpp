#include "serialline.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Longest wait for the port to take a request: far more than any request
// needs at the slowest baud rate.
constexpr int kWriteLimitMs = 1000;

QSerialPort::Parity portParity(char parity)
{
    switch (parity) {
    case 'E':
        return QSerialPort::EvenParity;
    case 'O':
        return QSerialPort::OddParity;
    default:
        return QSerialPort::NoParity;
    }
}

bool isPseudoTerminal(const QString &path)
{
    return QFileInfo(path).canonicalFilePath().startsWith(QLatin1String("/dev/pts/"));
}

// A USB serial adapter holds the bytes it receives for up to its latency
// timer (16 ms on the common ones) before it hands them on, longer than a
// whole exchange at 115200 baud; asked for low latency, its driver hands
// them on at once. A port that has no such setting (a pseudo-terminal, a
// built-in UART) refuses the request, and that is no failure.
void askForLowLatency(int fd)
{
    serial_struct serial;
    if (::ioctl(fd, TIOCGSERIAL, &serial) != 0 || (serial.flags & ASYNC_LOW_LATENCY))
        return;
    serial.flags |= ASYNC_LOW_LATENCY;
    if (::ioctl(fd, TIOCSSERIAL, &serial) != 0) {
        // Refused: the port hands bytes on as it did.
    }
}

// What to do about a port that would not open, for the two causes users
// meet most: no right to it, or another program holding it.
QString openAdvice(const QString &path, QSerialPort::SerialPortError error)
{
    const QByteArray file = QFile::encodeName(path);
    switch (error) {
    case QSerialPort::PermissionError:
        if (access(file.constData(), R_OK | W_OK) != 0) {
            const QString group = QFileInfo(path).group();
            return QStringLiteral(" (not permitted: add yourself to the group %1 with sudo usermod -aG %1 $USER,"
                                  " then log out and in again)")
                .arg(group.isEmpty() || group == QLatin1String("root") ? QStringLiteral("dialout") : group);
        }
        return QStringLiteral(" (busy: another program holds it; fuser -v %1 names it, e.g. minicom, screen,"
                              " ModemManager or another kzm-host)").arg(path);
    default:
        return QString();
    }
}

// Whether `path` opens as a terminal device, as every serial port and
// pseudo-terminal does (a plain file or /dev/null does not).
bool isTerminalDevice(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true;  // the open error itself is the better answer
    const bool terminal = isatty(fd) != 0;
    ::close(fd);
    return terminal;
}

// What went wrong with a port that would not open, in place of the
// system's bare error, and what to do about it: no such device, not a
// serial device at all, no right to it, or another program holding it.
QString openFailure(const QString &path, const QString &location, const QSerialPort &port)
{
    const QFileInfo info(location);
    if (port.error() == QSerialPort::DeviceNotFoundError || !info.exists()) {
        const bool lookedInDev = info.isRelative() && !path.startsWith(QLatin1String("./")) && !path.startsWith(QLatin1String("../"));
        return (lookedInDev ? QStringLiteral("no such device: neither ./%1 nor /dev/%1 exists").arg(path)
                            : QStringLiteral("no such device"))
               + QStringLiteral("; ls -l /dev/serial/by-id/ lists the adapters plugged in");
    }
    if (info.isDir())
        return QStringLiteral("it is a folder, not a serial port");
    if (!isTerminalDevice(location)) {
        return QStringLiteral("it is not a serial port (a plain file or another kind of device); give an adapter's"
                              " device, e.g. /dev/ttyUSB0, or a kzm-sim pseudo-terminal or its --link");
    }
    return port.errorString() + openAdvice(location, port.error());
}

// QSerialPort looks for a name that does not start with / ./ or ../ in
// /dev; a file of that name here (a simulator's --link) is meant instead.
QString portLocation(const QString &port)
{
    const QFileInfo here(port);
    return here.isRelative() && here.exists() ? here.absoluteFilePath() : port;
}

} // namespace

QString portChoiceNote(const QString &port)
{
    // Only a bare name is looked for in /dev, as QSerialPort does.
    const bool bare = !port.startsWith(QLatin1Char('/')) && !port.startsWith(QLatin1String("./"))
                      && !port.startsWith(QLatin1String("../"));
    const QString location = portLocation(port);
    const QString device = QStringLiteral("/dev/") + port;
    if (!bare || location == port || !QFileInfo::exists(device))
        return QString();
    return QStringLiteral("--port %1: opening %2, not %3 (give --port %3 for the device)")
        .arg(port, QDir::toNativeSeparators(location), device);
}

bool SerialLine::open(const LineSettings &line, QString *error)
{
    const QString location = portLocation(line.port);
    m_port.setPortName(location);
    m_pseudoTerminal = isPseudoTerminal(location);
    if (!m_port.open(QIODevice::ReadWrite)) {
        *error = QStringLiteral("cannot open the serial port %1: %2").arg(line.port, openFailure(line.port, location, m_port));
        return false;
    }
    // Each setting is tried, so that one refused does not leave the rest unset.
    bool framed = m_port.setBaudRate(line.baud);
    framed &= m_port.setDataBits(QSerialPort::DataBits(line.dataBits));
    framed &= m_port.setParity(portParity(line.parity));
    framed &= m_port.setStopBits(line.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    framed &= m_port.setFlowControl(QSerialPort::NoFlowControl);
    // A pseudo-terminal always carries whole 8-bit bytes and refuses other
    // framing; there the settings only shape the reply timeout.
    if (!framed && !isPseudoTerminal(line.port)) {
        *error = QStringLiteral("cannot set up the serial port %1: %2").arg(line.port, m_port.errorString());
        m_port.close();
        return false;
    }
    if (!m_pseudoTerminal)
        askForLowLatency(int(m_port.handle()));
    m_port.clearError();
    return true;
}

bool SerialLine::isLost(QString *reason) const
{
    // A vanished device reports a resource error; a pseudo-terminal whose
    // far end closed fails its reads instead (EIO), whichever call met it.
    const QSerialPort::SerialPortError error = m_port.error();
    if (!m_readFailed && error != QSerialPort::ResourceError && error != QSerialPort::ReadError && m_port.isOpen())
        return false;
    // The system's words for it ("Inappropriate ioctl for device") tell
    // what the last call met, not what happened. A replaying kzm-sim ends
    // its line at the first request that differs from its recording, which
    // is the likelier cause while one is replaying.
    *reason = m_pseudoTerminal
                  ? QStringLiteral("the pseudo-terminal %1 went away: the program at its far end (a kzm-sim) ended;"
                                   " a kzm-sim --replay ends at the first request that differs from its recording"
                                   " and shows both; start it again").arg(m_port.portName())
                  : QStringLiteral("the serial port %1 went away: the adapter was unplugged or failed; plug it in"
                                   " again (ls -l /dev/serial/by-id/ shows it back)").arg(m_port.portName());
    return true;
}

// The port's own descriptor, past QSerialPort's buffers: one write a
// request, one poll and one read a reply, the least a blocking host needs.
// Bytes QSerialPort took in on its own (its notifier, in a thread with an
// event loop) are taken first.
void SerialLine::send(const QByteArray &bytes)
{
    const int fd = int(m_port.handle());
    const char *at = bytes.constData();
    qint64 left = bytes.size();
    const qint64 limitNs = nowNs() + qint64(kWriteLimitMs) * 1000000;
    while (left > 0) {
        const ssize_t written = ::write(fd, at, size_t(left));
        if (written > 0) {
            at += written;
            left -= written;
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        // Full (flow control stuck): wait for room, bounded, so that the
        // reply's timeout then runs its course.
        const qint64 remainingNs = limitNs - nowNs();
        pollfd room = {fd, POLLOUT, 0};
        if (written < 0 && errno != EAGAIN)
            return;
        if (remainingNs <= 0 || ::poll(&room, 1, int(remainingNs / 1000000) + 1) <= 0)
            return;
    }
}

QByteArray SerialLine::receive(qint64 deadlineNs)
{
    QByteArray bytes = m_port.readAll();
    if (!bytes.isEmpty())
        return bytes;
    const int fd = int(m_port.handle());
    for (;;) {
        // Whole milliseconds, rounded up, so that the deadline has passed
        // when the wait ends empty.
        const qint64 remainingNs = deadlineNs - nowNs();
        const int waitMs = remainingNs <= 0 ? 0 : int((remainingNs + 999999) / 1000000);
        pollfd ready = {fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, waitMs);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return bytes;
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0)
            return QByteArray(buffer, int(got));
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // The far end closed, or the device went: said by isLost.
        m_readFailed = true;
        return bytes;
    }
}
