#ifndef KZM_HOST_SIMULATOROPTIONS_H
#define KZM_HOST_SIMULATOROPTIONS_H

#include "optiontable.h"

#include <QtCore/QString>
#include <QtCore/QVector>

// The options that shape the built-in simulator (EmbeddedSimulator): kzm-host
// and kzm-gateway take them on the command line, the gateway in its file by
// the same names. Their names, ranges, defaults and help texts are written
// once, here.
constexpr const char *kSimFaultsOption = "sim-faults";
constexpr const char *kSimSeedOption = "sim-seed";
constexpr double kDefaultSimFaultRate = 0;
constexpr quint32 kDefaultSimSeed = 1;

// --sim-faults (a rate) and --sim-seed (a whole number the size of a
// quint32), in `group`.
QVector<OptionRow> simulatorOptionRows(int group = 0);

// The simulator's options given with a port, whatever their values, are a
// mistake and refused: there is no simulator for them to shape.
bool checkSimulatorOptions(const QString &port, bool simulatorOptionsGiven, QString *error);

#endif
