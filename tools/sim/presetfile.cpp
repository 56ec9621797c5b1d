#include "presetfile.h"

#include "presets.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>

namespace {

constexpr int kErrorsShown = 20;
// Far above any real preset file (every register with a value is under
// 200 KiB); it keeps a mistaken --load /dev/zero from reading forever.
constexpr qint64 kLargestFile = 16 * 1024 * 1024;

} // namespace

bool loadPresetFile(const QString &path, QByteArray *memory, QStringList *errors)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        errors->append(QStringLiteral("%1: %2").arg(path, file.errorString()));
        return false;
    }
    const QByteArray text = file.read(kLargestFile + 1);
    if (text.size() > kLargestFile) {
        errors->append(QStringLiteral("%1: larger than %2 MiB, not a preset file").arg(path).arg(kLargestFile >> 20));
        return false;
    }
    const PresetParse parse = parsePresets(text);
    for (int i = 0; i < parse.errors.size() && i < kErrorsShown; ++i)
        errors->append(QStringLiteral("%1:%2: %3").arg(path).arg(parse.errors.at(i).line).arg(parse.errors.at(i).message));
    if (parse.errors.size() > kErrorsShown)
        errors->append(QStringLiteral("%1: %2 more bad lines").arg(path).arg(parse.errors.size() - kErrorsShown));
    if (!parse.errors.isEmpty())
        return false;
    applyPresets(parse.presets, memory);
    return true;
}

bool savePresetFile(const QString &path, const QByteArray &memory, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(formatPresets(memory)) < 0 || !file.commit()) {
        *error = QStringLiteral("cannot save %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool checkSavePath(const QString &path, QString *error)
{
    const QFileInfo info(path);
    const QFileInfo folder(info.absolutePath());
    if (info.isDir() || !folder.isDir() || !folder.isWritable()) {
        *error = info.isDir() ? QStringLiteral("cannot save to %1: it is a folder").arg(path)
                              : QStringLiteral("cannot save to %1: the folder %2 is missing or not writable").arg(path, folder.filePath());
        return false;
    }
    return true;
}
