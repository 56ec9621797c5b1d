// The host core's loop in virtual time, on an in-memory line in front of the
// simulated controller: a controller that serves one request at a time and
// answers some late, swept over lateness, for reads of equal reply length
// and for writes. No reply may be taken for another request's.

#include "virtualrig.h"

#include "commloop.h"
#include "transfer.h"

#include <gtest/gtest.h>

using namespace E2e;

namespace {

constexpr qint64 kNsPerMs = 1000000;

SimOptions lateController(int lateEvery, int lateMs)
{
    SimOptions options;
    options.pacing = true;
    options.lateEvery = lateEvery;
    options.lateMs = lateMs;
    return options;
}

TEST(LateController, NoReadIsEverTakenForTheOtherBlocksAtAnyLateness)
{
    for (int lateMs = 50; lateMs <= 2000; lateMs += 10) {
        SCOPED_TRACE(testing::Message() << "late by " << lateMs << " ms");
        VirtualRig rig(lateController(10, lateMs));
        const ReadCount count = watchTwoBlocks(&rig, 200);
        const LinkStats &stats = rig.loop().stats();
        EXPECT_EQ(count.misattributed, 0) << "of " << count.good << " good reads";
        EXPECT_GT(count.good, 100);
        // Up to 50 ms late is within the first timeout (63 ms); later, the
        // late replies come after it.
        if (lateMs > 50) {
            EXPECT_GT(stats.failuresOf(FailureKind::LateReply), 0u);
        }
        // The resends wait 63, 126, 252 and 504 ms: a request later than
        // all of them is given up, and its late replies discarded.
        if (lateMs < 900) {
            EXPECT_EQ(stats.abandoned, 0u) << "every late request is answered within its resends";
        }
    }
}

// 100 writes of values the controller does not hold, every third request
// late: each write reported done must be in the controller's memory when the
// host returns, so no write borrowed the acknowledgement of another.
TEST(LateController, NoWriteBorrowsAnotherWritesAcknowledgement)
{
    for (int lateMs = 50; lateMs <= 2000; lateMs += 10) {
        SCOPED_TRACE(testing::Message() << "late by " << lateMs << " ms");
        VirtualRig rig(lateController(3, lateMs));
        const WriteCount writes = writeNewWords(&rig, 100);
        EXPECT_EQ(writes.borrowed, 0) << "of " << writes.acknowledged << " acknowledged";
        // The tries wait 51, 103, 206 and 412 ms for an acknowledgement: a
        // write later than all of them is reported given up, never done.
        if (lateMs < 750) {
            EXPECT_EQ(writes.acknowledged, 100);
        } else {
            EXPECT_GE(writes.acknowledged, 60);
        }
    }
}

// A controller that always answers 150 ms late: the timeout learns it after
// the first reply and no request times out after that.
TEST(AdaptiveTimeout, SettlesAboveASlowControllersResponseTime)
{
    VirtualRig rig(lateController(1, 150));
    const ReadCount count = watchTwoBlocks(&rig, 100);
    const LinkStats &stats = rig.loop().stats();
    EXPECT_EQ(count.misattributed, 0);
    EXPECT_LE(stats.retries, 2u);
    EXPECT_EQ(stats.abandoned, 0u);
    EXPECT_GT(stats.replyTimeoutNs, 150 * kNsPerMs);
    EXPECT_LT(stats.replyTimeoutNs, 250 * kNsPerMs);
}

// A fixed timeout does not adapt: against the same controller every first
// try times out, and each is answered late within its resend.
TEST(AdaptiveTimeout, AFixedTimeoutStaysFixed)
{
    VirtualRig rig(lateController(1, 150), 100);
    const ReadCount count = watchTwoBlocks(&rig, 40);
    const LinkStats &stats = rig.loop().stats();
    EXPECT_EQ(count.misattributed, 0);
    EXPECT_EQ(stats.replyTimeoutNs, 100 * kNsPerMs);
    EXPECT_GE(stats.failuresOf(FailureKind::LateReply), 10u);
}

} // namespace
