#include "serialline.h"

// Opening the port and telling a lost one are each platform's own:
// serialline_posix.cpp, serialline_win.cpp.

namespace {

// Longest wait for the port to take a request: far more than any request
// needs at the slowest baud rate.
constexpr int kWriteLimitMs = 1000;

} // namespace

void SerialLine::send(const QByteArray &bytes)
{
    m_port.write(bytes);
    // Bounded: a port that takes nothing (flow control stuck) must not stop
    // the loop; the reply's timeout then runs its course.
    m_port.waitForBytesWritten(kWriteLimitMs);
}

QByteArray SerialLine::receive(qint64 deadlineNs)
{
    QByteArray bytes = m_port.readAll();
    if (!bytes.isEmpty())
        return bytes;
    // Whole milliseconds, rounded up, so that the deadline has passed when
    // the wait ends empty.
    const qint64 remainingNs = deadlineNs - nowNs();
    const int waitMs = remainingNs <= 0 ? 0 : int((remainingNs + 999999) / 1000000);
    if (m_port.waitForReadyRead(waitMs))
        bytes = m_port.readAll();
    return bytes;
}
