// The host core's loop rules in virtual time, on an in-memory line in front
// of the simulated controller: the late-reply guard and the freshness of each
// value with the scan count.

#include "virtualrig.h"

#include "commloop.h"
#include "freshness.h"
#include "linkrules.h"
#include "linkservice.h"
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

// The one staleness rule, at its boundaries, on the in-memory line in
// virtual time: a fast line, where the one-second floor rules, and a slow
// one, where three read periods do. A value is ok up to staleAfterMs of its
// read period after its last good read and stale a millisecond later.
TEST(StaleRule, AValueTurnsStaleThreeReadPeriodsAfterItsLastGoodReadAndNeverWithinASecond)
{
    struct Case
    {
        const char *name;
        int replyDelayMs;  // every reply
        qint64 okAtMs;     // after the last good read: still ok
        qint64 staleAtMs;  // stale
    };
    const Case cases[] = {
        // A pass takes a few milliseconds: the floor holds the value ok for a second.
        {"fast line", 0, 1000, 1001},
        // A pass of two blocks, each answered 700 ms late, outlasts it.
        {"slow controller", 700, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SessionSettings session = settings(3, 50);
        session.timeoutMs = 2000;
        SimOptions sim;
        sim.pacing = true;
        sim.delayRate = c.replyDelayMs > 0 ? 1.0 : 0.0;
        sim.delayMs = c.replyDelayMs;
        VirtualRig rig(sim, session);
        QVector<Variable> variables;
        const int blocks = rig.watch({QStringLiteral("D0:32"), QStringLiteral("D200:32")}, &variables);
        ASSERT_EQ(blocks, 2);
        Freshness freshness(variables);
        ScanCounter counter(blocks);
        run(&rig, &freshness, &counter, 100, [&] { return counter.scans() >= 4; });
        ASSERT_EQ(counter.scans(), 4u);
        const qint64 lastGoodMs = rig.nowMs();
        const qint64 periodMs = readPeriodMs(counter.passes(), rig.nowMs());
        qint64 okAtMs = c.okAtMs;
        qint64 staleAtMs = c.staleAtMs;
        if (okAtMs < 0) {
            ASSERT_GT(periodMs, 1000) << "the slow controller's pass outlasts the floor";
            okAtMs = 3 * periodMs;
            staleAtMs = okAtMs + 1;
        } else {
            ASSERT_LT(10 * periodMs, 1000) << "the fast line's pass is far below the floor";
        }
        // D200:32 was the last block read: its values are exactly as old as the wait.
        const int last = 1;
        EXPECT_EQ(freshness.judge(last, 0, lastGoodMs + okAtMs, periodMs, false).status, ValueStatus::Ok);
        const ElementJudgement stale = freshness.judge(last, 0, lastGoodMs + staleAtMs, periodMs, false);
        EXPECT_EQ(stale.status, ValueStatus::Stale);
        EXPECT_FALSE(stale.reason.isEmpty());
        // kzm-host's watch screen and the panel judge lag by the same limit.
        EXPECT_EQ(lagLimitMs(counter.passes(), rig.nowMs()), okAtMs);
    }
}

// The one link-down rule on the in-memory line: one request given up is that
// request's failure; the second in a row with no good reply between them is
// the link's, and values are marked at once; a good reply brings it back.
TEST(LinkDownRule, TheLinkIsDownAfterTwoRequestsGivenUpInARowAndUpAtTheNextGoodReply)
{
    VirtualRig rig(SimOptions(), settings(1, 20));
    QVector<Variable> variables;
    const int blocks = rig.watch({QStringLiteral("D0:4"), QStringLiteral("D500:4")}, &variables);
    ASSERT_EQ(blocks, 2);
    Freshness freshness(variables);
    LinkHealth health;
    auto stepUntil = [&](Exchange::Outcome outcome) {
        for (int i = 0; i < 50; ++i) {
            const Exchange exchange = rig.loop().step();
            freshness.record(exchange, rig.nowMs());
            health.record(exchange);
            if (exchange.outcome == outcome)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(stepUntil(Exchange::Outcome::Good));
    ASSERT_TRUE(stepUntil(Exchange::Outcome::Good));
    EXPECT_FALSE(health.down(false));
    EXPECT_EQ(freshness.judge(0, 0, rig.nowMs(), 10, health.down(false)).status, ValueStatus::Ok);

    rig.line->silence();
    ASSERT_TRUE(stepUntil(Exchange::Outcome::Abandoned));
    EXPECT_FALSE(health.down(false)) << "one request given up";
    ASSERT_TRUE(stepUntil(Exchange::Outcome::Abandoned));
    EXPECT_TRUE(health.down(false)) << "two in a row";
    for (int v = 0; v < variables.size(); ++v) {
        const ElementJudgement judged = freshness.judge(v, 0, rig.nowMs(), 10, health.down(false));
        EXPECT_EQ(judged.status, ValueStatus::Stale) << v;
        EXPECT_EQ(judged.reason, QStringLiteral("link down")) << v;
    }
    EXPECT_TRUE(health.down(true)) << "a lost port is down whatever the replies";

    rig.line->speak();
    ASSERT_TRUE(stepUntil(Exchange::Outcome::Good));
    EXPECT_FALSE(health.down(false));
    EXPECT_TRUE(health.down(true));
}

// The element rule's order: never read is failed whatever else; a link down
// or a given-up read marks a read value stale at once.
TEST(ElementRule, FailedBeforeAnyGoodReadStaleOnceAReadFailsOrTheLinkIsDown)
{
    struct Case
    {
        bool everGood;
        bool lastReadGood;
        qint64 sinceGoodMs;
        bool linkDown;
        ValueStatus expected;
    };
    const Case cases[] = {
        {false, false, 0, false, ValueStatus::Failed},
        {false, false, 0, true, ValueStatus::Failed},
        {true, true, 0, false, ValueStatus::Ok},
        {true, true, 0, true, ValueStatus::Stale},
        {true, false, 0, false, ValueStatus::Stale},
        {true, true, 3000, false, ValueStatus::Ok},
        {true, true, 3001, false, ValueStatus::Stale},
    };
    for (const Case &c : cases) {
        const ElementJudgement judged = judgeElement(c.everGood, c.lastReadGood, c.sinceGoodMs, 1000, c.linkDown);
        EXPECT_EQ(judged.status, c.expected) << c.everGood << c.lastReadGood << c.sinceGoodMs << c.linkDown;
        EXPECT_EQ(judged.reason.isEmpty(), c.expected == ValueStatus::Ok);
    }
}

// The service every tool is a view of, on the in-memory line in virtual
// time: its values are the controller's while its reads come back good;
// the step that takes the link down marks every value at once; a write
// queued to a silent controller ends failed; a good reply brings all back.
TEST(LinkService, ValuesAreTheControllersOrMarkedAndTheLinkComesBack)
{
    VirtualLineClock clock;
    SimController controller;
    controller.setBytes(0, memoryPattern());
    DriverLibrary driver;
    QString error;
    ASSERT_TRUE(driver.load(QStringLiteral(KZM_DRIVER_LIBRARY), &error)) << qPrintable(error);
    LinkService link(driver.api(), settings(1, 20));
    RigLine *line = new RigLine(std::unique_ptr<Line>(new MemoryLine(&controller, SimOptions(), &clock)), &clock);
    ASSERT_TRUE(link.open(std::unique_ptr<Line>(line), &error)) << qPrintable(error);
    link.setClock([&clock] { return clock.nowNs() / 1000000; });
    QVector<Variable> variables;
    QString problem;
    for (const QString &text : {QStringLiteral("D0:4"), QStringLiteral("D500:4")}) {
        Variable variable;
        ASSERT_TRUE(parseVariable(driver.api(), text, 1, &variable, &problem)) << qPrintable(problem);
        variables.append(variable);
    }
    ASSERT_EQ(link.watch(variables), 2);
    const qint64 periodMs = 10;
    auto stepUntil = [&](const std::function<bool(const LinkEvent &)> &done) {
        for (int i = 0; i < 50; ++i) {
            if (done(link.step()))
                return true;
        }
        return false;
    };
    auto nowMs = [&clock] { return clock.nowNs() / 1000000; };
    int good = 0;
    ASSERT_TRUE(stepUntil([&](const LinkEvent &event) { return (good += event.outcome == Exchange::Outcome::Good) >= 2; }));
    for (int v = 0; v < variables.size(); ++v) {
        EXPECT_EQ(link.judge(v, 0, nowMs(), periodMs).status, ValueStatus::Ok) << v;
        EXPECT_EQ(link.values(v), controllerValues(controller, kD, variables[v].address, 4)) << v;
    }

    line->silence();
    VarInfo write;
    write.writeFlag = 1;
    write.regName = QStringLiteral("D");
    write.address = 10;
    write.count = 1;
    write.value = QByteArray("\x05\x00", 2);
    ASSERT_NE(link.queueWrites({write}, &error), 0) << qPrintable(error);
    ASSERT_TRUE(stepUntil([&](const LinkEvent &) { return link.linkDown(); }));
    for (int v = 0; v < variables.size(); ++v) {
        const ElementJudgement judged = link.judge(v, 0, nowMs(), periodMs);
        EXPECT_EQ(judged.status, ValueStatus::Stale) << v;
        EXPECT_EQ(judged.reason, QStringLiteral("link down")) << v;
    }
    QVector<RequestTracker::Job> ended;
    ASSERT_TRUE(stepUntil([&](const LinkEvent &) { return !(ended = link.takeFinishedWrites()).isEmpty(); }));
    EXPECT_EQ(ended.first().status(), KzmNotifyAbandoned);

    line->speak();
    ASSERT_TRUE(stepUntil([&](const LinkEvent &event) { return event.outcome == Exchange::Outcome::Good; }));
    EXPECT_FALSE(link.linkDown());
    endSession(driver.api(), &link.loop());
}

} // namespace
