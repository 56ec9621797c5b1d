#include "comresult.h"

namespace {

struct ResultCode
{
    qint32 code;
    bool shifted;   // whether the typeCode shift applies
};

const ResultCode kCodes[] = {
    {1, false},     // good reply
    {11, true},     // rejected by the reply check
    {41, true},     // no reply
    {71, true},     // wrong length
    {100, false},
    {111, true},
    {141, true},
    {171, true},
};

constexpr int kKindCount = int(sizeof(kCodes) / sizeof(kCodes[0]));
constexpr qint32 kUnknownKindCode = 200;

} // namespace

qint32 MakeComResult(int kind, qint32 typeCode)
{
    if (kind < 0 || kind >= kKindCount)
        return kUnknownKindCode;
    const ResultCode &entry = kCodes[kind];
    const qint32 shift = (typeCode >= 1 && typeCode <= 11) ? typeCode : 0;
    return entry.shifted ? entry.code + shift : entry.code;
}
