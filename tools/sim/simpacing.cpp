/*
 * Gives each reply a due time and releases replies in queue order. m_receivedUntil and m_lastDue
 * mark when the modelled wire falls free in each direction.
 */
#include "simpacing.h"

#include <algorithm>

SimReplySchedule::SimReplySchedule(const SimOptions &options)
    : m_options(options)
{
}

SimReplySchedule::Clock::time_point SimReplySchedule::received(int bytes, Clock::time_point arrival)
{
    if (!m_options.pacing)
        return arrival;
    // Bytes that arrive while earlier ones are still crossing wait behind them: 10 bytes of 8N1 at
    // 9600 baud take 10416 us, so two such batches arriving together end after 10416 and 20832 us.
    m_receivedUntil = std::max(arrival, m_receivedUntil) + wireTime(bytes, m_options);
    return m_receivedUntil;
}

void SimReplySchedule::add(const QByteArray &reply, Clock::time_point requestEnd, int delayMs)
{
    Clock::time_point due = std::max(requestEnd, m_lastDue) + std::chrono::milliseconds(delayMs);
    if (m_options.pacing)
        due += wireTime(reply.size(), m_options);
    m_lastDue = due;
    m_pending.push_back({reply, due});
}

SimReplySchedule::Clock::time_point SimReplySchedule::addFrom(const QByteArray &reply, Clock::time_point start)
{
    Clock::time_point due = std::max(start, m_lastDue);
    if (m_options.pacing)
        due += wireTime(reply.size(), m_options);
    m_lastDue = due;
    m_pending.push_back({reply, due});
    return due;
}

void SimReplySchedule::releaseDue(Clock::time_point now, QByteArray *outgoing)
{
    // With delays of zero or more, due times never fall along the queue, so the front is the
    // earliest.
    while (!m_pending.empty() && m_pending.front().due <= now) {
        outgoing->append(m_pending.front().bytes);
        m_pending.pop_front();
    }
}
