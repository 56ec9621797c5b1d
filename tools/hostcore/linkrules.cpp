/*
 * Turns the outcomes of exchanges into judgements of the link and of single elements. LinkHealth
 * needs only the length of the current run of given-up requests; judgeElement tests its conditions
 * in a fixed order, and the first that holds supplies both status and reason.
 */
#include "linkrules.h"

#include <algorithm>

qint64 staleAfterMs(qint64 readPeriodMs)
{
    // A read period of 200 ms gives 600 and so the least limit, 1000; one of 500 ms gives 1500.
    return std::max(kLeastStaleAfterMs, kReadPeriodsBeforeStale * readPeriodMs);
}

void LinkHealth::record(const Exchange &exchange)
{
    if (exchange.outcome == Exchange::Outcome::Good)
        m_givenUpInARow = 0;
    else if (exchange.outcome == Exchange::Outcome::Abandoned)
        ++m_givenUpInARow;
}

const char *valueStatusName(ValueStatus status)
{
    switch (status) {
    case ValueStatus::Ok:
        return "ok";
    case ValueStatus::Stale:
        return "stale";
    case ValueStatus::Failed:
        break;
    }
    return "failed";
}

ElementJudgement judgeElement(bool everGood, bool lastReadGood, qint64 sinceGoodMs, qint64 readPeriodMs, bool linkDown)
{
    if (!everGood)
        return {ValueStatus::Failed, QStringLiteral("never read")};
    if (linkDown)
        return {ValueStatus::Stale, QStringLiteral("link down")};
    if (!lastReadGood)
        return {ValueStatus::Stale, QStringLiteral("last read given up")};
    // The link is up and the latest read was good by this point, so age is the only cause left and
    // onlyOld is set. An age equal to the limit is still ok.
    if (sinceGoodMs > staleAfterMs(readPeriodMs))
        return {ValueStatus::Stale, QStringLiteral("not read for a few read periods"), true};
    return {ValueStatus::Ok, QString()};
}
