#include "commloop.h"

#include "frametrace.h"
#include "serialline.h"

#include <algorithm>

namespace {

// A line that never falls silent (noise, a babbling device) holds the guard
// this many guard times at most, so that the host goes on and reports.
constexpr int kGuardLimitFactor = 10;

} // namespace

const char *linkStateName(LinkState state)
{
    switch (state) {
    case LinkState::Unknown:
        return "unknown";
    case LinkState::Up:
        return "up";
    case LinkState::Retrying:
        return "retrying";
    case LinkState::Failed:
        return "failed";
    }
    return "unknown";
}

void ResponseTimes::add(qint64 ns)
{
    minNs = count == 0 ? ns : std::min(minNs, ns);
    maxNs = count == 0 ? ns : std::max(maxNs, ns);
    totalNs += ns;
    ++count;
}

FailureKind LinkStats::onlyFailureKind() const
{
    FailureKind only = FailureKind::None;
    for (int kind = 1; kind < kFailureKindCount; ++kind) {
        if (failures[kind] == 0)
            continue;
        if (only != FailureKind::None)
            return FailureKind::None;
        only = FailureKind(kind);
    }
    return only;
}

QString commonFailureHint(const LinkStats &stats)
{
    const FailureKind only = stats.onlyFailureKind();
    if (stats.goodReplies > 0 || only == FailureKind::None)
        return QString();
    return QStringLiteral("every reply failed (%1): check %2").arg(QLatin1String(failureKindName(only)), likelyCauses(only));
}

CommLoop::CommLoop(const DriverApi &api, SerialLine *line, const LineSettings &settings, int timeoutMarginMs,
                   FrameTrace *trace)
    : m_api(api), m_line(line), m_settings(settings), m_timeoutMarginMs(timeoutMarginMs), m_trace(trace)
{
}

void CommLoop::keepLineQuiet()
{
    QByteArray discarded;
    if (!m_guardDue) {
        discarded = m_line->takeWaiting();
        if (discarded.isEmpty())
            return;
    }
    m_guardDue = false;
    const int guardMs = guardTimeMs(m_settings, m_lastReplyLength, m_timeoutMarginMs);
    bool quiet = false;
    discarded += m_line->discardUntilQuiet(guardMs, kGuardLimitFactor * guardMs, &quiet);
    ++m_stats.guards;
    m_stats.discardedBytes += quint64(discarded.size());
    if (m_trace)
        m_trace->discarded(discarded, guardMs, quiet);
}

Exchange CommLoop::step()
{
    keepLineQuiet();
    const ComFrame *request = m_api.ComCommunication();
    if (!request)
        return Exchange();
    Exchange exchange;
    // The request is read before DataCom, which disposes of it.
    exchange.request = request->var;
    exchange.dataBytes = request->replyDataChars / 2;
    const int expectedLength = request->replyLen;
    const QByteArray frame = request->frame;
    m_lastReplyLength = expectedLength;
    if (m_trace)
        m_trace->sent(request->frame);
    if (!m_sinceFirstRequest.isValid())
        m_sinceFirstRequest.start();
    QByteArray reply = m_line->exchange(
        request->frame, expectedLength,
        replyTimeoutMs(m_settings, request->frame.size(), expectedLength, m_timeoutMarginMs), &exchange.responseNs);
    m_stats.lineNs = m_sinceFirstRequest.nsecsElapsed();
    ++m_stats.framesSent;
    m_stats.bytesSent += quint64(request->frame.size());
    m_stats.bytesReceived += quint64(reply.size());
    if (m_trace)
        m_trace->received(reply, expectedLength);

    const QByteArray received = reply;  // DataCom may take the bytes over
    exchange.comResult = m_api.DataCom(&reply);
    exchange.failure = classifyReply(reply, expectedLength, exchange.comResult);
    exchange.outcome = exchange.comResult == 1   ? Exchange::Outcome::Good
                       : exchange.comResult == 0 ? Exchange::Outcome::Retry
                                                 : Exchange::Outcome::Abandoned;
    m_guardDue = exchange.failure != FailureKind::None;
    if (m_trace)
        m_trace->judged(exchange.comResult, exchange.failure);
    count(exchange);
    if (m_sink)
        m_sink(exchange, frame, received);
    return exchange;
}

void CommLoop::count(const Exchange &exchange)
{
    if (exchange.failure != FailureKind::None)
        ++m_stats.failures[int(exchange.failure)];
    switch (exchange.outcome) {
    case Exchange::Outcome::Good:
        ++m_stats.goodReplies;
        m_stats.response.add(exchange.responseNs);
        m_stats.state = LinkState::Up;
        break;
    case Exchange::Outcome::Retry:
        ++m_stats.retries;
        // The driver holds the link failed until the next good reply.
        if (m_stats.state != LinkState::Failed)
            m_stats.state = LinkState::Retrying;
        break;
    case Exchange::Outcome::Abandoned:
        ++m_stats.abandoned;
        m_stats.state = LinkState::Failed;
        break;
    case Exchange::Outcome::Idle:
        break;
    }
}
