#include "commloop.h"

#include "frametrace.h"
#include "line.h"

#include <algorithm>

namespace {

// A line that never falls silent (noise, a babbling device) holds the guard
// this many guard times at most, so that the host goes on and reports.
constexpr int kGuardLimitFactor = 10;

constexpr qint64 kLimitNs = qint64(ReplyTimeout::kLimitMs) * 1000000;

// Bytes the reply at the front of `bytes` takes, 0 while it is incomplete: a
// NAK is one byte whatever was asked, a request that takes any length takes
// all that came.
int replySpan(const QByteArray &bytes, int expectedLength)
{
    if (bytes.isEmpty())
        return 0;
    if (bytes.at(0) == kNak || expectedLength < 0)
        return bytes.at(0) == kNak ? 1 : bytes.size();
    return bytes.size() >= expectedLength ? expectedLength : 0;
}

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
    QString hint = QStringLiteral("every reply failed (%1): check %2").arg(QLatin1String(failureKindName(only)), likelyCauses(only));
    if (only == FailureKind::LateReply)
        hint += QStringLiteral("; the reply timeout was %1 ms").arg(stats.replyTimeoutNs / 1000000);
    return hint;
}

CommLoop::CommLoop(const DriverApi &api, Line *line, const LineSettings &settings, int timeoutMarginMs,
                   int fixedTimeoutMs, FrameTrace *trace)
    : m_api(api)
    , m_line(line)
    , m_settings(settings)
    , m_timeoutMarginMs(timeoutMarginMs)
    , m_trace(trace)
    , m_timeout(settings, timeoutMarginMs, fixedTimeoutMs)
{
}

// An owed reply may be as late as the latest reply of this run of late ones.
qint64 CommLoop::owedPatienceNs() const
{
    return m_timeout.timeoutNs(m_owedFrame.size(), m_owedLength, 0) + m_latenessNs;
}

// The reply of the oldest owed try came at `arrivalNs`. How late it was: from
// when the controller could have turned to it, its try sent and the reply
// before it out.
void CommLoop::noteLateReply(qint64 arrivalNs)
{
    const qint64 turnNs = std::max(m_owedSentNs.front(), m_lastReplyNs);
    m_latenessNs = std::max(m_latenessNs, arrivalNs - turnNs);
    m_lastReplyNs = arrivalNs;
    countLateReply();
}

void CommLoop::countLateReply()
{
    // The try it answered was counted as unanswered when it timed out.
    if (m_stats.failures[int(FailureKind::NoReply)] == 0)
        return;
    --m_stats.failures[int(FailureKind::NoReply)];
    ++m_stats.failures[int(FailureKind::LateReply)];
}

// Bytes that came outside the wait for a reply: the replies of owed tries,
// discarded; what nobody is owed keeps the line guarded.
void CommLoop::absorb(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    m_lastHeardNs = m_line->nowNs();
    m_silent = false;
    m_pending += bytes;
    int span;
    while (!m_owedSentNs.empty() && (span = replySpan(m_pending, m_owedLength)) > 0) {
        if (m_trace)
            m_trace->lateReply(m_pending.left(span), "for a try already answered or given up, discarded");
        m_stats.discardedBytes += quint64(span);
        m_pending.remove(0, span);
        noteLateReply(m_lastHeardNs);
        m_owedSentNs.pop_front();
    }
    if (m_owedSentNs.empty() && !m_pending.isEmpty()) {
        if (m_trace)
            m_trace->lateReply(m_pending, "owed to no request, discarded");
        m_stats.discardedBytes += quint64(m_pending.size());
        m_pending.clear();
        m_guardDue = true;
    }
}

