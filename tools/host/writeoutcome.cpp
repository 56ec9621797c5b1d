/*
 * Tallies how the requests of one write ended and puts the tally into words.
 */
#include "writeoutcome.h"

#include "commands.h"

void WriteOutcome::add(int status, bool sent, FailureKind failure)
{
    ++requests;
    acknowledged += status == KzmNotifyDone ? 1 : 0;
    failed += status == KzmNotifyAbandoned ? 1 : 0;
    // A request sent but not called back raises only `requests`, so the write cannot pass as
    // acknowledged.
    unsent += status == 0 && !sent ? 1 : 0;
    if (failure != FailureKind::None)
        lastFailure = failure;
}

QString outcomeText(const WriteOutcome &outcome)
{
    if (outcome.allAcknowledged())
        return QStringLiteral("acknowledged");
    if (outcome.noneSent())
        return QStringLiteral("never sent");
    // A single failure decides the wording; the counts follow, as in "1 of 3 requests
    // acknowledged, 0 never sent".
    QString text = outcome.failed > 0 ? failedText(outcome.lastFailure) : QStringLiteral("not confirmed (interrupted)");
    if (outcome.acknowledged > 0 || outcome.unsent > 0) {
        text += QStringLiteral(": %1 of %2 requests acknowledged, %3 never sent")
                    .arg(outcome.acknowledged).arg(outcome.requests).arg(outcome.unsent);
    }
    return text;
}
