/*
 * Sorts a reply into a failure kind and supplies the wording for it. Names and likely causes share
 * one table, so a new kind needs one row there. LateReply has a row but is never returned by
 * classifyReply(), which sees only the bytes, the expected length and DataCom's result.
 */
#include "failurekind.h"

#include <tarvello_kzm/records.h>

namespace {

struct KindText
{
    FailureKind kind;
    const char *name;
    const char *causes;
};

const KindText kKindTexts[] = {
    {FailureKind::None, "", ""},
    {FailureKind::NoReply, "no reply",
     "the port, the wiring, the baud rate, and that the controller is powered and on this line"
     " (one controller a line: the protocol has no station number)"},
    {FailureKind::Nak, "NAK", "that the controller has these registers and lets them be %1"},
    {FailureKind::WrongLength, "wrong length", "the baud rate, the parity and the data bits"},
    {FailureKind::BadSum, "bad sum", "the baud rate, the parity and the data bits"},
    {FailureKind::LateReply, "late reply", "the reply timeout: the controller answers after it (raise the timeout margin, or set a fixed timeout)"},
};

const KindText &textOf(FailureKind kind)
{
    for (const KindText &entry : kKindTexts) {
        if (entry.kind == kind)
            return entry;
    }
    // A kind without a row gets the empty texts of the first one, so None must stay first.
    return kKindTexts[0];
}

} // namespace

const char *failureKindName(FailureKind kind)
{
    return textOf(kind).name;
}

FailureKind classifyReply(const QByteArray &reply, int expectedLength, int comResult)
{
    if (comResult == KzmResultGood)
        return FailureKind::None;
    if (reply.isEmpty())
        return FailureKind::NoReply;
    // A NAK is one byte whatever the request expected, so it must be told
    // apart before the length is.
    if (reply.size() == 1 && reply.at(0) == kNak)
        return FailureKind::Nak;
    // A negative expected length skips this check, and the reply then counts as a bad sum.
    if (expectedLength >= 0 && reply.size() != expectedLength)
        return FailureKind::WrongLength;
    return FailureKind::BadSum;
}

QString likelyCauses(FailureKind kind, bool reads, bool writes)
{
    const QString causes = QLatin1String(textOf(kind).causes);
    // Only the NAK text has a %1 to fill. With neither reads nor writes set, it says "read".
    if (kind != FailureKind::Nak)
        return causes;
    return causes.arg(reads && writes ? QStringLiteral("read and written")
                      : writes        ? QStringLiteral("written")
                                      : QStringLiteral("read"));
}
