// The host core's write and one-time-read tracker: on the driver in front of
// the simulated controller on an in-memory line, in virtual time, and on a
// queue that only records what it is given, where the test plays the
// driver's callbacks itself. Also the rule of which values a read refreshed.

#include "virtualrig.h"

#include "commloop.h"
#include "completions.h"
#include "freshness.h"
#include "requesttracker.h"

#include <gtest/gtest.h>

#include <QtCore/QSet>

#include <atomic>
#include <thread>

using namespace E2e;

namespace {

// A queue that takes every piece and serves none: the test plays the
// driver's side.
QVector<VarInfo> g_accepted;
bool g_refuse = false;

int KZM_CDECL recordingQueue(VarInfo *var)
{
    if (g_refuse)
        return 0;
    g_accepted.append(*var);
    return g_accepted.size();
}

class PlayedDriver : public testing::Test
{
protected:
    void SetUp() override
    {
        g_accepted.clear();
        g_refuse = false;
    }

    static VarInfo word(int address)
    {
        VarInfo var;
        var.writeFlag = 1;
        var.regName = QStringLiteral("D");
        var.address = address;
        var.count = 1;
        var.value = QByteArray(2, '\0');
        return var;
    }

    static void callBack(int varId, int status)
    {
        Completions::callback()(Completions::kNotifyTag, RequestTracker::kTypeCode, varId, status);
    }

    static Exchange exchangeOf(const VarInfo &var, Exchange::Outcome outcome, FailureKind failure = FailureKind::None)
    {
        Exchange exchange;
        exchange.outcome = outcome;
        exchange.failure = failure;
        exchange.request = var;
        return exchange;
    }

    static Exchange idle() { return Exchange(); }

    bool record(const Exchange &exchange)
    {
        QString error;
        return tracker.record(exchange, &error);
    }

