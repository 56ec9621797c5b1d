// Links the installed library like any shared library and calls one entry
// point directly.

#include <tarvello_kzm/exports.h>

#include <cstdio>

int main()
{
    const int address = AddrStringToInt(QStringLiteral("Y"), QStringLiteral("17"));
    std::printf("%s: Y17 converts to %d\n", address == 15 ? "ok" : "FAILED", address);
    return address == 15 ? 0 : 1;
}
