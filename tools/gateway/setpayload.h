#ifndef KZM_GATEWAY_SETPAYLOAD_H
#define KZM_GATEWAY_SETPAYLOAD_H

#include "registernames.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

// The value a set message asks for: a number as text ("4660", "-1",
// "0x1234"), true or false for bits, or a JSON object {"value": ...}
// holding one of those. False with *error for anything else; the range is
// checked by the caller.
bool parseSetPayload(const QByteArray &payload, ElementKind element, qint64 *value, QString *error);

#endif
