#include "simresponder.h"

#include "simanimation.h"
#include "simcontroller.h"
#include "simexchangelog.h"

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
{
}

void SimResponder::receive(const QByteArray &bytes, Clock::time_point arrival)
{
    const Clock::time_point requestEnd = m_schedule.received(bytes.size(), arrival);
    for (const SimExchange &exchange : m_controller->feedExchanges(bytes)) {
        if (exchange.reply.isEmpty()) {
            if (m_log)
                m_log(describeExchange(exchange, nullptr));
            continue;
        }
        const SimFaultInjector::Outcome outcome = m_faults.apply(exchange.reply);
        m_faultsInjected += quint64(outcome.faults);
        if (outcome.send)
            m_schedule.add(outcome.reply, requestEnd, outcome.delayMs);
        if (m_log)
            m_log(describeExchange(exchange, &outcome));
    }
}

void SimResponder::advance(Clock::time_point now, QByteArray *outgoing)
{
    m_schedule.releaseDue(now, outgoing);
    if (m_options.animate && now >= m_nextStep) {
        SimAnimation::advance(m_controller, m_step++);
        m_nextStep = std::max(m_nextStep + kAnimationPeriod, now);
    }
}

bool SimResponder::nextEvent(Clock::time_point *when) const
{
    if (!m_schedule.isEmpty()) {
        *when = m_schedule.nextDue();
        if (m_options.animate)
            *when = std::min(*when, m_nextStep);
        return true;
    }
    *when = m_nextStep;
    return m_options.animate;
}
