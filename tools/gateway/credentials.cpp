#include "credentials.h"

#include "gatewaylog.h"

#include <QtCore/QFile>
#include <QtCore/QList>

#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A user name and a password fit easily; a wrong path to a big file does not.
constexpr qint64 kMaxFileBytes = 4096;

// Any permission bit for group or others triggers the warning, but loading goes on.
void warnIfOthersCanRead(const QString &file)
{
    struct stat info;
    if (::stat(QFile::encodeName(file).constData(), &info) == 0 && (info.st_mode & (S_IRWXG | S_IRWXO)))
        logLine(QStringLiteral("warning: %1 can be read by others than its owner (chmod 600 it)").arg(file));
}

// The line without its end, as a copy of its own.
QByteArray withoutLineEnd(const QByteArray &line)
{
    int size = line.size();
    while (size > 0 && (line[size - 1] == '\n' || line[size - 1] == '\r'))
        --size;
    return QByteArray(line.constData(), size);
}

// The environment the process started with is what /proc/PID/environ
// shows, whatever unsetenv does to the list: the value is overwritten there.
void wipeFromEnvironment(const char *name)
{
    const size_t length = std::strlen(name);
    for (char **entry = environ; *entry; ++entry) {
        if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=')
            ::explicit_bzero(*entry + length + 1, std::strlen(*entry + length + 1));
    }
    ::unsetenv(name);
}

bool fromFile(const QString &file, Credentials *credentials, QString *error)
{
    QFile input(file);
    // Unbuffered: a read buffer of the file's own would be one more copy
    // of the password, freed but never wiped.
    if (!input.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        *error = QStringLiteral("cannot read the credentials file %1: %2").arg(file, input.errorString());
        return false;
    }
    warnIfOthersCanRead(file);
    QByteArray content = input.read(kMaxFileBytes + 1);
    QList<QByteArray> lines = content.split('\n');
    const bool ok = content.size() <= kMaxFileBytes && lines.size() >= 2 && !withoutLineEnd(lines[0]).isEmpty();
    if (ok) {
        credentials->username = withoutLineEnd(lines[0]);
        credentials->password = withoutLineEnd(lines[1]);
    }
    wipe(&content);
    for (QByteArray &line : lines)
        wipe(&line);
    if (!ok) {
        *error = QStringLiteral("the credentials file %1 must hold the user name on its first line and the password "
                                "on its second").arg(file);
    }
    return ok;
}

} // namespace

bool loadCredentials(const QString &file, Credentials *credentials, QString *error)
{
    if (!file.isEmpty())
        return fromFile(file, credentials, error);
    credentials->username = qgetenv("KZM_MQTT_USERNAME");
    credentials->password = qgetenv("KZM_MQTT_PASSWORD");
    wipeFromEnvironment("KZM_MQTT_PASSWORD");
    if (credentials->username.isEmpty() && !credentials->password.isEmpty()) {
        *error = QStringLiteral("KZM_MQTT_PASSWORD is set without KZM_MQTT_USERNAME");
        return false;
    }
    return true;
}

void wipe(QByteArray *secret)
{
    // Through constData: data() would first copy a shared buffer.
    if (!secret->isEmpty())
        ::explicit_bzero(const_cast<char *>(secret->constData()), size_t(secret->size()));
    secret->clear();
}
