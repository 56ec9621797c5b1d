#ifndef KZM_HOST_VALUERECORDS_H
#define KZM_HOST_VALUERECORDS_H

#include "commloop.h"
#include "linkrules.h"
#include "scancounter.h"
#include "valuetype.h"

#include <QtCore/QDateTime>
#include <QtCore/QStringList>
#include <QtCore/QVector>

// What one scan (a pass of watch, the one read of read, a pass the panel
// logs) found, for scripts and logs: each element's value and status, and
// the link's counts.
struct ElementRecord
{
    typedef ValueStatus Status;  // as the host core judges it

    QString address;     // "D100"
    ValueType type;      // as shown: --signed and the variable's type applied
    quint32 value = 0;   // its bits; meaningless when Failed
    Status status = Status::Failed;
    QString reason;      // why not ok: "no reply", "never read", ...; empty when ok
};

struct ScanRecord
{
    QDateTime time;
    QVector<ElementRecord> elements;
    const LinkStats *stats = nullptr;
    const ScanCounter *counter = nullptr;  // watch only
};

// "ok"; "stale" (a good read stands behind the value, but its last read was
// given up, the link is down, or it was longer ago than a few read periods);
// "failed" (no good read at all, so no value): valueStatusName.

// A record's time as every record format writes it: UTC, ISO 8601 with
// milliseconds.
QString recordTimeText(const QDateTime &time);

// CSV: "time,address,value,status,reason", then a row per element. A
// failed element has an empty value; the reason is empty when ok. Hex (0x...) as the options ask.
QString csvHeader();
QStringList csvRows(const ScanRecord &record, bool hex);

#endif
