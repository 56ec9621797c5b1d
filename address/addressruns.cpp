#include "addressruns.h"

#include "messages.h"
#include "registers/registerkinds.h"

namespace AddressTools {

namespace {

// The register's notation: octal digits for radix 8, decimal otherwise. Only
// the low 32 bits count, read as unsigned, so numbers below 0 show as large
// ones.
QString WrittenText(const RegisterKind &kind, qint64 number)
{
    return QString::number(uint(quint32(number)), kind.radix == 8 ? 8 : 10);
}

} // namespace

QString AddrMutilCopy(const QString &regName, int startAddr, int copies, int step, QList<QString> *addrTexts,
                      QVector<int> *addrValues, int language)
{
    if (!addrTexts || !addrValues)
        return QString();
    addrTexts->clear();
    addrValues->clear();

    const RegisterKind *kind = FindRegisterKind(regName);
    if (!kind)
        return QString();

    const int highest = kind->highestWritten();
    const QString highestText = WrittenText(*kind, highest);
    bool limitPassed = false;
    for (qint64 k = 1; k <= copies; ++k) {
        // 64 bits: a long run or a large step must not wrap below the limit.
        const qint64 address = qint64(startAddr) + k * step;
        if (address > highest) {
            addrTexts->append(highestText);
            addrValues->append(highest);
            limitPassed = true;
        } else {
            addrTexts->append(WrittenText(*kind, address));
            addrValues->append(int(quint32(address)));
        }
    }
    return limitPassed ? MessageText(Message::CopyLimitPassed, language) : QString();
}

} // namespace AddressTools
