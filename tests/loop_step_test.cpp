// The loop in virtual time against controllers that leave it in doubt of
// which reply is whose: late by seconds, frozen with a backlog, noisy, or
// all of it, with blocks whose replies have one length. No value may ever
// be another block's and no write may borrow another's acknowledgement.

#include "virtualrig.h"

#include "commloop.h"
#include "transfer.h"

#include <gtest/gtest.h>

using namespace E2e;

namespace {

constexpr qint64 kNsPerMs = 1000000;
// Late enough that the adaptive timeout has settled, and early enough that
// no second freeze comes within a run.
constexpr int kFreezeAtMs = 8000;

// Three blocks of 32 words, every reply of one length, each word its own.
const QStringList kThreeBlocks = {QStringLiteral("D0:32"), QStringLiteral("D100:32"), QStringLiteral("D200:32")};

// Steps the loop for `seconds` of virtual time over the three blocks; with
// `freezeEndNs`, *stepsToRecover is the count from the end of the freeze to
// the next good read.
ReadCount watchFor(VirtualRig *rig, double seconds, qint64 freezeEndNs = -1, int *stepsToRecover = nullptr)
{
    const qint64 endNs = rig->clock.nowNs() + qint64(seconds * 1e9);
    int freezeEndStep = -1;
    if (stepsToRecover)
        *stepsToRecover = -1;
    return watchBlocks(rig, kThreeBlocks, [&](const ReadCount &) { return rig->clock.nowNs() >= endNs; },
                       [&](const Exchange &exchange, const ReadCount &count) {
                           if (freezeEndNs >= 0 && freezeEndStep < 0 && rig->clock.nowNs() >= freezeEndNs)
                               freezeEndStep = count.steps;
                           if (stepsToRecover && freezeEndStep >= 0 && *stepsToRecover < 0
                               && exchange.outcome == Exchange::Outcome::Good)
                               *stepsToRecover = count.steps - freezeEndStep;
                       });
}

// The same for `steps` exchanges.
ReadCount watchSteps(VirtualRig *rig, int steps)
{
    return watchBlocks(rig, kThreeBlocks, [&](const ReadCount &count) { return count.steps >= steps; });
}

struct DoubtCase
{
    const char *name;
    int lateEvery;
    int lateMs;
    int freezeMs;        // one freeze, kFreezeAtMs into the run
    double noiseRate;
    double seconds;
    double leastGoodShare;  // of the steps; 0: any
};

const DoubtCase kDoubtCases[] = {
    {"every 10th reply 150 ms late", 10, 150, 0, 0, 20, 0.8},
    {"every 10th reply 2.5 s late", 10, 2500, 0, 0, 40, 0.7},
    {"every 10th reply 3 s late", 10, 3000, 0, 0, 40, 0.7},
    // Requests that wait behind a late one count towards the next late one:
    // a controller this slow serves little, but nothing of the wrong block.
    {"every 10th reply 10 s late", 10, 10000, 0, 0, 60, 0},
    {"every 2nd reply 1 s late", 2, 1000, 0, 0, 30, 0.7},
    {"a freeze of 1 s, then the backlog one reply at a time", 0, 0, 1000, 0, 15, 0.9},
    {"a freeze of 3 s, then the backlog", 0, 0, 3000, 0, 16, 0.9},
    {"a freeze of 10 s, then the backlog", 0, 0, 10000, 0, 24, 0.8},
    {"a freeze of 30 s, then the backlog", 0, 0, 30000, 0, 45, 0.6},
    {"noise bursts on one reply in five", 0, 0, 0, 0.2, 20, 0.7},
    {"noise bursts and every 10th reply 150 ms late", 10, 150, 0, 0.2, 20, 0.5},
    {"noise bursts, every 10th reply 2.5 s late and a freeze of 3 s", 10, 2500, 3000, 0.1, 20, 0.4},
};

TEST(NeverOutOfStep, NoValueIsEverAnotherBlocks)
{
    for (const DoubtCase &row : kDoubtCases) {
        SCOPED_TRACE(row.name);
        SimOptions options;
        options.pacing = true;
        options.seed = 5;
        options.lateEvery = row.lateEvery;
        options.lateMs = row.lateMs;
        options.freezeEveryMs = row.freezeMs > 0 ? kFreezeAtMs : 0;
        options.freezeMs = row.freezeMs;
        options.noiseRate = row.noiseRate;
        VirtualRig rig(options);
        const qint64 freezeEndNs = row.freezeMs > 0 ? qint64(kFreezeAtMs + row.freezeMs) * kNsPerMs : -1;
        int stepsToRecover = -1;
        const ReadCount count = watchFor(&rig, row.seconds, freezeEndNs, &stepsToRecover);
        EXPECT_EQ(count.misattributed, 0) << "of " << count.good << " good reads in " << count.steps << " steps";
        EXPECT_GE(count.good, int(row.leastGoodShare * count.steps)) << count.steps << " steps";
        if (row.freezeMs > 0 && row.lateEvery == 0) {
            // The backlog is placed as it comes, within the first exchange.
            EXPECT_GE(stepsToRecover, 0);
            EXPECT_LE(stepsToRecover, 2);
        }
    }
}

// 100 writes of values the controller does not hold, every 10th request
// late by more than any timeout: each write reported done is in the
// controller's memory once the host returns.
TEST(NeverOutOfStep, NoWriteBorrowsAnotherWritesAcknowledgement)
{
    for (const int lateMs : {2500, 3000, 10000}) {
        SCOPED_TRACE(testing::Message() << "late by " << lateMs << " ms");
        SimOptions options;
        options.pacing = true;
        options.lateEvery = 10;
        options.lateMs = lateMs;
        VirtualRig rig(options);
        const WriteCount writes = writeNewWords(&rig, 100);
        EXPECT_EQ(writes.borrowed, 0) << "of " << writes.acknowledged << " acknowledged";
        EXPECT_GT(writes.acknowledged, 50);
    }
}

// A controller that always answers 1 s or 1.5 s late, without a fixed
// timeout: after a few seconds the timeout has learnt it and it is read at
// nine tenths of its rate or better, and no write it did is reported failed.
TEST(NeverOutOfStep, ASlowControllerIsReadAtItsOwnRate)
{
    for (const int lateMs : {1000, 1500}) {
        SCOPED_TRACE(testing::Message() << "late by " << lateMs << " ms");
        SimOptions options;
        options.pacing = true;
        options.lateEvery = 1;
        options.lateMs = lateMs;
        VirtualRig rig(options);
        watchFor(&rig, 10);  // learning
        const ReadCount count = watchFor(&rig, 30);
        const int rate = 30000 / (lateMs + SimResponder::kTurnaround.count() + 2);
        EXPECT_EQ(count.misattributed, 0);
        EXPECT_GE(count.good, rate * 9 / 10) << "of " << count.steps << " steps";
        const LinkStats &stats = rig.loop().stats();
        EXPECT_GT(stats.replyTimeoutNs, lateMs * kNsPerMs);
        EXPECT_LT(stats.replyTimeoutNs, ReplyTimeout::kLimitMs * kNsPerMs);
    }
}

} // namespace

