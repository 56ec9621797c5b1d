/*
 * Accumulates what the link events say about the serial line and turns the counters into named
 * figures when a period is taken. take() derives the rates and ratios from the raw counts, then
 * replaces the whole object, so nothing carries over into the next period. diagnosticsJson renders
 * the list it returns.
 */
#include "diagnostics.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The failure kinds' figures, as keys want them.
struct KindFigure
{
    FailureKind kind;
    const char *name;
};

// take() lists the kinds in this order, whatever their enum values.
const KindFigure kKindFigures[] = {
    {FailureKind::NoReply, "no_reply"},
    {FailureKind::Nak, "nak"},
    {FailureKind::WrongLength, "wrong_length"},
    {FailureKind::BadSum, "bad_sum"},
    {FailureKind::LateReply, "late_reply"},
};

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

} // namespace

void LineDiagnostics::record(const LinkEvent &event)
{
    if (event.kind == LinkEvent::Kind::Idle)
        return;
    // A late reply was counted as no reply when its try timed out; in this
    // period if it fell in it.
    const quint64 late = quint64(event.lateReplies);
    // Clamped because the counters are unsigned: with 2 late replies and 1 no-reply counted in
    // this period, the count ends at 0 instead of wrapping.
    m_failures[int(FailureKind::NoReply)] -= std::min(late, m_failures[int(FailureKind::NoReply)]);
    m_failures[int(FailureKind::LateReply)] += late;
    ++m_exchanges;
    switch (event.outcome) {
    case Exchange::Outcome::Good:
        ++m_good;
        // An exchange with a negative response time still counts as good but stays out of the
        // minimum, average and maximum.
        if (event.responseNs >= 0)
            m_response.add(event.responseNs);
        return;
    case Exchange::Outcome::Retry:
        ++m_retries;
        break;
    case Exchange::Outcome::Abandoned:
        ++m_abandoned;
        break;
    case Exchange::Outcome::Idle:
        return;
    }
    // Only retried and abandoned exchanges get here, so each failed one adds to exactly one kind
    // at this point.
    ++m_failures[int(event.failure)];
}

void LineDiagnostics::recordRound(bool complete)
{
    if (complete)
        ++m_scans;
}

QVector<DiagnosticFigure> LineDiagnostics::take(qint64 nowMs)
{
    // At least 1 ms, so that a take within the period's first millisecond does not divide by zero.
    const double periodS = std::max<qint64>(1, nowMs - m_periodStartMs) / 1000.0;
    const bool timed = m_response.count > 0;
    QVector<DiagnosticFigure> figures = {
        {"period_s", periodS, false, "s"},
        {"scan_rate", m_scans / periodS, false, "1/s"},
        {"requests", double(m_exchanges), true},
        {"good", double(m_good), true},
        {"retries", double(m_retries), true},
        {"abandoned", double(m_abandoned), true},
    };
    for (const KindFigure &kind : kKindFigures)
        figures.append({kind.name, double(m_failures[int(kind.kind)]), true});
    // 3 retries and 1 abandoned in 200 exchanges give 0.02; a period without exchanges gives 0,
    // not NaN.
    figures.append({"loss", m_exchanges ? double(m_retries + m_abandoned) / double(m_exchanges) : 0.0});
    figures.append({"response_ms_min", timed ? ms(m_response.minNs) : kNone, false, "ms"});
    figures.append({"response_ms_avg", timed ? ms(m_response.averageNs()) : kNone, false, "ms"});
    figures.append({"response_ms_max", timed ? ms(m_response.maxNs) : kNone, false, "ms"});
    figures.append({"commands_over_rate", double(m_overRate), true});
    figures.append({"messages_dropped", double(m_dropped), true});
    *this = LineDiagnostics(nowMs);
    return figures;
}

QByteArray diagnosticsJson(const QVector<DiagnosticFigure> &figures, const QString &ts)
{
    QJsonObject object;
    // JSON has no NaN, so a figure without a value keeps its key and goes out as null. The others
    // are rounded to three decimals: 12.3456 becomes 12.346.
    for (const DiagnosticFigure &figure : figures) {
        const QString key = QLatin1String(figure.name);
        if (std::isnan(figure.value))
            object.insert(key, QJsonValue::Null);
        else
            object.insert(key, std::round(figure.value * 1000) / 1000);
    }
    object.insert(QStringLiteral("ts"), ts);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
