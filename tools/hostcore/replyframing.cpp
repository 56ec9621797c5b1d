#include "replyframing.h"

namespace {

// The read command, and the byte address of the first bit registers.
const char kReadCommand[] = "E00";
constexpr int kFirstBitsAddress = 0x0000;

char hexDigit(int value)
{
    return char(value < 10 ? '0' + value : 'A' + value - 10);
}

void appendHex(QByteArray *frame, unsigned value, int digits)
{
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        frame->append(hexDigit(int((value >> shift) & 0xF)));
}

// The sum of the bytes after STX up to and including ETX, modulo 256.
unsigned frameSum(const char *bytes, int etxIndex)
{
    unsigned sum = 0;
    for (int i = 1; i <= etxIndex; ++i)
        sum += static_cast<unsigned char>(bytes[i]);
    return sum & 0xFF;
}

} // namespace

int replySpan(const QByteArray &bytes, int expectedLength)
{
    if (bytes.isEmpty())
        return 0;
    if (bytes.at(0) == kNak)
        return 1;
    if (expectedLength < 0)
        return bytes.size();
    // No STX stands inside a data reply: one there begins the next reply,
    // and this one, cut short, ends before it.
    const int next = bytes.at(0) == kStx ? bytes.indexOf(kStx, 1) : -1;
    if (next > 0 && next < expectedLength)
        return next;
    return bytes.size() >= expectedLength ? expectedLength : 0;
}

bool isWholeDataReply(const char *bytes, int length)
{
    if (length < kShortestDataReply || bytes[0] != kStx || bytes[length - 3] != kEtx)
        return false;
    const unsigned sum = frameSum(bytes, length - 3);
    return bytes[length - 2] == hexDigit(int(sum >> 4)) && bytes[length - 1] == hexDigit(int(sum & 0xF));
}

QByteArray syncRequest(int byteCount)
{
    QByteArray frame(1, kStx);
    frame += kReadCommand;
    appendHex(&frame, kFirstBitsAddress, 4);
    appendHex(&frame, unsigned(byteCount), 2);
    frame += kEtx;
    appendHex(&frame, frameSum(frame.constData(), frame.size() - 1), 2);
    return frame;
}

int syncReplyLength(int byteCount)
{
    return 2 * byteCount + 4;
}
