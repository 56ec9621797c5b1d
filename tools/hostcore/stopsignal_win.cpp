/*
 * Passes each stop call on to ConsoleStop, whose requested() value serves both as the yes-or-no
 * answer and as the signal number.
 */
#include "stopsignal.h"

#include "consolestop.h"

namespace StopSignal {

void install()
{
    ConsoleStop::install();
}

bool requested()
{
    return ConsoleStop::requested() != 0;
}

int signalNumber()
{
    return ConsoleStop::requested();
}

} // namespace StopSignal