namespace {

// A controller that refuses everything: the hint names what it refused.
TEST(FailureHints, ANakHintNamesTheReadsOrTheWritesItRefused)
{
    for (const bool write : {false, true}) {
        SCOPED_TRACE(write ? "writes" : "reads");
        SimOptions options;
        options.nakRate = 1;
        VirtualRig rig(options);
        VarInfo var;
        var.regName = QStringLiteral("D");
        var.address = 10;
        var.count = 1;
        var.value = write ? QByteArray(2, '\0') : QByteArray();
        QVector<int> statuses;
        QString error;
        Transfer(&rig.loop(), write ? rig.driver.api().AddListWriteVar : rig.driver.api().AddListOnceReadVar)
            .run({var}, &statuses, &error);
        const QString hint = commonFailureHint(rig.loop().stats());
        EXPECT_TRUE(hint.startsWith(QStringLiteral("every reply failed (NAK): check that the controller has these registers")))
            << qPrintable(hint);
        EXPECT_TRUE(hint.endsWith(write ? QStringLiteral("lets them be written") : QStringLiteral("lets them be read")))
            << qPrintable(hint);
    }
}

} // namespace

namespace {

struct Framing
{
    const char *name;
    bool pacing;      // the controller's bytes take their wire time
    int simBaud;      // the controller's clock
    int hostStopBits;
};

// Replies quicker than the host's reckoning of the wire (a virtual pair or
// native USB port, a host set to 2 stop bits against a controller sending 1,
// a controller clock 2 % fast) are answers like any other: the line carries
// as many frames as the matched one, and no response time is shown longer
// than the wire and the controller took.
TEST(NeverOutOfStep, RepliesQuickerThanTheWireReckonedAreAnswers)
{
    const Framing cases[] = {
        {"matched", true, 115200, 1},
        {"no wire time", false, 115200, 1},
        {"host at 2 stop bits", true, 115200, 2},
        {"controller clock 2 % fast", true, 117504, 1},
    };
    int matchedFrames = 0;
    for (const Framing &c : cases) {
        SCOPED_TRACE(c.name);
        SimOptions options;
        options.pacing = c.pacing;
        options.baud = c.simBaud;
        SessionSettings settings;
        settings.line.stopBits = c.hostStopBits;
        VirtualRig rig(options, settings);
        // Without wire time an exchange takes no virtual time: a count of
        // them instead.
        const ReadCount count = c.pacing ? watchFor(&rig, 10) : watchSteps(&rig, matchedFrames);
        const LinkStats &stats = rig.loop().stats();
        if (matchedFrames == 0)
            matchedFrames = count.good;
        EXPECT_EQ(count.misattributed, 0);
        EXPECT_GE(count.good, matchedFrames * 8 / 10);
        EXPECT_EQ(stats.syncRequests, 0u) << "nothing left the loop in doubt";
        // A 32-word reply takes 11.5 ms at 115200; the controller answers at once.
        EXPECT_LE(stats.response.maxNs, 12 * kNsPerMs);
    }
}

} // namespace
