#include "addressruns.h"

#include "messages.h"
#include "address/registerkinds.h"

#include <algorithm>
#include <climits>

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
            // Below the int range the lowest int stands in: cut to 32 bits,
            // the number could come out above the highest address.
            const qint64 shown = std::max<qint64>(address, INT_MIN);
            addrTexts->append(WrittenText(*kind, shown));
            addrValues->append(int(shown));
        }
    }
    return limitPassed ? MessageText(Message::CopyLimitPassed, language) : QString();
}

} // namespace AddressTools
