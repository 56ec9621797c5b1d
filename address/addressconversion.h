#ifndef TARVELLO_KZM_ADDRESSCONVERSION_H
#define TARVELLO_KZM_ADDRESSCONVERSION_H

#include <QtCore/QString>

namespace AddressTools {

// The stored register number of an address as users write it: octal for
// "X" and "Y", decimal otherwise (names that are no register included), less
// the name's base. A text that is no whole number in that radix gives the
// stored number of a written -1 (-1, or -8001 for "SM"/"SD", -201 for
// "32CV"). No range is checked: out-of-range numbers convert as they are.
int AddrStringToInt(const QString &regName, const QString &addrText);

} // namespace AddressTools

#endif
