// The main function of the test programs on Windows.
//
// GoogleTest keeps its per-thread values on Windows with a watcher thread
// for each thread that has them, which waits for that thread to end. A
// process that ends while such a watcher still waits has it killed, and
// under Wine that kill now and then races with the thread's own exit: a
// crash after every test passed, more often the busier the machine. So the
// tests run on a thread of their own; when it ends, its watcher wakes and
// ends too, and the process exits with no other thread to kill.

#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <thread>

namespace {

// How long the process waits for its other threads before it ends anyway.
constexpr DWORD kAloneLimitMs = 5000;

// Waits for one thread of this process other than the calling one, until
// `deadline` (GetTickCount); false when there is none left.
bool waitForAnotherThread(DWORD deadline)
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    THREADENTRY32 entry;
    entry.dwSize = sizeof(entry);
    DWORD other = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more && !other; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId() && entry.th32ThreadID != GetCurrentThreadId())
            other = entry.th32ThreadID;
    }
    CloseHandle(snapshot);
    if (!other)
        return false;
    const HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, other);
    if (!thread)
        return true;  // it ended between the snapshot and now
    const DWORD now = GetTickCount();
    const DWORD waitMs = deadline > now ? deadline - now : 0;
    WaitForSingleObject(thread, waitMs);
    CloseHandle(thread);
    return true;
}

void waitUntilAlone()
{
    const DWORD deadline = GetTickCount() + kAloneLimitMs;
    while (GetTickCount() < deadline && waitForAnotherThread(deadline)) {
    }
}

} // namespace

int main(int argc, char **argv)
{
    int result = 1;
    std::thread tests([&] {
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    });
    tests.join();
    waitUntilAlone();
    return result;
}
