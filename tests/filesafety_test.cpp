// Files the tools write where another local user may plant a symbolic
// link: links of others are not written through, new files are created
// without following one, and an existing file is replaced only when asked.

#include "filesafety.h"
#include "presetfile.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kVictim = "the file the link points at\n";

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

bool write(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Another user than the one running the test: only root can hand a link
// to one.
uid_t otherUser()
{
    const passwd *nobody = ::getpwnam("nobody");
    return ::geteuid() == 0 && nobody ? nobody->pw_uid : uid_t(-1);
}

bool giveTo(const QString &path, uid_t uid)
{
    return ::lchown(QFile::encodeName(path).constData(), uid, gid_t(-1)) == 0;
}

enum class At { Nothing, File, OwnLink, OwnDanglingLink, OthersLink, OthersLinkInOthersFolder };

// What lies at `path` before the write.
bool arrange(At at, const QString &folder, const QString &victim, const QString &path)
{
    const bool others = at == At::OthersLink || at == At::OthersLinkInOthersFolder;
    return (at == At::OwnDanglingLink || write(victim, kVictim)) && (at != At::File || write(path, "old"))
           && (at == At::Nothing || at == At::File || QFile::link(victim, path)) && (!others || giveTo(path, otherUser()))
           && (at != At::OthersLinkInOthersFolder || giveTo(folder, otherUser()));
}

struct WriteCase
{
    At at;
    WriteMode mode;
    bool opens;
    QByteArray pathHolds;     // afterwards, read through the path ("(none)": nothing there)
    QByteArray victimHolds;   // the file a link points at, afterwards
    const char *error;        // part of the refusal
};

const WriteCase kWriteCases[] = {
    {At::Nothing, WriteMode::New, true, "new", kVictim, nullptr},
    {At::Nothing, WriteMode::Replace, true, "new", kVictim, nullptr},
    {At::Nothing, WriteMode::Append, true, "new", kVictim, nullptr},
    {At::File, WriteMode::New, false, "old", kVictim, "exists"},
    {At::File, WriteMode::Replace, true, "new", kVictim, nullptr},
    {At::File, WriteMode::Append, true, "oldnew", kVictim, nullptr},
    // A new file is never made through a link, even one's own.
    {At::OwnLink, WriteMode::New, false, kVictim, kVictim, "exists"},
    {At::OwnDanglingLink, WriteMode::New, false, "(none)", "(none)", "exists"},
    {At::OwnLink, WriteMode::Replace, true, "new", "new", nullptr},
    {At::OwnLink, WriteMode::Append, true, kVictim + "new", kVictim + "new", nullptr},
    {At::OthersLink, WriteMode::New, false, kVictim, kVictim, "exists"},
    {At::OthersLink, WriteMode::Replace, false, kVictim, kVictim, "belongs to nobody"},
    {At::OthersLink, WriteMode::Append, false, kVictim, kVictim, "belongs to nobody"},
    // The folder's owner could replace the file anyway: the kernel's rule
    // lets its links be followed.
    {At::OthersLinkInOthersFolder, WriteMode::Replace, true, "new", "new", nullptr},
};

TEST(FileSafety, ALinkIsFollowedOnlyWhenItsOwnerMayAndNeverToMakeANewFile)
{
    for (const WriteCase &write_ : kWriteCases) {
        const bool needsOther = write_.at == At::OthersLink || write_.at == At::OthersLinkInOthersFolder;
        if (needsOther && otherUser() == uid_t(-1)) {
            std::cout << "skipping a case: only root can give a link to another user\n";
            continue;
        }
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString folder = dir.filePath(QStringLiteral("shared"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString victim = dir.filePath(QStringLiteral("victim"));
        const QString path = folder + QStringLiteral("/plant.txt");
        ASSERT_TRUE(arrange(write_.at, folder, victim, path));
        QFile file(path);
        QString error;
        const bool opened = openForWriting(&file, write_.mode, &error);
        EXPECT_EQ(opened, write_.opens) << int(write_.at) << " " << int(write_.mode) << ": " << qPrintable(error);
        if (opened) {
            file.write("new");
            file.close();
        } else {
            EXPECT_TRUE(error.contains(QLatin1String(write_.error))) << qPrintable(error);
            EXPECT_TRUE(error.contains(path)) << qPrintable(error);
        }
        EXPECT_EQ(contentOf(path), write_.pathHolds) << int(write_.at) << " " << int(write_.mode);
        EXPECT_EQ(contentOf(victim), write_.victimHolds) << int(write_.at) << " " << int(write_.mode);
    }
}

// kzm-sim --save through a link another user planted: refused before the
// run (checkSavePath) and at the save itself.
TEST(FileSafety, TheSimulatorDoesNotSaveThroughAnotherUsersLink)
{
    if (otherUser() == uid_t(-1))
        GTEST_SKIP() << "only root can give a link to another user";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString victim = dir.filePath(QStringLiteral("victim"));
    const QString path = dir.filePath(QStringLiteral("plant.txt"));
    ASSERT_TRUE(write(victim, kVictim));
    ASSERT_TRUE(QFile::link(victim, path));
    ASSERT_TRUE(giveTo(path, otherUser()));
    QString error;
    EXPECT_FALSE(checkSavePath(path, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("belongs to nobody"))) << qPrintable(error);
    error.clear();
    const QByteArray memory(16, '\1');
    EXPECT_FALSE(savePresetFile(path, memory, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("belongs to nobody"))) << qPrintable(error);
    EXPECT_EQ(contentOf(victim), kVictim);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden).size(), 2) << "a temporary file was left";
}

} // namespace
