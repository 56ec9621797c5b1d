#ifndef KZM_HOST_SERIALLINE_H
#define KZM_HOST_SERIALLINE_H

#include "linesettings.h"

#include <QtCore/QByteArray>
#ifdef Q_OS_WIN
#include "comport.h"
#else
#include <QtSerialPort/QSerialPort>
#endif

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
    // taken for a good one. *responseNs is the time from the request's last
    // byte on the wire (its handover plus its wire time) to the reply's last
    // byte in, -1 when nothing came. The caller keeps the line quiet before
    // sending (takeWaiting, discardUntilQuiet).
    QByteArray exchange(const QByteArray &request, int expectedLength, int timeoutMs, qint64 *responseNs);

    // Whatever has arrived and not been read, without waiting.
    QByteArray takeWaiting();

    // Reads and returns everything that arrives until nothing has come for
    // `quietMs`, or until `limitMs` has passed (*quiet then false): a line
    // that never falls silent must not stop the host for good.
    QByteArray discardUntilQuiet(int quietMs, int limitMs, bool *quiet);

    // True once the port has failed for good (a device unplugged, the far
    // end of a pseudo-terminal closed): every later exchange comes back
    // empty at once. *reason then says why.
    bool isLost(QString *reason) const;

private:
#ifdef Q_OS_WIN
    ComPort m_port;
#else
    QSerialPort m_port;
#endif
    LineSettings m_settings;
};

#endif
