#ifndef KZM_HOST_REGISTERNAMES_H
#define KZM_HOST_REGISTERNAMES_H

#include <QtCore/QString>

// What the host needs to know of the controller's register names to turn
// command-line text into driver calls. Numbering and ranges are the
// driver's business (AddrStringToInt, CheckAddrCorrect).

enum class ElementKind { Bit, Word, DWord };

struct RegisterName
{
    const char *name;
    ElementKind element;
    int radix;        // radix in which users write the number
    bool writable;    // inputs are never written
    int firstNumber;  // the written number of stored number 0
};

// The register whose name equals `name` exactly, or null.
const RegisterName *findRegister(const QString &name);

// The register whose name is the longest one that `text` starts with, or
// null: "SM8000" is "SM" and not "S", "CV10" is "CV" and not "C".
const RegisterName *registerPrefixOf(const QString &text);

// The address as users write it of stored number `stored`: "X17" for 15,
// "SM8001" for 1, "32CV201" for 1.
QString addressText(const RegisterName &reg, int stored);

// "X, Y, M, ...": the names for messages.
QString registerNameList();

// Bytes one value of this kind takes in the driver's value bytes (a
// record's value): one byte per bit, 2 per word, 4 per 32-bit value.
int valueBytes(ElementKind element);

// The driver's count for `elements` elements: one unit per bit or word, two
// 16-bit halves per 32-bit value.
int driverCount(ElementKind element, int elements);

#endif
