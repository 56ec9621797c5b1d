// ports: the serial ports present, as --port takes them, with what the
// system says about each. Needs neither the driver nor the line.

#include "commands.h"
#include "exitstatus.h"
#include "output.h"
#include "portnames.h"

namespace {

QString useText(PortUse use)
{
    switch (use) {
    case PortUse::Free:
        return QStringLiteral("free");
    case PortUse::InUse:
        return QStringLiteral("in use");
    case PortUse::Unknown:
        // Unknown shares the dash below with a value outside the enum.
        break;
    }
    return QStringLiteral("-");
}

QString aboutText(const SerialPortInfo &port)
{
    const QString choice = portChoiceText(port);
    // The choice text is taken to begin with the port's name, which has its own column, so that
    // many characters are dropped.
    QString about = choice.mid(port.name.size()).trimmed();
    if (!port.stablePath.isEmpty())
        about += (about.isEmpty() ? QString() : QStringLiteral("  ")) + port.stablePath;
    return about;
}

} // namespace

int runPorts(const HostOptions &, CommandContext &)
{
    const QVector<SerialPortInfo> ports = serialPorts();
    if (ports.isEmpty()) {
        printLine(stdout, QStringLiteral("no serial ports found"));
        return kExitOk;
    }
    // The heading is spaced by hand: USE and five blanks fill 8 columns, the same as a state
    // padded to 6 and two blanks.
    QVector<Row> rows{{QStringLiteral("PORT"), QStringLiteral("USE     ABOUT")}};
    for (const SerialPortInfo &port : ports)
        rows.append({port.name, useText(serialPortUse(port)).leftJustified(6) + QStringLiteral("  ") + aboutText(port)});
    // A port with nothing to say about it would end in blanks without the trim.
    for (const QString &line : alignedRows(rows))
        printLine(stdout, line.trimmed());
    return kExitOk;
}
