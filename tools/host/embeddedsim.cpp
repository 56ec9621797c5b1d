/*
 * Turns the host's line settings and one fault rate into simulator options, has them checked, then
 * serves the controller on a new pseudo-terminal, giving up at the first step that fails.
 */
#include "embeddedsim.h"

bool EmbeddedSimulator::start(const LineSettings &line, double faultRate, quint32 seed, QString *slavePath,
                              QString *error)
{
    SimOptions options;
    options.baud = line.baud;
    options.dataBits = line.dataBits;
    options.parity = line.parity;
    options.stopBits = line.stopBits;
    options.pacing = true;
    options.animate = true;
    options.seed = seed;
    options.dropRate = faultRate;
    options.badSumRate = faultRate;
    options.wrongLengthRate = faultRate;
    if (!validateOptions(options, error))
        return false;
    // Reached only with accepted options, so a rejected set leaves an earlier server running.
    m_server.reset(new SimServer(&m_controller, options));
    if (!m_server->openPty(slavePath, error) || !m_server->start(error)) {
        *error = QStringLiteral("cannot start the built-in simulator: ") + *error;
        return false;
    }
    return true;
}
