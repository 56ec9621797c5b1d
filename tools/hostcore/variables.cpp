/*
 * Turns command-line text such as "D100:f32:10" or "D10=1,2,3" into a Variable or a WriteItem,
 * with the driver as judge of the address. splitVariable() takes the text apart into a
 * VariableText, handing what follows the address to splitSuffix(); validate() then asks the driver
 * and fills the Variable only when it agrees. A write goes through the same two steps with
 * parseValues() and settleCount() between them, because the values may decide how many registers
 * the driver must check. A step that fails returns false with a message in *error, and parsing
 * stops there.
 */
#include "variables.h"

#include "values.h"

#include <QtCore/QStringList>
#include <QtCore/QVector>

namespace {

// A variable's text taken apart, before the driver has judged the address.
struct VariableText
{
    // Register part in capitals, suffix in small letters. A count taken from the values is not
    // added, so "D10=1,2,3" keeps "D10" here.
    QString text;
    const RegisterName *reg = nullptr;
    QString addrText;
    int elements = 1;
    // Tells a written ":1" from the default of 1, which settleCount() needs: "D10:1=1,2" is an
    // error, while "D10=1,2" writes two registers.
    bool countWritten = false;
    ValueType type = ValueType::Bit;
    bool typeWritten = false;
};

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

bool parseCount(const QString &countText, int *elements)
{
    bool ok = false;
    const int count = countText.toInt(&ok, 10);
    // toInt() also accepts a sign or leading blanks, so the first character must be a digit: "+5"
    // is refused. *elements changes only on success.
    if (!ok || countText.isEmpty() || !countText.at(0).isDigit() || count < 1 || count > kMaxElements)
        return false;
    *elements = count;
    return true;
}

// Compares with the ASCII digits because QChar::isDigit() also accepts those of other scripts.
// Empty text passes.
bool isDigits(const QString &text)
{
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// A type name starts with a letter; anything else is taken for a count and
// judged as one.
bool isCountText(const QString &text)
{
    return text.isEmpty() || !text.at(0).isLetter();
}

// The parts after the address: ":TYPE", ":COUNT" or ":TYPE:COUNT".
bool splitSuffix(const QString &typed, const QString &suffix, VariableText *parts, QString *error)
{
    const QStringList fields = suffix.split(QLatin1Char(':'));
    // Two fields must be a type and then a count. For "D100:10:f32" the second field names a type,
    // so the message offers the right order, "D100:f32:10"; other misfits get the general form.
    if (fields.size() > 2 || (fields.size() == 2 && isCountText(fields[0]))) {
        const bool swapped = fields.size() == 2 && typeFromName(fields[1], &parts->type);
        *error = swapped ? QStringLiteral("%1: the type comes before the count: \"%2%3:%4:%5\"")
                               .arg(quoted(typed), QLatin1String(parts->reg->name), parts->addrText,
                                    QLatin1String(typeName(parts->type)), fields[0])
                         : QStringLiteral("%1: a variable is written ADDRESS[:TYPE][:COUNT]").arg(quoted(typed));
        return false;
    }
    // With one field this is either the type or the count. A trailing colon, as in "D100:" or
    // "D100:f32:", leaves it empty, which parseCount() refuses.
    QString countText = fields.last();
    if (!isCountText(fields[0])) {
        if (!typeFromName(fields[0], &parts->type)) {
            *error = QStringLiteral("%1: \"%2\" is neither a count nor a type (%3)").arg(quoted(typed), fields[0], typeNameList());
            return false;
        }
        parts->typeWritten = true;
        QString unfit;
        if (!typeFits(parts->reg->element, QLatin1String(parts->reg->name), parts->type, &unfit)) {
            *error = QStringLiteral("%1: %2").arg(quoted(typed), unfit);
            return false;
        }
        // A type alone is complete: elements stays 1 and countWritten false, so in a write the
        // values still set the count.
        if (fields.size() == 1)
            return true;
    }
    parts->countWritten = true;
    if (!parseCount(countText, &parts->elements)) {
        *error = QStringLiteral("%1: the count after ':' must be a number from 1 to %2").arg(quoted(parts->text)).arg(kMaxElements);
        return false;
    }
    return true;
}

// "D100:f32:10" -> register "D", address text "100", type f32, 10 values.
// Users type "d100" too; the driver knows the names in capitals only.
bool splitVariable(const QString &typed, VariableText *parts, QString *error)
{
    // indexOf() gives -1 without a colon and left(-1) returns the whole string, so a plain "d100"
    // becomes "D100"; rest.left(colon) below relies on the same.
    const int firstColon = typed.indexOf(QLatin1Char(':'));
    // The register in capitals, a type in the notation's own small letters.
    const QString text = typed.left(firstColon).toUpper() + (firstColon < 0 ? QString() : typed.mid(firstColon).toLower());
    parts->text = text;
    parts->reg = registerPrefixOf(text);
    if (!parts->reg) {
        *error = QStringLiteral("%1: no register name (%2)").arg(quoted(typed), registerNameList());
        return false;
    }
    // The register's own type is the default; splitSuffix() replaces it when a type is written.
    parts->type = registerType(parts->reg->element);
    const QString rest = text.mid(int(qstrlen(parts->reg->name)));
    const int colon = rest.indexOf(QLatin1Char(':'));
    parts->addrText = rest.left(colon);
    // The driver reads "+5" or " 5" as a number; a variable's label must be
    // the address it reads. No address at all is the driver's to name.
    if (!parts->addrText.isEmpty() && !isDigits(parts->addrText)) {
        *error = QStringLiteral("%1: the address after %2 must be digits only").arg(quoted(typed), QLatin1String(parts->reg->name));
        return false;
    }
    return colon < 0 || splitSuffix(typed, rest.mid(colon + 1), parts, error);
}

// Puts the whole run to the driver: CheckAddrCorrect() judges the range, AddrStringToInt() gives
// the stored number. A negative number is a failure even when the driver has no message. *variable
// is written only after both checks pass, so a failed parse leaves it as it was.
bool validate(const DriverApi &api, const VariableText &parts, int language, WordOrder order, Variable *variable,
              QString *error)
{
    const QString regName = QLatin1String(parts.reg->name);
    const int addrType = parts.reg->element == ElementKind::Bit ? 0 : 1;
    // Registers for words, 32-bit values for "32CV": the driver's element count.
    const int registers = parts.elements * registersPerValue(parts.reg->element, parts.type);
    int converted = -1;
    const QString message = api.CheckAddrCorrect(regName, parts.addrText, &converted, registers, language, addrType);
    const int address = api.AddrStringToInt(regName, parts.addrText);
    if (!message.isEmpty() || address < 0) {
        // The note is given registers rather than elements, the unit the driver has just checked:
        // "D7995:f32:4" passes 8.
        const QString note = runPastEndNote(api, *parts.reg, parts.addrText, registers, addrType, parts.type);
        *error = QStringLiteral("%1: %2").arg(quoted(parts.text),
                                              message.isEmpty() ? QStringLiteral("invalid address") : message)
                 + (note.isEmpty() ? QString() : QStringLiteral(" (") + note + QLatin1Char(')'));
        return false;
    }
    variable->text = parts.text;
    variable->reg = parts.reg;
    variable->address = address;
    variable->elements = parts.elements;
    variable->type = parts.type;
    variable->typeWritten = parts.typeWritten;
    variable->wordOrder = order;
    return true;
}

bool parseValues(const QString &writeText, ValueType type, const QString &valuesText, QVector<quint32> *values,
                 QString *error)
{
    // split() keeps empty parts and returns at least one, so success leaves at least one value for
    // settleCount().
    for (const QString &part : valuesText.split(QLatin1Char(','))) {
        quint32 value = 0;
        if (!parseTypedValue(type, part, &value)) {
            *error = QStringLiteral("%1: %2 is not %3").arg(quoted(writeText), quoted(part), typedValueText(type));
            return false;
        }
        values->append(value);
    }
    // Without a written count the number of values becomes the count, so it is held to the same
    // limit as in parseCount().
    if (values->size() > kMaxElements) {
        *error = QStringLiteral("%1: more than %2 values").arg(quoted(writeText)).arg(kMaxElements);
        return false;
    }
    return true;
}

// A written count with one value repeats the value; without a count the
// values say how many registers are written.
bool settleCount(const QString &writeText, VariableText *parts, QVector<quint32> *values, QString *error)
{
    if (!parts->countWritten) {
        parts->elements = values->size();
        return true;
    }
    // "M0:8=1" comes in with one value and leaves with eight. "D10:3=1,2" is not widened and fails
    // the comparison below, as 2 values for 3 registers.
    if (values->size() == 1)
        values->fill(values->first(), parts->elements);
    if (values->size() != parts->elements) {
        const QString room = parts->typeWritten ? QStringLiteral("%1 %2 values").arg(parts->elements).arg(QLatin1String(typeName(parts->type)))
                                                 : QStringLiteral("%1 registers").arg(parts->elements);
        *error = QStringLiteral("%1: %2 values for %3").arg(quoted(writeText)).arg(values->size()).arg(room);
        return false;
    }
    return true;
}

} // namespace

// Probes the driver with different counts from the same address to find how many fit, since one
// check answers for one count.
QString runPastEndNote(const DriverApi &api, const RegisterName &reg, const QString &addrText, int count, int addrType,
                       ValueType type)
{
    const QString regName = QLatin1String(reg.name);
    int converted = -1;
    auto accepted = [&](int elements) {
        // Only whether the message is empty matters here, so the language is fixed.
        return api.CheckAddrCorrect(regName, addrText, &converted, elements, 1, addrType).isEmpty();
    };
    if (count <= 1 || !accepted(1) || accepted(count))
        return QString();
    // The counts the driver accepts from one address run from 1 up to the
    // last one that fits.
    int fits = 1;
    int tooMany = count;
    // Halves the gap, keeping fits accepted and tooMany refused. For 20 from D7990 it tries 10
    // (accepted), then 15, 12 and 11 (refused), and ends with fits at 10, so the last address is
    // D7999.
    while (tooMany - fits > 1) {
        const int middle = fits + (tooMany - fits) / 2;
        (accepted(middle) ? fits : tooMany) = middle;
    }
    const int first = api.AddrStringToInt(regName, addrText);
    const QString last = addressText(reg, first + fits - 1);
    const int perValue = registersPerValue(reg.element, type);
    if (perValue > 1) {
        // count is a whole multiple of perValue, so this division is exact, while fits / perValue
        // rounds down: "D7995:f32:4" has count 8 and fits 5, so at most 2 values fit.
        const int values = count / perValue;
        return QStringLiteral("%1 is in range, but %2 %3 %4 from it %5 %6 registers, past %7, the last %8 address; at most %9 fit")
            .arg(addressText(reg, first)).arg(values).arg(QLatin1String(typeName(type)))
            .arg(values == 1 ? QStringLiteral("value") : QStringLiteral("values"))
            .arg(values == 1 ? QStringLiteral("takes") : QStringLiteral("take")).arg(count)
            .arg(last, regName).arg(fits / perValue);
    }
    return QStringLiteral("%1 is in range, but a count of %2 from it runs past %3, the last %4 address; at most %5 fit")
        .arg(addressText(reg, first)).arg(count).arg(last, regName).arg(fits);
}

bool parseVariable(const DriverApi &api, const QString &text, int language, Variable *variable, QString *error,
                   WordOrder order)
{
    VariableText parts;
    // validate() reads parts.reg, which is set once splitVariable() succeeds, so the order of the
    // two calls matters.
    return splitVariable(text, &parts, error) && validate(api, parts, language, order, variable, error);
}

bool parseWrite(const DriverApi &api, const QString &text, int language, WriteItem *item, QString *error,
                WordOrder order)
{
    const int equals = text.indexOf(QLatin1Char('='));
    if (equals < 0) {
        *error = QStringLiteral("%1: a write is written VARIABLE=VALUE[,VALUE...]").arg(quoted(text));
        return false;
    }
    VariableText parts;
    if (!splitVariable(text.left(equals), &parts, error))
        return false;
    // Messages and output show the register in capitals and the values as typed: "d200=4660"
    // becomes "D200=4660".
    const QString written = parts.text + text.mid(equals);
    if (!parts.reg->writable) {
        *error = QStringLiteral("%1: %2 registers are inputs and cannot be written").arg(quoted(written), QLatin1String(parts.reg->name));
        return false;
    }
    QVector<quint32> values;
    // parts.type is settled by now, so the values are read as the written type or else the
    // register's own.
    if (!parseValues(written, parts.type, text.mid(equals + 1), &values, error)
        || !settleCount(written, &parts, &values, error)) {
        return false;
    }
    // The range check covers every register the values reach.
    if (!validate(api, parts, language, order, &item->variable, error))
        return false;
    // encode() uses the variable's register, type and word order, so it has to follow validate().
    // Until then *item is unchanged, whatever failed.
    item->text = written;
    item->valueBytes = item->variable.encode(values);
    return true;
}
