#ifndef KZM_GATEWAY_PUBLISHRULE_H
#define KZM_GATEWAY_PUBLISHRULE_H

#include "gatewaymodel.h"

// When a change of an element's value is published, under its variable's
// limits (PublishLimits): the value differs from the one last published by
// at least the deadband (a change equal to it goes out; a NaN or an
// infinity, which has no distance, always differs), and the minimum
// interval has passed since that publication. Staleness, failure and the
// heartbeat are the callers' and go out whatever this says.
bool valueChangeDue(const PublishedVariable &variable, quint32 value, quint32 publishedValue, qint64 sincePublishedMs);

// The plain topics' rule: an element that has been read is published when
// it never was on this connection, when its status changed (at once), when
// its value changed as valueChangeDue allows, or when `heartbeatMs` have
// passed since its last publication (its latest value, whatever the limits).
bool publishDue(const PublishedVariable &variable, const Element &element, qint64 nowMs, qint64 heartbeatMs);

// The journal's rule while nothing can be sent: an element that has been
// read is kept when nothing of it was published or kept yet (`keptBefore`
// false), when its status changed, or when its value changed as
// valueChangeDue allows; the heartbeat's repeats are not kept.
bool keepDue(const PublishedVariable &variable, const Element &element, bool keptBefore, qint64 nowMs);

#endif
