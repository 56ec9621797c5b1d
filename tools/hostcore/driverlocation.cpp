/*
 * Tries two paths relative to the running binary's directory, in array order, then returns the
 * build path unchecked.
 */
#include "driverlocation.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>

QString defaultDriverPath()
{
    // Needs the QCoreApplication object to exist already.
    const QString binaryDir = QCoreApplication::applicationDirPath();
    const QString candidates[] = {
        binaryDir + QLatin1Char('/') + QStringLiteral(KZM_DRIVER_FILE_NAME),
        binaryDir + QLatin1Char('/') + QStringLiteral(KZM_DRIVER_INSTALLED_RELATIVE),
    };
    for (const QString &candidate : candidates) {
        if (QFileInfo::exists(candidate))
            return QFileInfo(candidate).absoluteFilePath();
    }
    return QStringLiteral(KZM_DRIVER_BUILD_PATH);
}
