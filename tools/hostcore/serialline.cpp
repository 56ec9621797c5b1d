#include "serialline.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QElapsedTimer>

#include <algorithm>

// Opening the port and telling a lost one are each platform's own:
// serialline_posix.cpp, serialline_win.cpp.

QByteArray SerialLine::exchange(const QByteArray &request, int expectedLength, int timeoutMs, qint64 *responseNs)
{
    QElapsedTimer clock;
    clock.start();
    m_port.write(request);
    m_port.waitForBytesWritten(timeoutMs);
    const qint64 requestOutNs = std::max(clock.nsecsElapsed(), wireTimeUs(m_settings, request.size()) * 1000);

    QByteArray reply;
    qint64 lastByteNs = -1;
    const QDeadlineTimer deadline(timeoutMs);
    while (expectedLength < 0 || reply.size() < expectedLength) {
        if (!m_port.waitForReadyRead(int(deadline.remainingTime())))
            break;
        reply += m_port.readAll();
        lastByteNs = clock.nsecsElapsed();
    }
    if (reply.size() >= expectedLength && expectedLength >= 0 && m_port.waitForReadyRead(0)) {
        reply += m_port.readAll();
        lastByteNs = clock.nsecsElapsed();
    }
    *responseNs = lastByteNs < 0 ? -1 : std::max<qint64>(0, lastByteNs - requestOutNs);
    return reply;
}

QByteArray SerialLine::takeWaiting()
{
    QByteArray waiting = m_port.readAll();
    while (m_port.waitForReadyRead(0))
        waiting += m_port.readAll();
    return waiting;
}

QByteArray SerialLine::discardUntilQuiet(int quietMs, int limitMs, bool *quiet)
{
    QByteArray discarded = takeWaiting();
    const QDeadlineTimer limit(limitMs);
    *quiet = false;
    for (;;) {
        const qint64 remainingMs = limit.remainingTime();
        if (remainingMs <= 0)
            return discarded;
        const int waitMs = int(std::min<qint64>(quietMs, remainingMs));
        if (!m_port.waitForReadyRead(waitMs)) {
            if (waitMs == quietMs) {
                *quiet = true;
                return discarded;
            }
            continue;
        }
        discarded += m_port.readAll();
    }
}
