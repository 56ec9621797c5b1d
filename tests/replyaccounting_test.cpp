// The reply accounting as bytes in and verdicts out, no line and no clock:
// one row per way a line can leave the loop in doubt of which reply is whose.

#include "replyaccounting.h"
#include "replyframing.h"
#include "sim_wire.h"

#include <gtest/gtest.h>

using SimWire::ack;
using SimWire::framed;
using SimWire::nak;

namespace {

// Two requests whose replies have one length (two words each) and their
// own data, and sync replies of 1, 2 and 3 bytes.
const QByteArray kFrameA = "request A";
const QByteArray kFrameB = "request B";
const QByteArray kReplyA = framed("11112222");
const QByteArray kReplyB = framed("33334444");
const QByteArray kSync1 = framed("00");
const QByteArray kSync2 = framed("0000");
const QByteArray kSync3 = framed("000000");
const QByteArray kNoise = QByteArray::fromHex("30ff0341");
// A's reply with one digit changed on the way: the right length, a wrong sum.
const QByteArray kBrokenA = QByteArray(kReplyA).replace(1, 1, "9");

struct Step
{
    enum Op {
        SendA,      // a try of request A (a resend when A's tries are owed)
        SendB,      // a try of request B
        Sync,       // a sync request of nextSyncBytes()
        In,         // bytes come
        Take,       // takeReply for the last request sent gives `bytes` (none when empty)
        Answer,     // the driver judged the reply taken an answer
        Reject,     // the driver rejected it
        Scan,       // scan says in step (`flag`)
        MayA,       // a try of A may go out (`flag`); `resend` is A's own
        MayB,       // a new request B may go out (`flag`)
        NextSync,   // nextSyncBytes() is `number`
        Stray,      // what came while nothing was owed is set aside
    };
    Op op;
    QByteArray bytes = QByteArray();
    bool flag = false;
    int number = 0;
};

struct Case
{
    const char *name;
    QVector<Step> steps;
};

Step in(const QByteArray &bytes) { return {Step::In, bytes}; }
Step take(const QByteArray &bytes) { return {Step::Take, bytes}; }
Step scan(bool inStep) { return {Step::Scan, QByteArray(), inStep}; }
Step mayA(bool may) { return {Step::MayA, QByteArray(), may}; }
Step mayB(bool may) { return {Step::MayB, QByteArray(), may}; }
Step nextSync(int bytes) { return {Step::NextSync, QByteArray(), false, bytes}; }
const Step kSendA{Step::SendA};
const Step kSendB{Step::SendB};
const Step kSync{Step::Sync};
const Step kAnswer{Step::Answer};
const Step kReject{Step::Reject};
const Step kStray{Step::Stray};

const Case kCases[] = {
    {"in step, a reply is its request's", {mayA(true), kSendA, in(kReplyA), take(kReplyA), kAnswer, mayB(true)}},
    {"a timeout leaves the try owed: a resend may go, another request may not",
     {kSendA, take(QByteArray()), mayA(true), mayB(false), kSendA, in(kReplyA), take(kReplyA), kAnswer, mayB(false)}},
    {"a reply that fails its checks settles nothing and leaves doubt",
     {kSendA, in(kBrokenA), take(kBrokenA), kReject, mayA(false), mayB(false)}},
    {"bytes while nothing is owed leave doubt", {in(kNoise), kStray, mayB(false), mayA(false)}},
    {"a backlog of replies of the same length ends at the sync reply; the request behind it takes its own",
     {kSendA, kSendA, kSendA, nextSync(1), kSync, kSendB, in(kReplyA + kReplyA), scan(false), take(QByteArray()),
      in(kReplyA + kSync1 + kReplyB), scan(true), take(kReplyB), kAnswer, mayB(true)}},
    {"noise between and inside replies is never an answer",
     {kSendA, nextSync(1), kSync, kSendB, in(kNoise + kReplyA.left(5) + kNoise + kReplyA.mid(5) + kNoise + kSync1),
      scan(true), in(kReplyB), take(kReplyB)}},
    {"without the sync reply, the reply of the request behind it is not taken",
     {kSendA, kSync, kSendB, in(kReplyA + kReplyB), scan(false), take(QByteArray())}},
    {"a later sync reply ends the earlier sync requests too",
     {kSendA, kSync, kSendB, nextSync(2), kSync, kSendB, in(kReplyA + kSync2), scan(true), in(kReplyB), take(kReplyB)}},
    {"a sync reply in two pieces waits for its rest",
     {kSendA, kSync, kSendB, in(kSync1.left(3)), scan(false), in(kSync1.mid(3) + kReplyB), scan(true), take(kReplyB)}},
    {"sync requests avoid every length owed",
     {kSendA, kSync, nextSync(2), kSync, nextSync(3), in(kSync1), scan(false), nextSync(1)}},
    {"an acknowledgement answers the oldest try, never a sync request",
     {kSendA, kSync, kSendB, in(nak() + ack()), scan(false), in(kSync1), scan(true), in(kReplyB), take(kReplyB)}},
    {"a reply cut short ends at the next STX", {kSendA, in(kReplyA.left(9) + kReplyB), take(kReplyA.left(9))}},
    {"what trails the sync reply ahead of the next reply is set aside",
     {kSendA, kSync, kSendB, in(kSync1 + "3" + kReplyB), scan(true), take(kReplyB)}},
};

TEST(ReplyAccounting, EveryReplyIsPlacedOrSetAside)
{
    for (const Case &row : kCases) {
        SCOPED_TRACE(row.name);
        ReplyAccounting accounting;
        bool aOwed = false;
        QByteArray lastSent;
        qint64 nowNs = 0;
        ReplyAccounting::Reply reply;
        QVector<ReplyAccounting::Reply> items;
        for (int i = 0; i < row.steps.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "step " << i);
            const Step &step = row.steps[i];
            nowNs += 1000000;
            switch (step.op) {
            case Step::SendA:
                accounting.trySent(kFrameA, int(kReplyA.size()), nowNs);
                aOwed = true;
                lastSent = kFrameA;
                break;
            case Step::SendB:
                accounting.trySent(kFrameB, int(kReplyB.size()), nowNs);
                lastSent = kFrameB;
                break;
            case Step::Sync:
                accounting.syncSent(accounting.nextSyncBytes(), nowNs);
                break;
            case Step::In:
                accounting.received(step.bytes, nowNs);
                break;
            case Step::Take:
                if (step.bytes.isEmpty()) {
                    EXPECT_FALSE(accounting.takeReply(lastSent, &reply));
                } else {
                    ASSERT_TRUE(accounting.takeReply(lastSent, &reply));
                    EXPECT_EQ(reply.bytes.toHex(' '), step.bytes.toHex(' '));
                }
                break;
            case Step::Answer:
            case Step::Reject:
                accounting.judged(step.op == Step::Answer);
                break;
            case Step::Scan:
                EXPECT_EQ(accounting.scan(&items), step.flag);
                break;
            case Step::MayA:
                EXPECT_EQ(accounting.inStepFor(kFrameA, aOwed), step.flag);
                break;
            case Step::MayB:
                EXPECT_EQ(accounting.inStepFor(kFrameB, false), step.flag);
                break;
            case Step::NextSync:
                EXPECT_EQ(accounting.nextSyncBytes(), step.number);
                break;
            case Step::Stray:
                EXPECT_FALSE(accounting.takeStray().isEmpty());
                break;
            }
        }
    }
}

