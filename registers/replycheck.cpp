#include "replycheck.h"

#include "protocol/frameformat.h"

namespace {

// STX, two data characters, ETX, two sum digits.
constexpr int kShortestDataFrame = 6;

} // namespace

ReplyClass CheckReply(const QByteArray &reply, int length)
{
    length = qMin(length, reply.size());
    const char *bytes = reply.constData();
    if (length == 1)
        return bytes[0] == Frame::kAck ? ReplyAck : ReplyInvalid;
    if (length < kShortestDataFrame)
        return ReplyInvalid;
    const int etx = length - 3;
    if (bytes[0] != Frame::kStx || bytes[etx] != Frame::kEtx)
        return ReplyInvalid;
    const quint8 sum = Frame::Sum(bytes, 1, etx);
    // Upper-case digits only: a sum written in lower case fails.
    const bool sumMatches = bytes[etx + 1] == Frame::HexDigit(sum >> 4) && bytes[etx + 2] == Frame::HexDigit(sum);
    return sumMatches ? ReplyData : ReplyInvalid;
}
