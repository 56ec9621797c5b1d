#include "serialline.h"

namespace {

// Longest wait for the port to take a request: far more than any request
// needs at the slowest baud rate.
constexpr int kWriteLimitMs = 1000;

} // namespace

bool SerialLine::open(const LineSettings &line, QString *error)
{
    // A COM port: Windows gives no sign of a pseudo-terminal behind one (as
    // under Wine); the words of a lost port say "serial port".
    m_pseudoTerminal = false;
    ComPort::Framing framing;
    framing.baud = line.baud;
    framing.dataBits = line.dataBits;
    framing.parity = line.parity;
    framing.stopBits = line.stopBits;
    return m_port.open(line.port, framing, error);
}

bool SerialLine::isLost(QString *reason) const
{
    if (!m_port.hasFailed() && m_port.isOpen())
        return false;
    *reason = QStringLiteral("the serial port %1 went away (%2): the adapter was unplugged or failed; plug it in"
                             " again (Device Manager shows it back)")
                  .arg(m_port.name(), m_port.hasFailed() ? m_port.failure() : QStringLiteral("closed"));
    return true;
}

QString portChoiceNote(const QString &)
{
    // COM names are not looked for in a folder.
    return QString();
}

void SerialLine::send(const QByteArray &bytes)
{
    m_port.write(bytes);
    // Bounded: a port that takes nothing (flow control stuck) must not stop
    // the loop; the reply's timeout then runs its course.
    m_port.waitForBytesWritten(kWriteLimitMs);
}

QByteArray SerialLine::receive(qint64 deadlineNs)
{
    QByteArray bytes = m_port.readAll();
    if (!bytes.isEmpty())
        return bytes;
    // Whole milliseconds, rounded up, so that the deadline has passed when
    // the wait ends empty.
    const qint64 remainingNs = deadlineNs - nowNs();
    const int waitMs = remainingNs <= 0 ? 0 : int((remainingNs + 999999) / 1000000);
    if (m_port.waitForReadyRead(waitMs))
        bytes = m_port.readAll();
    return bytes;
}
