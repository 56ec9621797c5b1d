/*
 * Converts register values between typed text, 32-bit patterns and the driver's little-endian
 * bytes. Untyped functions work by element width; the typed ones choose a width from the value
 * type and delegate to them, handling floats and word pairs themselves. Every value passes between
 * the two sides as a quint32, so signedness matters only when parsing and printing.
 */
#include "values.h"

#include "wholenumber.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

ValueRange rangeOf(ElementKind element)
{
    switch (element) {
    case ElementKind::Bit:
        return {0, 1};
    case ElementKind::Word:
        return {-0x8000, 0xFFFF};
    case ElementKind::DWord:
        // The LL suffix matters: 0x80000000 alone is an unsigned int, and negating it would give
        // +2147483648 as the lower limit.
        return {-0x80000000LL, 0xFFFFFFFFLL};
    }
    return {0, 0};
}

bool parseValue(ElementKind element, const QString &text, quint32 *value)
{
    qint64 number = 0;
    if (!parseWholeNumber(text, Digits::DecimalOrHex, &number))
        return false;
    const ValueRange range = rangeOf(element);
    // Tested in 64 bits before narrowing, since the cast wraps: 4294967296 would otherwise pass as
    // 0.
    if (number < range.lowest || number > range.highest)
        return false;
    *value = quint32(number);
    return true;
}

QByteArray encodeValues(ElementKind element, const QVector<quint32> &values)
{
    const int width = valueBytes(element);
    QByteArray bytes;
    bytes.reserve(values.size() * width);
    for (quint32 value : values) {
        // Low byte first: the word 0x1234 goes out as 34 12. Bits above the width are dropped.
        for (int b = 0; b < width; ++b)
            bytes.append(char((value >> (8 * b)) & 0xFF));
    }
    return bytes;
}

QVector<quint32> decodeValues(ElementKind element, const QByteArray &bytes, int elements)
{
    const int width = valueBytes(element);
    QVector<quint32> values;
    values.reserve(elements);
    for (int i = 0; i < elements; ++i) {
        quint32 value = 0;
        for (int b = 0; b < width; ++b) {
            const int index = i * width + b;
            // Short input leaves the absent bytes at 0: a word with only the byte 34 present
            // decodes as 0x0034.
            if (index < bytes.size())
                value |= quint32(quint8(bytes.at(index))) << (8 * b);
        }
        values.append(value);
    }
    return values;
}

namespace {

int decimalText(ElementKind element, quint32 value, bool signedValues, char *text)
{
    char *const end = text + kLongestWholeValue;
    // The cast to qint16 first restores the sign of a word: 0xFFFF prints as -1, where a direct
    // qint32 cast would print 65535.
    if (signedValues && element != ElementKind::Bit)
        return int(std::to_chars(text, end, element == ElementKind::Word ? qint32(qint16(value)) : qint32(value)).ptr - text);
    // to_chars writes no terminating zero, so callers must use the returned length.
    return int(std::to_chars(text, end, value).ptr - text);
}

} // namespace

