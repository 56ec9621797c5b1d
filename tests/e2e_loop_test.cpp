// The host core's loop over a pseudo-terminal to a controller that does not
// answer or answers wrongly: each failure named under its kind.

#include "e2e_hostloop.h"

#include "commloop.h"

#include <gtest/gtest.h>

using namespace E2e;

namespace {

// Each case sets one fault rate of the simulated controller to 1, so that every exchange fails in
// one known way, and a single test body checks how the loop's statistics count it. A case pairs a
// member pointer to the SimOptions rate with the FailureKind expected from it, so covering another
// fault takes only another row in the instantiation.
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
    // One retry allows two sends per request, so the four steps below are two requests, each sent
    // twice and given up: four frames, four failures, two abandoned.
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

} // namespace
