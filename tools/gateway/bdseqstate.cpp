#include "bdseqstate.h"

#include "filesafety.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kKey = QStringLiteral("bdSeq");
// Far above {"bdSeq": 255}: more is not a state file.
constexpr qint64 kMostBytes = 256;

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The rename of a new file over the old one lasts through a power cut only
// once the folder's entry is on the disk too.
void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The number a state file holds; false with *why when it holds none.
bool parseState(const QByteArray &content, quint64 *bdSeq, QString *why)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(content, &parseError);
    const QJsonValue value = document.object().value(kKey);
    const double number = value.toDouble(-1);
    if (parseError.error != QJsonParseError::NoError || !document.isObject() || !value.isDouble() || number < 0
        || number >= double(Sparkplug::kBdSeqModulo) || number != double(quint64(number))) {
        *why = QStringLiteral("it does not hold {\"bdSeq\": N} with N a whole number from 0 to %1")
                   .arg(Sparkplug::kBdSeqModulo - 1);
        return false;
    }
    *bdSeq = quint64(number);
    return true;
}

} // namespace

QString BdSeqState::defaultFolder()
{
    // systemd's StateDirectory= may list several, separated by colons.
    const QString systemd = qEnvironmentVariable("STATE_DIRECTORY").section(QLatin1Char(':'), 0, 0);
    if (!systemd.isEmpty())
        return systemd;
    const QString xdg = qEnvironmentVariable("XDG_STATE_HOME");
    const QString base = xdg.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/state") : xdg;
    return base + QStringLiteral("/kzm-gateway");
}

QString BdSeqState::fileName(const Sparkplug::Identity &identity)
{
    const auto part = [](const QString &id) { return QString::fromLatin1(QUrl::toPercentEncoding(id, "-_.")); };
    return QStringLiteral("sparkplug-%1-%2.bdseq").arg(part(identity.group), part(identity.edgeNode));
}

bool BdSeqState::open(const QString &path, QString *warning, QString *error)
{
    m_path = path;
    m_first = 0;
    m_saved = -1;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot make the folder %1 for the Sparkplug bdSeq").arg(folder);
        return false;
    }
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read the Sparkplug bdSeq from %1: %2").arg(path, file.errorString());
            return false;
        }
        quint64 last = 0;
        QString why;
        if (parseState(file.read(kMostBytes + 1), &last, &why)) {
            m_first = (last + 1) % Sparkplug::kBdSeqModulo;
            m_saved = qint64(last);
        } else {
            *warning = QStringLiteral("%1 is not a bdSeq state file: %2; starting at bdSeq 0 and writing it anew")
                           .arg(path, why);
        }
    }
    // Written now, so that a folder where it cannot be kept is found at
    // the start and not at the first connection.
    return save(m_first, error);
}

bool BdSeqState::save(quint64 bdSeq, QString *error)
{
    if (qint64(bdSeq) == m_saved)
        return true;
    // A name of this process's own beside the file: a second gateway on
    // the same line (the one it replaces, hung) writes its own.
    const QString fresh = QStringLiteral("%1.%2.new").arg(m_path).arg(QCoreApplication::applicationPid());
    QFile::remove(fresh);
    QFile file(fresh);
    QString problem;
    bool written = openForWriting(&file, WriteMode::New, &problem);
    if (written) {
        const QByteArray content = QJsonDocument(QJsonObject{{kKey, qint64(bdSeq)}}).toJson(QJsonDocument::Compact) + '\n';
        written = file.write(content) == content.size() && file.flush();
        if (written && ::fsync(file.handle()) != 0)
            written = false;
        if (!written)
            problem = QStringLiteral("%1: %2").arg(fresh, file.error() != QFileDevice::NoError ? file.errorString() : systemError());
        file.close();
    }
    // rename() replaces whatever is at the path, a planted link too, and
    // follows none.
    if (written && std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(m_path).constData()) != 0) {
        problem = QStringLiteral("%1: %2").arg(m_path, systemError());
        written = false;
    }
    if (!written) {
        QFile::remove(fresh);
        *error = QStringLiteral("cannot keep the Sparkplug bdSeq in %1 (%2)").arg(m_path, problem);
        return false;
    }
    syncFolder(QFileInfo(m_path).absolutePath());
    m_saved = qint64(bdSeq);
    return true;
}
