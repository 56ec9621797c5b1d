#include "presets.h"

#include "wholenumber.h"

#include <QtCore/QStringList>

using SimRegisters::ElementKind;
using SimRegisters::Register;

namespace {

// Limits word and 32-bit lines only; a run of set bits needs a single value however long it is.
constexpr int kValuesPerLine = 16;

struct ValueRange
{
    qint64 lowest;
    qint64 highest;
    const char *what;
};

ValueRange rangeOf(ElementKind element)
{
    switch (element) {
    case ElementKind::Bit:
        return {0, 1, "a bit value (0 or 1)"};
    case ElementKind::Word:
        return {-0x8000, 0xFFFF, "a 16-bit value (-32768 to 65535)"};
    case ElementKind::DWord:
        return {-0x80000000LL, 0xFFFFFFFFLL, "a 32-bit value (-2147483648 to 4294967295)"};
    }
    return {0, 0, ""};
}

// Messages echo at most this much of what a line holds.
constexpr int kLongestEcho = 40;

// A part of a line as a message shows it: cut short, control characters
// escaped, so that a bad line neither floods the terminal nor drives it.
QString quoted(const QString &text)
{
    QString shown;
    // The cut comes before the escaping, so 40 counts characters of the input; an escape character
    // shows as \x1b and takes four places.
    for (const QChar c : text.left(kLongestEcho)) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || (c.unicode() >= 0x80 && c.unicode() < 0xA0))
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    if (text.size() > kLongestEcho)
        shown += QStringLiteral("... (%1 characters)").arg(text.size());
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

// Digits only: toInt() alone would take signs and blanks.
bool parseDigits(const QString &text, int radix, int *number)
{
    // Nine digits at most, so that the largest, 999999999, still fits an int and toInt needs no
    // check of its own.
    if (text.isEmpty() || text.size() > 9)
        return false;
    for (const QChar c : text) {
        // The bound follows the radix: for 8 it is '8', so "18" is refused as an octal number
        // while "17" gives 15.
        if (c < QLatin1Char('0') || c >= QChar(ushort('0' + radix)))
            return false;
    }
    *number = text.toInt(nullptr, radix);
    return true;
}

bool parseValue(const QString &text, ElementKind element, quint32 *value)
{
    qint64 number = 0;
    if (!parseWholeNumber(text, Digits::DecimalOrHex, &number))
        return false;
    const ValueRange range = rangeOf(element);
    if (number < range.lowest || number > range.highest)
        return false;
    *value = quint32(number);
    return true;
}

QString numberRange(const Register &reg)
{
    return QStringLiteral("%1%2 to %1%3%4")
        .arg(QLatin1String(reg.name), SimRegisters::numberText(reg, 0), SimRegisters::numberText(reg, reg.count - 1),
             reg.radix == 8 ? QStringLiteral(" (octal)") : QString());
}

// "D100:4" -> D, element 100, 4 elements; *countWritten tells whether ":4"
// was there.
bool parseTarget(const QString &typed, Preset *preset, int *elements, bool *countWritten, QString *error)
{
    // Register names are known in capitals; "d100" is D100.
    const QString text = typed.toUpper();
    const Register *reg = SimRegisters::prefixOf(text);
    if (!reg) {
        *error = QStringLiteral("%1 starts with no register name (%2)").arg(quoted(typed), SimRegisters::nameList());
        return false;
    }
    const QString rest = text.mid(int(qstrlen(reg->name)));
    const int colon = rest.indexOf(QLatin1Char(':'));
    // With no colon, `colon` is -1 and left(-1) gives the whole string, so "100" and "100:4" both
    // yield "100".
    const QString numberText = rest.left(colon).trimmed();
    int number = 0;
    if (!parseDigits(numberText, reg->radix, &number) || number < reg->firstNumber
        || number - reg->firstNumber >= reg->count) {
        *error = QStringLiteral("%1 is not a register: %2 runs from %3").arg(quoted(typed), QLatin1String(reg->name), numberRange(*reg));
        return false;
    }
    preset->reg = reg;
    // Stored as an index from 0, not as the number typed: in a register whose numbers begin at
    // 200, number 205 becomes 5.
    preset->first = number - reg->firstNumber;
    *countWritten = colon >= 0;
    *elements = 1;
    if (*countWritten && (!parseDigits(rest.mid(colon + 1).trimmed(), 10, elements) || *elements < 1)) {
        *error = QStringLiteral("%1: the count after ':' must be a whole number from 1").arg(quoted(typed));
        return false;
    }
    // Compares with what is left from `first` on: with 8000 registers, D7998:4 has 2 left and
    // fails, D7998:2 passes.
    if (*elements > reg->count - preset->first) {
        *error = QStringLiteral("%1 passes the last register, %2%3").arg(quoted(typed), QLatin1String(reg->name),
                                                                        SimRegisters::numberText(*reg, reg->count - 1));
        return false;
    }
    return true;
}

bool parseValues(const QString &text, Preset *preset, QString *error)
{
    // split() keeps empty parts, so "D0=" and "D0=1," fail in parseValue instead of passing with a
    // value missing.
    for (const QString &part : text.split(QLatin1Char(','))) {
        quint32 value = 0;
        if (!parseValue(part.trimmed(), preset->reg->element, &value)) {
            *error = QStringLiteral("%1 is not %2").arg(quoted(part.trimmed()), QLatin1String(rangeOf(preset->reg->element).what));
            return false;
        }
        // Appends, so the caller must hand in a fresh Preset for each line; values left from
        // another line would be counted with these.
        preset->values.append(value);
    }
    return true;
}

bool parseLine(const QString &line, Preset *preset, QString *error)
{
    const int equals = line.indexOf(QLatin1Char('='));
    if (equals < 0) {
        *error = QStringLiteral("expected REGISTER=VALUE, REGISTER:COUNT=VALUE,... or a # comment");
        return false;
    }
    int elements = 1;
    bool countWritten = false;
    if (!parseTarget(line.left(equals).trimmed(), preset, &elements, &countWritten, error)
        || !parseValues(line.mid(equals + 1), preset, error))
        return false;
    const int values = preset->values.size();
    // One value after a written count fills all of them: M0:8=1 sets eight bits. With more values
    // the numbers must agree, so D0:4=1,2 is an error.
    if (countWritten && values == 1) {
        preset->values.fill(preset->values.first(), elements);
        return true;
    }
    if (countWritten && values != elements) {
        *error = QStringLiteral("%1 values for %2 registers").arg(values).arg(elements);
        return false;
    }
    // Needed where no count was written: D0=1,2,3 sets three registers, and only the number of
    // values tells how far it reaches.
    if (values > preset->reg->count - preset->first) {
        *error = QStringLiteral("%1 values from %2%3 pass the last register, %2%4")
                     .arg(values)
                     .arg(QLatin1String(preset->reg->name), SimRegisters::numberText(*preset->reg, preset->first),
                          SimRegisters::numberText(*preset->reg, preset->reg->count - 1));
        return false;
    }
    return true;
}

// Lines of one register's non-zero values.
void formatRegister(const QByteArray &memory, const Register &reg, QByteArray *out)
{
    int n = 0;
    while (n < reg.count) {
        if (SimRegisters::valueAt(memory, reg, n) == 0) {
            ++n;
            continue;
        }
        const int first = n;
        QStringList values;
        const bool bits = reg.element == ElementKind::Bit;
        while (n < reg.count && SimRegisters::valueAt(memory, reg, n) != 0 && (bits || values.size() < kValuesPerLine)) {
            values.append(QString::number(SimRegisters::valueAt(memory, reg, n)));
            ++n;
        }
        const int elements = n - first;
        QString line = QLatin1String(reg.name) + SimRegisters::numberText(reg, first);
        if (elements > 1)
            line += QLatin1Char(':') + QString::number(elements);
        line += QLatin1Char('=') + (bits ? QStringLiteral("1") : values.join(QLatin1Char(',')));
        out->append(line.toLatin1());
        out->append('\n');
    }
}

} // namespace

