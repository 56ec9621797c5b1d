/*
 * Forwards to ConsoleStop, which holds the stop state; wait() never yields Save here.
 */
#include "simsignals.h"

#include "consolestop.h"

namespace SimSignals {

void install()
{
    ConsoleStop::install();
}

Caught wait(int timeoutMs)
{
    return ConsoleStop::waitRequested(timeoutMs) ? Caught::Stop : Caught::Nothing;
}

int stopSignal()
{
    return ConsoleStop::requested();
}

const char *saveHint()
{
    // Null rather than empty text, so check it before printing.
    return nullptr;
}

} // namespace SimSignals
