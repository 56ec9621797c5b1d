#ifndef KZM_HOST_VARIABLES_H
#define KZM_HOST_VARIABLES_H

#include "driverlibrary.h"
#include "registernames.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

// A run of registers as the command line names it: the register's own
// notation with an optional element count, "D100", "D100:10", "X17" (octal),
// "SM8000", "32CV200:2" (two 32-bit values).
struct Variable
{
    QString text;                         // as typed, for output
    const RegisterName *reg = nullptr;
    int address = 0;                      // the driver's stored number (bit number for bits)
    int elements = 1;                     // registers, or 32-bit values for "32CV"

    QString regName() const { return QLatin1String(reg->name); }
    int count() const { return driverCount(reg->element, elements); }
    // "D108" for element 8 of "D100:32".
    QString elementAddress(int element) const { return addressText(*reg, address + element); }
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
bool parseVariable(const DriverApi &api, const QString &text, int language, Variable *variable, QString *error);
bool parseWrite(const DriverApi &api, const QString &text, int language, WriteItem *item, QString *error);

// When the driver rejects `count` elements from an address it accepts alone, the host's own words for it: "D7990 is in range, but a count of 20
// from it runs past D7999, the last D address; at most 10 fit". Empty
// otherwise. The driver's message says only the register's range.
QString runPastEndNote(const DriverApi &api, const RegisterName &reg, const QString &addrText, int count, int addrType);

#endif
