#include "serialline.h"

bool SerialLine::open(const LineSettings &line, QString *error)
{
    // A COM port: Windows gives no sign of a pseudo-terminal behind one (as
    // under Wine), so bytes are taken to cross at the baud rate.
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
