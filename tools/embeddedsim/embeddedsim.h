#ifndef KZM_HOST_EMBEDDEDSIM_H
#define KZM_HOST_EMBEDDEDSIM_H

#include "line.h"
#include "lineclock.h"
#include "linesettings.h"

#include "simcontroller.h"
#include "simserver.h"

#include <memory>

// A simulated controller served in-process, so that the host runs out of the
// box: replies paced as on a wire of the line's baud and framing, "D" 0
// counting and a running light in "M" 8 to 15.
class EmbeddedSimulator
{
public:
    // On a new pseudo-terminal. `faultRate` is the chance of each of a
    // dropped reply, a bad sum and a wrong length, drawn from `seed`.
    // *slavePath is the port to open. Not on Windows.
    bool start(const LineSettings &line, double faultRate, quint32 seed, QString *slavePath, QString *error);

    // *hostEnd is the host's end of a line to the controller: the
    // pseudo-terminal opened as a serial port, or on Windows, which has no
    // pseudo-terminals, the in-memory line in front of the controller, in
    // real time.
    bool startLine(const LineSettings &line, double faultRate, quint32 seed, std::unique_ptr<Line> *hostEnd,
                   QString *error);

private:
    SimController m_controller;
    std::unique_ptr<SimServer> m_server;
    std::unique_ptr<LineClock> m_clock;  // the in-memory line's
};

#endif
