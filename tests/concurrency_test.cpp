#include "controller_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

namespace {

constexpr int kQueuedWrites = 300;     // AddListWriteVar records, one variable each
constexpr int kImageWrites = 200;      // SetRegisterData calls of one or two pieces
constexpr int kImageReads = 2000;
constexpr int kFirstVarId = 1000;
constexpr qint32 kWriteTypeCode = 3;
// Far more than the queued work needs once the hosts are done; reaching it
// means the loop never drained.
constexpr int kMaxDrainSteps = 20000;

// Two replies in every seven go missing in a row: with retryLimit 1 the
// second abandons its request, so abandonments land among the host calls.
Fault injectedFault(int step) { return step % 7 >= 5 ? Fault::NoReply : Fault::None; }

// Host threads keep step with the loop so that their calls land among its
// requests rather than before the first one; the loop never waits for them.
void waitForLoop(const std::atomic<int> &loopSteps, int steps)
{
    while (loopSteps < steps)
        std::this_thread::yield();
}

bool writesPending(Tarvello_Kzm &driver)
{
    DriverLock lock(KzmTestAccess(driver).ListMutex);
    return !KzmTestAccess(driver).WriteVarList.isEmpty();
}

TEST(Concurrency, HostThreadsAndTheLoopLoseNoWrite)
{
    HostSession host;
    host.info.retryLimit = 1;
    host.info.maxFrameCount = 4;
    for (const VarInfo &read : {MakeVar("D", 500, 4), MakeVar("M", 0, 2), MakeVar("32CV", 0, 4)})
        host.driver.AddListReadVar(&read);

    std::atomic<int> hostsRunning{3};
    std::atomic<int> loopSteps{0};
    std::atomic<bool> loopDrained{false};
    std::atomic<int> refusedWrites{0};
    std::atomic<int> badReads{0};

    std::thread loop([&] {
        while (hostsRunning > 0)
            host.Step(injectedFault(loopSteps++));
        for (int drain = 0; drain < kMaxDrainSteps && writesPending(host.driver); ++drain)
            host.Step(injectedFault(loopSteps++));
        loopDrained = !writesPending(host.driver);
    });
    std::thread queuer([&] {
        for (int i = 0; i < kQueuedWrites; ++i) {
            waitForLoop(loopSteps, i);
            const VarInfo write = MakeVar("D", i % 100, 1, kWriteTypeCode, kFirstVarId + i, QByteArray(2, char(i)));
            if (host.driver.AddListWriteVar(&write) >= Tarvello_Kzm::kMaxQueuedVars)
                ++refusedWrites;
        }
        --hostsRunning;
    });
    std::thread setter([&] {
        for (int i = 0; i < kImageWrites; ++i) {
            waitForLoop(loopSteps, 2 * i);
            const int result = i % 2 == 0 ? host.driver.SetRegisterData("D", 200 + i % 50, 0, QByteArray(2, char(i)), 1)
                                          : host.driver.SetRegisterData("M", 100 + i % 50, 0, QByteArray(2, 1), 2);
            if (result < 1 || result >= Tarvello_Kzm::kMaxQueuedVars)
                ++refusedWrites;
        }
        --hostsRunning;
    });
    std::thread reader([&] {
        for (int i = 0; i < kImageReads; ++i) {
            waitForLoop(loopSteps, i / 4);
            QByteArray words;
            QByteArray bits;
            host.driver.GetRegisterData("D", 500, 0, &words, 4);
            host.driver.GetRegisterData("M", 100, 0, &bits, 16);
            const bool bitsValid = bits.count(char(0)) + bits.count(char(1)) == bits.size();
            if (words.size() != 8 || bits.size() != 16 || !bitsValid)
                ++badReads;
        }
        --hostsRunning;
    });
    for (std::thread *thread : {&queuer, &setter, &reader, &loop})
        thread->join();

    EXPECT_TRUE(loopDrained);
    EXPECT_EQ(refusedWrites, 0);
    EXPECT_EQ(badReads, 0);

    // Each queued variable is reported exactly once, acknowledged or
    // abandoned; the pieces of SetRegisterData share one identity.
    std::map<int, int> reportsPerVar;
    int setterReports = 0;
    for (const CallbackCall &call : TakeCallbacks()) {
        EXPECT_TRUE(call.status == KzmNotifyDone || call.status == KzmNotifyAbandoned) << call;
        if (call.typeCode == 0 && call.varId == -1)
            ++setterReports;
        else if (call.typeCode == kWriteTypeCode)
            ++reportsPerVar[call.varId];
        else
            ADD_FAILURE() << "unexpected callback " << call;
    }
    EXPECT_GE(setterReports, 1);
    EXPECT_EQ(int(reportsPerVar.size()), kQueuedWrites);
    for (int i = 0; i < kQueuedWrites; ++i)
        EXPECT_EQ(reportsPerVar[kFirstVarId + i], 1) << "varId " << kFirstVarId + i;
}

} // namespace
