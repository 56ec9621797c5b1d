// Any message as a set payload, for every type a variable may have: it is
// taken as one number or refused with a reason, never both; what is taken
// from a message that breaks the payload rules (its size, a control
// character) would be a fault; a whole-number type takes whole numbers in
// the notation's reach only; and the number taken, written back as plain
// text, is taken again as the same number.

#include "fuzzcheck.h"

#include "setpayload.h"

#include <cmath>

namespace {

const ValueType kTypes[] = {ValueType::Bit, ValueType::UInt16, ValueType::Int16,
                            ValueType::UInt32, ValueType::Int32, ValueType::Float32};

bool hasControlByte(const QByteArray &payload)
{
    for (char c : payload) {
        const uchar u = uchar(c);
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0x7F)
            return true;
    }
    return false;
}

QByteArray plainText(ValueType type, double value)
{
    if (type != ValueType::Float32)
        return QByteArray::number(qint64(value));
    return QByteArray::number(value, 'g', 17);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray payload = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    for (ValueType type : kTypes) {
        double value = 0;
        QString error;
        const bool taken = parseSetPayload(payload, type, &value, &error);
        Require(taken == error.isEmpty(), "a payload is taken, or refused with a reason");
        if (!taken)
            continue;
        Require(payload.size() <= 256 && !hasControlByte(payload), "only a payload within the rules is taken");
        if (type != ValueType::Float32) {
            Require(std::floor(value) == value && std::fabs(value) <= 4294967295.0, "a whole number within 32 bits");
        } else if (!std::isfinite(value)) {
            continue;  // "nan" and "inf" by name, for the write check to refuse
        }
        double again = 0;
        QString againError;
        Require(parseSetPayload(plainText(type, value), type, &again, &againError) && again == value,
                "the number taken, written as text, is taken as the same number");
    }
    return 0;
}
