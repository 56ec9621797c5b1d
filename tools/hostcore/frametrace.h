#ifndef KZM_HOST_FRAMETRACE_H
#define KZM_HOST_FRAMETRACE_H

#include <QtCore/QByteArray>

#include <cstdio>

// A line trace: every frame sent and received, with a timestamp, in hex and
// as text (control bytes by name), and the driver's verdict on each reply.
class FrameTrace
{
public:
    explicit FrameTrace(std::FILE *out) : m_out(out) {}

    void sent(const QByteArray &frame);
    void received(const QByteArray &reply, int expectedLength);
    void judged(int comResult);

private:
    void line(const char *direction, const QByteArray &bytes, const QByteArray &note);

    std::FILE *m_out;
};

#endif
