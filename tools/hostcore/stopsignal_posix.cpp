/*
 * Keeps the number of the last stop signal received in one flag: the handler does nothing but
 * store it, and the command polls it between exchanges.
 */
#include "stopsignal.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onStopSignal(int signal)
{
    stopRequested = signal;
}

} // namespace

namespace StopSignal {

void install()
{
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
}

bool requested()
{
    return stopRequested != 0;
}

int signalNumber()
{
    return stopRequested;
}

} // namespace StopSignal
