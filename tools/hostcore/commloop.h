#ifndef KZM_HOST_COMMLOOP_H
#define KZM_HOST_COMMLOOP_H

#include "driverlibrary.h"
#include "failurekind.h"
#include "linesettings.h"

#include <QtCore/QElapsedTimer>

#include <functional>

class FrameTrace;
class SerialLine;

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
    quint64 guards = 0;          // quiet waits of the late-reply guard
    quint64 discardedBytes = 0;  // what arrived during them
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
// The late-reply guard: replies carry no address, so a reply that comes
// after its request timed out has the length and sum the next request
// expects and would be taken for its reply. After a timeout, a rejected
// reply, or bytes arriving between exchanges, the loop therefore sends
// nothing until the line has been quiet for guardTimeMs, and discards what
// arrives meanwhile. A good exchange followed by a silent line pays nothing.
class CommLoop
{
public:
    CommLoop(const DriverApi &api, SerialLine *line, const LineSettings &settings, int timeoutMarginMs,
             FrameTrace *trace);

    Exchange step();

    const LinkStats &stats() const { return m_stats; }

    // Called at the end of every step that sent a request, with the frame
    // sent and the bytes handed to DataCom (a recorder's hook).
    typedef std::function<void(const Exchange &exchange, const QByteArray &request, const QByteArray &reply)>
        ExchangeSink;
    void setExchangeSink(ExchangeSink sink) { m_sink = std::move(sink); }

private:
    void keepLineQuiet();
    void count(const Exchange &exchange);

    const DriverApi &m_api;
    SerialLine *const m_line;
    const LineSettings m_settings;
    const int m_timeoutMarginMs;
    FrameTrace *const m_trace;
    LinkStats m_stats;
    ExchangeSink m_sink;
    QElapsedTimer m_sinceFirstRequest;
    bool m_guardDue = false;
    int m_lastReplyLength = -1;  // what the last request expected
};

#endif
