#include "variables.h"

#include "values.h"

#include <QtCore/QStringList>
#include <QtCore/QVector>

namespace {

// A variable's text taken apart, before the driver has judged the address.
struct VariableText
{
    QString text;
    const RegisterName *reg = nullptr;
    QString addrText;
    int elements = 1;
    bool countWritten = false;
};

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

bool parseCount(const QString &countText, int *elements)
{
    bool ok = false;
    const int count = countText.toInt(&ok, 10);
    if (!ok || countText.isEmpty() || !countText.at(0).isDigit() || count < 1 || count > kMaxElements)
        return false;
    *elements = count;
    return true;
}

// "D100:10" -> register "D", address text "100", 10 elements.
bool splitVariable(const QString &text, VariableText *parts, QString *error)
{
    parts->text = text;
    parts->reg = registerPrefixOf(text);
    if (!parts->reg) {
        *error = QStringLiteral("%1: no register name (%2)").arg(quoted(text), registerNameList());
        return false;
    }
    const QString rest = text.mid(int(qstrlen(parts->reg->name)));
    const int colon = rest.indexOf(QLatin1Char(':'));
    parts->addrText = rest.left(colon);
    parts->countWritten = colon >= 0;
    if (parts->countWritten && !parseCount(rest.mid(colon + 1), &parts->elements)) {
        *error = QStringLiteral("%1: the count after ':' must be a number from 1 to %2").arg(quoted(text)).arg(kMaxElements);
        return false;
    }
    return true;
}

bool validate(const DriverApi &api, const VariableText &parts, int language, Variable *variable, QString *error)
{
    const QString regName = QLatin1String(parts.reg->name);
    const int addrType = parts.reg->element == ElementKind::Bit ? 0 : 1;
    int converted = -1;
    const QString message = api.CheckAddrCorrect(regName, parts.addrText, &converted, parts.elements, language, addrType);
    const int address = api.AddrStringToInt(regName, parts.addrText);
    if (!message.isEmpty() || address < 0) {
        *error = QStringLiteral("%1: %2").arg(quoted(parts.text),
                                              message.isEmpty() ? QStringLiteral("invalid address") : message);
        return false;
    }
    variable->text = parts.text;
    variable->reg = parts.reg;
    variable->address = address;
    variable->elements = parts.elements;
    return true;
}

QString valueKindText(ElementKind element)
{
    switch (element) {
    case ElementKind::Bit:
        return QStringLiteral("a bit value (0 or 1)");
    case ElementKind::Word:
        return QStringLiteral("a 16-bit value");
    case ElementKind::DWord:
        return QStringLiteral("a 32-bit value");
    }
    return QString();
}

bool parseValues(const QString &writeText, ElementKind element, const QString &valuesText, QVector<quint32> *values,
                 QString *error)
{
    for (const QString &part : valuesText.split(QLatin1Char(','))) {
        quint32 value = 0;
        if (!parseValue(element, part, &value)) {
            *error = QStringLiteral("%1: %2 is not %3").arg(quoted(writeText), quoted(part), valueKindText(element));
            return false;
        }
        values->append(value);
    }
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
    if (values->size() == 1)
        values->fill(values->first(), parts->elements);
    if (values->size() != parts->elements) {
        *error = QStringLiteral("%1: %2 values for %3 registers").arg(quoted(writeText)).arg(values->size()).arg(parts->elements);
        return false;
    }
    return true;
}

} // namespace

bool parseVariable(const DriverApi &api, const QString &text, int language, Variable *variable, QString *error)
{
    VariableText parts;
    return splitVariable(text, &parts, error) && validate(api, parts, language, variable, error);
}

bool parseWrite(const DriverApi &api, const QString &text, int language, WriteItem *item, QString *error)
{
    const int equals = text.indexOf(QLatin1Char('='));
    if (equals < 0) {
        *error = QStringLiteral("%1: a write is written VARIABLE=VALUE[,VALUE...]").arg(quoted(text));
        return false;
    }
    VariableText parts;
    if (!splitVariable(text.left(equals), &parts, error))
        return false;
    if (!parts.reg->writable) {
        *error = QStringLiteral("%1: %2 registers are inputs and cannot be written").arg(quoted(text), QLatin1String(parts.reg->name));
        return false;
    }
    QVector<quint32> values;
    if (!parseValues(text, parts.reg->element, text.mid(equals + 1), &values, error)
        || !settleCount(text, &parts, &values, error)) {
        return false;
    }
    // The range check covers every register the values reach.
    if (!validate(api, parts, language, &item->variable, error))
        return false;
    item->text = text;
    item->valueBytes = encodeValues(parts.reg->element, values);
    return true;
}
