#ifndef KZM_SIM_SIMPACING_H
#define KZM_SIM_SIMPACING_H

#include "simoptions.h"

#include <QtCore/QByteArray>

#include <chrono>
#include <deque>

// Holds replies until they are due. With pacing, a reply is due when the
// request's last byte arrived plus the reply's own wire time; a reply queued
// behind another starts from the later of the two. A delay fault adds its
// milliseconds on top. Without pacing and delay, a reply is due at once.
// Replies leave in the order they were queued.
class SimReplySchedule
{
public:
    using Clock = std::chrono::steady_clock;

    explicit SimReplySchedule(const SimOptions &options);

    void add(const QByteArray &reply, Clock::time_point requestEnd, int delayMs);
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
};

#endif