QString formatValue(ElementKind element, quint32 value, bool hex, bool signedValues)
{
    if (!hex || element == ElementKind::Bit) {
        char text[kLongestWholeValue];
        return QString::fromLatin1(text, decimalText(element, value, signedValues, text));
    }
    // Two hex digits per byte: the word 10 becomes 0x000A. A value wider than the element is not
    // cut, because rightJustified only pads.
    const int digits = 2 * valueBytes(element);
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

float floatFromBits(quint32 bits)
{
    float value = 0;
    // Copying the bytes keeps the bit pattern and avoids the undefined behavior of reading an
    // integer through a float pointer.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

quint32 bitsOfFloat(float value)
{
    quint32 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

bool isFiniteValue(ValueType type, quint32 bits)
{
    return type != ValueType::Float32 || std::isfinite(floatFromBits(bits));
}

bool fitsFloat(double number)
{
    // 2^128 - 2^103: the largest float is 2^128 - 2^104, its next step would be 2^128.
    static const double kRoundsToInfinity = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
    // Strictly below: the exact midpoint rounds to even, which here means up to infinity.
    return std::isfinite(number) && std::fabs(number) < kRoundsToInfinity;
}

namespace {

ElementKind widthOf(ValueType type)
{
    if (type == ValueType::Bit)
        return ElementKind::Bit;
    return is32Bit(type) ? ElementKind::DWord : ElementKind::Word;
}

bool parseFloat(const QString &text, quint32 *bits)
{
    // toDouble takes blanks, "nan" and "inf"; none of them is a set point.
    bool ok = false;
    const double number = text.toDouble(&ok);
    // The range test must precede the narrowing below, since converting an out-of-range double to
    // float is undefined. Comparing with the trimmed text rejects surrounding blanks.
    if (!ok || text.isEmpty() || text.trimmed() != text || !fitsFloat(number)) {
        return false;
    }
    *bits = bitsOfFloat(float(number));
    return true;
}

QString floatText(float value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // Qt writes a negative zero without its sign.
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0") : QStringLiteral("0");
    // Tries one to eight significant digits and keeps the first text that reads back equal: 0.1f
    // succeeds at one digit. The nine digits used after the loop are enough to tell any two floats
    // apart.
    for (int precision = 1; precision < std::numeric_limits<float>::max_digits10; ++precision) {
        const QString text = QString::number(double(value), 'g', precision);
        const double back = text.toDouble();
        // Rounding to few digits can overshoot the range: the largest float, about 3.40282347e38,
        // becomes 3.403e+38 at four digits, which must not be cast to float.
        if (fitsFloat(back) && float(back) == value)
            return text;
    }
    return QString::number(double(value), 'g', std::numeric_limits<float>::max_digits10);
}

quint32 swapWords(quint32 value)
{
    // Its own inverse, so decoding and encoding share it: 0x11112222 becomes 0x22221111 and back.
    return (value << 16) | (value >> 16);
}

bool isPair(ElementKind element, ValueType type)
{
    return element == ElementKind::Word && is32Bit(type);
}

} // namespace

bool parseTypedValue(ValueType type, const QString &text, quint32 *bits)
{
    if (type == ValueType::Float32)
        return parseFloat(text, bits);
    // The register's bits: -1 for a word is 0xFFFF.
    const ElementKind width = widthOf(type);
    if (!parseValue(width, text, bits))
        return false;
    // parseValue leaves a negative number sign-extended over 32 bits, so -1 arrives as 0xFFFFFFFF;
    // the upper half is cleared to keep words in the low 16 bits.
    if (width != ElementKind::DWord)
        *bits &= 0xFFFFu;
    return true;
}

QString typedValueText(ValueType type)
{
    switch (type) {
    case ValueType::Bit:
        return QStringLiteral("a bit value (0 or 1)");
    case ValueType::UInt16:
    case ValueType::Int16:
        return QStringLiteral("a 16-bit value");
    case ValueType::UInt32:
    case ValueType::Int32:
        return QStringLiteral("a 32-bit value");
    case ValueType::Float32:
        return QStringLiteral("a 32-bit float (a finite number)");
    }
    return QString();
}

QString formatTypedValue(ValueType type, quint32 bits, bool hex)
{
    if (type == ValueType::Float32 && !hex)
        return floatText(floatFromBits(bits));
    // A float gets here only for hex, where it is printed as its eight-digit bit pattern and the
    // signed flag has no effect.
    return formatValue(widthOf(type), bits, hex, isSignedType(type));
}

int wholeValueText(ValueType type, quint32 bits, char *text)
{
    // Precondition: a float type would have its bits printed as a signed integer.
    return decimalText(widthOf(type), bits, isSignedType(type), text);
}

QVector<quint32> decodeTypedValues(ElementKind element, ValueType type, WordOrder order, const QByteArray &bytes,
                                   int elements)
{
    // Here elements counts values, not registers: each value of a pair consumes four bytes.
    if (!isPair(element, type))
        return decodeValues(element, bytes, elements);
    // Two words, least significant byte first in each: as a 32-bit value
    // they read low word first; the other order swaps them.
    QVector<quint32> values = decodeValues(ElementKind::DWord, bytes, elements);
    // With the high word first, 1.5 (0x3FC00000) arrives as C0 3F 00 00, decodes to 0x00003FC0,
    // and the swap restores it.
    if (order == WordOrder::HighFirst) {
        for (quint32 &value : values)
            value = swapWords(value);
    }
    return values;
}

QByteArray encodeTypedValues(ElementKind element, ValueType type, WordOrder order, const QVector<quint32> &values)
{
    if (!isPair(element, type))
        return encodeValues(element, values);
    // The swap works on a copy, leaving the caller's values as they were.
    QVector<quint32> words = values;
    if (order == WordOrder::HighFirst) {
        for (quint32 &value : words)
            value = swapWords(value);
    }
    return encodeValues(ElementKind::DWord, words);
}
