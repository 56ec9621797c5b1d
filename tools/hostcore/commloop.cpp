#include "commloop.h"

#include "frametrace.h"
#include "line.h"

#include <algorithm>

namespace {

constexpr qint64 kLimitNs = qint64(ReplyTimeout::kLimitMs) * 1000000;

// The longest a wait goes without asking whether it should end.
constexpr qint64 kWaitSliceNs = 50 * 1000000;

// Doublings of the wait beyond which it is at the limit anyway.
constexpr int kMostBackoff = 16;

// The most steps a sync request is awaited through, and those for one sent
// to a controller never heard: some seconds at the shortest timeouts.
constexpr int kMostSyncSteps = 64;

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
    QString hint = QStringLiteral("every reply failed (%1): check %2")
                       .arg(QLatin1String(failureKindName(only)), likelyCauses(only, stats.readNaks > 0, stats.writeNaks > 0));
    if (only == FailureKind::LateReply)
        hint += QStringLiteral("; the reply timeout was %1 ms").arg(stats.replyTimeoutNs / 1000000);
    return hint;
}

CommLoop::CommLoop(const DriverApi &api, Line *line, const LineSettings &settings, int timeoutMarginMs,
                   int fixedTimeoutMs, int retryLimit, FrameTrace *trace)
    : m_api(api)
    , m_line(line)
    , m_settings(settings)
    , m_retryLimit(retryLimit)
    , m_marginNs(qint64(timeoutMarginMs) * 1000000)
    , m_trace(trace)
    , m_timeout(settings, timeoutMarginMs, fixedTimeoutMs)
{
}

bool CommLoop::interrupted()
{
    if (!m_interrupted && m_interruption && m_interruption())
        m_interrupted = true;
    return m_interrupted;
}

// Waits for bytes until `deadlineNs`, in slices so that an interruption
// ends it; true when some came.
bool CommLoop::receiveBy(qint64 deadlineNs)
{
    for (;;) {
        if (interrupted())
            return false;
        const qint64 nowNs = m_line->nowNs();
        const qint64 untilNs = m_interruption ? std::min(deadlineNs, nowNs + kWaitSliceNs) : deadlineNs;
        const QByteArray bytes = m_line->receive(untilNs);
        if (!bytes.isEmpty()) {
            heard(bytes);
            return true;
        }
        if (m_line->nowNs() >= deadlineNs)
            return false;
    }
}

void CommLoop::heard(const QByteArray &bytes)
{
    m_lastHeardNs = m_line->nowNs();
    m_accounting.received(bytes, m_lastHeardNs);
}

void CommLoop::sendFrame(const QByteArray &frame)
{
    m_line->send(frame);
    m_stats.bytesSent += quint64(frame.size());
}

// What came while nothing was owed: set aside, and the line found again
// before the next request.
void CommLoop::takeStray()
{
    const QByteArray stray = m_accounting.takeStray();
    if (stray.isEmpty())
        return;
    m_stats.discardedBytes += quint64(stray.size());
    m_setAside += stray;
    if (m_trace)
        m_trace->setAside(stray, "owed to no request, discarded");
}

// Nothing has come for the limit while requests went out (or nothing ever):
// the controller is not slow but gone, and waiting longer helps no one.
bool CommLoop::silent() const
{
    const qint64 nowNs = m_line->nowNs();
    if (m_lastHeardNs < 0)
        return m_firstRequestNs >= 0 && nowNs - m_firstRequestNs >= kLimitNs;
    return nowNs - m_lastHeardNs >= kLimitNs;
}

qint64 CommLoop::tryTimeoutNs(const QByteArray &frame, int expectedLength) const
{
    qint64 timeoutNs = m_timeout.timeoutNs(frame.size(), expectedLength, m_backoff);
    // A write is the one request whose giving up can be wrong about the
    // controller: its last try waits out the limit.
    const bool write = expectedLength == 1;
    if (write && m_failedTries >= m_retryLimit && !m_timeout.isFixed() && !silent())
        timeoutNs = std::max(timeoutNs, m_firstTryNs + kLimitNs - m_line->nowNs());
    return timeoutNs;
}

void CommLoop::countLateReply()
{
    // The try it answered was counted as unanswered when it timed out.
    if (m_stats.failures[int(FailureKind::NoReply)] == 0)
        return;
    --m_stats.failures[int(FailureKind::NoReply)];
    ++m_stats.failures[int(FailureKind::LateReply)];
}

// A reply placed: how long the controller took once it could turn to its
// request, for the timeout.
void CommLoop::learn(const ReplyAccounting::Reply &reply)
{
    if (m_timeout.isFixed())
        return;
    const qint64 requestOutNs = reply.turnNs + wireTimeUs(m_settings, reply.requestLength) * 1000;
    m_timeout.addResponse(std::max<qint64>(0, reply.arrivalNs - requestOutNs), reply.replyLength);
}

