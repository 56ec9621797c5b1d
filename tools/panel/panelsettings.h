#ifndef KZM_PANEL_PANELSETTINGS_H
#define KZM_PANEL_PANELSETTINGS_H

#include "driverlibrary.h"
#include "linkworker.h"

#include <QtCore/QStringList>

// What a panel file holds: the connection, the variable list and the
// order of the words of 32-bit values in word registers.
struct PanelSettings
{
    PanelConnection connection;
    QStringList variables;  // as typed, "D100:4"
    WordOrder wordOrder = WordOrder::LowFirst;
};

QByteArray settingsToJson(const PanelSettings &settings);

// Every field is checked, and every variable by the driver, before anything
// is returned (`language` is the driver's, for its messages): on failure
// *error names the first fault and *settings is untouched.
bool settingsFromJson(const QByteArray &json, const DriverApi &api, int language, PanelSettings *settings,
                      QString *error);

bool saveSettingsFile(const QString &path, const PanelSettings &settings, QString *error);
bool loadSettingsFile(const QString &path, const DriverApi &api, int language, PanelSettings *settings,
                      QString *error);

#endif
