/*
 * Publishes a line's path under a fixed name by symbolic link, and takes the name down again only
 * while the link still has this target.
 */
#include "simlink.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

bool createLineLink(const QString &linkPath, const QString &target, QString *error)
{
    const QFileInfo existing(linkPath);
    // exists() follows a link, so a dangling one counts as absent here and is replaced like a live
    // one.
    if (existing.exists() && !existing.isSymLink()) {
        *error = QStringLiteral("cannot link %1: it exists and is not a symbolic link").arg(linkPath);
        return false;
    }
    // Made beside the final name, then renamed over it, so that the name
    // never points nowhere while an old link is replaced.
    const QByteArray finalName = QFile::encodeName(linkPath);
    const QByteArray tempName = finalName + ".kzm-sim-" + QByteArray::number(getpid());
    // Clears what an earlier process with the same id left; symlink() fails on an existing name.
    unlink(tempName.constData());
    if (symlink(QFile::encodeName(target).constData(), tempName.constData()) != 0
        || rename(tempName.constData(), finalName.constData()) != 0) {
        *error = QStringLiteral("cannot link %1: %2").arg(linkPath, systemError());
        unlink(tempName.constData());
        return false;
    }
    return true;
}

void removeLineLink(const QString &linkPath, const QString &target)
{
    const QByteArray name = QFile::encodeName(linkPath);
    char pointee[4096];
    const ssize_t length = readlink(name.constData(), pointee, sizeof pointee);
    // readlink() adds no terminator, so the length bounds the text; it is -1 when the path is
    // missing or no link.
    if (length > 0 && QByteArray(pointee, int(length)) == QFile::encodeName(target))
        unlink(name.constData());
}