void CommLoop::sendSync()
{
    const int byteCount = m_accounting.nextSyncBytes();
    const QByteArray frame = syncRequest(byteCount);
    if (m_trace)
        m_trace->sent(frame, "sync request: its reply marks the end of every reply owed before it");
    const qint64 sentNs = m_line->nowNs();
    sendFrame(frame);
    m_accounting.syncSent(byteCount, sentNs);
    ++m_stats.syncRequests;
    if (m_sink) {
        Exchange record;
        record.sync = true;
        m_sink(record, frame, QByteArray());
    }
    // Each sync request of a round is awaited through twice as many steps as
    // the one before (steps in which owed replies came do not count: a
    // backlog is draining), so that a controller slower than the timeout or
    // frozen for long is not sent one every try. A controller never heard
    // may be slow from its first reply on: every request sent to it
    // meanwhile would lengthen the backlog it answers. Steps, not time, so
    // that a replay takes the same turns.
    m_syncStepsLeft = m_lastHeardNs < 0 ? kMostSyncSteps : std::min(1 << std::min(m_syncsInRound, 30), kMostSyncSteps);
    ++m_syncsInRound;
}

// Places what came: late replies and those of sync requests teach the
// timeout, the rest is discarded. True once the line is in step.
bool CommLoop::scanForStep()
{
    QVector<ReplyAccounting::Reply> items;
    const bool inStep = m_accounting.scan(&items);
    for (const ReplyAccounting::Reply &item : qAsConst(items)) {
        m_stats.discardedBytes += quint64(item.bytes.size());
        m_setAside += item.bytes;
        if (item.discarded) {
            noteBroken(item.bytes);
            if (m_trace)
                m_trace->setAside(item.bytes, "no reply to anything owed (noise or a broken reply), discarded");
            continue;
        }
        learn(item);
        // Replies of what is owed, still coming: a backlog draining.
        m_backlogDraining = true;
        if (!item.sync)
            countLateReply();
        if (m_trace)
            m_trace->setAside(item.bytes, item.sync ? "the sync request's reply" : "for a try already answered or given up, discarded");
    }
    if (inStep) {
        m_syncsInRound = 0;
        m_backoff = 0;
        m_brokenWhileSyncing = FailureKind::None;
    }
    return inStep;
}

// The start of a reply that has not gone on for the margin: broken on the
// way, not still coming.
bool CommLoop::brokenReplyPending() const
{
    return !m_accounting.pending().isEmpty() && m_line->nowNs() - m_lastHeardNs >= m_marginNs;
}

// What a run of bytes that answered nothing says about the line, for the
// request that could not be sent meanwhile: a framed reply with a wrong sum,
// or bytes of the wrong length.
void CommLoop::noteBroken(const QByteArray &bytes)
{
    // A lone acknowledgement says nothing of the line: a late one of a try
    // given up, or the controller's answer to the sync request.
    if (bytes.size() == 1 && (bytes.at(0) == kAck || bytes.at(0) == kNak))
        return;
    const bool framed = bytes.size() >= kShortestDataReply && bytes.at(0) == kStx && bytes.indexOf(kStx, 1) < 0
                        && bytes.indexOf(kEtx) == bytes.size() - 3;
    if (framed)
        m_brokenWhileSyncing = FailureKind::BadSum;
    else if (m_brokenWhileSyncing == FailureKind::None)
        m_brokenWhileSyncing = FailureKind::WrongLength;
}

// Waits until `deadlineNs` for the reply of the oldest owed try. While the
// line is in doubt, it first places what comes until the sync request's
// reply, waiting as long again after each byte (a backlog draining), at
// most the limit.
bool CommLoop::collectReply(const QByteArray &frame, qint64 deadlineNs, qint64 waitNs, ReplyAccounting::Reply *reply)
{
    const qint64 limitNs = m_line->nowNs() + std::max(waitNs, kLimitNs);
    for (;;) {
        if (m_accounting.inDoubt())
            scanForStep();
        if (m_accounting.takeReply(frame, reply))
            return true;
        if (m_line->nowNs() >= deadlineNs || !receiveBy(deadlineNs))
            return false;
        if (!m_accounting.inDoubt())
            continue;
        // A backlog still coming: the sync request behind it is not lost.
        deadlineNs = std::min(limitNs, std::max(deadlineNs, m_line->nowNs() + waitNs));
    }
}