// Waits for the owed replies and discards them: the first by
// `firstDeadlineNs`, each later one within the reply timeout of the one
// before. Those that do not come are taken as lost.
void CommLoop::settleOwed(qint64 firstDeadlineNs)
{
    ++m_stats.guards;
    const qint64 firstSentNs = m_owedSentNs.front();
    qint64 deadlineNs = firstDeadlineNs;
    while (!m_owedSentNs.empty()) {
        const QByteArray bytes = m_line->receive(deadlineNs);
        if (bytes.isEmpty())
            break;
        absorb(bytes);
        deadlineNs = m_line->nowNs() + owedPatienceNs();
    }
    if (m_owedSentNs.empty())
        return;
    // Nothing at all since the first owed try, for all of the limit after
    // the last: the controller is not late but gone, or dropped them.
    if (m_lastHeardNs <= firstSentNs && m_line->nowNs() - m_owedSentNs.back() >= kLimitNs)
        m_silent = true;
    if (m_trace)
        m_trace->lateReply(QByteArray(), "owed replies did not come, taken as lost");
    m_owedSentNs.clear();
    m_stats.discardedBytes += quint64(m_pending.size());
    m_guardDue = m_guardDue || !m_pending.isEmpty();
    m_pending.clear();
}

void CommLoop::keepLineQuiet()
{
    if (!m_guardDue)
        return;
    m_guardDue = false;
    const int guardMs = guardTimeMs(m_settings, m_owedLength, m_timeoutMarginMs);
    const qint64 guardNs = qint64(guardMs) * 1000000;
    const qint64 limitNs = m_line->nowNs() + kGuardLimitFactor * guardNs;
    QByteArray discarded;
    bool quiet = false;
    for (;;) {
        const qint64 nowNs = m_line->nowNs();
        if (nowNs >= limitNs)
            break;
        const QByteArray bytes = m_line->receive(std::min(nowNs + guardNs, limitNs));
        if (bytes.isEmpty()) {
            quiet = m_line->nowNs() - nowNs >= guardNs;
            if (quiet)
                break;
            continue;
        }
        discarded += bytes;
        absorb(bytes);
        m_guardDue = false;
    }
    ++m_stats.guards;
    // A reply begun and never finished is over once the line is quiet.
    if (!m_pending.isEmpty() && !m_owedSentNs.empty())
        m_owedSentNs.pop_front();
    m_stats.discardedBytes += quint64(m_pending.size());
    m_pending.clear();
    if (m_trace)
        m_trace->discarded(discarded, guardMs, quiet);
}

void CommLoop::prepareLine(const QByteArray &frame)
{
    if (!m_owedSentNs.empty() && frame != m_owedFrame) {
        const qint64 nowNs = m_line->nowNs();
        const bool heard = m_lastHeardNs > m_owedSentNs.front();
        qint64 deadlineNs = nowNs + owedPatienceNs();
        if (!heard && !m_silent)
            deadlineNs = std::max(deadlineNs, m_owedSentNs.back() + kLimitNs);
        settleOwed(deadlineNs);
    }
    // Bytes that came since the last wait: owed replies, or surplus.
    absorb(m_line->receive(m_line->nowNs()));
    keepLineQuiet();
}

CommLoop::Reply CommLoop::collectReply(const QByteArray &frame, int expectedLength, qint64 sentNs,
                                       qint64 deadlineNs)
{
    // The shortest time this request and a reply of `span` bytes take on a
    // wire; one character less, for the rounding of both ends' clocks.
    const auto completeTooSoon = [&](int span, qint64 atNs) {
        if (!m_line->hasWireTime())
            return false;
        const qint64 wireNs = wireTimeUs(m_settings, frame.size() + span - 1) * 1000;
        return atNs - sentNs < wireNs;
    };
    Reply reply;
    QByteArray bytes = m_pending;  // the start of the oldest owed try's reply
    m_pending.clear();
    for (;;) {
        int span;
        while ((span = replySpan(bytes, expectedLength)) > 0) {
            const qint64 nowNs = m_line->nowNs();
            // An earlier try is owed: replies come in order, so this is its
            // reply, and it asked what this try asks.
            const bool earlierTry = m_owedSentNs.size() > 1;
            if (!earlierTry && completeTooSoon(span, nowNs)) {
                if (m_trace)
                    m_trace->lateReply(bytes.left(span), "complete before this request could be answered, discarded");
                m_stats.discardedBytes += quint64(span);
                bytes.remove(0, span);
                countLateReply();
                continue;
            }
            reply.bytes = bytes.left(span);
            bytes.remove(0, span);
            reply.late = earlierTry;
            reply.sentNs = m_owedSentNs.front();
            reply.lastByteNs = nowNs;
            if (earlierTry) {
                noteLateReply(nowNs);
            } else {
                m_latenessNs = 0;
                m_lastReplyNs = nowNs;
            }
            m_owedSentNs.pop_front();
            if (m_owedSentNs.empty()) {
                // Nothing else is owed: what follows belongs to this reply,
                // so that an over-long one reaches the driver's length check.
                const QByteArray waiting = m_line->receive(nowNs);
                reply.bytes += bytes + waiting;
                if (!waiting.isEmpty())
                    reply.lastByteNs = m_line->nowNs();
            } else {
                absorb(bytes);
            }
            return reply;
        }
        const QByteArray in = m_line->receive(deadlineNs);
        if (in.isEmpty())
            break;
        m_lastHeardNs = m_line->nowNs();
        m_silent = false;
        bytes += in;
    }
    // Timed out. What came is the start of the oldest owed try's reply, cut
    // short or still on its way: the driver sees it as it is, and the loop
    // keeps it to complete that reply.
    reply.bytes = bytes;
    reply.sentNs = m_owedSentNs.front();
    m_pending = bytes;
    if (!bytes.isEmpty())
        reply.lastByteNs = m_lastHeardNs;
    return reply;
}

