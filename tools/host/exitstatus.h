#ifndef KZM_HOST_EXITSTATUS_H
#define KZM_HOST_EXITSTATUS_H

constexpr int kExitOk = 0;
// The link failed (a write failed, a read was abandoned, the watched link
// stayed failed), an address was rejected, or the driver or port could not
// be used.
constexpr int kExitFailure = 1;
// Bad usage: unknown command or option, bad option value, bad variable.
constexpr int kExitUsage = 2;

#endif
