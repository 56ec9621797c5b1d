// The host core's loop rules in virtual time, on an in-memory line in front
// of the simulated controller: the late-reply guard and the freshness of each
// value with the scan count.

#include "virtualrig.h"

#include "commloop.h"
#include "freshness.h"
#include "scancounter.h"

#include <gtest/gtest.h>

#include <functional>

using namespace E2e;

namespace {

// 20 % of the replies come 75 ms late, 25 ms past the 50 ms margin: each
// late reply has the length of the next block's reply and a good sum.
SimOptions lateLine()
{
    SimOptions options;
    options.pacing = true;
    options.seed = 3;
    options.delayRate = 0.2;
    options.delayMs = 75;
    return options;
}

SessionSettings settings(int retryLimit, int timeoutMarginMs)
{
    SessionSettings settings;
    settings.retryLimit = retryLimit;
    settings.timeoutMarginMs = timeoutMarginMs;
    return settings;
}

TEST(LateReplies, NeverLandInAnotherBlocksRegisters)
{
    VirtualRig rig(lateLine(), settings(3, 50));
    const ReadCount count = watchTwoBlocks(&rig, 40);
    const LinkStats &stats = rig.loop().stats();
    EXPECT_EQ(count.misattributed, 0) << "of " << count.good << " good reads";
    EXPECT_GT(count.good, 20);
    // The reply timeout learns the delay from the first late reply.
    EXPECT_GE(stats.failuresOf(FailureKind::LateReply), 1u) << "the first delay should have made a reply late";
    EXPECT_GT(stats.discardedBytes, 0u) << "the resends' own replies should have been discarded";
}

// A controller that serves one request at a time and answers every tenth
// late: the two blocks' replies have one length, and none is ever taken for
// the other's.
TEST(LateReplies, AControllerServingInOrderNeverShiftsTheBlocks)
{
    SimOptions options;
    options.pacing = true;
    options.lateEvery = 10;
    options.lateMs = 150;
    VirtualRig rig(options, settings(3, 50));
    const ReadCount count = watchTwoBlocks(&rig, 60);
    const LinkStats &stats = rig.loop().stats();
    EXPECT_EQ(count.misattributed, 0) << "of " << count.good << " good reads";
    EXPECT_GT(count.good, 50);
    EXPECT_GE(stats.failuresOf(FailureKind::LateReply), 1u);
    EXPECT_EQ(stats.abandoned, 0u);
}

// Steps the loop until `done` or `limit` steps, feeding both trackers.
void run(VirtualRig *rig, Freshness *freshness, ScanCounter *counter, int limit, const std::function<bool()> &done)
{
    for (int i = 0; i < limit && !done(); ++i) {
        const Exchange exchange = rig->loop().step();
        freshness->record(exchange, rig->nowMs());
        counter->record(exchange);
    }
}

TEST(Freshness, ValuesAreLiveOnlyBetweenAGoodReadAndAnAbandonedOne)
{
    VirtualRig rig(SimOptions(), settings(1, 20));
    QVector<Variable> variables;
    const int blocks = rig.watch({QStringLiteral("D0:4"), QStringLiteral("M3:8"), QStringLiteral("D500:40"), QStringLiteral("32CV210:3")}, &variables);
    ASSERT_GT(blocks, 2);
    Freshness freshness(variables);
    ScanCounter counter(blocks);

    for (int v = 0; v < variables.size(); ++v)
        EXPECT_EQ(freshness.of(v, rig.nowMs()).state, ElementState::NeverRead) << v;
    EXPECT_TRUE(freshness.anyNeverRead());

    run(&rig, &freshness, &counter, 100, [&] { return counter.scans() >= 2; });
    EXPECT_EQ(counter.scans(), 2u);
    EXPECT_EQ(counter.passes(), 2u);
    EXPECT_FALSE(freshness.anyNeverRead());
    for (int v = 0; v < variables.size(); ++v) {
        const VariableFreshness state = freshness.of(v, rig.nowMs());
        EXPECT_EQ(state.state, ElementState::Fresh) << v;
        EXPECT_GE(state.ageMs, 0) << v;
    }

    // The controller falls silent: every block is given up in turn.
    rig.line->silence();
    run(&rig, &freshness, &counter, 100, [&] { return counter.passes() >= 3; });
    EXPECT_EQ(counter.passes(), 3u);
    EXPECT_EQ(counter.scans(), 2u) << "a pass with abandoned reads is not a scan";
    for (int v = 0; v < variables.size(); ++v) {
        const VariableFreshness state = freshness.of(v, rig.nowMs());
        EXPECT_EQ(state.state, ElementState::Abandoned) << v;
        EXPECT_GE(state.ageMs, 0) << "the age still counts from the last good read";
        EXPECT_EQ(freshness.elementState(v, 0), ElementState::Abandoned) << v;
    }
    EXPECT_FALSE(freshness.anyNeverRead());
}

} // namespace
