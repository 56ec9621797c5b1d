#ifndef KZM_GATEWAY_WRITELIMIT_H
#define KZM_GATEWAY_WRITELIMIT_H

#include "gatewaymodel.h"
#include "values.h"

// The values a variable holds in its own type: 0 to 1 for bits, 0 to 65535
// for words and 0 to 4294967295 for 32-bit values, or -32768 to 32767 and
// -2147483648 to 2147483647 when the variable is signed. A variable's min
// and max lie within these.
ValueRange rangeOfType(ElementKind element, bool isSigned);

// The one check every write passes, whichever message asked for it: the
// requested number (in the register's notation: a word takes -32768 to
// 65535, as typed) is converted to the register's bits and judged as the
// variable then holds it, in its own type, against its min and max; so -1
// for an unsigned word is 65535 and is refused by a max of 1500. True with
// *held the value as the variable will show it; false with *error.
bool checkWrite(const PublishedVariable &variable, qint64 requested, qint64 *held, QString *error);

#endif
