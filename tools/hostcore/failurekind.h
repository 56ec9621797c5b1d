#ifndef KZM_HOST_FAILUREKIND_H
#define KZM_HOST_FAILUREKIND_H

#include "replyframing.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

// Why an exchange failed, told from the bytes that came back. DataCom says
// only "good", "resend" or (when it gives up) a code of its failure family;
// the bytes say more: nothing at all, a NAK, the wrong length, or the right
// length that the driver's check rejected (a bad sum or broken framing).
// LateReply is told later, by the loop: a reply that came after its request
// had timed out (counted as NoReply until then).
enum class FailureKind { None, NoReply, Nak, WrongLength, BadSum, LateReply };

constexpr int kFailureKindCount = 6;

// "no reply", "NAK", "wrong length", "bad sum", "late reply"; "" for None.
const char *failureKindName(FailureKind kind);

// The kind of failure of a reply that DataCom judged `comResult` (1 good).
FailureKind classifyReply(const QByteArray &reply, int expectedLength, int comResult);

// What to check when every reply of a run failed this way: "the port, the
// wiring, ...". A NAK names what it refused: the reads, the writes, or both.
QString likelyCauses(FailureKind kind, bool reads = true, bool writes = true);

#endif
