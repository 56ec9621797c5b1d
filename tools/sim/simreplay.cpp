#include "simreplay.h"

#include "simframe.h"
#include "simframer.h"

#include <QtCore/QList>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct PendingReply
{
    QByteArray bytes;
    Clock::time_point due;
};

QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

// Until the next reply is due, to the nanosecond: whole milliseconds would
// add most of one to every recorded delay. Null when nothing is due.
const timespec *pollTimeout(const QList<PendingReply> &pending, Clock::time_point now, timespec *timeout)
{
    if (pending.isEmpty())
        return nullptr;
    const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::max(pending.first().due - now, Clock::duration::zero()));
    timeout->tv_sec = time_t(wait.count() / 1000000000);
    timeout->tv_nsec = long(wait.count() % 1000000000);
    return timeout;
}

} // namespace

SimReplay::Result SimReplay::serve(int lineFd, int *heldSlaveFd, int stopFd)
{
    Result result;
    SimFramer framer(SimFrame::kLongestRequest);
    QList<PendingReply> pending;  // in the order due: replies never overtake each other
    QByteArray outgoing;
    const int total = m_recording.exchanges.size();
    bool done = false;
    for (;;) {
        const Clock::time_point now = Clock::now();
        while (!pending.isEmpty() && pending.first().due <= now)
            outgoing += pending.takeFirst().bytes;
        if (!done && result.served == total && pending.isEmpty() && outgoing.isEmpty()) {
            done = true;
            if (*heldSlaveFd >= 0) {
                close(*heldSlaveFd);
                *heldSlaveFd = -1;
            } else {
                tcdrain(lineFd);
                result.ok = true;
                return result;
            }
        }
        pollfd fds[2] = {{stopFd, POLLIN, 0}, {lineFd, short(POLLIN | (outgoing.isEmpty() ? 0 : POLLOUT)), 0}};
        timespec timeout;
        if (ppoll(fds, 2, pollTimeout(pending, now, &timeout), nullptr) < 0) {
            if (errno == EINTR)
                continue;
            result.message = systemError("poll failed");
            return result;
        }
        if (fds[0].revents) {
            result.message = QStringLiteral("stopped after %1 of %2 exchanges").arg(result.served).arg(total);
            return result;
        }
        if (fds[1].revents & (POLLERR | POLLNVAL)) {
            result.message = QStringLiteral("the line reported an error");
            return result;
        }
        if ((fds[1].revents & POLLOUT) && !outgoing.isEmpty()) {
            const ssize_t count = write(lineFd, outgoing.constData(), size_t(outgoing.size()));
            if (count < 0 && errno != EAGAIN && errno != EINTR) {
                result.message = systemError("writing the line failed");
                return result;
            }
            if (count > 0)
                outgoing.remove(0, int(count));
        }
        if (!(fds[1].revents & (POLLIN | POLLHUP)))
            continue;
        char buffer[4096];
        const ssize_t count = read(lineFd, buffer, sizeof buffer);
        if (count < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (count <= 0) {
            // The client closed the line: the end of a finished replay.
            result.ok = done;
            if (!done)
                result.message = QStringLiteral("the host let go of the line after %1 of %2 exchanges").arg(result.served).arg(total);
            return result;
        }
        const Clock::time_point requestEnd = Clock::now();
        for (ssize_t i = 0; i < count; ++i) {
            if (framer.push(buffer[i]) != SimFramer::Event::Frame)
                continue;
            const QByteArray request = framer.frame();
            if (result.served == total) {
                result.message = QStringLiteral("the recording %1 has %2 exchanges; request %3 is beyond it:\n  got      %4")
                                     .arg(m_recording.name).arg(total).arg(total + 1).arg(hex(request));
                return result;
            }
            const RecordedExchange &recorded = m_recording.exchanges[result.served];
            if (request != recorded.request) {
                result.message = QStringLiteral("request %1 differs from the recording (%2:%3):\n  expected %4\n  got      %5")
                                     .arg(result.served + 1).arg(m_recording.name).arg(recorded.line)
                                     .arg(hex(recorded.request), hex(request));
                return result;
            }
            ++result.served;
            if (m_log)
                m_log(QByteArrayLiteral("replay ") + QByteArray::number(result.served) + ": " + recorded.request.toHex(' ')
                      + " -> " + (recorded.reply.isEmpty() ? QByteArrayLiteral("(nothing)") : recorded.reply.toHex(' ')));
            if (recorded.reply.isEmpty())
                continue;
            const Clock::duration delay =
                m_fast ? Clock::duration::zero()
                       : Clock::duration(wireTime(request.size(), m_line) + std::chrono::microseconds(recorded.responseUs));
            const Clock::time_point due = std::max(requestEnd + delay, pending.isEmpty() ? requestEnd : pending.last().due);
            pending.append({recorded.reply, due});
        }
    }
}
