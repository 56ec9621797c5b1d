#ifndef KZM_GATEWAY_DIAGNOSTICS_H
#define KZM_GATEWAY_DIAGNOSTICS_H

#include "linkservice.h"

#include <QtCore/QByteArray>
#include <QtCore/QVector>

// One figure of the line's diagnostics, by a name that serves as a JSON key
// and as a metric's name alike. NaN: no figure in this period (no response
// times without a good reply).
struct DiagnosticFigure
{
    const char *name;
    double value;
    bool isCount = false;  // a number of events: a whole number (Sparkplug UInt64, not Double)
    const char *unit = nullptr;  // of a figure that has one: "s", "1/s", "ms"
};

// What the serial line did over one period (a heartbeat): the scan rate
// (rounds over the due variables in which every request came back good,
// per second), the exchanges and how they ended, the failed replies by
// kind, the loss (failed replies over exchanges) and the response times of
// good replies; and what the gateway turned away unserved: commands over
// the rate and incoming messages dropped. Fed on the serial loop's thread.
class LineDiagnostics
{
public:
    explicit LineDiagnostics(qint64 nowMs = 0) : m_periodStartMs(nowMs) {}

    // Every exchange that sent a request.
    void record(const LinkEvent &event);
    // A round ended; `complete` when each of its requests came back good.
    void recordRound(bool complete);
    // A set or command refused for coming faster than the gateway takes them.
    void recordOverRate() { ++m_overRate; }
    // Messages lost: incoming ones dropped before the gateway saw them,
    // results it could not publish.
    void recordDropped(quint64 messages) { m_dropped += messages; }
    // The period's figures, in a fixed order; a new period starts.
    QVector<DiagnosticFigure> take(qint64 nowMs);

private:
    qint64 m_periodStartMs;
    quint64 m_scans = 0;
    quint64 m_exchanges = 0;
    quint64 m_good = 0;
    quint64 m_retries = 0;
    quint64 m_abandoned = 0;
    quint64 m_overRate = 0;
    quint64 m_dropped = 0;
    quint64 m_failures[kFailureKindCount] = {};
    ResponseTimes m_response;
};

// {"period_s":60,"scan_rate":12.5,...,"ts":"..."}.
QByteArray diagnosticsJson(const QVector<DiagnosticFigure> &figures, const QString &ts);

#endif
