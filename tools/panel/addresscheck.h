#ifndef KZM_PANEL_ADDRESSCHECK_H
#define KZM_PANEL_ADDRESSCHECK_H

#include "driverlibrary.h"
#include "variables.h"

#include <QtCore/QStringList>

// A typed variable ("D100", "X17:8", "32CV200:2") judged by the driver.
struct AddressCheck
{
    bool ok = false;
    Variable variable;
    QString message;  // why not, in the panel's language; empty when nothing was typed
};

// `language` is the driver's: 0 Chinese, 1 English.
AddressCheck checkAddress(const DriverApi &api, const QString &text, int language);

// The texts of `copies` variables like `first`, `step` stored numbers apart,
// made with the driver's AddrMutilCopy. *question is its copy-limit question
// when it had to hold addresses at the register's highest one.
QStringList runTexts(const DriverApi &api, const Variable &first, int copies, int step, int language,
                     QString *question);

#endif
