#ifndef KZM_HOST_COMMLOOP_H
#define KZM_HOST_COMMLOOP_H

#include "driverlibrary.h"
#include "failurekind.h"
#include "linesettings.h"
#include "replyaccounting.h"
#include "replytimeout.h"

#include <functional>

class FrameTrace;
class Line;

enum class LinkState {
    Unknown,   // nothing answered yet
    Up,        // the last reply was good
    Retrying,  // the last reply failed; the request will be sent again
    Failed,    // the last request was abandoned, no good reply since
};

const char *linkStateName(LinkState state);

// Response times of good replies: from the request's last byte on the wire
// to the reply's last byte in.
struct ResponseTimes
{
    quint64 count = 0;
    qint64 minNs = 0;
    qint64 maxNs = 0;
    qint64 totalNs = 0;

    void add(qint64 ns);
    qint64 averageNs() const { return count ? totalNs / qint64(count) : 0; }
};

struct LinkStats
{
    quint64 framesSent = 0;     // exchanges
    quint64 goodReplies = 0;
    quint64 retries = 0;        // failed replies whose request is sent again
    quint64 abandoned = 0;      // requests given up
    quint64 bytesSent = 0;      // request bytes written to the line
    quint64 bytesReceived = 0;  // reply bytes handed to DataCom
    qint64 lineNs = 0;          // from the first request out to the latest reply in
    quint64 failures[kFailureKindCount] = {};  // failed replies by FailureKind
    quint64 readNaks = 0;        // NAKs to reads and to writes
    quint64 writeNaks = 0;
    ResponseTimes response;
    quint64 syncRequests = 0;    // sent to find the step again
    quint64 discardedBytes = 0;  // bytes that answered nothing still wanted: late replies, noise
    qint64 replyTimeoutNs = 0;   // the first try's timeout of the latest request
    LinkState state = LinkState::Unknown;

    // Requests disposed of: completed or abandoned.
    quint64 requestsDone() const { return goodReplies + abandoned; }
    quint64 failedReplies() const { return retries + abandoned; }
    quint64 failuresOf(FailureKind kind) const { return failures[int(kind)]; }
    // Failed replies over exchanges, 0 before the first.
    double lossRatio() const { return framesSent ? double(failedReplies()) / double(framesSent) : 0.0; }
    // The one kind every failed reply had; None when there were none or
    // they differ.
    FailureKind onlyFailureKind() const;
};

// "every reply failed (no reply): check the port, ..." when replies came to
// nothing and all failed one way; empty otherwise.
QString commonFailureHint(const LinkStats &stats);

// One turn of the communication loop: what the driver made of it.
struct Exchange
{
    enum class Outcome { Idle, Good, Retry, Abandoned };
    Outcome outcome = Outcome::Idle;
    int comResult = 0;          // DataCom's result
    FailureKind failure = FailureKind::None;
    VarInfo request;            // the variable the request was built from
    int dataBytes = 0;          // register bytes a read request asks for
    qint64 responseNs = -1;     // -1: nothing came
    // What came during the wait and was set aside: late replies, noise, the
    // sync request's reply.
    QByteArray setAside;
    // False when the request stayed back, the sync request before it still
    // awaited: nothing went on the line.
    bool sent = true;
    // A sync request the loop sent of its own, shown only to the exchange
    // sink.
    bool sync = false;
};

// The host's communication loop, one exchange per step: ComCommunication,
// the frame out, the reply (or nothing) in within the timeout, DataCom.
// Runs on one thread, the only one that calls ComCommunication and DataCom.
//
// Replies carry no address, and the blocks a host reads often have replies
// of one length, so a reply taken for the wrong request would pass every
// check. ReplyAccounting keeps count of what is owed; the loop:
// - resends a request while its earlier tries are owed, and takes the first
//   reply that comes for it: every try asked the same;
// - after anything that leaves doubt (tries of another request still owed,
//   a reply that failed its checks, bytes nobody was owed) sends a sync
//   request right in front of the request, and takes a reply for the
//   request only once the sync request's own reply has come; while a sync
//   request is awaited, later tries stay back (and count as unanswered);
// - learns the controller's response time from every reply it can place,
//   late ones and those of a backlog included, and backs off after a
//   timeout for as long as the controller stays slow;
// - gives a write's last try until ReplyTimeout::kLimitMs after its first,
//   unless the line has been silent that long: a write the controller did
//   late is not reported given up;
// - ends a wait at once when the interruption check says so.
// Each reply that came after its request timed out is counted as a late
// reply (moved from "no reply").
class CommLoop
{
public:
    // `fixedTimeoutMs` 0: the reply timeout adapts (ReplyTimeout).
    // `retryLimit`: the failed replies the driver tolerates before it gives
    // a request up, as set in its ComInfo.
    CommLoop(const DriverApi &api, Line *line, const LineSettings &settings, int timeoutMarginMs, int fixedTimeoutMs,
             int retryLimit, FrameTrace *trace);

    // One exchange; Idle when there was nothing to send, or when the
    // interruption check ended the wait of a request kept back (it is then
    // still the driver's).
    Exchange step();

    const LinkStats &stats() const { return m_stats; }

    // Asked during every wait: true ends it (a stop signal, a run's end).
    void setInterruption(std::function<bool()> interrupted) { m_interruption = std::move(interrupted); }

    // Called at the end of every step that sent a request, with the frame
    // sent and the bytes handed to DataCom, and for each sync request as it
    // goes out (a recorder's hook).
    typedef std::function<void(const Exchange &exchange, const QByteArray &request, const QByteArray &reply)>
        ExchangeSink;
    void setExchangeSink(ExchangeSink sink) { m_sink = std::move(sink); }

private:
    bool interrupted();
    bool receiveBy(qint64 deadlineNs);
    void heard(const QByteArray &bytes);
    void takeStray();
    bool silent() const;
    qint64 tryTimeoutNs(const QByteArray &frame, int expectedLength) const;
    void sendSync();
    void sendFrame(const QByteArray &frame);
    bool scanForStep();
    void noteBroken(const QByteArray &bytes);
    bool brokenReplyPending() const;
    void learn(const ReplyAccounting::Reply &reply);
    bool collectReply(const QByteArray &frame, qint64 deadlineNs, qint64 waitNs, ReplyAccounting::Reply *reply);
    void countLateReply();
    void count(const Exchange &exchange);

    const DriverApi &m_api;
    Line *const m_line;
    const LineSettings m_settings;
    const int m_retryLimit;
    const qint64 m_marginNs;
    FrameTrace *const m_trace;
    ReplyTimeout m_timeout;
    LinkStats m_stats;
    ExchangeSink m_sink;
    std::function<bool()> m_interruption;
    bool m_interrupted = false;    // this step's wait was ended
    qint64 m_firstRequestNs = -1;
    qint64 m_lastHeardNs = -1;     // the last byte in

    ReplyAccounting m_accounting;
    QByteArray m_frame;            // the request being tried
    int m_failedTries = 0;         // its failed tries so far
    qint64 m_firstTryNs = 0;       // when its first try went out
    int m_backoff = 0;             // timeouts while the controller stays slow: each doubles the wait
    int m_syncsInRound = 0;        // sync requests since the line was last in step
    int m_syncStepsLeft = 0;       // steps the latest one is still awaited through
    bool m_backlogDraining = false;  // owed replies came this step while out of step
    FailureKind m_brokenWhileSyncing = FailureKind::None;  // what answered them instead
    QByteArray m_setAside;         // this step's, for the exchange sink
};

#endif
