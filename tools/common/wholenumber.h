#ifndef KZM_TOOLS_WHOLENUMBER_H
#define KZM_TOOLS_WHOLENUMBER_H

#include <QtCore/QString>
#include <QtCore/QtGlobal>

// A whole number as a user types it: an optional '-', then decimal digits,
// or with Digits::DecimalOrHex also 0x and hex digits. Nothing else: no
// '+', no blanks, no second "0x" ("0x0x5"), no empty magnitude. The
// magnitude is at most 0xFFFFFFFF, so that every register value and its
// negation fit. The one number parser of the command lines, the preset
// and payload texts and the option readers.
enum class Digits { Decimal, DecimalOrHex };

bool parseWholeNumber(const QString &text, Digits digits, qint64 *number);

#endif
