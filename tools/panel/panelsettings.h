#ifndef KZM_PANEL_PANELSETTINGS_H
#define KZM_PANEL_PANELSETTINGS_H

#include "driverlibrary.h"
#include "linkworker.h"

#include <QtCore/QStringList>

// What a panel file holds: the connection and the variable list.
struct PanelSettings
{
    PanelConnection connection;
    QStringList variables;  // as typed, "D100:4"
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
