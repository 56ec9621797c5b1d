/*
 * Turns request bytes into timed replies by way of the controller, the fault injector and the
 * reply schedule. Without lateEvery, receive() has the controller act at once and only the replies
 * wait. With it, requests are framed into m_waiting, and serveDue() hands them over one by one
 * when their time comes. The caller alternates receive() and advance(), and sleeps until
 * nextEvent().
 */
#include "simresponder.h"

#include "simanimation.h"
#include "simcontroller.h"
#include "simexchangelog.h"
#include "simframe.h"

#include <algorithm>

namespace {

const auto kAnimationPeriod = std::chrono::milliseconds(SimAnimation::kPeriodMs);

} // namespace

SimResponder::SimResponder(SimController *controller, const SimOptions &options, Clock::time_point start,
                           ExchangeLog log)
    : m_controller(controller)
    , m_options(options)
    , m_log(std::move(log))
    , m_faults(options)
    , m_schedule(options)
    , m_nextStep(start + kAnimationPeriod)
    , m_framer(SimFrame::kLongestRequest)
{
}

void SimResponder::receive(const QByteArray &bytes, Clock::time_point arrival)
{
    const Clock::time_point requestEnd = m_schedule.received(bytes.size(), arrival);
    if (m_options.lateEvery <= 0) {
        serve(bytes, [&](const SimFaultInjector::Outcome &outcome) {
            m_schedule.add(outcome.reply, requestEnd, outcome.delayMs);
        });
        return;
    }
    for (char byte : bytes) {
        if (m_framer.push(byte) != SimFramer::Event::None)
            m_waiting.push_back({m_framer.frame(), requestEnd, Clock::time_point()});
    }
    scheduleNext();
}

// The request at the head of the queue is taken when the controller is free,
// a turnaround later if it had to wait, and late if its turn says so.
void SimResponder::scheduleNext()
{
    // A head that already has a time is left alone, as scheduling it again would count it twice in
    // m_taken.
    if (m_waiting.empty() || m_waiting.front().servedAt != Clock::time_point())
        return;
    Waiting &next = m_waiting.front();
    Clock::time_point start = next.arrived;
    // A request that arrived at 10 ms with the controller busy until 14 starts at 16; if it is
    // also a late one with lateMs 50, at 66.
    if (m_busyUntil > next.arrived)
        start = m_busyUntil + kTurnaround;
    if (++m_taken % quint64(m_options.lateEvery) == 0)
        start += std::chrono::milliseconds(m_options.lateMs);
    // Never the zero time point, which marks "not yet scheduled".
    next.servedAt = std::max(start, Clock::time_point(Clock::duration(1)));
}

void SimResponder::serveDue(Clock::time_point now)
{
    while (!m_waiting.empty() && m_waiting.front().servedAt != Clock::time_point()
           && m_waiting.front().servedAt <= now) {
        const Waiting taken = m_waiting.front();
        m_waiting.pop_front();
        // Stands when no reply is queued, so a silent or dropped exchange frees the controller at
        // servedAt. Using servedAt rather than `now` keeps a late call from shifting later
        // requests.
        m_busyUntil = taken.servedAt;
        serve(taken.frame, [&](const SimFaultInjector::Outcome &outcome) {
            m_busyUntil = m_schedule.addFrom(outcome.reply, taken.servedAt + std::chrono::milliseconds(outcome.delayMs));
        });
        scheduleNext();
    }
}

// The controller takes `bytes`; each reply passes the fault injector and,
// unless dropped, goes to `queue`.
void SimResponder::serve(const QByteArray &bytes, const std::function<void(const SimFaultInjector::Outcome &)> &queue)
{
    for (const SimExchange &exchange : m_controller->feedExchanges(bytes)) {
        if (exchange.reply.isEmpty()) {
            if (m_log)
                m_log(describeExchange(exchange, nullptr));
            continue;
        }
        // Requests without a reply never get here, so they do not pass through the injector.
        const SimFaultInjector::Outcome outcome = m_faults.apply(exchange.reply);
        m_faultsInjected += quint64(outcome.faults);
        if (outcome.send)
            queue(outcome);
        if (m_log)
            m_log(describeExchange(exchange, &outcome));
    }
}

void SimResponder::advance(Clock::time_point now, QByteArray *outgoing)
{
    // Served first, so that a reply already due goes out in this same call.
    serveDue(now);
    m_schedule.releaseDue(now, outgoing);
    if (m_options.animate && now >= m_nextStep) {
        SimAnimation::advance(m_controller, m_step++);
        // At 10 ms late the rhythm is kept. After a long pause m_nextStep becomes `now`, so one
        // extra step may follow at once and the other missed ones are dropped.
        m_nextStep = std::max(m_nextStep + kAnimationPeriod, now);
    }
}

bool SimResponder::nextEvent(Clock::time_point *when) const
{
    bool any = m_options.animate;
    *when = m_nextStep;
    const auto consider = [&](Clock::time_point due) {
        *when = any ? std::min(*when, due) : due;
        any = true;
    };
    if (!m_schedule.isEmpty())
        consider(m_schedule.nextDue());
    // The head has its time set, since receive() and serveDue() both call scheduleNext() after
    // changing the queue.
    if (!m_waiting.empty())
        consider(m_waiting.front().servedAt);
    return any;
}
