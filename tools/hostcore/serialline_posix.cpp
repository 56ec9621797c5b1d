#include "serialline.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <unistd.h>

namespace {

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

// What to do about a port that would not open, for the two causes users
// meet most: no right to it, or another program holding it.
QString openAdvice(const QString &path, QSerialPort::SerialPortError error)
{
    const QByteArray file = QFile::encodeName(path);
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return QStringLiteral(" (no such device; ls -l /dev/serial/by-id/ lists the adapters plugged in)");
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

} // namespace

bool SerialLine::open(const LineSettings &line, QString *error)
{
    m_pseudoTerminal = isPseudoTerminal(line.port);
    m_port.setPortName(line.port);
    if (!m_port.open(QIODevice::ReadWrite)) {
        *error = QStringLiteral("cannot open the serial port %1: %2").arg(line.port, m_port.errorString())
                 + openAdvice(line.port, m_port.error());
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
    if (!framed && !m_pseudoTerminal) {
        *error = QStringLiteral("cannot set up the serial port %1: %2").arg(line.port, m_port.errorString());
        m_port.close();
        return false;
    }
    m_port.clearError();
    return true;
}

bool SerialLine::isLost(QString *reason) const
{
    // A vanished device reports a resource error; a pseudo-terminal whose
    // far end closed fails its reads instead (EIO), whichever call met it.
    const QSerialPort::SerialPortError error = m_port.error();
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError && m_port.isOpen())
        return false;
    *reason = QStringLiteral("the serial port %1 failed: %2").arg(m_port.portName(), m_port.errorString());
    return true;
}
