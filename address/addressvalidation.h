#ifndef TARVELLO_KZM_ADDRESSVALIDATION_H
#define TARVELLO_KZM_ADDRESSVALIDATION_H

#include <QtCore/QString>

namespace AddressTools {

// The editor's address kinds.
enum AddressType : int {
    BitAddress = 0,
    WordAddress = 1,
};

// Results of CheckAddrType.
constexpr int kTypeFits = 1;
constexpr int kTypeMismatch = -2;

// Whether addrType fits regName: bit registers need BitAddress, every other
// name (no register name included) WordAddress. On a mismatch, message
// receives the mismatch text in the language.
int CheckAddrType(QString &message, const QString &regName, int language, int addrType);

// Checks an address typed in the editor, in order: address type, empty text,
// a space anywhere, then the range of count registers from the converted
// number on. Returns the first failure's message in the language (empty for
// any language other than Chinese and English), or an empty text. Once the
// type and text checks have passed, *addrValue (when not null) receives the
// converted number, whether or not it is in range.
QString CheckAddrCorrect(const QString &regName, const QString &addrText, int *addrValue, int count,
                         int language, int addrType);

} // namespace AddressTools

#endif
