#ifndef KZM_TOOLS_EXITSTATUS_H
#define KZM_TOOLS_EXITSTATUS_H

#include <QtCore/QString>

// The exit statuses of every tool (kzm-host, kzm-sim, kzm-panel,
// kzm-gateway), so that a script or a service manager reads them alike.
constexpr int kExitOk = 0;
// Something did not work: a line, port, link, broker, driver or file could
// not be used or failed, a read or write did not complete, a run was cut,
// an address check said no.
constexpr int kExitFailure = 1;
// Bad usage: an unknown command or option, a bad option value, variable,
// address, setting or input file; nothing was started.
constexpr int kExitUsage = 2;
// Ended by a signal, as a shell reports one: 128 + the signal, so 130 for
// Ctrl-C (SIGINT) and 143 for SIGTERM.
constexpr int kExitSignalBase = 128;

inline int exitStatusAfterSignal(int signal)
{
    return kExitSignalBase + signal;
}

// The table above as --help shows it, the same lines in every tool.
QString exitStatusHelp();

#endif
