/*
 * Runs a simulated controller inside the host process and gives the host a line to it. Both ways
 * of starting build their options in simulatorOptions(), so pacing follows the line's own
 * settings; the platform decides whether a pseudo-terminal or memory carries the bytes.
 */
#include "embeddedsim.h"

#ifdef Q_OS_WIN
#include "memoryline.h"
#else
#include "serialline.h"
#endif

namespace {

// One rate is used for all three faults, and validateOptions() has the last word before anything
// is started.
bool simulatorOptions(const LineSettings &line, double faultRate, quint32 seed, SimOptions *options, QString *error)
{
    options->baud = line.baud;
    options->dataBits = line.dataBits;
    options->parity = line.parity;
    options->stopBits = line.stopBits;
    options->pacing = true;
    options->animate = true;
    options->seed = seed;
    options->dropRate = faultRate;
    options->badSumRate = faultRate;
    options->wrongLengthRate = faultRate;
    return validateOptions(*options, error);
}

} // namespace

bool EmbeddedSimulator::start(const LineSettings &line, double faultRate, quint32 seed, QString *slavePath,
                              QString *error)
{
    SimOptions options;
    if (!simulatorOptions(line, faultRate, seed, &options, error))
        return false;
    m_server.reset(new SimServer(&m_controller, options));
    // The pseudo-terminal must be open before the server starts; a failure of either gets the same
    // prefix.
    if (!m_server->openPty(slavePath, error) || !m_server->start(error)) {
        *error = QStringLiteral("cannot start the built-in simulator: ") + *error;
        return false;
    }
    return true;
}

bool EmbeddedSimulator::startLine(const LineSettings &line, double faultRate, quint32 seed,
                                  std::unique_ptr<Line> *hostEnd, QString *error)
{
#ifdef Q_OS_WIN
    SimOptions options;
    if (!simulatorOptions(line, faultRate, seed, &options, error))
        return false;
    // The caller owns the line, but its clock and controller stay here, so this object should
    // outlive it.
    m_clock.reset(new SteadyLineClock);
    hostEnd->reset(new MemoryLine(&m_controller, options, m_clock.get()));
    return true;
#else
    // A copy, because start() writes the new terminal's path into its port while baud and framing
    // stay equal on both ends.
    LineSettings port = line;
    if (!start(line, faultRate, seed, &port.port, error))
        return false;
    std::unique_ptr<SerialLine> serial(new SerialLine);
    if (!serial->open(port, error))
        return false;
    *hostEnd = std::move(serial);
    return true;
#endif
}
