#ifndef KZM_HOST_STOPSIGNAL_H
#define KZM_HOST_STOPSIGNAL_H

// Ctrl-C and SIGTERM (on Windows Ctrl-C, Ctrl-Break and closing the console
// window) end a command between two exchanges instead of killing the process
// mid-frame, so that the last table and the exit status still come out.
namespace StopSignal {

void install();
bool requested();
// The signal that asked for the stop (SIGINT or SIGTERM), 0 while none has.
int signalNumber();

} // namespace StopSignal

#endif
