/*
 * Decides whether an element is due again, from its status, value and the time since it was last
 * published. Both publishDue() and keepDue() let a first or changed status through at once, then
 * leave value changes to valueChangeDue() with its minimum interval and deadband. Only
 * publishDue() has a heartbeat.
 */
#include "publishrule.h"

#include "values.h"

#include <cmath>

namespace {

// The value as its topic or metric shows it.
double shownNumber(ValueType type, quint32 bits)
{
    switch (type) {
    case ValueType::Bit:
        return bits != 0 ? 1 : 0;
    case ValueType::UInt16:
        return double(quint16(bits));
    // Narrowing first restores the sign: 0xFFFF becomes -1, so a step to 1 is a distance of 2, not
    // 65534.
    case ValueType::Int16:
        return double(qint16(quint16(bits)));
    case ValueType::UInt32:
        return double(bits);
    case ValueType::Int32:
        return double(qint32(bits));
    case ValueType::Float32:
        return double(floatFromBits(bits));
    }
    return double(bits);
}

} // namespace

bool valueChangeDue(const PublishedVariable &variable, quint32 value, quint32 publishedValue, qint64 sincePublishedMs)
{
    // Compares raw bits, so an unchanged NaN is not due.
    if (value == publishedValue || (variable.limits.minIntervalMs > 0 && sincePublishedMs < variable.limits.minIntervalMs))
        return false;
    const ValueType type = variable.variable.type;
    // A distance equal to the deadband is due; with a deadband of 0, any change of bits is.
    const double distance = std::fabs(shownNumber(type, value) - shownNumber(type, publishedValue));
    // NaN (from a NaN or two infinities) compares false: it always differs.
    return !(distance < variable.limits.deadband);
}

bool publishDue(const PublishedVariable &variable, const Element &element, qint64 nowMs, qint64 heartbeatMs)
{
    if (!element.attempted)
        return false;
    if (!element.published || element.status != element.publishedStatus)
        return true;
    const qint64 since = nowMs - element.publishedAtMs;
    // Ignores deadband and minimum interval, so an unchanged value is still repeated.
    if (since >= heartbeatMs)
        return true;
    return element.haveValue && valueChangeDue(variable, element.value, element.publishedValue, since);
}

bool keepDue(const PublishedVariable &variable, const Element &element, bool keptBefore, qint64 nowMs)
{
    if (!element.attempted)
        return false;
    if (!keptBefore || element.status != element.publishedStatus)
        return true;
    return element.haveValue
           && valueChangeDue(variable, element.value, element.publishedValue, nowMs - element.publishedAtMs);
}
