/*
 * Converts register values between typed text, numbers and the driver's bytes. parseValue reads
 * the text into a signed 64-bit number, checks it against rangeOf and only then narrows it to 32
 * bits. encodeValues and decodeValues both take their element width from bytesPerElement, so the
 * two stay each other's inverse.
 */
#include "values.h"

ValueRange rangeOf(ElementKind element)
{
    switch (element) {
    case ElementKind::Bit:
        return {0, 1};
    case ElementKind::Word:
        // Covers the signed and the unsigned reading of 16 bits, so -1 and 65535 both pass and end
        // up as the same two bytes.
        return {-0x8000, 0xFFFF};
    case ElementKind::DWord:
        return {-0x80000000LL, 0xFFFFFFFFLL};
    }
    return {0, 0};
}

namespace {

bool parseNumber(const QString &text, qint64 *number)
{
    bool ok = false;
    const bool negative = text.startsWith(QLatin1Char('-'));
    const QString magnitude = negative ? text.mid(1) : text;
    const bool hex = magnitude.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    // qulonglong parsing refuses signs, so "--5" or "-+5" cannot slip through.
    const qulonglong parsed = hex ? magnitude.mid(2).toULongLong(&ok, 16) : magnitude.toULongLong(&ok, 10);
    // The digit test turns away leading blanks, which the conversion would skip; the 32-bit cap
    // leaves room to negate the magnitude in a qint64.
    if (!ok || magnitude.isEmpty() || !magnitude.at(0).isDigit() || parsed > 0xFFFFFFFFULL)
        return false;
    *number = negative ? -qint64(parsed) : qint64(parsed);
    return true;
}

} // namespace

bool parseValue(ElementKind element, const QString &text, quint32 *value)
{
    qint64 number = 0;
    if (!parseNumber(text, &number))
        return false;
    const ValueRange range = rangeOf(element);
    if (number < range.lowest || number > range.highest)
        return false;
    *value = quint32(number);
    return true;
}

QByteArray encodeValues(ElementKind element, const QVector<quint32> &values)
{
    const int width = bytesPerElement(element);
    QByteArray bytes;
    bytes.reserve(values.size() * width);
    for (quint32 value : values) {
        // Only the low bytes go out: -1 typed for a word is 0xFFFFFFFF here and becomes FF FF,
        // while 4660 (0x1234) becomes 34 12.
        for (int b = 0; b < width; ++b)
            bytes.append(char((value >> (8 * b)) & 0xFF));
    }
    return bytes;
}

QVector<quint32> decodeValues(ElementKind element, const QByteArray &bytes, int elements)
{
    const int width = bytesPerElement(element);
    QVector<quint32> values;
    values.reserve(elements);
    for (int i = 0; i < elements; ++i) {
        quint32 value = 0;
        for (int b = 0; b < width; ++b) {
            const int index = i * width + b;
            if (index < bytes.size())
                value |= quint32(quint8(bytes.at(index))) << (8 * b);
        }
        values.append(value);
    }
    return values;
}

QString formatValue(ElementKind element, quint32 value, bool hex, bool signedValues)
{
    if (element == ElementKind::Bit)
        return QString::number(value);
    // Narrowing to the element's own width brings the sign back: the word 0xFFFF prints as -1
    // instead of 65535. Hex output ignores signedValues.
    if (!hex && signedValues)
        return QString::number(element == ElementKind::Word ? qint16(value) : qint32(value));
    if (!hex)
        return QString::number(value);
    const int digits = 2 * bytesPerElement(element);
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}
