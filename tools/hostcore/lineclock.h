#ifndef KZM_HOST_LINECLOCK_H
#define KZM_HOST_LINECLOCK_H

#include <QtCore/QElapsedTimer>
#include <QtCore/qglobal.h>

// The clock of a line that is not a device: real time, or virtual time that
// moves only when the line waits, so that seconds of timeouts and late
// replies pass in microseconds of a test.
class LineClock
{
public:
    virtual ~LineClock() = default;
    virtual qint64 nowNs() = 0;
    // Returns once the clock has reached `ns`.
    virtual void waitUntil(qint64 ns) = 0;
};

class SteadyLineClock : public LineClock
{
public:
    SteadyLineClock() { m_start.start(); }
    qint64 nowNs() override { return m_start.nsecsElapsed(); }
    void waitUntil(qint64 ns) override;

private:
    QElapsedTimer m_start;
};

class VirtualLineClock : public LineClock
{
public:
    qint64 nowNs() override { return m_nowNs; }
    void waitUntil(qint64 ns) override { m_nowNs = qMax(m_nowNs, ns); }

private:
    qint64 m_nowNs = 0;
};

#endif