    RequestTracker tracker{&recordingQueue, 2};
};

VarInfo dWrite(int address, quint16 value)
{
    VarInfo var;
    var.writeFlag = 1;
    var.regName = QStringLiteral("D");
    var.address = address;
    var.count = 1;
    var.value = QByteArray(1, char(value & 0xFF)) + char(value >> 8);
    return var;
}

// Steps the loop and hands each exchange to the tracker until `jobs` jobs
// have finished (or far more steps than they need have passed).
QVector<RequestTracker::Job> serve(VirtualRig *rig, RequestTracker *tracker, int jobs,
                                   QVector<Exchange> *exchanges = nullptr)
{
    QVector<RequestTracker::Job> finished;
    for (int step = 0; step < 100000 && finished.size() < jobs; ++step) {
        const Exchange exchange = rig->loop().step();
        if (exchanges && exchange.outcome != Exchange::Outcome::Idle)
            exchanges->append(exchange);
        QString error;
        EXPECT_TRUE(tracker->record(exchange, &error)) << qPrintable(error);
        EXPECT_FALSE(tracker->stalled());
        finished += tracker->takeFinished();
    }
    return finished;
}

// Two jobs of several pieces: every request carries an identity of its own
// that names its job, each job ends once its last piece is called back,
// and what was written is in the controller.
TEST(RequestTracker, EveryPieceHasItsOwnIdentityAndItsJobEndsWithItsLastCallback)
{
    VirtualRig rig{SimOptions()};
    RequestTracker tracker(rig.driver.api().AddListWriteVar, RequestTracker::kDriverListEntries);
    QString error;
    const int words = tracker.submit({dWrite(3000, 0x1111), dWrite(3001, 0x2222), dWrite(3002, 0x3333)}, &error);
    const int more = tracker.submit({dWrite(3100, 0x4444), dWrite(3101, 0x5555)}, &error);
    ASSERT_NE(words, 0) << qPrintable(error);
    ASSERT_NE(more, 0) << qPrintable(error);
    EXPECT_NE(words, more);

    QSet<int> identities;
    QVector<RequestTracker::Job> finished;
    for (int step = 0; step < 1000 && finished.size() < 2; ++step) {
        const Exchange exchange = rig.loop().step();
        if (exchange.outcome != Exchange::Outcome::Idle) {
            identities.insert(exchange.request.varId);
            EXPECT_EQ(tracker.jobOf(exchange.request.varId), exchange.request.address < 3100 ? words : more);
        }
        ASSERT_TRUE(tracker.record(exchange, &error)) << qPrintable(error);
        finished += tracker.takeFinished();
    }
    ASSERT_EQ(finished.size(), 2);
    EXPECT_EQ(identities.size(), 5);
    for (const RequestTracker::Job &job : finished) {
        EXPECT_EQ(job.status(), KzmNotifyDone);
        EXPECT_EQ(job.pieces.size(), job.id == words ? 3 : 2);
        for (const RequestTracker::PieceOutcome &piece : job.pieces)
            EXPECT_TRUE(piece.sent);
    }
    EXPECT_EQ(controllerValues(rig.controller, kD, 3000, 3), (QVector<quint32>{0x1111, 0x2222, 0x3333}));
    EXPECT_EQ(controllerValues(rig.controller, kD, 3100, 2), (QVector<quint32>{0x4444, 0x5555}));
    EXPECT_EQ(tracker.unfinishedPieces(), 0);
}

// Callbacks in any order across a job's pieces: the job waits for all of
// them, keeps each piece's own status, and is done only if every piece was.
TEST_F(PlayedDriver, AJobEndsAtItsLastCallbackWhateverTheOrder)
{
    struct Case
    {
        const char *name;
        QVector<int> order;     // pieces in the order they are called back
        QVector<int> statuses;  // by piece
        int jobStatus;
    };
    const Case cases[] = {
        {"in order, all done", {0, 1, 2}, {KzmNotifyDone, KzmNotifyDone, KzmNotifyDone}, KzmNotifyDone},
        {"last first", {2, 0, 1}, {KzmNotifyDone, KzmNotifyDone, KzmNotifyDone}, KzmNotifyDone},
        {"first abandoned, called back last", {1, 2, 0}, {KzmNotifyAbandoned, KzmNotifyDone, KzmNotifyDone},
         KzmNotifyAbandoned},
        {"middle abandoned", {0, 2, 1}, {KzmNotifyDone, KzmNotifyAbandoned, KzmNotifyDone}, KzmNotifyAbandoned},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RequestTracker played(&recordingQueue, RequestTracker::kDriverListEntries);
        g_accepted.clear();
        QString error;
        const int job = played.submit({word(0), word(1), word(2)}, &error);
        ASSERT_EQ(g_accepted.size(), 3);
        for (int i = 0; i < c.order.size(); ++i) {
            EXPECT_TRUE(played.takeFinished().isEmpty());
            const int piece = c.order[i];
            callBack(g_accepted[piece].varId, c.statuses[piece]);
            ASSERT_TRUE(played.record(exchangeOf(g_accepted[piece], Exchange::Outcome::Good), &error));
        }
        const QVector<RequestTracker::Job> finished = played.takeFinished();
        ASSERT_EQ(finished.size(), 1);
        EXPECT_EQ(finished[0].id, job);
        EXPECT_EQ(finished[0].status(), c.jobStatus);
        for (int piece = 0; piece < 3; ++piece)
            EXPECT_EQ(finished[0].pieces[piece].status, c.statuses[piece]) << "piece " << piece;
    }
}

// Pieces beyond the driver's share wait here and follow as earlier ones
// are called back, in their order; a refused piece ends its job with an
// error that names it.
TEST_F(PlayedDriver, PiecesBeyondTheDriversShareWaitAndARefusedOneEndsItsJob)
{
    QString error;
    const int job = tracker.submit({word(10), word(11), word(12)}, &error);
    ASSERT_NE(job, 0);
    ASSERT_EQ(g_accepted.size(), 2);
    EXPECT_EQ(tracker.piecesInDriver(), 2);
    EXPECT_EQ(tracker.unfinishedPieces(), 3);
    callBack(g_accepted[0].varId, KzmNotifyDone);
    ASSERT_TRUE(record(exchangeOf(g_accepted[0], Exchange::Outcome::Good)));
    ASSERT_EQ(g_accepted.size(), 3);
    EXPECT_EQ(g_accepted[2].address, 12);
    EXPECT_EQ(tracker.progress(job).pieces[0].status, KzmNotifyDone);

    g_refuse = true;
    const int waitingJob = tracker.submit({word(20)}, &error);
    EXPECT_NE(waitingJob, 0) << "it waits behind the first job's pieces";
    callBack(g_accepted[1].varId, KzmNotifyDone);
    callBack(g_accepted[2].varId, KzmNotifyDone);
    EXPECT_FALSE(tracker.record(exchangeOf(g_accepted[2], Exchange::Outcome::Good), &error));
    EXPECT_EQ(error, QStringLiteral("the driver refused the request for D 20"));
    const QVector<RequestTracker::Job> finished = tracker.takeFinished();
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0].id, job);
    EXPECT_TRUE(tracker.progress(waitingJob).pieces.isEmpty()) << "the refused job is forgotten";
    EXPECT_EQ(tracker.unfinishedPieces(), 0);
    // With room in the driver the refusal comes at once.
    EXPECT_EQ(tracker.submit({word(21)}, &error), 0);
    EXPECT_EQ(error, QStringLiteral("the driver refused the request for D 21"));
}

