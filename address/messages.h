#ifndef TARVELLO_KZM_MESSAGES_H
#define TARVELLO_KZM_MESSAGES_H

#include "address/registerkinds.h"

#include <QtCore/QString>

// The editor's messages. Each exists as a Chinese and an English source
// text; the caller's language picks one and the host's installed
// translations (context "QObject") may replace it.

namespace AddressTools {

enum Language : int {
    Chinese = 0,
    English = 1,
};

enum class Message {
    TypeMismatch,
    EmptyAddress,
    AddressHasSpace,
    NoSuchRegister,
    CopyLimitPassed,
};

// The text of a message in the language, translated; any language other
// than Chinese and English gives an empty text.
QString MessageText(Message message, int language);

// The range message of a register, translated like MessageText.
QString RangeMessageText(const RegisterKind &kind, int language);

} // namespace AddressTools

#endif
