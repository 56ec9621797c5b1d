#ifndef KZM_HOST_FRAMETRACE_H
#define KZM_HOST_FRAMETRACE_H

#include "failurekind.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>

#include <cstdio>
#include <functional>

// A line trace: every frame sent and received, with a timestamp, in hex and
// as text (control bytes by name), the driver's verdict on each reply with
// the kind of failure, and the bytes the reply accounting set aside; a
// first line says what the signs and the driver's result numbers mean. Each
// line goes to a file or to a sink of the caller's (a panel's trace pane, a
// terminal view that keeps the trace above its table).
class FrameTrace
{
public:
    typedef std::function<void(const QByteArray &line)> Sink;

    // A line shows at most this many bytes of a frame, then how many more
    // there were: a controller that floods the line must not make one line
    // of megabytes.
    static constexpr int kBytesShown = 1024;
    // A trace file takes at most this much of one run, then a line saying
    // the trace was cut there.
    static constexpr qint64 kMaxFileBytes = 64 << 20;

    // Appends each line to `file` (open already) up to `maxBytes`.
    static Sink fileSink(QFile *file, qint64 maxBytes = kMaxFileBytes);

    explicit FrameTrace(std::FILE *out);
    explicit FrameTrace(Sink sink) : m_sink(std::move(sink)) {}

    void sent(const QByteArray &frame, const char *note = "");
    // `late`: the reply answers an earlier try of the same request.
    void received(const QByteArray &reply, int expectedLength, bool late = false);
    void judged(int comResult, FailureKind failure);
    // Bytes the loop set aside (a late reply, noise, a sync request's
    // reply), or a step of its own, and what became of them.
    void setAside(const QByteArray &bytes, const char *what);

private:
    void line(const char *direction, const QByteArray &bytes, const QByteArray &note);

    Sink m_sink;
    bool m_legendShown = false;
};

#endif
