#ifndef KZM_HOST_HOSTSESSION_H
#define KZM_HOST_HOSTSESSION_H

#include "commloop.h"
#include "driverlibrary.h"
#include "frametrace.h"
#include "linesettings.h"
#include "serialline.h"

#include <memory>

struct SessionSettings
{
    LineSettings line;
    int retryLimit = lineOption(LineOption::Retries).defaultValue;
    int maxFrameCount = lineOption(LineOption::MaxFrame).defaultValue;
    int timeoutMarginMs = lineOption(LineOption::TimeoutMargin).defaultValue;
    // A fixed reply timeout; 0: it adapts to the controller.
    int timeoutMs = lineOption(LineOption::Timeout).defaultValue;
    bool trace = false;
    // Where trace lines go when `trace` is set: stderr when empty.
    FrameTrace::Sink traceSink;
};

// The host's side of one connection: its settings record handed to the
// driver, the callback registered, the serial line open and the loop ready.
// Writes are queued for the controller (writeMode 2). The session must
// outlive every use of the driver, which keeps a pointer to its ComInfo.
class HostSession
{
public:
    explicit HostSession(const DriverApi &api);

    // Opens the serial port of settings.line.
    bool start(const SessionSettings &settings, QString *error);
    // On a line of the caller's (an in-memory one); settings.line then only
    // shapes the timeouts.
    bool start(const SessionSettings &settings, std::unique_ptr<Line> line, QString *error);

    const DriverApi &api() const { return m_api; }
    CommLoop &loop() { return *m_loop; }
    const CommLoop &loop() const { return *m_loop; }
    bool started() const { return bool(m_loop); }
    Line &line() { return *m_line; }
    int maxFrameCount() const { return m_comInfo.maxFrameCount; }

private:
    const DriverApi &m_api;
    ComInfo m_comInfo = {};
    std::unique_ptr<Line> m_line;
    std::unique_ptr<FrameTrace> m_trace;
    std::unique_ptr<CommLoop> m_loop;
};

#endif
