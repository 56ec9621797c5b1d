#ifndef KZM_HOST_COMMLOOP_H
#define KZM_HOST_COMMLOOP_H

#include "driverlibrary.h"
#include "failurekind.h"
#include "linesettings.h"
#include "replytimeout.h"

#include <deque>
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
    ResponseTimes response;
    quint64 guards = 0;          // waits for replies owed or for a quiet line
    quint64 discardedBytes = 0;  // what arrived during them, and leftovers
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
};

// The host's communication loop, one exchange per step: ComCommunication,
// the frame out, the reply (or nothing) in within the timeout, DataCom.
// Runs on one thread, the only one that calls ComCommunication and DataCom.
//
// Reply accounting: replies carry no address, and the two blocks a host
// reads often have replies of one length, so a reply taken for the wrong
// request would pass every check and keep the loop one reply behind. The
// loop therefore counts the requests it has sent that are still owed a
// reply (one that timed out may still be answered, late, in order) and:
// - sends a request again while its earlier tries are owed, and takes the
//   first reply that comes for it: every try asked the same;
// - sends a different request only when no reply is owed: it waits for the
//   owed ones and discards them, each given the reply timeout plus how late
//   the latest late reply was; when nothing at all has come since they were
//   sent, a late
//   controller is given ReplyTimeout::kLimitMs from the last try before the
//   rest are taken as lost (and once it has answered nothing that long, the
//   line is taken as silent and the short wait applies until it answers);
// - on a line with wire time, takes a reply that is complete sooner than
//   its request and itself could cross the wire as a leftover of an earlier
//   request, never as the answer;
// - after a reply that failed its length or sum, or bytes nobody owed,
//   sends nothing until the line has been quiet for the guard time.
// Each reply that turns out to have come after its request timed out is
// counted as a late reply (moved from "no reply").
class CommLoop
{
public:
    // `fixedTimeoutMs` 0: the reply timeout adapts (ReplyTimeout).
    CommLoop(const DriverApi &api, Line *line, const LineSettings &settings, int timeoutMarginMs, int fixedTimeoutMs,
             FrameTrace *trace);

    Exchange step();

    const LinkStats &stats() const { return m_stats; }

    // Called at the end of every step that sent a request, with the frame
    // sent and the bytes handed to DataCom (a recorder's hook).
    typedef std::function<void(const Exchange &exchange, const QByteArray &request, const QByteArray &reply)>
        ExchangeSink;
    void setExchangeSink(ExchangeSink sink) { m_sink = std::move(sink); }

private:
    struct Reply
    {
        QByteArray bytes;
        qint64 sentNs = 0;  // when the try it answers was sent
        qint64 lastByteNs = -1;
        bool late = false;  // it answered an earlier try
    };

    void prepareLine(const QByteArray &frame);
    void settleOwed(qint64 firstDeadlineNs);
    void absorb(const QByteArray &bytes);
    void keepLineQuiet();
    Reply collectReply(const QByteArray &frame, int expectedLength, qint64 sentNs, qint64 deadlineNs);
    qint64 owedPatienceNs() const;
    void noteLateReply(qint64 arrivalNs);
    void countLateReply();
    void count(const Exchange &exchange);

    const DriverApi &m_api;
    Line *const m_line;
    const LineSettings m_settings;
    const int m_timeoutMarginMs;
    FrameTrace *const m_trace;
    ReplyTimeout m_timeout;
    LinkStats m_stats;
    ExchangeSink m_sink;
    qint64 m_firstRequestNs = -1;

    // Replies owed: tries of m_owedFrame sent and not yet answered, oldest
    // first, with the time each was sent. All owed tries are of one frame.
    QByteArray m_owedFrame;
    int m_owedLength = 0;
    std::deque<qint64> m_owedSentNs;
    QByteArray m_pending;          // bytes in that complete no owed reply yet
    qint64 m_lastHeardNs = -1;     // the last byte in
    qint64 m_lastReplyNs = -1;     // when the last reply was complete
    qint64 m_latenessNs = 0;       // the latest of the late replies in a row
    bool m_silent = false;         // nothing answered within the limit
    bool m_guardDue = false;
    int m_timeouts = 0;            // consecutive timeouts of m_owedFrame
};

#endif
