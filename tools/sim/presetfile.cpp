#include "presetfile.h"

#include "filesafety.h"
#include "presets.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>

#include <algorithm>

namespace {

constexpr int kErrorsShown = 20;
// Far above any real preset file (every register with a value is under
// 200 KiB); it keeps a mistaken --load /dev/zero from reading forever.
constexpr qint64 kLargestFile = 16 * 1024 * 1024;
// The longest line: all 8000 words of D on one line take under 100 KiB.
constexpr int kLongestLine = 1024 * 1024;

QString tooLargeText()
{
    return QStringLiteral("larger than %1 MiB, the most a preset file may hold").arg(kLargestFile >> 20);
}

// The file line by line, within kLargestFile and kLongestLine, so that
// memory holds one line at a time whatever the file holds.
class LineReader
{
public:
    explicit LineReader(QFile *file) : m_file(file) {}

    // The next line without its '\n'; false at the end or on an error
    // (then *error is set). *tooLong: the line was longer than
    // kLongestLine and `line` holds its start only. The end is where a read
    // gives nothing: a device such as /dev/zero has no size to end at.
    bool next(QByteArray *line, bool *tooLong, QString *error)
    {
        *tooLong = false;
        *line = read(error);
        if (line->isEmpty() || !error->isEmpty())
            return false;
        bool ended = line->endsWith('\n');
        *tooLong = line->size() - (ended ? 1 : 0) > kLongestLine;
        while (!ended) {
            const QByteArray rest = read(error);
            if (!error->isEmpty())
                return false;
            if (rest.isEmpty())
                break;
            ended = rest.endsWith('\n');
            *tooLong = true;
        }
        if (ended)
            line->chop(1);
        return true;
    }

private:
    QByteArray read(QString *error)
    {
        // One buffer for every line: readLine(maxSize) would allocate
        // maxSize afresh for each.
        const qint64 length = m_file->readLine(m_buffer.data(), m_buffer.size());
        const QByteArray bytes(m_buffer.constData(), int(std::max<qint64>(length, 0)));
        m_total += bytes.size();
        if (m_file->error() != QFileDevice::NoError)
            *error = m_file->errorString();
        else if (m_total > kLargestFile)
            *error = tooLargeText();
        return bytes;
    }

    QFile *m_file;
    QByteArray m_buffer = QByteArray(kLongestLine + 2, '\0');
    qint64 m_total = 0;
};

} // namespace

bool loadPresetFile(const QString &path, QByteArray *memory, QStringList *errors)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        errors->append(QStringLiteral("%1: %2").arg(path, file.errorString()));
        return false;
    }
    // A file says its size at once; a device or pipe is counted as read.
    if (file.size() > kLargestFile) {
        errors->append(path + QStringLiteral(": ") + tooLargeText());
        return false;
    }
    // Applied to a copy, line by line: nothing is loaded unless every line is good.
    QByteArray loaded = *memory;
    LineReader reader(&file);
    QByteArray line;
    bool tooLong = false;
    QString readError;
    int number = 0;
    int badLines = 0;
    while (reader.next(&line, &tooLong, &readError)) {
        ++number;
        Preset preset;
        QString error;
        const PresetLine kind = tooLong ? PresetLine::Bad : parsePresetLine(line, number, &preset, &error);
        if (tooLong)
            error = QStringLiteral("longer than %1 KiB, the longest line a preset file may hold").arg(kLongestLine >> 10);
        if (kind == PresetLine::Assignment)
            applyPreset(preset, &loaded);
        if (kind == PresetLine::Bad && ++badLines <= kErrorsShown)
            errors->append(QStringLiteral("%1:%2: %3").arg(path).arg(number).arg(error));
    }
    if (!readError.isEmpty()) {
        errors->append(QStringLiteral("%1: %2").arg(path, readError));
        return false;
    }
    if (badLines > kErrorsShown)
        errors->append(QStringLiteral("%1: %2 more bad lines").arg(path).arg(badLines - kErrorsShown));
    if (badLines > 0)
        return false;
    *memory = loaded;
    return true;
}

bool savePresetFile(const QString &path, const QByteArray &memory, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot save %1: %2").arg(path, file.errorString());
        return false;
    }
    // Judged once the file has resolved a link at the path: one planted
    // later is replaced by the rename, not followed.
    QString refusal;
    if (!mayWriteThrough(path, &refusal)) {
        file.cancelWriting();
        *error = QStringLiteral("cannot save: %1").arg(refusal);
        return false;
    }
    if (file.write(formatPresets(memory)) < 0 || !file.commit()) {
        *error = QStringLiteral("cannot save %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

QString saveSummary(const QString &path, const QByteArray &memory)
{
    // Enough to recognise the memory without repeating the file.
    constexpr int kLinesShown = 3;
    constexpr int kLongestShown = 40;
    QStringList assignments;
    for (const QByteArray &line : formatPresets(memory).split('\n')) {
        if (!line.isEmpty() && !line.startsWith('#'))
            assignments.append(QString::fromUtf8(line));
    }
    const QString where = QFileInfo(path).absoluteFilePath();
    if (assignments.isEmpty())
        return QStringLiteral("saved memory to %1: every register is zero").arg(where);
    QStringList shown;
    for (const QString &line : assignments.mid(0, kLinesShown))
        shown.append(line.size() > kLongestShown ? line.left(kLongestShown) + QStringLiteral("...") : line);
    if (assignments.size() > kLinesShown)
        shown.append(QStringLiteral("..."));
    return QStringLiteral("saved memory to %1: %2 %3 of the registers that are not zero (%4)")
        .arg(where)
        .arg(assignments.size())
        .arg(assignments.size() == 1 ? QStringLiteral("line") : QStringLiteral("lines"), shown.join(QStringLiteral(", ")));
}

bool checkSavePath(const QString &path, QString *error)
{
    const QFileInfo info(path);
    const QFileInfo folder(info.absolutePath());
    QString refusal;
    if (!mayWriteThrough(path, &refusal)) {
        *error = QStringLiteral("cannot save: %1").arg(refusal);
        return false;
    }
    if (info.isDir() || !folder.isDir() || !folder.isWritable()) {
        *error = info.isDir() ? QStringLiteral("cannot save to %1: it is a folder").arg(path)
                              : QStringLiteral("cannot save to %1: the folder %2 is missing or not writable").arg(path, folder.filePath());
        return false;
    }
    return true;
}
