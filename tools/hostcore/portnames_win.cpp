#include "portnames.h"

#include <QtCore/QCollator>
#include <QtCore/QSettings>

#include <algorithm>

QStringList serialPortNames()
{
    // Where Windows lists the ports present, as Device Manager shows them.
    QSettings serialComm(QStringLiteral("HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM"),
                         QSettings::NativeFormat);
    QStringList names;
    for (const QString &key : serialComm.childKeys())
        names.append(serialComm.value(key).toString());
    QCollator numeric;
    numeric.setNumericMode(true);
    std::sort(names.begin(), names.end(), numeric);
    return names;
}
