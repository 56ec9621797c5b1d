#ifndef KZM_HOST_SIMULATOROPTIONS_H
#define KZM_HOST_SIMULATOROPTIONS_H

#include <QtCore/QString>

// The options that shape the built-in simulator (EmbeddedSimulator): kzm-host
// and kzm-gateway take them on the command line, the gateway in its file by
// the same names. Their names, ranges, defaults and help texts are written
// once, here.
enum class SimulatorOption { FaultRate, Seed };

struct SimulatorOptionSpec
{
    SimulatorOption option;
    const char *name;       // on the command line and in the gateway's file
    const char *valueName;
    const char *help;       // %1 the default, %2 and %3 the range
    double lowest;
    double highest;
    double defaultValue;
};

constexpr SimulatorOptionSpec kSimulatorOptions[] = {
    {SimulatorOption::FaultRate, "sim-faults", "rate",
     "Built-in simulator: chance, %2 to %3, of each of drop, bad sum, wrong length.", 0, 1, 0},
    {SimulatorOption::Seed, "sim-seed", "n", "Built-in simulator: seed of its faults (default %1).", 0, 4294967295.0, 1},
};

constexpr const SimulatorOptionSpec &simulatorOption(SimulatorOption option)
{
    return kSimulatorOptions[int(option)];
}

static_assert(int(kSimulatorOptions[0].option) == 0 && int(kSimulatorOptions[1].option) == 1,
              "kSimulatorOptions is indexed by SimulatorOption");

constexpr double kDefaultSimFaultRate = simulatorOption(SimulatorOption::FaultRate).defaultValue;
constexpr quint32 kDefaultSimSeed = quint32(simulatorOption(SimulatorOption::Seed).defaultValue);

// The help line's text, with the default and range filled in.
QString simulatorOptionHelp(const SimulatorOptionSpec &row);

// `text` as the command line gives it. False with *problem saying what the
// value needs, to follow the option's name: "needs a number from 0 to 1".
bool readSimFaultRate(const QString &text, double *rate, QString *problem);
bool readSimSeed(const QString &text, quint32 *seed, QString *problem);

// The simulator's options given with a port, whatever their values, are a
// mistake and refused: there is no simulator for them to shape.
bool checkSimulatorOptions(const QString &port, bool simulatorOptionsGiven, QString *error);

#endif
