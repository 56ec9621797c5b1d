/*
 * Passes sent bytes to the simulated controller's responder and hands back its replies, converting
 * between the line clock's nanoseconds and the responder's time points. receive() advances the
 * responder, then waits for its next event or the deadline, whichever is sooner, until bytes
 * arrive or time runs out.
 */
#include "memoryline.h"

#include <algorithm>

namespace {

using Clock = SimResponder::Clock;

Clock::time_point timePoint(qint64 ns)
{
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns)));
}

qint64 nanoseconds(Clock::time_point when)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
}

} // namespace

MemoryLine::MemoryLine(SimController *controller, const SimOptions &options, LineClock *clock,
                       SimResponder::ExchangeLog log)
    : m_clock(clock)
    , m_responder(controller, options, timePoint(clock->nowNs()), std::move(log))
{
}

void MemoryLine::send(const QByteArray &bytes)
{
    m_responder.receive(bytes, timePoint(m_clock->nowNs()));
}

QByteArray MemoryLine::receive(qint64 deadlineNs)
{
    for (;;) {
        const qint64 now = m_clock->nowNs();
        QByteArray arrived;
        m_responder.advance(timePoint(now), &arrived);
        // Tested after advance(), so a deadline already past still collects what is due before
        // returning, possibly with nothing.
        if (!arrived.isEmpty() || now >= deadlineNs)
            return arrived;
        Clock::time_point next;
        const qint64 wakeNs = m_responder.nextEvent(&next) ? std::min(deadlineNs, nanoseconds(next)) : deadlineNs;
        m_clock->waitUntil(std::max(wakeNs, now));
        if (wakeNs <= now)
            m_clock->waitUntil(now + 1);  // an event due now that produced nothing: move on
    }
}
