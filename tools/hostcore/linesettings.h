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


#endif
