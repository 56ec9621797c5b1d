#include "hostsession.h"

#include "completions.h"

namespace {

// ComInfo::writeMode that makes SetRegisterData queue writes.
constexpr int kQueuedWrites = 2;

} // namespace

HostSession::HostSession(const DriverApi &api) : m_api(api)
{
}

bool HostSession::start(const SessionSettings &settings, QString *error)
{
    if (!m_line.open(settings.line, error))
        return false;
    m_comInfo = ComInfo{};
    m_comInfo.maxFrameCount = settings.maxFrameCount;
    m_comInfo.retryLimit = settings.retryLimit;
    m_comInfo.writeMode = kQueuedWrites;
    m_comInfo.notifyTag = Completions::kNotifyTag;
    m_api.SetComInfo(&m_comInfo);
    m_api.RegistCallBackFuncIntf(Completions::callback(), 0);
    if (settings.trace)
        m_trace.reset(settings.traceSink ? new FrameTrace(settings.traceSink) : new FrameTrace(stderr));
    m_loop.reset(new CommLoop(m_api, &m_line, settings.line, settings.timeoutMarginMs, m_trace.get()));
    return true;
}
