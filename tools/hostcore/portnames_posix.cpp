#include "portnames.h"

#include <QtSerialPort/QSerialPortInfo>

QStringList serialPortNames()
{
    QStringList names;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        names.append(info.systemLocation());
    return names;
}
