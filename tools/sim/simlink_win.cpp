#include "simlink.h"

// COM port names are already stable on Windows, and links to them would
// need rights an engineer's account seldom has.
bool createLineLink(const QString &linkPath, const QString &, QString *error)
{
    *error = QStringLiteral("cannot link %1: --link is not available on Windows, where the COM port's name"
                            " stays the same").arg(linkPath);
    return false;
}

void removeLineLink(const QString &, const QString &)
{
}