PresetLine parsePresetLine(const QByteArray &bytes, int number, Preset *preset, QString *error)
{
    // A NUL would end the text early and hide the rest of the line.
    if (bytes.contains('\0')) {
        *error = QStringLiteral("a NUL byte in the line (is this a text file?)");
        return PresetLine::Bad;
    }
    // trimmed() also drops the '\r' of a CRLF line end. A '#' counts only at the start of the
    // line: in "D0=1 # note" it becomes part of the value, which is refused.
    const QString line = QString::fromUtf8(bytes).trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
        return PresetLine::Empty;
    preset->line = number;
    return parseLine(line, preset, error) ? PresetLine::Assignment : PresetLine::Bad;
}

PresetParse parsePresets(const QByteArray &text)
{
    PresetParse parse;
    int number = 0;
    int from = 0;
    // The <= gives text ending in '\n' one more, empty line, which adds nothing; the loop ends as
    // `from` then passes the size.
    while (from <= text.size()) {
        int end = text.indexOf('\n', from);
        if (end < 0)
            end = text.size();
        Preset preset;
        QString error;
        ++number;
        switch (parsePresetLine(text.mid(from, end - from), number, &preset, &error)) {
        case PresetLine::Assignment:
            parse.presets.append(preset);
            break;
        case PresetLine::Bad:
            parse.errors.append({number, error});
            break;
        case PresetLine::Empty:
            break;
        }
        from = end + 1;
    }
    return parse;
}

// Checks no bounds itself: `first` and the number of values must have passed parseLine.
void applyPreset(const Preset &preset, QByteArray *memory)
{
    for (int i = 0; i < preset.values.size(); ++i)
        SimRegisters::setValueAt(memory, *preset.reg, preset.first + i, preset.values.at(i));
}

void applyPresets(const QVector<Preset> &presets, QByteArray *memory)
{
    // Applied in order, so where two presets set the same register the later one wins.
    for (const Preset &preset : presets)
        applyPreset(preset, memory);
}

QByteArray formatPresets(const QByteArray &memory)
{
    // Both lines start with '#', so parsePresetLine skips them when the saved text is loaded
    // again.
    QByteArray out("# kzm-sim memory: the registers that are not zero. Registers that share\n"
                   "# memory (some of M with X, Y, SM, S, T and C) appear under each name.\n");
    for (const Register *reg = SimRegisters::begin(); reg != SimRegisters::end(); ++reg)
        formatRegister(memory, *reg, &out);
    return out;
}
