#ifndef KZM_SIM_PRESETS_H
#define KZM_SIM_PRESETS_H

#include "simregisters.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVector>

// Memory presets in the registers' own notation, one assignment a line:
//
//   D100=1234          one register
//   M5=1  X17=1        bits take 0 or 1; X and Y are numbered in octal
//   SM8000=1  32CV200=70000
//   D0:4=1,2,3,4       a start and a count, one value per register
//   M0:8=1             a count with one value: all of them get it
//   D10=1,2,3          no count: as many registers as values
//   # a comment        blank lines and lines starting with # are skipped
//
// Register names may be written in lower case. Values are decimal or hex with 0x. Words take -32768 to 65535 and 32-bit
// values -2147483648 to 4294967295; negative values are stored in two's
// complement, so D0=-1 and D0=65535 are the same preset. Blanks around
// '=', ':' and ',' are allowed. Later lines win over earlier ones.
//
// Pure functions on text and a 64 KiB memory image, so that tests and
// fuzzing need neither files nor a running simulator.

struct Preset
{
    int line = 0;
    const SimRegisters::Register *reg = nullptr;
    int first = 0;              // element number, 0-based
    QVector<quint32> values;    // one per element
};

struct PresetError
{
    int line = 0;
    QString message;
};

struct PresetParse
{
    QVector<Preset> presets;
    QVector<PresetError> errors;  // one per bad line, in line order
};

enum class PresetLine { Empty, Assignment, Bad };

// One line (without its '\n'), numbered `number`: blank or a comment, a
// preset, or bad with *error saying why (quoting at most 40 characters of
// it, control characters escaped). A NUL byte makes a line bad.
PresetLine parsePresetLine(const QByteArray &line, int number, Preset *preset, QString *error);

// Every line of `text`.
PresetParse parsePresets(const QByteArray &text);

// Stores the preset, or every one in order, into `memory` (64 KiB).
void applyPreset(const Preset &preset, QByteArray *memory);
void applyPresets(const QVector<Preset> &presets, QByteArray *memory);

// The non-zero registers of `memory` in the same notation, by register in
// table order: runs of ones as "M0:8=1", runs of non-zero words as
// "D0:4=1,2,3,4" (at most 16 values a line), values unsigned. Registers
// that share memory appear under each of their names. parsePresets() of the
// result, applied to zeroed memory, gives back every register's value.
QByteArray formatPresets(const QByteArray &memory);

#endif
