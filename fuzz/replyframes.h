#ifndef KZM_FUZZ_REPLYFRAMES_H
#define KZM_FUZZ_REPLYFRAMES_H

// Replies that pass the driver's reply check, built here rather than with the
// driver's own frame code so that a fault there cannot hide itself.

#include <QtCore/QByteArray>

// STX, the data characters as given (hex digits or not), ETX and the
// upper-case sum of everything after STX.
inline QByteArray DataReply(const QByteArray &dataChars)
{
    QByteArray reply(1, '\x02');
    reply.append(dataChars);
    reply.append('\x03');
    unsigned sum = 0;
    for (int i = 1; i < reply.size(); ++i)
        sum += uchar(reply[i]);
    static const char kDigits[] = "0123456789ABCDEF";
    reply.append(kDigits[(sum >> 4) & 0xF]);
    reply.append(kDigits[sum & 0xF]);
    return reply;
}

inline QByteArray ZeroDataReply(int dataChars) { return DataReply(QByteArray(qMax(dataChars, 0), '0')); }

inline QByteArray AckReply() { return QByteArray(1, '\x06'); }

#endif
