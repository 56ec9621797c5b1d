/*
 * Plays the controller's part of a recording on a line: each request has to equal the next
 * recorded one byte for byte, and is answered with the recorded bytes at about the recorded time.
 * A single loop does it all. Requests read from the line put replies into `pending`, replies that
 * are due move on to `outgoing`, and the port takes from there what it can. The first request that
 * differs, a stop or a line error ends the replay with a message.
 */
#include "simreplay.h"

#include "simframe.h"
#include "simframer.h"

#include <QtCore/QList>

#include <algorithm>
#include <chrono>

namespace {

using Clock = SimPort::Clock;

struct PendingReply
{
    QByteArray bytes;
    Clock::time_point due;
};

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

} // namespace

SimReplay::Result SimReplay::serve(SimPort *line, const SimStop &stop)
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
        // Everything is served and written. `done` makes this happen once: with a pseudo-terminal
        // the loop then goes on until the client hangs up, while a line without a slave to release
        // ends here after draining. A recording without exchanges gets here on the first pass.
        if (!done && result.served == total && pending.isEmpty() && outgoing.isEmpty()) {
            done = true;
            if (!line->releaseSlave()) {
                line->drain();
                result.ok = true;
                return result;
            }
        }
        SimPort::Ready ready;
        QString error;
        // Wakes for the oldest reply at the latest, as `pending` is in due order. With nothing
        // pending there is no deadline.
        if (!line->wait(stop, !outgoing.isEmpty(), pending.isEmpty() ? nullptr : &pending.first().due, &ready, &error)) {
            result.message = error;
            return result;
        }
        if (ready.stop) {
            result.message = QStringLiteral("stopped after %1 of %2 exchanges").arg(result.served).arg(total);
            return result;
        }
        if (ready.writable && !outgoing.isEmpty() && !line->write(&outgoing, &error)) {
            result.message = error;
            return result;
        }
        if (!ready.readable)
            continue;
        QByteArray bytes;
        bool hungUp = false;
        if (!line->read(&bytes, &hungUp, &error)) {
            result.message = error;
            return result;
        }
        if (hungUp) {
            // The client closed the line: the end of a finished replay.
            result.ok = done;
            if (!done)
                result.message = QStringLiteral("the host let go of the line after %1 of %2 exchanges").arg(result.served).arg(total);
            return result;
        }
        const Clock::time_point requestEnd = Clock::now();
        for (const char byte : bytes) {
            if (framer.push(byte) != SimFramer::Event::Frame)
                continue;
            const QByteArray request = framer.frame();
            // Has to come before the lookup below, which would otherwise index past the last
            // exchange.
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
            // Counted before the check for an empty reply: a recorded timeout is served by staying
            // silent, and the host's next request is held against the next exchange.
            ++result.served;
            const QByteArray served = recorded.before + recorded.reply;
            if (m_log)
                m_log(QByteArrayLiteral("replay ") + QByteArray::number(result.served) + ": " + recorded.request.toHex(' ')
                      + " -> " + (served.isEmpty() ? QByteArrayLiteral("(nothing)") : served.toHex(' ')));
            if (served.isEmpty())
                continue;
            // The recorded time runs from the request's end, so the request's own wire time is
            // added. It is -1 when no reply came; bytes set aside before that are then sent with
            // no more than the wire time.
            const Clock::duration delay =
                m_fast ? Clock::duration::zero()
                       : Clock::duration(wireTime(request.size(), m_line)
                                         + std::chrono::microseconds(std::max<qint64>(0, recorded.responseUs)));
            // If the reply ahead is due at 100 ms and this one would be at 70 ms, it waits until
            // 100 ms too.
            const Clock::time_point due = std::max(requestEnd + delay, pending.isEmpty() ? requestEnd : pending.last().due);
            pending.append({served, due});
        }
    }
}
