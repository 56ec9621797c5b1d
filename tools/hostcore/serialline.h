#ifndef KZM_HOST_SERIALLINE_H
#define KZM_HOST_SERIALLINE_H

#include "linesettings.h"

#include <QtCore/QByteArray>
#include <QtSerialPort/QSerialPort>

// The host's end of the serial link, used in blocking mode from one thread.
class SerialLine
{
public:
    bool open(const LineSettings &line, QString *error);

    // Sends `request` and collects its reply: until `expectedLength` bytes
    // have come (with -1, whatever comes) or `timeoutMs` has passed since the
    // request was handed over; empty when nothing came. Bytes already waiting
    // when the expected length is reached are part of the reply, so that an
    // over-long reply reaches the driver's length check instead of being
    // taken for a good one. Input left over from an earlier exchange (a late
    // or over-long reply) is discarded before the request goes out.
    QByteArray exchange(const QByteArray &request, int expectedLength, int timeoutMs);

    // True once the port has failed for good (a device unplugged, the far
    // end of a pseudo-terminal closed): every later exchange comes back
    // empty at once. *reason then says why.
    bool isLost(QString *reason) const;

private:
    QSerialPort m_port;
};

#endif
