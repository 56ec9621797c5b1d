#include "simulatoroptions.h"

namespace {

// Enough digits for the whole seed range: 4294967295, not 4.29497e+09.
QString numberText(double value)
{
    return QString::number(value, 'g', 10);
}

QString rangeProblem(SimulatorOption option)
{
    const SimulatorOptionSpec &row = simulatorOption(option);
    return QStringLiteral("needs a number from %1 to %2").arg(numberText(row.lowest), numberText(row.highest));
}

QString optionName(SimulatorOption option)
{
    return QStringLiteral("--") + QLatin1String(simulatorOption(option).name);
}

} // namespace

QString simulatorOptionHelp(const SimulatorOptionSpec &row)
{
    QString text = QLatin1String(row.help);
    // Only the places the text has: QString::arg warns of missing ones.
    text.replace(QLatin1String("%1"), numberText(row.defaultValue));
    text.replace(QLatin1String("%2"), numberText(row.lowest));
    text.replace(QLatin1String("%3"), numberText(row.highest));
    return text;
}

bool readSimFaultRate(const QString &text, double *rate, QString *problem)
{
    const SimulatorOptionSpec &row = simulatorOption(SimulatorOption::FaultRate);
    bool ok = false;
    const double value = text.toDouble(&ok);
    // Written so that NaN, which compares false, is refused too.
    if (!ok || !(value >= row.lowest && value <= row.highest)) {
        *problem = rangeProblem(row.option);
        return false;
    }
    *rate = value;
    return true;
}

// The range is quint32's own, which toUInt checks.
bool readSimSeed(const QString &text, quint32 *seed, QString *problem)
{
    bool ok = false;
    const quint32 value = text.toUInt(&ok);
    if (!ok) {
        *problem = rangeProblem(SimulatorOption::Seed);
        return false;
    }
    *seed = value;
    return true;
}

bool checkSimulatorOptions(const QString &port, bool simulatorOptionsGiven, QString *error)
{
    if (port.isEmpty() || !simulatorOptionsGiven)
        return true;
    *error = QStringLiteral("%1 and %2 apply to the built-in simulator, not to --port")
                 .arg(optionName(SimulatorOption::FaultRate), optionName(SimulatorOption::Seed));
    return false;
}
