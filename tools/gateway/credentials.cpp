/*
 * Loads the user name and password from a file if one is named, else from the environment. The two
 * sources are not mixed: a file that fails is an error, with no fallback to the variables.
 */
#include "credentials.h"

#include "gatewaylog.h"

#include <QtCore/QFile>
#include <QtCore/QList>

#include <sys/stat.h>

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

// Removes "\r" too, so a file with CRLF line ends gives the same values.
QByteArray withoutLineEnd(QByteArray line)
{
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

bool fromFile(const QString &file, Credentials *credentials, QString *error)
{
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the credentials file %1: %2").arg(file, input.errorString());
        return false;
    }
    warnIfOthersCanRead(file);
    // One byte beyond the limit is requested, so that a file that is too big shows as 4097 bytes
    // instead of passing as cut.
    const QByteArray content = input.read(kMaxFileBytes + 1);
    // "user\npw\n" splits into three parts, of which the last is empty and ignored; "user" alone
    // gives one and is refused.
    const QList<QByteArray> lines = content.split('\n');
    if (content.size() > kMaxFileBytes || lines.size() < 2 || withoutLineEnd(lines[0]).isEmpty()) {
        *error = QStringLiteral("the credentials file %1 must hold the user name on its first line and the password "
                                "on its second").arg(file);
        return false;
    }
    credentials->username = withoutLineEnd(lines[0]);
    credentials->password = withoutLineEnd(lines[1]);
    return true;
}

} // namespace

bool loadCredentials(const QString &file, Credentials *credentials, QString *error)
{
    if (!file.isEmpty())
        return fromFile(file, credentials, error);
    credentials->username = qgetenv("KZM_MQTT_USERNAME");
    credentials->password = qgetenv("KZM_MQTT_PASSWORD");
    // With both variables unset the credentials stay empty and the load succeeds; a name without a
    // password is accepted as well.
    if (credentials->username.isEmpty() && !credentials->password.isEmpty()) {
        *error = QStringLiteral("KZM_MQTT_PASSWORD is set without KZM_MQTT_USERNAME");
        return false;
    }
    return true;
}
