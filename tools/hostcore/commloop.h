#ifndef KZM_HOST_COMMLOOP_H
#define KZM_HOST_COMMLOOP_H

#include "driverlibrary.h"
#include "linesettings.h"

#include <QtCore/QElapsedTimer>

class FrameTrace;
class SerialLine;

enum class LinkState {
    Unknown,   // nothing answered yet
    Up,        // the last reply was good
    Retrying,  // the last reply failed; the request will be sent again
    Failed,    // the last request was abandoned, no good reply since
};

const char *linkStateName(LinkState state);

struct LinkStats
{
    quint64 framesSent = 0;
    quint64 goodReplies = 0;
    quint64 retries = 0;        // failed replies whose request is sent again
    quint64 abandoned = 0;      // requests given up
    quint64 bytesSent = 0;      // request bytes written to the line
    quint64 bytesReceived = 0;  // reply bytes handed to DataCom
    qint64 lineNs = 0;          // from the first request out to the latest reply in
    // Requests disposed of: completed or abandoned.
    quint64 requestsDone() const { return goodReplies + abandoned; }
    LinkState state = LinkState::Unknown;
};

// One turn of the communication loop: what the driver made of it.
struct Exchange
{
    enum class Outcome { Idle, Good, Retry, Abandoned };
    Outcome outcome = Outcome::Idle;
    int comResult = 0;   // DataCom's result
};

// The host's communication loop, one exchange per step: ComCommunication,
// the frame out, the reply (or nothing) in within the timeout, DataCom.
// Runs on one thread, the only one that calls ComCommunication and DataCom.
class CommLoop
{
public:
    CommLoop(const DriverApi &api, SerialLine *line, const LineSettings &settings, int timeoutMarginMs,
             FrameTrace *trace);

    Exchange step();

    const LinkStats &stats() const { return m_stats; }

private:
    void count(const Exchange &exchange);

    const DriverApi &m_api;
    SerialLine *const m_line;
    const LineSettings m_settings;
    const int m_timeoutMarginMs;
    FrameTrace *const m_trace;
    LinkStats m_stats;
    QElapsedTimer m_sinceFirstRequest;
};

#endif
