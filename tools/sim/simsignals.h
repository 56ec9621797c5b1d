#ifndef KZM_SIM_SIMSIGNALS_H
#define KZM_SIM_SIMSIGNALS_H

// What kzm-sim answers while it serves: Ctrl-C and SIGTERM end it (on
// Windows Ctrl-C, Ctrl-Break and closing the console window), SIGUSR1 saves
// the memory (not on Windows, which has no such signal). The serving thread
// never sees them: only wait() on the main thread takes them.
namespace SimSignals {

// Before any thread starts.
void install();

enum class Caught { Nothing, Stop, Save };
Caught wait(int timeoutMs);
// The signal that asked for the stop (SIGINT or SIGTERM; Ctrl-C counts as
// SIGINT on Windows, the other console events as SIGTERM), 0 while none has.
int stopSignal();

// How to ask for a save, for the help text.
const char *saveHint();

} // namespace SimSignals

#endif
