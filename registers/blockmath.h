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

// How a variable longer than one request is cut: `total` count units in
// pieces of `length` whose addresses step by `step`.
struct Cut
{
    qint64 total;
    qint64 length;
    qint64 step;

    qint64 pieces() const { return CeilDiv(total, length); }
    qint64 lengthOf(qint64 piece) const
    {
        return piece == pieces() - 1 && total % length != 0 ? total % length : length;
    }
};

// Word kinds are cut into pieces of `limit` elements. A "32CV" count is in
// 16-bit halves while its addresses number 32-bit values, so it is cut into
// whole values: the limit rounded down to even halves (at least two), each
// piece starting half as many values on, and an odd last half, which holds
// no value, is left out.
inline Cut WordCut(qint64 count, qint64 limit, bool doubleWords)
{
    if (!doubleWords)
        return {count, limit, limit};
    const qint64 halves = limit < 2 ? 2 : limit - limit % 2;
    return {count - count % 2, halves, halves / 2};
}

// The host's 32-bit fields keep the low 32 bits of a computed value.
inline qint32 ToField(qint64 value) { return qint32(quint32(quint64(value))); }

#endif
