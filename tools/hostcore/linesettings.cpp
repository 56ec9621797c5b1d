#include "linesettings.h"

namespace {

// STX, 255 data bytes as two digits each, ETX and two sum digits.
constexpr int kLongestReply = 1 + 2 * 255 + 1 + 2;

} // namespace

int replyCharacters(int replyLength)
{
    return replyLength < 0 ? kLongestReply : replyLength;
}

int bitsPerCharacter(const LineSettings &line)
{
    return 1 + line.dataBits + (line.parity == 'N' ? 0 : 1) + line.stopBits;
}

qint64 wireTimeUs(const LineSettings &line, int characters)
{
    // Widened before multiplying: 514 characters of 10 bits in microseconds already exceed 32
    // bits.
    return (qint64(characters) * bitsPerCharacter(line) * 1000000 + line.baud - 1) / line.baud;
}
