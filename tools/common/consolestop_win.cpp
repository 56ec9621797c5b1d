#include "consolestop.h"

#include <csignal>
#include <cstdlib>
#include <initializer_list>

#include <windows.h>

namespace {

volatile LONG stopSignal = 0;
HANDLE stopEvent = nullptr;
// Set once the tool has finished: closing the window ends the process as
// soon as the handler returns, so the handler waits for the summary first.
HANDLE finishedEvent = nullptr;

// Windows gives a closing console's process 5 s in all.
constexpr DWORD kCloseGraceMs = 4500;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    InterlockedCompareExchange(&stopSignal, event == CTRL_C_EVENT ? SIGINT : SIGTERM, 0);
    SetEvent(stopEvent);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(finishedEvent, kCloseGraceMs);
    return TRUE;
}

void markFinished()
{
    SetEvent(finishedEvent);
}

} // namespace

namespace ConsoleStop {

void install()
{
    if (stopEvent)
        return;
    SetConsoleOutputCP(CP_UTF8);
    for (DWORD stream : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE console = GetStdHandle(stream);
        DWORD mode = 0;
        if (GetConsoleMode(console, &mode))
            SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    finishedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atexit(markFinished);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

int requested()
{
    return int(stopSignal);
}

bool waitRequested(int timeoutMs)
{
    return WaitForSingleObject(stopEvent, DWORD(timeoutMs)) == WAIT_OBJECT_0;
}

} // namespace ConsoleStop
