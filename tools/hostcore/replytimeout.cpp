/*
 * Turns measured responses into the next wait: addResponse keeps a running mean and deviation, and
 * timeoutNs adds them to the wire time.
 */
#include "replytimeout.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr qint64 kNsPerMs = 1000000;

} // namespace

ReplyTimeout::ReplyTimeout(const LineSettings &line, int marginMs, int fixedMs)
    : m_line(line), m_marginNs(qint64(marginMs) * kNsPerMs), m_fixedMs(fixedMs)
{
}

qint64 ReplyTimeout::timeoutNs(int requestLength, int replyLength, int timeouts) const
{
    if (isFixed())
        return qint64(m_fixedMs) * kNsPerMs;
    const qint64 wireNs = wireTimeUs(m_line, requestLength + replyCharacters(replyLength)) * 1000;
    const qint64 turnaroundNs = m_smoothedNs + std::max(m_marginNs, 4 * m_deviationNs);
    qint64 timeout = wireNs + turnaroundNs;
    // Stopping at the limit keeps many timeouts from overflowing: 1500 ms doubles to 3000, then
    // 6000, and is cut to 4000.
    for (int i = 0; i < timeouts && timeout < kLimitMs * kNsPerMs; ++i)
        timeout *= 2;
    return std::min(timeout, kLimitMs * kNsPerMs);
}

void ReplyTimeout::addResponse(qint64 responseNs, int replyLength)
{
    const qint64 wireNs = replyLength < 0 ? 0 : wireTimeUs(m_line, replyLength) * 1000;
    const qint64 sample = std::max<qint64>(0, responseNs - wireNs);
    if (!m_measured) {
        m_measured = true;
        m_smoothedNs = sample;
        m_deviationNs = sample / 2;
        return;
    }
    // The deviation comes first because it needs the old mean: samples of 8 and 16 ms give
    // deviation 5, mean 9.
    m_deviationNs += (std::abs(m_smoothedNs - sample) - m_deviationNs) / 4;
    m_smoothedNs += (sample - m_smoothedNs) / 8;
}
