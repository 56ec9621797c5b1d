#ifndef KZM_HOST_LINKRULES_H
#define KZM_HOST_LINKRULES_H

#include "commloop.h"

#include <QtCore/QString>

// The rules by which every host tool (kzm-host, the panel, the gateway)
// judges a line and the values read over it. Each is written once, here:
// a tool that showed a value as live where another marks it stale would
// leave its user to guess which one tells the truth.

// A value whose last good read is older than this is stale: three read
// periods, so that one read given up after its retries (which makes its
// period long) or a round that waits behind a write does not turn it stale
// and three in a row do; never less than one second, so that the ordinary
// wait for its next turn on a busy machine neither flickers on a screen nor
// sends a subscriber a status that is taken back at once.
constexpr qint64 kReadPeriodsBeforeStale = 3;
constexpr qint64 kLeastStaleAfterMs = 1000;
qint64 staleAfterMs(qint64 readPeriodMs);

// The link is down after this many requests in a row were given up with no
// good reply between them, or when the port failed. One given-up request on
// a noisy line is that request's failure (its values are marked), not the
// link's; two in a row, each after all its retries, is a controller that no
// longer answers.
constexpr int kGivenUpBeforeLinkDown = 2;

class LinkHealth
{
public:
    // Feeds one exchange of the loop; idle and retried ones change nothing.
    void record(const Exchange &exchange);
    // Starts afresh: a line opened again has told nothing yet.
    void reset() { m_givenUpInARow = 0; }

    bool controllerSilent() const { return m_givenUpInARow >= kGivenUpBeforeLinkDown; }
    // Down when the controller is silent or `portLost` (the line's own
    // judgement of its port).
    bool down(bool portLost) const { return portLost || controllerSilent(); }

private:
    int m_givenUpInARow = 0;
};

// What a tool shows of an element: its value while ok; the last good value,
// marked, while stale; no value when failed.
enum class ValueStatus { Ok, Stale, Failed };

const char *valueStatusName(ValueStatus status);

struct ElementJudgement
{
    ValueStatus status = ValueStatus::Failed;
    QString reason;  // empty while ok
    // Stale by its age alone: its latest read was good and the link is up,
    // so the value is the latest the controller gave, only an old one.
    bool onlyOld = false;
};

// The one rule for an element's status, from what its reads were:
// `everGood` a good read has covered it; `lastReadGood` the latest read that
// covered it was good; `sinceGoodMs` the time since its last good read;
// `readPeriodMs` how long one read of it takes to come round; `linkDown` as
// LinkHealth says. Failed when it never had a good read; stale when the link
// is down, its latest read was given up, or its good read is older than
// staleAfterMs(readPeriodMs); ok otherwise.
ElementJudgement judgeElement(bool everGood, bool lastReadGood, qint64 sinceGoodMs, qint64 readPeriodMs, bool linkDown);

#endif
