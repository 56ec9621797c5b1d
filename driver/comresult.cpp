/*
 * Turns the outcome of a reply into the number handed to the host. JudgeReply checks the length
 * before the content and yields a kind; MakeComResult maps a kind to a code through a table.
 * Neither keeps state.
 */
#include "comresult.h"

#include "registers/replycheck.h"

namespace {

struct ResultCode
{
    ComResultKind kind;
    qint32 code;
    bool shifted;   // whether the typeCode shift applies
};

// Indexed by kind.
constexpr ResultCode kCodes[] = {
    {ResultGood, 1, false},
    {ResultRejected, 11, true},
    {ResultNoReply, 41, true},
    {ResultWrongLength, 71, true},
    {ResultReservedGood, 100, false},
    {ResultReservedRejected, 111, true},
    {ResultReservedNoReply, 141, true},
    {ResultReservedWrongLength, 171, true},
};

constexpr int kKindCount = int(sizeof(kCodes) / sizeof(kCodes[0]));
constexpr qint32 kUnknownKindCode = 200;

// Evaluated at compile time, so a row added or moved out of order stops the build.
constexpr bool indexedByKind()
{
    for (int i = 0; i < kKindCount; ++i) {
        if (kCodes[i].kind != i)
            return false;
    }
    return true;
}
static_assert(indexedByKind(), "kCodes is indexed by kind");

} // namespace

qint32 MakeComResult(int kind, qint32 typeCode)
{
    if (kind < 0 || kind >= kKindCount)
        return kUnknownKindCode;
    const ResultCode &entry = kCodes[kind];
    // ResultNoReply with typeCode 5 gives 41 + 5 = 46; with typeCode 12 it stays 41. The largest
    // shift, 11, keeps the code ranges apart (11 to 22, then 41 to 52).
    const qint32 shift = (typeCode >= 1 && typeCode <= 11) ? typeCode : 0;
    return entry.shifted ? entry.code + shift : entry.code;
}

ReplyJudgement JudgeReply(const ComFrame &request, const QByteArray &reply)
{
    const int length = reply.size();
    // An empty reply fails even under kAnyReplyLength, because -1 is not 0.
    if (length == 0 && request.replyLen != 0)
        return {ResultNoReply, false};
    if (request.replyLen != length && request.replyLen != kAnyReplyLength)
        return {ResultWrongLength, false};
    switch (CheckReply(reply, length)) {
    case ReplyData:
        return {ResultGood, true};
    case ReplyAck:
        return {ResultGood, false};
    default:
        return {ResultRejected, false};
    }
}
