#ifndef KZM_FUZZ_FUZZINPUT_H
#define KZM_FUZZ_FUZZINPUT_H

// Values drawn from a fuzz input, biased toward the edges where a driver
// goes wrong: area limits, sign changes, 16-bit and 32-bit wrap points.

#include <fuzzer/FuzzedDataProvider.h>

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <climits>

namespace FuzzInput {

inline int Number(FuzzedDataProvider &in)
{
    static const int kEdges[] = {
        0, 1, -1, 2, 3, 4, 7, 8, 9, 15, 16, 31, 32, 55, 56, 127, 128, 199, 200, 255, 256,
        999, 1000, 1199, 1200, 7999, 8000, 8255, 0x7FFF, 0x8000, 0xFFFF, 0x10000,
        INT_MAX / 8, INT_MAX / 2 + 1, INT_MAX - 1, INT_MAX, INT_MIN, INT_MIN + 1, -8000,
    };
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        return in.PickValueInArray(kEdges);
    case 1:
        return in.ConsumeIntegralInRange(-16, 300);
    case 2:
        return in.ConsumeIntegralInRange(0, 8300);
    default:
        return in.ConsumeIntegral<int>();
    }
}

// The twelve names, near misses of them, or any short text.
inline QString RegisterName(FuzzedDataProvider &in)
{
    static const char *const kNames[] = {
        "X", "Y", "M", "SM", "S", "T", "C", "D", "SD", "TV", "CV", "32CV",
        "x", "sm", " D", "D ", "", "Z", "32cv", "CV32", "32C", "DD", "S M",
    };
    if (in.ConsumeBool())
        return QString::fromLatin1(in.PickValueInArray(kNames));
    const std::string text = in.ConsumeRandomLengthString(6);
    return QString::fromLatin1(text.data(), int(text.size()));
}

inline QByteArray Bytes(FuzzedDataProvider &in, size_t longest)
{
    const std::string bytes = in.ConsumeRandomLengthString(longest);
    return QByteArray(bytes.data(), int(bytes.size()));
}

} // namespace FuzzInput

#endif
