#ifndef KZM_HOST_LINESETTINGS_H
#define KZM_HOST_LINESETTINGS_H

#include <QtCore/QString>
#include <QtCore/qglobal.h>

// The serial line's framing and the host's patience with it.
struct LineSettings
{
    QString port;
    int baud = 115200;
    int dataBits = 8;
    char parity = 'N';  // 'N', 'E' or 'O'
    int stopBits = 1;
};

// One start bit, the data bits, a parity bit if any, the stop bits.
int bitsPerCharacter(const LineSettings &line);

// How long to wait for a reply after a request of `requestLength` bytes has
// been handed to the port: the time the request and the expected reply take
// on the wire, plus the margin for the controller's turnaround and the
// operating system. The request counts because a port accepts bytes before
// they are on the wire. A reply of any length (-1) is given the time of the
// longest reply a read can have.
int replyTimeoutMs(const LineSettings &line, int requestLength, int replyLength, int marginMs);

// Time `characters` take on the wire, rounded up to whole microseconds.
qint64 wireTimeUs(const LineSettings &line, int characters);

// The late-reply guard: after a timeout, a rejected reply or surplus bytes,
// the host sends nothing until the line has been quiet this long. A reply
// that was late by up to the margin has then begun to arrive (and is
// discarded) or will not come: the guard is the wire time of the longest
// reply still possibly on its way (the one the last request asked for; any
// read's longest for a request that accepts any length) plus the margin.
int guardTimeMs(const LineSettings &line, int replyLength, int marginMs);

#endif
