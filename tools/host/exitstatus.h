#ifndef KZM_HOST_EXITSTATUS_H
#define KZM_HOST_EXITSTATUS_H

constexpr int kExitOk = 0;
// The link failed (a write failed, a read was abandoned, the watched link
// was down at the end or a watched value was never read), an address was
// rejected, or the driver, port or trace file could not be used.
constexpr int kExitFailure = 1;
// Bad usage: unknown command or option, bad option value, bad variable.
constexpr int kExitUsage = 2;
// Ctrl-C or SIGTERM, as a shell reports a command ended by SIGINT.
constexpr int kExitInterrupted = 130;

#endif
