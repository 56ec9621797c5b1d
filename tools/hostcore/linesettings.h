#ifndef KZM_HOST_LINESETTINGS_H
#define KZM_HOST_LINESETTINGS_H

#include <QtCore/QString>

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

#endif
