/*
 * Builds the two option rows that shape the built-in simulator, and turns down their use together
 * with a named port.
 */
#include "simulatoroptions.h"

#include <limits>

QVector<OptionRow> simulatorOptionRows(int group)
{
    OptionRow faults{kSimFaultsOption, "rate",
                     QStringLiteral("Built-in simulator: chance, 0 to 1, of each of drop, bad sum, wrong length."),
                     ValueRule::Rate};
    // The upper bound, 4294967295, is the largest quint32, so a seed read by this row converts to
    // that type without loss.
    OptionRow seed{kSimSeedOption, "n", QStringLiteral("Built-in simulator: seed of its faults (default %1).").arg(kDefaultSimSeed),
                   ValueRule::WholeNumber, 0, std::numeric_limits<quint32>::max()};
    faults.group = group;
    seed.group = group;
    return {faults, seed};
}

bool checkSimulatorOptions(const QString &port, bool simulatorOptionsGiven, QString *error)
{
    if (port.isEmpty() || !simulatorOptionsGiven)
        return true;
    *error = QStringLiteral("--%1 and --%2 apply to the built-in simulator, not to --port")
                 .arg(QLatin1String(kSimFaultsOption), QLatin1String(kSimSeedOption));
    return false;
}
