#ifndef TARVELLO_KZM_COMRESULT_H
#define TARVELLO_KZM_COMRESULT_H

#include <tarvello_kzm/records.h>

#include <QtCore/QByteArray>

// Result kinds of one reply, as DataCom reports them.
enum ComResultKind : int {
    ResultGood = 0,
    ResultRejected = 1,     // failed the reply check
    ResultNoReply = 2,      // empty where a reply was expected
    ResultWrongLength = 3,
    // The second family of the host's result codes, 100 above the first
    // (100, 111, 141, 171). This driver never produces them; their codes
    // stay defined for the host that knows them.
    ResultReservedGood = 4,
    ResultReservedRejected = 5,
    ResultReservedNoReply = 6,
    ResultReservedWrongLength = 7,
};

// The ComResult code of a kind for a variable's typeCode: typeCodes 1 to 11
// shift the failure codes, every other value leaves them unshifted.
qint32 MakeComResult(int kind, qint32 typeCode);

// A ComFrame::replyLen that accepts a reply of any length.
constexpr qint32 kAnyReplyLength = -1;

// What a reply to a request amounts to: its result kind, and whether its
// data are to be decoded into the image (a good data frame).
struct ReplyJudgement
{
    ComResultKind kind;
    bool decode;
};

// Judges a reply by the request's expected length and the reply check;
// changes nothing.
ReplyJudgement JudgeReply(const ComFrame &request, const QByteArray &reply);

#endif
