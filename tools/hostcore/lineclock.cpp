/*
 * Waits in real time by sleeping for whatever remains; a time already reached returns at once.
 */
#include "lineclock.h"

#include <chrono>
#include <thread>

void SteadyLineClock::waitUntil(qint64 ns)
{
    const qint64 remainingNs = ns - nowNs();
    if (remainingNs > 0)
        std::this_thread::sleep_for(std::chrono::nanoseconds(remainingNs));
}
