#ifndef KZM_TESTS_SIM_WIRE_H
#define KZM_TESTS_SIM_WIRE_H

#include "support/framesum.h"

#include <QtCore/QByteArray>

// Wire bytes for the simulator's tests, written independently of the code
// under test: literal hex, and frames closed with their sum.
namespace SimWire {

inline QByteArray hex(const char *spacedHex)
{
    return QByteArray::fromHex(QByteArray(spacedHex));
}

// STX, body, ETX and the upper-case sum of body and ETX.
inline QByteArray framed(const QByteArray &body)
{
    return FrameSum::framed(body);
}

inline QByteArray ack()
{
    return QByteArray(1, '\x06');
}

inline QByteArray nak()
{
    return QByteArray(1, '\x15');
}

} // namespace SimWire

#endif
