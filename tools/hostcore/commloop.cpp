#include "commloop.h"

#include "frametrace.h"
#include "serialline.h"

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

CommLoop::CommLoop(const DriverApi &api, SerialLine *line, const LineSettings &settings, int timeoutMarginMs,
                   FrameTrace *trace)
    : m_api(api), m_line(line), m_settings(settings), m_timeoutMarginMs(timeoutMarginMs), m_trace(trace)
{
}

Exchange CommLoop::step()
{
    const ComFrame *request = m_api.ComCommunication();
    if (!request)
        return Exchange();
    // The request is read before DataCom, which disposes of it.
    const int expectedLength = request->replyLen;
    if (m_trace)
        m_trace->sent(request->frame);
    if (!m_sinceFirstRequest.isValid())
        m_sinceFirstRequest.start();
    QByteArray reply = m_line->exchange(request->frame, expectedLength,
                                        replyTimeoutMs(m_settings, request->frame.size(), expectedLength, m_timeoutMarginMs));
    m_stats.lineNs = m_sinceFirstRequest.nsecsElapsed();
    ++m_stats.framesSent;
    m_stats.bytesSent += quint64(request->frame.size());
    m_stats.bytesReceived += quint64(reply.size());
    if (m_trace)
        m_trace->received(reply, expectedLength);

    Exchange exchange;
    exchange.comResult = m_api.DataCom(&reply);
    exchange.outcome = exchange.comResult == 1   ? Exchange::Outcome::Good
                       : exchange.comResult == 0 ? Exchange::Outcome::Retry
                                                 : Exchange::Outcome::Abandoned;
    if (m_trace)
        m_trace->judged(exchange.comResult);
    count(exchange);
    return exchange;
}

void CommLoop::count(const Exchange &exchange)
{
    switch (exchange.outcome) {
    case Exchange::Outcome::Good:
        ++m_stats.goodReplies;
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
