#include "driverlocation.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>

QString defaultDriverPath()
{
    const QString binaryDir = QCoreApplication::applicationDirPath();
    const QString candidates[] = {
        binaryDir + QLatin1Char('/') + QStringLiteral(KZM_DRIVER_FILE_NAME),
        binaryDir + QLatin1Char('/') + QStringLiteral(KZM_DRIVER_INSTALLED_RELATIVE),
    };
    for (const QString &candidate : candidates) {
        if (QFileInfo::exists(candidate))
            return QFileInfo(candidate).absoluteFilePath();
    }
#ifdef Q_OS_WIN
    // The DLL is installed beside the programs; the build's own is the
    // tests' under Wine, whose paths do not compare with the build's.
    return QStringLiteral(KZM_DRIVER_BUILD_PATH);
#else
    // Both as the system resolves them: the binary's folder comes from /proc/self/exe.
    const QString buildTree = QFileInfo(QStringLiteral(KZM_BUILD_TREE)).canonicalFilePath();
    const bool inBuildTree = !buildTree.isEmpty() && binaryDir.startsWith(buildTree + QLatin1Char('/'));
    return inBuildTree ? QStringLiteral(KZM_DRIVER_BUILD_PATH) : QFileInfo(candidates[1]).absoluteFilePath();
#endif
}
