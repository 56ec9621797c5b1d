#ifndef KZM_HOST_VALUES_H
#define KZM_HOST_VALUES_H

#include "registernames.h"
#include "valuetype.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVector>

// Register values as the command line writes them and as the driver carries
// them: one byte per bit (0x01 on), 16-bit words low byte first, 32-bit
// values least significant byte first.

// A value as typed: decimal, or hex with 0x. Bits take 0 or 1, words
// -32768 to 65535, 32-bit values -2147483648 to 4294967295; negative numbers
// are stored in two's complement. False for anything else.
bool parseValue(ElementKind element, const QString &text, quint32 *value);

// The lowest and highest value parseValue takes for an element.
struct ValueRange
{
    qint64 lowest;
    qint64 highest;
};
ValueRange rangeOf(ElementKind element);

QByteArray encodeValues(ElementKind element, const QVector<quint32> &values);

// The first `elements` values held in `bytes` (missing bytes read as 0).
QVector<quint32> decodeValues(ElementKind element, const QByteArray &bytes, int elements);

// Decimal, or hex with 0x and the element's full width of digits. Bits are
// 0 or 1 either way. `signedValues`: decimal words and 32-bit values in two's
// complement, so that a value written as -1 reads back as -1.
QString formatValue(ElementKind element, quint32 value, bool hex, bool signedValues = false);

// Typed values travel as the 32 bits they hold: a word in the low 16, a
// float as its IEEE 754 single-precision bits.
float floatFromBits(quint32 bits);
quint32 bitsOfFloat(float value);
// False for a float that is NaN or an infinity; true for every other value.
bool isFiniteValue(ValueType type, quint32 bits);
// True when `number` is finite and rounds to a finite float: up to the
// largest float and half a step beyond it.
bool fitsFloat(double number);

// A value of `type` as typed. Whole-number types take what parseValue takes
// for a register of their width (so "i32" and "u32" take -2147483648 to
// 4294967295, in two's complement); "f32" takes a decimal number ("1.5",
// "-2e-3") within the float's range, rounded to the nearest float, and
// never NaN or an infinity, which no write may carry.
bool parseTypedValue(ValueType type, const QString &text, quint32 *bits);
// What parseTypedValue takes, for messages: "a 32-bit float (a finite number)".
QString typedValueText(ValueType type);

// Decimal, or with `hex` 0x and the type's full width of digits (a
// float's bits). A float as the shortest text that reads back as the same
// float ("0.1", not "0.100000001"), and NaN and the infinities as "nan",
// "inf" and "-inf".
QString formatTypedValue(ValueType type, quint32 bits, bool hex);
// The most characters a whole number of any type takes: "-2147483648".
constexpr int kLongestWholeValue = 11;
// formatTypedValue's decimal text of a value of a whole-number type (not
// a float) written into `text`, which has room for kLongestWholeValue
// characters; returns its length. Builds no string: for the text of every
// value a tool publishes.
int wholeValueText(ValueType type, quint32 bits, char *text);

// The values of `elements` values of `type` held in the driver's bytes of
// a register of `element`, and back: a 32-bit value in a pair of word
// registers takes its words in `order`; every other value is as
// decodeValues and encodeValues carry it.
QVector<quint32> decodeTypedValues(ElementKind element, ValueType type, WordOrder order, const QByteArray &bytes,
                                   int elements);
QByteArray encodeTypedValues(ElementKind element, ValueType type, WordOrder order, const QVector<quint32> &values);

#endif
