// The host core's loop on a line that answers late, not at all, or wrongly:
// the late-reply guard, the named failures, the freshness of each value and
// the scan count.

#include "e2e_hostloop.h"

#include "commloop.h"
#include "freshness.h"
#include "scancounter.h"

#include <QtCore/QElapsedTimer>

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

struct ReadCount
{
    int good = 0;
    int misattributed = 0;
};

// `steps` exchanges reading two 32-word blocks whose replies have one
// length, each good read checked against the controller's memory.
ReadCount watchTwoBlocks(LoopRig *rig, int steps)
{
    QVector<Variable> variables;
    EXPECT_EQ(rig->watch({QStringLiteral("D0:32"), QStringLiteral("D100:32")}, &variables), 2);
    ReadCount count;
    for (int i = 0; i < steps; ++i) {
        const Exchange exchange = rig->loop().step();
        if (exchange.outcome != Exchange::Outcome::Good)
            continue;
        ++count.good;
        const int n = exchange.request.address;
        if (imageValues(rig->driver.api(), kD, n, 32) != controllerValues(rig->line.controller, kD, n, 32))
            ++count.misattributed;
    }
    return count;
}

TEST(LateReplies, NeverLandInAnotherBlocksRegisters)
{
    LoopRig rig(lateLine(), 3, 50);
    const ReadCount count = watchTwoBlocks(&rig, 40);
    const LinkStats &stats = rig.loop().stats();
    EXPECT_EQ(count.misattributed, 0) << "of " << count.good << " good reads";
    EXPECT_GT(count.good, 20);
    // The reply timeout learns the delay from the first late reply.
    EXPECT_GE(stats.failuresOf(FailureKind::LateReply), 1u) << "the first delay should have made a reply late";
    EXPECT_GT(stats.discardedBytes, 0u) << "the resends' own replies should have been discarded";
}

// A controller that serves one request at a time and answers every tenth
// late, over a pseudo-terminal: the two blocks' replies have one length, and
// none is ever taken for the other's.
TEST(LateReplies, AControllerServingInOrderNeverShiftsTheBlocks)
{
    SimOptions options;
    options.pacing = true;
    options.lateEvery = 10;
    options.lateMs = 150;
    LoopRig rig(options, 3, 50);
    const ReadCount count = watchTwoBlocks(&rig, 60);
    const LinkStats &stats = rig.loop().stats();
    EXPECT_EQ(count.misattributed, 0) << "of " << count.good << " good reads";
    EXPECT_GT(count.good, 50);
    EXPECT_GE(stats.failuresOf(FailureKind::LateReply), 1u);
    EXPECT_EQ(stats.abandoned, 0u);
}

struct FaultCase
{
    const char *name;
    double SimOptions::*rate;
    FailureKind kind;
};

class NamedFailures : public ::testing::TestWithParam<FaultCase>
{
};

TEST_P(NamedFailures, EveryReplyOfAFaultIsCountedUnderItsKind)
{
    SimOptions sim;
    sim.*GetParam().rate = 1.0;
    LoopRig rig(sim, 1, 20);
    QVector<Variable> variables;
    ASSERT_GT(rig.watch({QStringLiteral("D0:4")}, &variables), 0);
    Exchange last;
    for (int i = 0; i < 4; ++i)
        last = rig.loop().step();
    const LinkStats &stats = rig.loop().stats();
    EXPECT_EQ(stats.framesSent, 4u);
    EXPECT_EQ(stats.failuresOf(GetParam().kind), 4u);
    EXPECT_EQ(stats.onlyFailureKind(), GetParam().kind);
    EXPECT_EQ(stats.abandoned, 2u);
    EXPECT_EQ(last.outcome, Exchange::Outcome::Abandoned);
    EXPECT_EQ(last.failure, GetParam().kind);
    EXPECT_DOUBLE_EQ(stats.lossRatio(), 1.0);
    EXPECT_FALSE(likelyCauses(GetParam().kind).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Faults, NamedFailures,
                         ::testing::Values(FaultCase{"drop", &SimOptions::dropRate, FailureKind::NoReply},
                                           FaultCase{"nak", &SimOptions::nakRate, FailureKind::Nak},
                                           FaultCase{"wronglength", &SimOptions::wrongLengthRate, FailureKind::WrongLength},
                                           FaultCase{"badsum", &SimOptions::badSumRate, FailureKind::BadSum}),
                         [](const ::testing::TestParamInfo<FaultCase> &testCase) { return std::string(testCase.param.name); });

// Steps the loop until `done` or `limit` steps, feeding both trackers.
void run(LoopRig *rig, Freshness *freshness, ScanCounter *counter, const QElapsedTimer &clock, int limit,
         const std::function<bool()> &done)
{
    for (int i = 0; i < limit && !done(); ++i) {
        const Exchange exchange = rig->loop().step();
        freshness->record(exchange, clock.elapsed());
        counter->record(exchange);
    }
}

TEST(Freshness, ValuesAreLiveOnlyBetweenAGoodReadAndAnAbandonedOne)
{
    LoopRig rig(SimOptions(), 1, 20);
    QVector<Variable> variables;
    const int blocks = rig.watch({QStringLiteral("D0:4"), QStringLiteral("M3:8"), QStringLiteral("D500:40"), QStringLiteral("32CV210:3")}, &variables);
    ASSERT_GT(blocks, 2);
    Freshness freshness(variables);
    ScanCounter counter(blocks);
    QElapsedTimer clock;
    clock.start();

    for (int v = 0; v < variables.size(); ++v)
        EXPECT_EQ(freshness.of(v, clock.elapsed()).state, ElementState::NeverRead) << v;
    EXPECT_TRUE(freshness.anyNeverRead());

    run(&rig, &freshness, &counter, clock, 100, [&] { return counter.scans() >= 2; });
    EXPECT_EQ(counter.scans(), 2u);
    EXPECT_EQ(counter.passes(), 2u);
    EXPECT_FALSE(freshness.anyNeverRead());
    for (int v = 0; v < variables.size(); ++v) {
        const VariableFreshness state = freshness.of(v, clock.elapsed());
        EXPECT_EQ(state.state, ElementState::Fresh) << v;
        EXPECT_GE(state.ageMs, 0) << v;
    }

    // The controller falls silent: every block is given up in turn.
    rig.line.server->stop();
    run(&rig, &freshness, &counter, clock, 100, [&] { return counter.passes() >= 3; });
    EXPECT_EQ(counter.passes(), 3u);
    EXPECT_EQ(counter.scans(), 2u) << "a pass with abandoned reads is not a scan";
    for (int v = 0; v < variables.size(); ++v) {
        const VariableFreshness state = freshness.of(v, clock.elapsed());
        EXPECT_EQ(state.state, ElementState::Abandoned) << v;
        EXPECT_GE(state.ageMs, 0) << "the age still counts from the last good read";
        EXPECT_EQ(freshness.elementState(v, 0), ElementState::Abandoned) << v;
    }
    EXPECT_FALSE(freshness.anyNeverRead());
}

} // namespace
