#ifndef KZM_FUZZ_REPLYFRAMES_H
#define KZM_FUZZ_REPLYFRAMES_H

// Replies that pass the driver's reply check, built here rather than with the
// driver's own frame code so that a fault there cannot hide itself.

#include "support/framesum.h"

#include <QtCore/QByteArray>

// STX, the data characters as given (hex digits or not), ETX and the
// upper-case sum of everything after STX.
inline QByteArray DataReply(const QByteArray &dataChars)
{
    return FrameSum::framed(dataChars);
}

inline QByteArray ZeroDataReply(int dataChars) { return DataReply(QByteArray(qMax(dataChars, 0), '0')); }

inline QByteArray AckReply() { return QByteArray(1, '\x06'); }

#endif
