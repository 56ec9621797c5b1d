#ifndef KZM_GATEWAY_SETPAYLOAD_H
#define KZM_GATEWAY_SETPAYLOAD_H

#include "valuetype.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

// The value a set message asks for: a number as text ("4660", "-1",
// "0x1234"; for a float "21.5", "-1e-3"), true or false for bits, or a JSON
// object {"value": ...} holding one of those once, with blanks around it
// at most. One "0x" at most, after the sign; a key given twice is refused,
// not the last one taken. The whole message counts: at most 256 bytes, no
// control character anywhere (a NUL with more after it too). False with
// *error for anything else; the number is judged against the variable's
// type and limits by checkWrite, which also refuses NaN and infinities.
bool parseSetPayload(const QByteArray &payload, ValueType type, double *value, QString *error);

#endif
