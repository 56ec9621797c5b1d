#ifndef KZM_SIM_SIMOPTIONS_H
#define KZM_SIM_SIMOPTIONS_H

#include "lineoptionrows.h"

#include <QtCore/QString>
#include <QtCore/qglobal.h>

#include <chrono>

// How the simulator serves its line: framing of a real serial device, reply
// pacing, seeded fault injection and the optional register animation.
struct SimOptions
{
    int baud = lineOption(LineOption::Baud).defaultValue;
    int dataBits = lineOption(LineOption::DataBits).defaultValue;
    char parity = char(lineOption(LineOption::Parity).defaultValue);  // 'N', 'E' or 'O'
    int stopBits = lineOption(LineOption::StopBits).defaultValue;
    bool pacing = false;
    quint32 seed = 1;
    // Chance per reply, 0 to 1, of each fault kind (see SimFaultInjector).
    double dropRate = 0;
    double badSumRate = 0;
    double wrongLengthRate = 0;
    double nakRate = 0;
    double delayRate = 0;
    int delayMs = 0;
    // Chance per reply of a burst of line noise before, inside or after it.
    double noiseRate = 0;
    // A controller that serves one request at a time, in order: every
    // lateEvery-th request it takes (0: none) is answered lateMs late, and
    // requests that came meanwhile wait their turn (see SimReplySchedule).
    int lateEvery = 0;
    int lateMs = 0;
    // A controller that runs freezeEveryMs (0: never freezes), then freezes
    // for freezeMs, and again: it takes no request while frozen, and
    // answers the ones that waited one at a time after it.
    int freezeEveryMs = 0;
    int freezeMs = 0;
    bool animate = false;
};

// The fault kinds a rate turns on, each by the name of its option: one table
// for the command line and its help, the checks and the tests.
struct FaultRate
{
    const char *option;
    double SimOptions::*rate;
    const char *help;
};

inline constexpr FaultRate kFaultRates[] = {
    {"drop", &SimOptions::dropRate, "Chance, 0 to 1, of sending no reply."},
    {"bad-sum", &SimOptions::badSumRate, "Chance of a reply whose check fails."},
    {"wrong-length", &SimOptions::wrongLengthRate, "Chance of a reply a byte short or long."},
    {"nak", &SimOptions::nakRate, "Chance of a NAK instead of the reply."},
    {"delay", &SimOptions::delayRate, "Chance of a reply delayed by --delay-ms."},
    {"noise", &SimOptions::noiseRate, "Chance of a burst of 1 to 8 random bytes before, inside or after a reply."},
};

// Whether requests wait in a queue and are served one at a time.
inline bool servesInTurn(const SimOptions &options)
{
    return options.lateEvery > 0 || (options.freezeEveryMs > 0 && options.freezeMs > 0);
}

// Checks ranges and choices; on failure sets *error to a one-line message.
bool validateOptions(const SimOptions &options, QString *error);

// One start bit, the data bits, a parity bit if any, the stop bits.
int bitsPerCharacter(const SimOptions &options);

// Time `byteCount` characters take on the wire at the set baud and framing.
std::chrono::microseconds wireTime(int byteCount, const SimOptions &options);

#endif
