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

const char *saveHint()
{
    return nullptr;
}

} // namespace SimSignals
