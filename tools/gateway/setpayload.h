#ifndef KZM_GATEWAY_SETPAYLOAD_H
#define KZM_GATEWAY_SETPAYLOAD_H

#include "registernames.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

// The value a set message asks for: a number as text ("4660", "-1",
// "0x1234"), true or false for bits, or a JSON object {"value": ...}
// holding one of those, with blanks around it at most. The whole message
// counts: at most 256 bytes, no control character anywhere (a NUL with
// more after it too). False with *error for anything else; the number is
// judged against the variable's type and limits by checkWrite.
bool parseSetPayload(const QByteArray &payload, ElementKind element, qint64 *value, QString *error);

#endif
