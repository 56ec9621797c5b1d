#ifndef KZM_GATEWAY_WRITELIMIT_H
#define KZM_GATEWAY_WRITELIMIT_H

#include "gatewaymodel.h"
#include "values.h"

// The values a variable holds in its own type: 0 to 1 for bits, 0 to 65535
// for "u16", 0 to 4294967295 for "u32", -32768 to 32767 for "i16" and
// -2147483648 to 2147483647 for "i32"; a float ("f32") is bounded by its
// range alone, which the whole numbers of min and max cannot reach. A
// variable's min and max lie within these.
ValueRange rangeOfType(ValueType type);

// The one check every write passes, whichever message asked for it. A whole
// number (in the register's notation: a word takes -32768 to 65535, as
// typed) is converted to the register's bits and judged as the variable
// then holds it, in its own type, against its min and max; so -1 for an
// unsigned word is 65535 and is refused by a max of 1500. A float variable
// takes any finite number within the float's range, rounded to the nearest
// float and judged as that; NaN and the infinities are never written. True
// with *bits the value's bits for the register and *held the value as the
// variable will show it; false with *error.
bool checkWrite(const PublishedVariable &variable, double requested, quint32 *bits, double *held, QString *error);

#endif
