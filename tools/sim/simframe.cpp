#include "simframe.h"

namespace SimFrame {

namespace {

// Value of an upper-case hex digit, or -1: requests are written in upper
// case only, so anything else marks a malformed frame.
int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads `digits` hex digits at `index` as one number, most significant first.
bool readNumber(const QByteArray &frame, int index, int digits, unsigned *value)
{
    unsigned result = 0;
    for (int i = 0; i < digits; ++i) {
        const int digit = digitValue(frame.at(index + i));
        if (digit < 0)
            return false;
        result = (result << 4) | unsigned(digit);
    }
    *value = result;
    return true;
}

bool sumMatches(const QByteArray &frame)
{
    const int etx = frame.size() - 3;
    if (etx < 1 || frame.at(0) != kStx || frame.at(etx) != kEtx)
        return false;
    const quint8 expected = sum(frame, 1, etx);
    return frame.at(etx + 1) == hexDigit(expected >> 4) && frame.at(etx + 2) == hexDigit(expected);
}

bool parseByteRead(const QByteArray &frame, Request *request)
{
    unsigned address = 0;
    unsigned count = 0;
    if (frame.size() != kByteReadLength || !readNumber(frame, 4, 4, &address) || !readNumber(frame, 8, 2, &count))
        return false;
    request->command = Command::ReadBytes;
    request->address = quint16(address);
    request->byteCount = int(count);
    request->data.clear();
    return true;
}

// The count digits must match the data digits: a count that wrapped past
// 255 or disagrees with the frame length is refused, not guessed at.
bool parseByteWrite(const QByteArray &frame, Request *request)
{
    unsigned address = 0;
    unsigned count = 0;
    if (frame.size() < kByteWriteOverhead || !readNumber(frame, 4, 4, &address) || !readNumber(frame, 8, 2, &count))
        return false;
    if (frame.size() != kByteWriteOverhead + 2 * int(count))
        return false;
    QByteArray data(int(count), '\0');
    for (int i = 0; i < int(count); ++i) {
        unsigned byte = 0;
        if (!readNumber(frame, 10 + 2 * i, 2, &byte))
            return false;
        data[i] = char(byte);
    }
    request->command = Command::WriteBytes;
    request->address = quint16(address);
    request->byteCount = int(count);
    request->data = data;
    return true;
}

// Bit addresses travel low byte first.
bool parseBitWrite(const QByteArray &frame, Command command, Request *request)
{
    unsigned lowByte = 0;
    unsigned highByte = 0;
    if (frame.size() != kBitWriteLength || !readNumber(frame, 3, 2, &lowByte) || !readNumber(frame, 5, 2, &highByte))
        return false;
    request->command = command;
    request->address = quint16((highByte << 8) | lowByte);
    request->byteCount = 0;
    request->data.clear();
    return true;
}

bool startsWith(const QByteArray &frame, const char *command)
{
    return frame.mid(1).startsWith(command);
}

} // namespace

char hexDigit(unsigned v)
{
    v &= 0xF;
    return char(v < 10 ? '0' + v : 'A' + (v - 10));
}

quint8 sum(const QByteArray &bytes, int first, int last)
{
    unsigned total = 0;
    for (int i = first; i <= last; ++i)
        total += quint8(bytes.at(i));
    return quint8(total);
}

bool parseRequest(const QByteArray &frame, Request *request)
{
    if (!sumMatches(frame))
        return false;
    if (startsWith(frame, "E00"))
        return parseByteRead(frame, request);
    if (startsWith(frame, "E10"))
        return parseByteWrite(frame, request);
    if (startsWith(frame, "E7"))
        return parseBitWrite(frame, Command::SetBit, request);
    if (startsWith(frame, "E8"))
        return parseBitWrite(frame, Command::ResetBit, request);
    return false;
}

QByteArray dataReply(const QByteArray &data)
{
    // Filled in place: replies run to hundreds of bytes at every exchange.
    QByteArray reply(2 * data.size() + 4, Qt::Uninitialized);
    char *out = reply.data();
    unsigned total = quint8(kEtx);
    *out++ = kStx;
    for (char byte : data) {
        const char high = hexDigit(quint8(byte) >> 4);
        const char low = hexDigit(quint8(byte));
        *out++ = high;
        *out++ = low;
        total += quint8(high) + quint8(low);
    }
    *out++ = kEtx;
    *out++ = hexDigit(total >> 4);
    *out = hexDigit(total);
    return reply;
}

} // namespace SimFrame
