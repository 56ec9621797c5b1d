#include "addressconversion.h"

#include "address/registerkinds.h"

#include <limits>

namespace AddressTools {

namespace {

constexpr int kDefaultRadix = 10;
constexpr int kFailedWrittenNumber = -1;

} // namespace

int AddrStringToInt(const QString &regName, const QString &addrText)
{
    const RegisterKind *kind = FindRegisterKind(regName);
    const int radix = kind ? kind->radix : kDefaultRadix;
    const int base = kind ? kind->base : 0;

    bool converted = false;
    const qint64 stored = qint64(addrText.toInt(&converted, radix)) - base;
    // A number whose stored form leaves the int range is as unusable as one
    // that toInt rejects.
    if (!converted || stored < std::numeric_limits<int>::min())
        return kFailedWrittenNumber - base;
    return int(stored);
}

} // namespace AddressTools
