#ifndef KZM_SIM_SIMLINK_H
#define KZM_SIM_SIMLINK_H

#include <QtCore/QString>

// A stable name for the line the simulator serves (--link), so that scripts
// and a second terminal need not read the /dev/pts/N line.

// Makes `linkPath` a symbolic link to `target`. An existing symbolic link
// there (left by a simulator that was killed) is replaced in one step;
// anything else at that path is kept and refused.
bool createLineLink(const QString &linkPath, const QString &target, QString *error);

// Removes `linkPath` if it still points to `target`: another simulator may
// have taken the name over since.
void removeLineLink(const QString &linkPath, const QString &target);

#endif
