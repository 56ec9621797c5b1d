/*
 * Decides whether a path may be written to and opens it in one of three modes. On Windows the link
 * rule does not apply and QFile opens the path itself. Elsewhere the path is examined with lstat
 * first, a link is judged by who owns it, and the file is then opened by descriptor, so that flags
 * QFile has no name for can be given, and handed to the caller's QFile.
 */
#include "filesafety.h"

#include <QtCore/QFileInfo>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifndef Q_OS_WIN
// A user id without a passwd entry still gets a readable name, such as "uid 1234".
QString userName(uid_t uid)
{
    const passwd *entry = ::getpwuid(uid);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QStringLiteral("uid %1").arg(uid);
}

// The link at `path` when there is one.
bool linkAt(const QString &path, struct stat *status)
{
    // lstat looks at the link itself where stat would look at its target. A failing lstat, as for
    // a missing path, counts as no link.
    return ::lstat(QFile::encodeName(path).constData(), status) == 0 && S_ISLNK(status->st_mode);
}
#endif

} // namespace

bool mayWriteThrough(const QString &path, QString *error)
{
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    Q_UNUSED(error);
    return true;
#else
    struct stat link;
    // The effective user is compared, since file access is decided by it.
    if (!linkAt(path, &link) || link.st_uid == ::geteuid())
        return true;
    struct stat folder;
    const QByteArray folderPath = QFile::encodeName(QFileInfo(path).absolutePath());
    // For example, a tool run by root follows a link of user 1000 in a folder that user 1000 owns,
    // but not one in a folder of user 1001. When the folder can't be examined the link is refused.
    if (::stat(folderPath.constData(), &folder) == 0 && folder.st_uid == link.st_uid)
        return true;
    *error = QStringLiteral("%1 is a symbolic link that belongs to %2, not to %3 or to the folder's owner: "
                            "not writing through it")
                 .arg(path, userName(link.st_uid), userName(::geteuid()));
    return false;
#endif
}

bool openForWriting(QFile *file, WriteMode mode, QString *error, QIODevice::OpenMode extra)
{
    const QString path = file->fileName();
#ifdef Q_OS_WIN
    const QIODevice::OpenMode modes[] = {QIODevice::WriteOnly | QIODevice::NewOnly,
                                         QIODevice::WriteOnly | QIODevice::Truncate,
                                         QIODevice::WriteOnly | QIODevice::Append};
    // `modes`, like `flags` below, is indexed by WriteMode, so both must keep the order New,
    // Replace, Append.
    if (file->open(modes[int(mode)] | extra))
        return true;
    *error = mode == WriteMode::New && QFileInfo::exists(path) ? QStringLiteral("%1 exists").arg(path)
                                                              : QStringLiteral("%1: %2").arg(path, file->errorString());
    return false;
#else
    struct stat link;
    const bool followsLink = linkAt(path, &link);
    // New refuses every link, even a dangling one or the user's own. For the other modes
    // mayWriteThrough has already filled *error.
    if (followsLink && (mode == WriteMode::New || !mayWriteThrough(path, error))) {
        if (mode == WriteMode::New)
            *error = QStringLiteral("%1 exists").arg(path);
        return false;
    }
    // O_EXCL fails on any link, O_NOFOLLOW on one that appeared since.
    const int flags[] = {O_CREAT | O_EXCL, O_CREAT | O_TRUNC, O_CREAT | O_APPEND};
    // O_NOFOLLOW is left out only for a link that was allowed above, which open would otherwise
    // refuse with ELOOP. The umask narrows 0666.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CLOEXEC | flags[int(mode)] | (followsLink ? 0 : O_NOFOLLOW), 0666);
    if (fd < 0) {
        *error = errno == EEXIST ? QStringLiteral("%1 exists").arg(path)
                 : errno == ELOOP ? QStringLiteral("%1 became a symbolic link: not writing through it").arg(path)
                                  : QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // With AutoCloseHandle the QFile owns the descriptor once this succeeds; until then it has to
    // be closed here.
    if (!file->open(fd, QIODevice::WriteOnly | extra | (mode == WriteMode::Append ? QIODevice::Append : QIODevice::NotOpen),
                    QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = QStringLiteral("%1: %2").arg(path, file->errorString());
        return false;
    }
    return true;
#endif
}
