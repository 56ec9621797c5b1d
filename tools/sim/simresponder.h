#ifndef KZM_SIM_SIMRESPONDER_H
#define KZM_SIM_SIMRESPONDER_H

#include "simfaults.h"
#include "simoptions.h"
#include "simpacing.h"

#include <QtCore/QByteArray>

#include <functional>

class SimController;

// The controller's side of a line without the line itself: request bytes in
// at a time, replies out when they are due (pacing, faults, one-at-a-time
// lateness), the animation moved on. The server drives it from a descriptor;
// an in-memory line drives it on any clock, virtual time included. Used
// from one thread.
class SimResponder
{
public:
    using Clock = SimReplySchedule::Clock;
    // One line per request taken (describeExchange()).
    using ExchangeLog = std::function<void(const QByteArray &line)>;

    SimResponder(SimController *controller, const SimOptions &options, Clock::time_point start,
                 ExchangeLog log = ExchangeLog());

    // Bytes that arrived from the host at `arrival`.
    void receive(const QByteArray &bytes, Clock::time_point arrival);
    // Appends every reply due at `now` to *outgoing and moves the animation.
    void advance(Clock::time_point now, QByteArray *outgoing);
    // When the next reply or animation step is due; false when none is.
    bool nextEvent(Clock::time_point *when) const;

    quint64 faultsInjected() const { return m_faultsInjected; }

private:
    SimController *const m_controller;
    const SimOptions m_options;
    const ExchangeLog m_log;
    SimFaultInjector m_faults;
    SimReplySchedule m_schedule;
    Clock::time_point m_nextStep;
    quint64 m_step = 0;
    quint64 m_faultsInjected = 0;
};

#endif
