#ifndef KZM_HOST_LINESETTINGS_H
#define KZM_HOST_LINESETTINGS_H

#include "lineoptions.h"

#include <QtCore/QString>
#include <QtCore/qglobal.h>

// The serial line's framing and the host's patience with it.
struct LineSettings
{
    QString port;
    int baud = lineOption(LineOption::Baud).defaultValue;
    int dataBits = lineOption(LineOption::DataBits).defaultValue;
    char parity = char(lineOption(LineOption::Parity).defaultValue);  // 'N', 'E' or 'O'
    int stopBits = lineOption(LineOption::StopBits).defaultValue;
};

// One start bit, the data bits, a parity bit if any, the stop bits.
int bitsPerCharacter(const LineSettings &line);

// Characters of a reply of `replyLength`; for a request that takes any
// length (-1), those of the longest reply a read can have.
int replyCharacters(int replyLength);

// Time `characters` take on the wire, rounded up to whole microseconds.
qint64 wireTimeUs(const LineSettings &line, int characters);

// The quiet-line guard: after a rejected reply or bytes no request was owed,
// the host sends nothing until the line has been quiet this long, so that
// the rest of a broken reply has come and gone: the wire time of the longest
// reply still possibly on its way (the one the last request asked for; any
// read's longest for a request that accepts any length) plus the margin.
int guardTimeMs(const LineSettings &line, int replyLength, int marginMs);

#endif
