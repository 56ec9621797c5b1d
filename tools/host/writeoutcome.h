#ifndef KZM_HOST_WRITEOUTCOME_H
#define KZM_HOST_WRITEOUTCOME_H

#include "failurekind.h"

#include <QtCore/QString>

// Where the requests of one write got to, for write and for the writes
// typed while watching.
struct WriteOutcome
{
    int requests = 0;
    int acknowledged = 0;
    int failed = 0;       // given up by the driver
    int unsent = 0;       // never sent
    FailureKind lastFailure = FailureKind::None;

    // One request: its callback's status (0 while none came), whether it
    // went out, and how its last reply failed.
    void add(int status, bool sent, FailureKind failure);
    bool allAcknowledged() const { return acknowledged == requests; }
    bool noneSent() const { return unsent == requests; }
};

// "acknowledged", "never sent", "failed (no reply)", with the counts when
// only some requests got through.
QString outcomeText(const WriteOutcome &outcome);

#endif
