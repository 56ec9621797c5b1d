#ifndef KZM_SIM_SIMPACING_H
#define KZM_SIM_SIMPACING_H

#include "simoptions.h"

#include <QtCore/QByteArray>

#include <chrono>
#include <deque>

// Holds replies until they are due. A pseudo-terminal carries bytes at
// once, so with pacing the line is modelled as a wire at the set baud in both
// directions: received bytes are taken to end their wire time after they
// arrived (requestEnd), and a reply is due at its request's end plus its own
// wire time; a reply queued behind another starts from the later of the two.
// A delay fault adds its milliseconds on top. Without pacing and delay, a
// reply is due at once. Replies leave in the order they were queued.
class SimReplySchedule
{
public:
    using Clock = std::chrono::steady_clock;

    explicit SimReplySchedule(const SimOptions &options);

    // When `bytes` received at `arrival` have crossed the modelled wire.
    Clock::time_point received(int bytes, Clock::time_point arrival);

    void add(const QByteArray &reply, Clock::time_point requestEnd, int delayMs);
    // Queues a reply whose controller began to send it at `start`; returns
    // when its last byte is out.
    Clock::time_point addFrom(const QByteArray &reply, Clock::time_point start);
    // Appends every reply due at `now` to *outgoing, oldest first.
    void releaseDue(Clock::time_point now, QByteArray *outgoing);

    bool isEmpty() const { return m_pending.empty(); }
    Clock::time_point nextDue() const { return m_pending.front().due; }

private:
    struct Pending
    {
        QByteArray bytes;
        Clock::time_point due;
    };

    SimOptions m_options;
    std::deque<Pending> m_pending;
    Clock::time_point m_lastDue;
    Clock::time_point m_receivedUntil;
};

// A thread asleep in poll() wakes tens of microseconds after its deadline
// even without timer slack (the scheduler, an idle CPU coming back), which
// on a paced line at 115200 baud is most of a character on every reply. So
// a serving thread on a real line sleeps only until this much before its
// next event and polls without sleeping from then on until the event is due.
constexpr std::chrono::microseconds kSimWakeEarly{200};

inline SimReplySchedule::Clock::time_point SimWakeTime(SimReplySchedule::Clock::time_point due)
{
    return due - kSimWakeEarly;
}

#endif
