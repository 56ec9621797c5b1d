#ifndef KZM_HOST_REPLYFRAMING_H
#define KZM_HOST_REPLYFRAMING_H

#include <QtCore/QByteArray>

// The host's own view of the controller's replies, as far as the loop needs
// it to tell them apart: a reply carries no address, only its length, so the
// loop keeps count of what it is owed (ReplyAccounting) and, when that count
// is in doubt, sends a sync request whose reply length no owed reply has.
// The driver alone judges a reply it is handed; these rules only find where
// one begins and ends. No I/O.

// The framing bytes of a data reply, and the one byte of a positive and of
// a negative acknowledgement.
constexpr char kStx = '\x02';
constexpr char kEtx = '\x03';
constexpr char kAck = '\x06';
constexpr char kNak = '\x15';

// The shortest data reply: STX, one byte's two digits, ETX, the sum.
constexpr int kShortestDataReply = 6;

// Bytes the reply at the front of `bytes` takes, 0 while it is incomplete: a
// NAK is one byte whatever was asked, a request that takes any length takes
// all that came, a data reply ends at the next STX if one comes first.
int replySpan(const QByteArray &bytes, int expectedLength);

// A data reply of `length` bytes that is whole: STX first, ETX three from
// the end, the sum over the bytes between right.
bool isWholeDataReply(const char *bytes, int length);

// A read of `byteCount` bytes of the first bit registers ("M" 0 on), the
// request the loop sends to find its step again: harmless, valid on every
// controller of the family, and answered by a data reply of
// syncReplyLength(byteCount) bytes.
QByteArray syncRequest(int byteCount);
int syncReplyLength(int byteCount);

// The most bytes a sync request asks for.
constexpr int kSyncMaxBytes = 64;

#endif
