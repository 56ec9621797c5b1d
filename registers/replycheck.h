#ifndef TARVELLO_KZM_REPLYCHECK_H
#define TARVELLO_KZM_REPLYCHECK_H

#include <QtCore/QByteArray>

enum ReplyClass : int {
    ReplyInvalid = 0,   // wrong length, wrong framing byte or sum mismatch
    ReplyData = 1,      // a data frame with a correct sum
    ReplyAck = 2,       // the single ACK byte
};

// Classifies a reply of `length` bytes. Only the framing bytes and the sum
// are examined; data characters need not be hex digits.
ReplyClass CheckReply(const QByteArray &reply, int length);

#endif
