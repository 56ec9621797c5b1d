/*
 * Takes signals synchronously instead of through handlers: install() blocks them, then wait()
 * dequeues one per call and remembers the last stop in caughtStop, a plain int without locking.
 */
#include "simsignals.h"

#include <csignal>
#include <ctime>
#include <pthread.h>

namespace {

int caughtStop = 0;

sigset_t handledSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    return signals;
}

} // namespace

namespace SimSignals {

void install()
{
    // Blocked before the server thread exists, so that only sigtimedwait
    // below ever takes them.
    const sigset_t signals = handledSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

Caught wait(int timeoutMs)
{
    const sigset_t signals = handledSignals();
    // 1500 ms becomes 1 s and 500000000 ns; tv_nsec must stay below one second.
    const timespec interval = {timeoutMs / 1000, long(timeoutMs % 1000) * 1000 * 1000};
    const int caught = sigtimedwait(&signals, nullptr, &interval);
    if (caught == SIGUSR1)
        return Caught::Save;
    // -1 means a timeout or an interruption by some other handled signal, so Nothing can come back
    // early.
    if (caught <= 0)
        return Caught::Nothing;
    caughtStop = caught;
    return Caught::Stop;
}

int stopSignal()
{
    return caughtStop;
}

const char *saveHint()
{
    return "SIGUSR1";
}

} // namespace SimSignals
