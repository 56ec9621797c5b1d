#ifndef TARVELLO_KZM_BLOCKMATH_H
#define TARVELLO_KZM_BLOCKMATH_H

#include <QtCore/qglobal.h>

// Arithmetic shared by the read-list builders, in 64 bits so that no host
// value can overflow it.

// Division rounded up (toward positive infinity).
inline qint64 CeilDiv(qint64 value, qint64 divisor)
{
    const qint64 quotient = value / divisor;
    return quotient + ((value % divisor != 0 && (value > 0) == (divisor > 0)) ? 1 : 0);
}

// The host's 32-bit fields keep the low 32 bits of a computed value.
inline qint32 ToField(qint64 value) { return qint32(quint32(quint64(value))); }

#endif
