#include "addressvalidation.h"

#include "addressconversion.h"
#include "messages.h"
#include "address/registerkinds.h"

#include <QtCore/QChar>

namespace AddressTools {

namespace {

bool IsBitRegister(const QString &regName)
{
    const RegisterKind *kind = FindRegisterKind(regName);
    return kind && kind->isBit();
}

// The count registers from number on must lie in 0 .. storedCount - 1;
// 64 bits keep a huge count from wrapping back into range.
bool InRange(const RegisterKind &kind, int number, int count)
{
    return number >= 0 && qint64(number) + count <= kind.storedCount;
}

} // namespace

int CheckAddrType(QString &message, const QString &regName, int language, int addrType)
{
    const int needed = IsBitRegister(regName) ? BitAddress : WordAddress;
    if (addrType == needed)
        return kTypeFits;
    message = MessageText(Message::TypeMismatch, language);
    return kTypeMismatch;
}

QString CheckAddrCorrect(const QString &regName, const QString &addrText, int *addrValue, int count,
                         int language, int addrType)
{
    QString message;
    if (CheckAddrType(message, regName, language, addrType) != kTypeFits)
        return message;
    if (addrText.isEmpty())
        return MessageText(Message::EmptyAddress, language);
    // Only the space character is refused here; other white space is left
    // to the conversion.
    if (addrText.contains(QLatin1Char(' ')))
        return MessageText(Message::AddressHasSpace, language);

    const int number = AddrStringToInt(regName, addrText);
    if (addrValue)
        *addrValue = number;

    const RegisterKind *kind = FindRegisterKind(regName);
    if (!kind)
        return MessageText(Message::NoSuchRegister, language);
    if (!InRange(*kind, number, count))
        return RangeMessageText(*kind, language);
    return QString();
}

} // namespace AddressTools