Exchange CommLoop::step()
{
    const ComFrame *request = m_api.ComCommunication();
    if (!request) {
        absorb(m_line->receive(m_line->nowNs()));
        return Exchange();
    }
    Exchange exchange;
    // The request is read before DataCom, which disposes of it.
    exchange.request = request->var;
    exchange.dataBytes = request->replyDataChars / 2;
    const int expectedLength = request->replyLen;
    const QByteArray frame = request->frame;
    if (frame != m_owedFrame || m_silent)
        m_timeouts = 0;
    prepareLine(frame);
    m_owedFrame = frame;
    m_owedLength = expectedLength;

    const qint64 firstTryNs = m_timeout.timeoutNs(frame.size(), expectedLength, 0);
    const qint64 timeoutNs = m_timeout.timeoutNs(frame.size(), expectedLength, m_timeouts);
    m_stats.replyTimeoutNs = firstTryNs;
    if (m_trace)
        m_trace->sent(frame);
    const qint64 sentNs = m_line->nowNs();
    if (m_firstRequestNs < 0)
        m_firstRequestNs = sentNs;
    m_line->send(frame);
    m_owedSentNs.push_back(sentNs);
    const Reply collected = collectReply(frame, expectedLength, sentNs, sentNs + timeoutNs);
    QByteArray reply = collected.bytes;
    if (collected.lastByteNs >= 0) {
        const qint64 requestOutNs = collected.sentNs + wireTimeUs(m_settings, frame.size()) * 1000;
        exchange.responseNs = std::max<qint64>(0, collected.lastByteNs - requestOutNs);
    }
    m_stats.lineNs = m_line->nowNs() - m_firstRequestNs;
    ++m_stats.framesSent;
    m_stats.bytesSent += quint64(frame.size());
    m_stats.bytesReceived += quint64(reply.size());
    if (m_trace)
        m_trace->received(reply, expectedLength, collected.late);

    const QByteArray received = reply;  // DataCom may take the bytes over
    exchange.comResult = m_api.DataCom(&reply);
    exchange.failure = classifyReply(received, expectedLength, exchange.comResult);
    exchange.outcome = exchange.comResult == KzmResultGood     ? Exchange::Outcome::Good
                       : exchange.comResult == KzmResultResend ? Exchange::Outcome::Retry
                                                 : Exchange::Outcome::Abandoned;
    // The next try of a request that timed out waits longer; a request
    // given up starts afresh, even when the next one is the same frame.
    if (exchange.failure == FailureKind::NoReply && exchange.outcome == Exchange::Outcome::Retry)
        ++m_timeouts;
    else
        m_timeouts = 0;
    if (exchange.outcome == Exchange::Outcome::Good && !m_timeout.isFixed())
        m_timeout.addResponse(exchange.responseNs, expectedLength);
    // A reply that failed its length or sum may have more bytes behind it,
    // or be the start of one still coming.
    if (exchange.failure == FailureKind::WrongLength || exchange.failure == FailureKind::BadSum)
        m_guardDue = true;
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
