#ifndef KZM_HOST_EXITSTATUS_H
#define KZM_HOST_EXITSTATUS_H

constexpr int kExitOk = 0;
// The link failed (a write failed, a read was abandoned, the watched link
// was down at the end or a watched value was never read), an address was
// rejected, or the driver, port or trace file could not be used.
constexpr int kExitFailure = 1;
// Bad usage: unknown command or option, bad option value, bad variable.
constexpr int kExitUsage = 2;
// Ended by a signal, as a shell reports it: 128 + the signal, so 130 for
// Ctrl-C (SIGINT) and 143 for SIGTERM.
constexpr int kExitSignalBase = 128;

#endif
