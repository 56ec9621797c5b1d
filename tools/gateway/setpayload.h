#ifndef KZM_GATEWAY_SETPAYLOAD_H
#define KZM_GATEWAY_SETPAYLOAD_H

#include "registernames.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

// The value a set message asks for: a number as text ("4660", "-1",
// "0x1234"), true or false for bits, or a JSON object {"value": ...}
// holding one of those, with blanks around it at most. The whole message
// counts: at most 256 bytes, no control character anywhere (a NUL with
// more after it too). False with *error for anything else; the range is
// checked by the caller.
bool parseSetPayload(const QByteArray &payload, ElementKind element, qint64 *value, QString *error);

// A set as the gateway takes it: the payload parsed, and its value within
// `lowest` to `highest` (the register's range, or the variable's min and
// max). False with *error saying which was wrong.
bool parseSetValue(const QByteArray &payload, ElementKind element, qint64 lowest, qint64 highest, qint64 *value,
                   QString *error);

#endif
