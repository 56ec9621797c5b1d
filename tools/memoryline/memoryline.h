#ifndef KZM_MEMORYLINE_H
#define KZM_MEMORYLINE_H

#include "line.h"
#include "lineclock.h"
#include "simresponder.h"

class SimController;

// A line whose far end is a simulated controller in the same process, on
// the clock given: virtual time for tests of the loop's timing, real time
// for a built-in simulator where there are no pseudo-terminals. With pacing
// its bytes take their wire time at the options' baud and framing, as on a
// serial device; the simulator's faults, lateness and animation apply as on
// any line. Plain C++ and Qt, no system calls of one platform.
class MemoryLine : public Line
{
public:
    // The controller and the clock must outlive the line.
    MemoryLine(SimController *controller, const SimOptions &options, LineClock *clock,
               SimResponder::ExchangeLog log = SimResponder::ExchangeLog());

    qint64 nowNs() override { return m_clock->nowNs(); }
    void send(const QByteArray &bytes) override;
    QByteArray receive(qint64 deadlineNs) override;
    bool isLost(QString *) const override { return false; }

    quint64 faultsInjected() const { return m_responder.faultsInjected(); }

private:
    LineClock *const m_clock;
    SimResponder m_responder;
};

#endif
