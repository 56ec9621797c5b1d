/*
 * Sets up one connection in a fixed order: the line, the driver's settings record and callback,
 * the trace, and last the communication loop that uses them. The overload without a line opens the
 * serial port and hands it to the other, so both kinds of line share one setup.
 */
#include "hostsession.h"

#include "completions.h"
#include "stopsignal.h"

namespace {

// ComInfo::writeMode that makes SetRegisterData queue writes.
constexpr int kQueuedWrites = 2;

} // namespace

HostSession::HostSession(const DriverApi &api) : m_api(api)
{
}

bool HostSession::start(const SessionSettings &settings, QString *error)
{
    std::unique_ptr<SerialLine> port(new SerialLine);
    // The port is still a local here, so a failed open leaves the session as it was.
    if (!port->open(settings.line, error))
        return false;
    return start(settings, std::move(port), error);
}

bool HostSession::start(const SessionSettings &settings, std::unique_ptr<Line> line, QString *)
{
    // The old loop holds a plain pointer to the old line, so it must go before the line is
    // replaced.
    m_loop.reset();
    m_line = std::move(line);
    m_comInfo = ComInfo{};
    m_comInfo.maxFrameCount = settings.maxFrameCount;
    m_comInfo.retryLimit = settings.retryLimit;
    m_comInfo.writeMode = kQueuedWrites;
    m_comInfo.notifyTag = Completions::kNotifyTag;
    m_api.SetComInfo(&m_comInfo);
    m_api.RegistCallBackFuncIntf(Completions::callback(), 0);
    if (settings.trace)
        m_trace.reset(settings.traceSink ? new FrameTrace(settings.traceSink) : new FrameTrace(stderr));
    m_loop.reset(new CommLoop(m_api, m_line.get(), settings.line, settings.timeoutMarginMs, settings.timeoutMs,
                              settings.retryLimit, m_trace.get()));
    // Ctrl-C or SIGTERM ends a wait at once, whatever the controller does.
    m_loop->setInterruption([] { return StopSignal::requested(); });
    return true;
}