// The idle rule: one idle turn with pieces outstanding is the driver's turn
// counters resetting; a second in a row means it will not serve them. A
// turn that serves something, or nothing outstanding, starts the count anew.
TEST_F(PlayedDriver, TwoIdleTurnsInARowWithPiecesOutstandingAreAStall)
{
    EXPECT_TRUE(record(idle()));
    EXPECT_TRUE(record(idle()));
    EXPECT_FALSE(tracker.stalled()) << "nothing outstanding";
    QString error;
    tracker.submit({word(30)}, &error);
    EXPECT_TRUE(record(idle()));
    EXPECT_FALSE(tracker.stalled());
    EXPECT_TRUE(record(exchangeOf(word(99), Exchange::Outcome::Good)));
    EXPECT_TRUE(record(idle()));
    EXPECT_FALSE(tracker.stalled()) << "a served turn in between";
    EXPECT_TRUE(record(idle()));
    EXPECT_TRUE(tracker.stalled());
    const QVector<RequestTracker::Job> ended = tracker.abandonAll();
    ASSERT_EQ(ended.size(), 1);
    EXPECT_EQ(ended[0].status(), KzmNotifyAbandoned);
    EXPECT_EQ(ended[0].pieces[0].status, 0) << "no callback came";
    EXPECT_FALSE(tracker.stalled());
    // Its callback, should it still come, is nobody's.
    callBack(g_accepted[0].varId, KzmNotifyDone);
    EXPECT_TRUE(record(exchangeOf(g_accepted[0], Exchange::Outcome::Good)));
    EXPECT_TRUE(tracker.takeFinished().isEmpty());
}

// Six writes and no read list: the driver's five write turns end in one idle
// turn before it serves the sixth, which the idle rule must tolerate.
TEST(RequestTracker, TheDriversIdleTurnAfterFiveWritesIsNoStall)
{
    VirtualRig rig{SimOptions()};
    RequestTracker tracker(rig.driver.api().AddListWriteVar, RequestTracker::kDriverListEntries);
    QVector<VarInfo> writes;
    for (int i = 0; i < 6; ++i)
        writes.append(dWrite(3200 + i, quint16(0x0100 + i)));
    QString error;
    ASSERT_NE(tracker.submit(writes, &error), 0) << qPrintable(error);
    const QVector<RequestTracker::Job> finished = serve(&rig, &tracker, 1);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0].status(), KzmNotifyDone);
    EXPECT_EQ(valueAt(rig.controller, kD, 3205), 0x0105u);
}

// A controller that never answers: every piece is given up by the driver,
// called back abandoned, marked sent, with the failure of its last reply.
TEST(RequestTracker, AbandonedPiecesCarryTheirLastFailure)
{
    SimOptions silent;
    silent.dropRate = 1;
    VirtualRig rig(silent);
    RequestTracker tracker(rig.driver.api().AddListOnceReadVar, RequestTracker::kDriverListEntries);
    VarInfo read;
    read.regName = QStringLiteral("D");
    read.address = 400;
    read.count = 2;
    VarInfo other = read;
    other.address = 500;
    QString error;
    ASSERT_NE(tracker.submit({read, other}, &error), 0) << qPrintable(error);
    const QVector<RequestTracker::Job> finished = serve(&rig, &tracker, 1);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0].status(), KzmNotifyAbandoned);
    for (const RequestTracker::PieceOutcome &piece : finished[0].pieces) {
        EXPECT_EQ(piece.status, KzmNotifyAbandoned);
        EXPECT_TRUE(piece.sent);
        EXPECT_EQ(piece.lastFailure, FailureKind::NoReply);
    }
}

