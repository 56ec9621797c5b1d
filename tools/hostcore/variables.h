#ifndef KZM_HOST_VARIABLES_H
#define KZM_HOST_VARIABLES_H

#include "driverlibrary.h"
#include "registernames.h"
#include "values.h"
#include "valuetype.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

// A run of registers as the command line names it: the register's own
// notation with an optional type and an optional count of values,
// "D100", "D100:10", "X17" (octal), "SM8000", "32CV200:2" (two 32-bit
// values), "D100:f32" (a float in D100 and D101), "D100:i32:4" (four
// 32-bit values, D100 to D107). The type comes before the count, and the
// count counts values of the type.
struct Variable
{
    QString text;                         // as typed, the register in capitals, for output
    const RegisterName *reg = nullptr;
    int address = 0;                      // the driver's stored number (bit number for bits)
    int elements = 1;                     // values: registers, or 32-bit values
    ValueType type = ValueType::Bit;
    bool typeWritten = false;             // false: the register's own type, which --signed may turn signed
    WordOrder wordOrder = WordOrder::LowFirst;  // of a 32-bit value in two word registers

    QString regName() const { return QLatin1String(reg->name); }
    int registersPerElement() const { return registersPerValue(reg->element, type); }
    int count() const { return driverCount(reg->element, elements * registersPerElement()); }
    // "D108" for element 8 of "D100:32", "D102" for element 1 of "D100:f32:2".
    QString elementAddress(int element) const { return addressText(*reg, address + element * registersPerElement()); }
    // The type its values are shown in: the written one, or the register's
    // own, signed when `signedValues` asks.
    ValueType shownType(bool signedValues) const { return typeWritten || !signedValues ? type : signedForm(type); }
    QVector<quint32> decode(const QByteArray &bytes) const
    {
        return decodeTypedValues(reg->element, type, wordOrder, bytes, elements);
    }
    QByteArray encode(const QVector<quint32> &values) const
    {
        return encodeTypedValues(reg->element, type, wordOrder, values);
    }
    QString format(quint32 bits, bool hex, bool signedValues = false) const
    {
        return formatTypedValue(shownType(signedValues), bits, hex);
    }
};

// A write: the variable and its value bytes, "D200=4660", "M5=1",
// "D10=1,2,3"; "M0:8=1" gives all eight registers the one value.
struct WriteItem
{
    QString text;
    Variable variable;
    QByteArray valueBytes;
};

// The longest element count the host accepts in one variable; the largest
// register area holds 8000 elements.
constexpr int kMaxElements = 8000;

// Both take the register name in either case ("d100" is "D100", and the
// variable's text says so), and the address in digits only. Both convert the address with the driver's AddrStringToInt and validate it
// with CheckAddrCorrect (bit or word type by the register, count = the
// element count). On failure *error is one line naming the text, with the
// driver's message in `language` (0 Chinese, 1 English) where it has one.
// A 32-bit value in two word registers takes its words in `order`.
bool parseVariable(const DriverApi &api, const QString &text, int language, Variable *variable, QString *error,
                   WordOrder order = WordOrder::LowFirst);
bool parseWrite(const DriverApi &api, const QString &text, int language, WriteItem *item, QString *error,
                WordOrder order = WordOrder::LowFirst);

// When the driver rejects `count` elements from an address it accepts alone, the host's own words for it: "D7990 is in range, but a count of 20
// from it runs past D7999, the last D address; at most 10 fit". Empty
// otherwise. The driver's message says only the register's range. With a
// 32-bit `type` in word registers (`count` registers, two a value) it
// counts values: "D7999 is in range, but 1 f32 value from it takes 2
// registers, past D7999, the last D address; at most 0 fit".
QString runPastEndNote(const DriverApi &api, const RegisterName &reg, const QString &addrText, int count, int addrType,
                       ValueType type = ValueType::Bit);

#endif
