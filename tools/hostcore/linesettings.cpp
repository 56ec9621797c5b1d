#include "linesettings.h"

namespace {

// STX, 255 data bytes as two digits each, ETX and two sum digits.
constexpr int kLongestReply = 1 + 2 * 255 + 1 + 2;

} // namespace

int bitsPerCharacter(const LineSettings &line)
{
    return 1 + line.dataBits + (line.parity == 'N' ? 0 : 1) + line.stopBits;
}

int replyTimeoutMs(const LineSettings &line, int requestLength, int replyLength, int marginMs)
{
    const qint64 characters = qint64(requestLength) + (replyLength < 0 ? kLongestReply : replyLength);
    const qint64 wireMs = (characters * bitsPerCharacter(line) * 1000 + line.baud - 1) / line.baud;
    return int(wireMs + marginMs);
}
