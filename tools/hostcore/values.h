#ifndef KZM_HOST_VALUES_H
#define KZM_HOST_VALUES_H

#include "registernames.h"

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

#endif
