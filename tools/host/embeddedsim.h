#ifndef KZM_HOST_EMBEDDEDSIM_H
#define KZM_HOST_EMBEDDEDSIM_H

#include "linesettings.h"

#include "simcontroller.h"
#include "simserver.h"

#include <memory>

// A simulated controller served in-process on a new pseudo-terminal, so that
// the host runs out of the box: replies paced as on a wire of the line's
// baud and framing, "D" 0 counting and a running light in "M" 8 to 15.
class EmbeddedSimulator
{
public:
    // `faultRate` is the chance of each of a dropped reply, a bad sum and a
    // wrong length, drawn from `seed`. *slavePath is the port to open.
    bool start(const LineSettings &line, double faultRate, quint32 seed, QString *slavePath, QString *error);

private:
    SimController m_controller;
    std::unique_ptr<SimServer> m_server;
};

#endif
