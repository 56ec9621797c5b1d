#ifndef KZM_SIM_PRESETFILE_H
#define KZM_SIM_PRESETFILE_H

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

// Preset files on disk (the format is in presets.h).

// Reads and checks the whole file, line by line, then applies it to
// `memory` (64 KiB). Files up to 16 MiB with lines up to 1 MiB are read;
// memory holds one line at a time. On any error, `memory` is left as it
// was and *errors holds one "FILE:LINE: what is wrong" per bad line (the
// first 20, then a tally), or one "FILE: why" when the file cannot be read
// or is too large.
bool loadPresetFile(const QString &path, QByteArray *memory, QStringList *errors);

// Writes formatPresets(memory) to `path` in one step: a reader sees the old
// file or the new one, never half of one.
bool savePresetFile(const QString &path, const QByteArray &memory, QString *error);

// What a save of `memory` to `path` wrote, in one line for the user: the
// file's full path and its first assignments.
QString saveSummary(const QString &path, const QByteArray &memory);

// Whether a file can be saved at `path` later (its folder exists and is
// writable), so that a bad --save fails at the start rather than at exit.
bool checkSavePath(const QString &path, QString *error);

#endif