Exchange CommLoop::step()
{
    m_interrupted = false;
    m_brokenWhileSyncing = FailureKind::None;
    m_backlogDraining = false;
    m_setAside.clear();
    const ComFrame *request = m_api.ComCommunication();
    if (!request) {
        const QByteArray bytes = m_line->receive(m_line->nowNs());
        if (!bytes.isEmpty())
            heard(bytes);
        takeStray();
        return Exchange();
    }
    Exchange exchange;
    // The request is read before DataCom, which disposes of it.
    exchange.request = request->var;
    exchange.dataBytes = request->replyDataChars / 2;
    const int expectedLength = request->replyLen;
    const QByteArray frame = request->frame;
    if (frame != m_frame)
        m_failedTries = 0;
    m_frame = frame;
    if (m_firstRequestNs < 0)
        m_firstRequestNs = m_line->nowNs();
    if (m_failedTries == 0)
        m_firstTryNs = m_line->nowNs();
    takeStray();

    const qint64 timeoutNs = tryTimeoutNs(frame, expectedLength);
    m_stats.replyTimeoutNs = m_timeout.timeoutNs(frame.size(), expectedLength, 0);
    // Out of step, a sync request goes first and the request right behind
    // it. While the latest sync request is still awaited, the request stays
    // back: a line that answers nothing is not sent a backlog.
    bool sent = true;
    if (!m_accounting.inStepFor(frame, m_failedTries > 0)) {
        sent = !m_accounting.syncOwed() || m_syncStepsLeft <= 0;
        if (sent)
            sendSync();
    }
    const qint64 sentNs = m_line->nowNs();
    if (sent) {
        if (m_trace)
            m_trace->sent(frame);
        sendFrame(frame);
        m_accounting.trySent(frame, expectedLength, sentNs);
    } else if (m_trace) {
        m_trace->setAside(frame, "kept back: the sync request before it is still awaited");
    }
    ReplyAccounting::Reply collected;
    const bool replied = collectReply(frame, sentNs + timeoutNs, timeoutNs, &collected);
    // Interrupted, a request that went out is still judged, so that its
    // tracker knows it was sent.
    if (!replied && m_interrupted && !sent)
        return Exchange();
    const bool inDoubt = !replied && !m_accounting.awaits(frame);
    QByteArray reply;
    if (replied) {
        // With nothing else owed it holds what came after it, so that an
        // over-long reply reaches the driver's length check; what is still on
        // its way comes to the next step as bytes nobody was owed.
        reply = collected.bytes;
        const qint64 requestOutNs = collected.turnNs + wireTimeUs(m_settings, frame.size()) * 1000;
        exchange.responseNs = std::max<qint64>(0, collected.arrivalNs - requestOutNs);
    } else if (!inDoubt) {
        // What came is the start of the oldest owed try's reply, cut short
        // or still on its way: the driver sees it as it is, and the
        // accounting keeps it to complete that reply.
        reply = m_accounting.pending();
    }
    m_stats.lineNs = m_line->nowNs() - m_firstRequestNs;
    ++m_stats.framesSent;
    m_stats.bytesReceived += quint64(reply.size());
    if (m_trace)
        m_trace->received(reply, expectedLength, replied && collected.late);

    const QByteArray received = reply;  // DataCom may take the bytes over
    exchange.comResult = m_api.DataCom(&reply);
    exchange.failure = classifyReply(received, expectedLength, exchange.comResult);
    // Never in step again, the request failed the way the line answered the
    // sync request: not at all, or with broken replies.
    if (inDoubt && m_brokenWhileSyncing != FailureKind::None)
        exchange.failure = m_brokenWhileSyncing;
    else if (inDoubt && brokenReplyPending())
        exchange.failure = FailureKind::WrongLength;

    exchange.outcome = exchange.comResult == KzmResultGood     ? Exchange::Outcome::Good
                       : exchange.comResult == KzmResultResend ? Exchange::Outcome::Retry
                                                               : Exchange::Outcome::Abandoned;
    const bool answer = exchange.failure == FailureKind::None || exchange.failure == FailureKind::Nak;
    if (replied) {
        m_accounting.judged(answer);
        if (collected.late)
            countLateReply();
    }
    if (replied && exchange.outcome == Exchange::Outcome::Good)
        learn(collected);
    // The backoff holds while the controller is slow: it ends with a reply
    // that came within the plain timeout, or once the line is silent.
    // A line never heard is not slow: it gets no backoff, so that a silent
    // one is reported soon.
    if (silent() || (replied && answer && collected.arrivalNs - collected.sentNs <= m_stats.replyTimeoutNs))
        m_backoff = 0;
    else if (!replied && m_lastHeardNs >= 0)
        m_backoff = std::min(m_backoff + 1, kMostBackoff);
    m_failedTries = exchange.outcome == Exchange::Outcome::Retry ? m_failedTries + 1 : 0;
    // A broken reply may have been the sync request's own: the next step
    // sends another rather than wait for one that came.
    if (m_brokenWhileSyncing != FailureKind::None)
        m_syncStepsLeft = 0;
    else if (m_accounting.syncOwed() && !m_backlogDraining)
        --m_syncStepsLeft;
    if (m_trace)
        m_trace->judged(exchange.comResult, exchange.failure);
    count(exchange);
    exchange.setAside = m_setAside;
    exchange.sent = sent;
    if (m_sink)
        m_sink(exchange, frame, received);
    return exchange;
}

void CommLoop::count(const Exchange &exchange)
{
    if (exchange.failure != FailureKind::None)
        ++m_stats.failures[int(exchange.failure)];
    if (exchange.failure == FailureKind::Nak)
        ++(exchange.dataBytes > 0 ? m_stats.readNaks : m_stats.writeNaks);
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
