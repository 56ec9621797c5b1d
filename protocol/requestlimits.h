#ifndef TARVELLO_KZM_REQUESTLIMITS_H
#define TARVELLO_KZM_REQUESTLIMITS_H

#include <QtCore/qglobal.h>

#include <algorithm>

// A request never carries more bytes than the controller's 16-bit byte
// address space holds, nor fewer than none: whatever count a host record
// brings, frames and expected replies stay of a size that can be built.
constexpr qint64 kMaxRequestBytes = 0x10000;

inline int ClampRequestBytes(qint64 bytes)
{
    return int(std::clamp<qint64>(bytes, 0, kMaxRequestBytes));
}

// Protocol addresses keep their low 16 bits.
inline unsigned ProtocolAddress(qint64 base, qint64 offset)
{
    return unsigned(quint64(base + offset) & 0xFFFFu);
}

#endif
