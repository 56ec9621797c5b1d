#ifndef KZM_HOST_LINE_H
#define KZM_HOST_LINE_H

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/qglobal.h>

// The host's end of a link to a controller, as the communication loop sees
// it: bytes out, bytes in by a deadline, and the clock the deadlines are on.
// A serial port is one (SerialLine); a simulated controller in memory is
// another, which lets the loop run in virtual time. Used from one thread.
class Line
{
public:
    virtual ~Line() = default;

    // Nanoseconds on the line's clock, from an arbitrary start.
    virtual qint64 nowNs() = 0;

    // Hands `bytes` to the line; they may still be on their way when it
    // returns.
    virtual void send(const QByteArray &bytes) = 0;

    // What has arrived: returns as soon as anything is in, or empty once the
    // clock reaches `deadlineNs`. A deadline already passed takes what is
    // waiting without waiting.
    virtual QByteArray receive(qint64 deadlineNs) = 0;

    // True once the line has failed for good (a device unplugged, the far end
    // of a pseudo-terminal closed); *reason then says why.
    virtual bool isLost(QString *reason) const = 0;
};

#endif
