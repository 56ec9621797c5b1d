#include "portnames.h"

#include <QtCore/QStringList>

#include <algorithm>
#include <tuple>

namespace {

// "COM10" as ("COM", 10), "/dev/ttyUSB2" as ("/dev/ttyUSB", 2): the same
// order on every system, whatever its collation.
std::tuple<QString, qulonglong, QString> sortKey(const QString &name)
{
    int digits = name.size();
    while (digits > 0 && name.at(digits - 1).isDigit())
        --digits;
    return std::make_tuple(name.left(digits).toUpper(), name.mid(digits).toULongLong(), name);
}

} // namespace

QString portChoiceText(const SerialPortInfo &port)
{
    QStringList about;
    if (!port.description.isEmpty())
        about.append(port.description);
    if (!port.maker.isEmpty() && !port.description.contains(port.maker, Qt::CaseInsensitive))
        about.append(port.maker);
    return about.isEmpty() ? port.name : port.name + QLatin1String("  ") + about.join(QLatin1String(", "));
}

void sortPorts(QVector<SerialPortInfo> *ports)
{
    std::sort(ports->begin(), ports->end(),
              [](const SerialPortInfo &a, const SerialPortInfo &b) { return sortKey(a.name) < sortKey(b.name); });
}