// Each reply placed says what it answered and when the controller could
// turn to it, for the timeout; the rest is marked discarded, in order.
TEST(ReplyAccounting, APlacedBacklogTellsItsTimes)
{
    ReplyAccounting accounting;
    accounting.trySent(kFrameA, int(kReplyA.size()), 0);
    accounting.syncSent(accounting.nextSyncBytes(), 10);
    accounting.trySent(kFrameB, int(kReplyB.size()), 10);
    accounting.received(kReplyA, 3000);
    accounting.received(kNoise + kSync1, 3005);
    QVector<ReplyAccounting::Reply> items;
    ASSERT_TRUE(accounting.scan(&items));
    ASSERT_EQ(items.size(), 3);
    EXPECT_FALSE(items[0].sync);
    EXPECT_EQ(items[0].sentNs, 0);
    EXPECT_EQ(items[0].arrivalNs, 3000);
    EXPECT_TRUE(items[1].discarded);
    EXPECT_EQ(items[1].bytes, kNoise);
    EXPECT_TRUE(items[2].sync);
    EXPECT_EQ(items[2].turnNs, 3000) << "the controller turned to it once the reply before it was out";
    EXPECT_EQ(items[2].arrivalNs, 3005);
}

TEST(ReplyFraming, SyncRequestsAreReadsOfTheFirstBitRegisters)
{
    // Read 1 byte at byte address 0: E00, 0000, 01, the sum of "E00000001" and ETX.
    EXPECT_EQ(syncRequest(1), QByteArray::fromHex("02453030303030303031034339"));
    EXPECT_EQ(syncRequest(64).mid(8, 2), QByteArray("40"));
    EXPECT_EQ(syncReplyLength(1), 6);
    EXPECT_TRUE(isWholeDataReply(kReplyA.constData(), int(kReplyA.size())));
    QByteArray badSum = kReplyA;
    badSum[badSum.size() - 1] = char(badSum.back() ^ 1);
    EXPECT_FALSE(isWholeDataReply(badSum.constData(), int(badSum.size())));
    EXPECT_FALSE(isWholeDataReply(kReplyA.constData(), int(kReplyA.size()) - 1));
}

} // namespace