// Writes queued from another thread while the loop's thread steps the loop
// and collects the callbacks (the panel's window, a gateway's broker).
TEST(RequestTracker, JobsQueuedFromAnotherThreadAllEnd)
{
    constexpr int kJobs = 40;
    VirtualRig rig{SimOptions()};
    RequestTracker tracker(rig.driver.api().AddListWriteVar, RequestTracker::kDriverListEntries);
    std::atomic<bool> queued{false};
    std::thread producer([&tracker, &queued] {
        for (int i = 0; i < kJobs; ++i) {
            QString error;
            EXPECT_NE(tracker.submit({dWrite(3300 + i, quint16(0x0A00 + i))}, &error), 0) << qPrintable(error);
        }
        queued = true;
    });
    // However slowly the other thread runs: steps are counted only once it
    // has queued everything.
    QVector<RequestTracker::Job> finished;
    for (int stepsAfter = 0; stepsAfter < 100000 && finished.size() < kJobs;) {
        const bool allQueued = queued;
        QString error;
        EXPECT_TRUE(tracker.record(rig.loop().step(), &error)) << qPrintable(error);
        finished += tracker.takeFinished();
        stepsAfter += allQueued ? 1 : 0;
    }
    producer.join();
    ASSERT_EQ(finished.size(), kJobs);
    for (const RequestTracker::Job &job : finished)
        EXPECT_EQ(job.status(), KzmNotifyDone);
    for (int i = 0; i < kJobs; ++i)
        EXPECT_EQ(valueAt(rig.controller, kD, 3300 + i), quint32(0x0A00 + i));
}

// Which stored numbers a read refreshed follows the bytes the driver asked
// for, never the request's count alone. The two agree wherever the driver
// asks for what the count says; they part where it bounds the request to
// 64 KiB (the rule that read `count` then took values no reply carried for
// refreshed).
TEST(ReadSpan, TheBytesAskedForDecideWhichValuesARequestRefreshed)
{
    struct Case
    {
        const char *name;
        ElementKind element;
        int address;
        int dataBytes;  // as the driver asks for them
        int first;
        int end;
    };
    const Case cases[] = {
        {"bits from inside a byte: its whole bytes", ElementKind::Bit, 13, 2, 8, 24},
        {"words", ElementKind::Word, 100, 20, 100, 110},
        {"32CV count 2, one value: 4 bytes", ElementKind::DWord, 200, 4, 200, 201},
        {"32CV count 4, two values: 12 bytes, three values", ElementKind::DWord, 200, 12, 200, 203},
        {"32CV count 1, half a value: nothing", ElementKind::DWord, 200, 0, 200, 200},
        {"words, count 40000 bounded to 65536 bytes", ElementKind::Word, 0, 65536, 0, 32768},
        {"32CV, count 20000 bounded to 65536 bytes", ElementKind::DWord, 0, 65536, 0, 16384},
        {"bits, count 70000 bounded to 65536 bytes", ElementKind::Bit, 0, 65536, 0, 8 * 65536},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ReadSpan span = readSpan(c.element, c.address, c.dataBytes);
        EXPECT_EQ(span.first, c.first);
        EXPECT_EQ(span.end, c.end);
        EXPECT_FALSE(span.holds(c.end));
        EXPECT_EQ(span.holds(c.first), c.end > c.first);
    }
}

// The driver's own request for a two-value "32CV" variable: 12 bytes,
// three values, as the table says.
TEST(ReadSpan, FollowsTheDriversOwnRequest)
{
    VirtualRig rig{SimOptions()};
    RequestTracker tracker(rig.driver.api().AddListOnceReadVar, RequestTracker::kDriverListEntries);
    VarInfo read;
    read.regName = QStringLiteral("32CV");
    read.address = 210;
    read.count = 4;
    QString error;
    ASSERT_NE(tracker.submit({read}, &error), 0) << qPrintable(error);
    QVector<Exchange> exchanges;
    ASSERT_EQ(serve(&rig, &tracker, 1, &exchanges).size(), 1);
    ASSERT_EQ(exchanges.size(), 1);
    EXPECT_EQ(exchanges[0].dataBytes, 12);
    const ReadSpan span = readSpan(ElementKind::DWord, exchanges[0].request.address, exchanges[0].dataBytes);
    EXPECT_EQ(span.first, 210);
    EXPECT_EQ(span.end, 213);
}

} // namespace
