#ifndef KZM_SIM_SIMRESPONDER_H
#define KZM_SIM_SIMRESPONDER_H

#include "simfaults.h"
#include "simoptions.h"
#include "simframer.h"
#include "simpacing.h"

#include <QtCore/QByteArray>

#include <deque>
#include <functional>

class SimController;

// The controller's side of a line without the line itself: request bytes in
// at a time, replies out when they are due (pacing, faults, one-at-a-time
// lateness), the animation moved on.
//
// With options.lateEvery or a freeze the controller serves one request at a
// time, in order (a freeze holds every request it would take meanwhile): it takes a request when it has sent the reply before (kTurnaround
// later if the request had to wait), every lateEvery-th one it takes (resends
// included) lateMs late, and only then does the request act on memory. So a
// write that waits behind a late request is not done before its turn. The server drives it from a descriptor;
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

    // How long a controller serving one request at a time takes to turn to
    // a request that waited.
    static constexpr std::chrono::milliseconds kTurnaround{2};

private:
    struct Waiting
    {
        QByteArray frame;
        Clock::time_point arrived;  // its last byte, as the wire has it
        Clock::time_point servedAt;  // set once it is the next to be served
    };

    void serve(const QByteArray &bytes, const std::function<void(const SimFaultInjector::Outcome &)> &queue);
    void serveDue(Clock::time_point now);
    void scheduleNext();
    Clock::time_point afterFreeze(Clock::time_point start) const;

    SimController *const m_controller;
    const SimOptions m_options;
    const ExchangeLog m_log;
    SimFaultInjector m_faults;
    SimReplySchedule m_schedule;
    const Clock::time_point m_start;
    Clock::time_point m_nextStep;
    // One request at a time (lateEvery): requests framed, not yet served.
    SimFramer m_framer;
    std::deque<Waiting> m_waiting;
    Clock::time_point m_busyUntil;
    quint64 m_taken = 0;
    quint64 m_step = 0;
    quint64 m_faultsInjected = 0;
};

#endif
