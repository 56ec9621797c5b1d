#include "portnames.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtSerialPort/QSerialPortInfo>

namespace {

// /dev/serial/by-id holds a link per adapter, named after its maker, model
// and serial number, to the /dev/ttyUSBn it got this time.
QString stablePathOf(const QString &device)
{
    const QDir byId(QStringLiteral("/dev/serial/by-id"));
    const QString target = QFileInfo(device).canonicalFilePath();
    for (const QFileInfo &link : byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        if (link.isSymLink() && link.canonicalFilePath() == target)
            return link.absoluteFilePath();
    }
    return QString();
}

} // namespace

// QSerialPortInfo reads the descriptions from udev or, without it, sysfs.
QVector<SerialPortInfo> serialPorts()
{
    QVector<SerialPortInfo> ports;
    for (const QSerialPortInfo &found : QSerialPortInfo::availablePorts()) {
        SerialPortInfo info;
        info.name = found.systemLocation();
        info.description = found.description();
        info.maker = found.manufacturer();
        info.stablePath = stablePathOf(info.name);
        ports.append(info);
    }
    sortPorts(&ports);
    return ports;
}

// A port is in use while some process has it open: each process's open
// files are links in /proc/PID/fd. Those of other users' processes cannot be
// read without privileges, and then a port found in none is not known free.
PortUse serialPortUse(const SerialPortInfo &port)
{
    const QString device = QFileInfo(port.name).canonicalFilePath();
    if (device.isEmpty())
        return PortUse::Unknown;
    bool sawAll = true;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!pid.at(0).isDigit())
            continue;
        const QDir fds(proc.filePath(pid + QLatin1String("/fd")));
        if (!fds.isReadable()) {
            sawAll = false;
            continue;
        }
        for (const QFileInfo &fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
            if (fd.symLinkTarget() == device)
                return PortUse::InUse;
        }
    }
    return sawAll ? PortUse::Free : PortUse::Unknown;
}
