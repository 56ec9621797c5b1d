/*
 * Tests what the simulator does to a reply before it reaches the line, and the options that
 * control it. SimFaultInjector takes a finished reply and returns an outcome: whether to send it,
 * with which bytes and after what delay. SimReplySchedule then holds replies until they are due,
 * counting wire time when pacing is on. The schedule tests pass in their own time points, and the
 * injector draws its faults from a seed, so results can be repeated.
 */
#include "simfaults.h"
#include "simpacing.h"
#include "sim_wire.h"

#include <QtCore/QList>

#include <gtest/gtest.h>

using SimWire::ack;
using SimWire::framed;
using SimWire::nak;

namespace {

const QByteArray kDataReply = framed("0201");  // sum 0xC6

// The observable effect of a fault on one reply; false when none shows.
bool showsFault(const FaultRate &fault, const QByteArray &reply, const SimFaultInjector::Outcome &outcome)
{
    // The rate is a pointer to a SimOptions member, so comparing it tells which fault is being
    // tested. A new entry in kFaultRates needs a branch of its own here, or it is judged as a
    // delay by the last line.
    if (fault.rate == &SimOptions::dropRate)
        return !outcome.send;
    if (fault.rate == &SimOptions::nakRate)
        return outcome.send && outcome.reply == nak();
    if (fault.rate == &SimOptions::wrongLengthRate) {
        // Cutting the longer of the two to the shorter length lets one comparison serve both
        // directions. A 7-byte reply, say, may arrive as its first 6 bytes or as all 7 with one
        // more behind them.
        const QByteArray common = outcome.reply.left(qMin(outcome.reply.size(), reply.size()));
        return outcome.send && qAbs(outcome.reply.size() - reply.size()) == 1 && reply.startsWith(common);
    }
    // Only the last byte, where a data reply has its sum, may differ.
    if (fault.rate == &SimOptions::badSumRate)
        return outcome.send && outcome.reply.size() == reply.size() && outcome.reply != reply
            && outcome.reply.left(reply.size() - 1) == reply.left(reply.size() - 1);
    if (fault.rate == &SimOptions::noiseRate) {
        // The reply whole, with 1 to 8 bytes somewhere before, in or after it.
        const int extra = outcome.reply.size() - reply.size();
        if (!outcome.send || extra < 1 || extra > 8)
            return false;
        // Tries each place where the noise could have gone in: 0 is before the reply and
        // reply.size() after it, hence the <=. For the reply AB sent as AxB, the split at 1 finds
        // A in front and B at the end.
        for (int at = 0; at <= reply.size(); ++at) {
            if (outcome.reply.left(at) == reply.left(at) && outcome.reply.right(reply.size() - at) == reply.mid(at))
                return true;
        }
        return false;
    }
    // What remains is the delay fault: the reply unchanged but late. The 25 must match the delayMs
    // set in the rate-one test below.
    return outcome.send && outcome.reply == reply && outcome.delayMs == 25;
}

TEST(SimFaultInjector, RateOneGivesThatFaultToEveryReply)
{
    for (const FaultRate &fault : kFaultRates) {
        SCOPED_TRACE(fault.option);
        SimOptions options;
        // Sets whichever rate the table entry points to; the others keep their defaults, so
        // exactly one fault is expected for each reply.
        options.*fault.rate = 1.0;
        options.delayMs = 25;
        SimFaultInjector injector(options);
        // Both a data reply and a bare acknowledgement are tried, as each fault has to work on
        // either.
        for (const QByteArray &reply : {kDataReply, ack()}) {
            for (int i = 0; i < 20; ++i) {
                const SimFaultInjector::Outcome outcome = injector.apply(reply);
                EXPECT_TRUE(showsFault(fault, reply, outcome)) << "reply " << reply.toHex().constData() << " #" << i;
                EXPECT_EQ(outcome.faults, 1);
            }
        }
    }
}

TEST(SimFaultInjector, WrongLengthBothCutsAndExtendsDataReplies)
{
    SimOptions options;
    options.wrongLengthRate = 1.0;
    SimFaultInjector injector(options);
    bool cut = false;
    bool extended = false;
    // Each reply is either cut or extended, so many are drawn to see both. If the two were equally
    // likely, 64 replies would all go the same way about once in 2^63 runs.
    for (int i = 0; i < 64; ++i) {
        const int size = injector.apply(kDataReply).reply.size();
        cut = cut || size < kDataReply.size();
        extended = extended || size > kDataReply.size();
    }
    EXPECT_TRUE(cut);
    EXPECT_TRUE(extended);
}

TEST(SimFaultInjector, RateZeroLeavesRepliesAlone)
{
    // The braces matter: with parentheses this would declare a function instead of an object. The
    // default options must therefore carry no fault rate.
    SimFaultInjector injector{SimOptions()};
    for (int i = 0; i < 50; ++i) {
        const SimFaultInjector::Outcome outcome = injector.apply(kDataReply);
        EXPECT_TRUE(outcome.send);
        EXPECT_EQ(outcome.reply, kDataReply);
        EXPECT_EQ(outcome.delayMs, 0);
        EXPECT_EQ(outcome.faults, 0);
    }
}

QList<QByteArray> playedSequence(quint32 seed)
{
    SimOptions options;
    options.seed = seed;
    options.dropRate = options.badSumRate = options.wrongLengthRate = options.nakRate = options.delayRate = 0.2;
    options.delayMs = 5;
    SimFaultInjector injector(options);
    QList<QByteArray> played;
    for (int i = 0; i < 200; ++i) {
        const SimFaultInjector::Outcome outcome = injector.apply(kDataReply);
        // The delay is appended to the bytes so that a reply that is only late also differs from
        // an untouched one.
        played.append(outcome.send ? outcome.reply + QByteArray::number(outcome.delayMs) : QByteArray("dropped"));
    }
    return played;
}

TEST(SimFaultInjector, SameSeedReplaysTheSameFaults)
{
    EXPECT_EQ(playedSequence(7), playedSequence(7));
    // With 200 replies and several faults in play, two seeds are very unlikely to give the same
    // sequence by chance.
    EXPECT_NE(playedSequence(7), playedSequence(8));
}

TEST(SimLineTiming, BitsPerCharacterFollowTheFraming)
{
    struct Framing
    {
        int dataBits;
        char parity;
        int stopBits;
        int bits;
    };
    // One start bit, the data bits, one more bit if there is parity, and the stop bits: 8O2 gives
    // 1 + 8 + 1 + 2 = 12, and 5N1 gives 1 + 5 + 0 + 1 = 7.
    const Framing framings[] = {{8, 'N', 1, 10}, {7, 'E', 1, 10}, {8, 'O', 2, 12}, {5, 'N', 1, 7}};
    for (const Framing &framing : framings) {
        SimOptions options;
        options.dataBits = framing.dataBits;
        options.parity = framing.parity;
        options.stopBits = framing.stopBits;
        EXPECT_EQ(bitsPerCharacter(options), framing.bits) << framing.dataBits << framing.parity << framing.stopBits;
    }
}

// Due times are computed from given time points, so no clock is involved.
TEST(SimReplySchedule, PacedRepliesAreDueAfterTheirWireTimeInOrder)
{
    SimOptions options;
    options.pacing = true;
    options.baud = 9600;  // 8N1: 10 bits a character
    SimReplySchedule schedule(options);
    const SimReplySchedule::Clock::time_point requestEnd{std::chrono::seconds(100)};
    using std::chrono::microseconds;

    schedule.add(QByteArray(48, 'a'), requestEnd, 0);  // 480 bits: 50 ms
    // Both replies share one request end, but the line carries one at a time, so the second is due
    // at 50 + 100 = 150 ms.
    schedule.add(QByteArray(96, 'b'), requestEnd, 0);  // 100 ms after the first
    QByteArray out;
    // One microsecond before the due time nothing may leave; at the due time the reply leaves
    // whole.
    schedule.releaseDue(requestEnd + microseconds(49999), &out);
    EXPECT_TRUE(out.isEmpty());
    schedule.releaseDue(requestEnd + microseconds(50000), &out);
    EXPECT_EQ(out, QByteArray(48, 'a'));
    schedule.releaseDue(requestEnd + microseconds(149999), &out);
    EXPECT_EQ(out.size(), 48);
    schedule.releaseDue(requestEnd + microseconds(150000), &out);
    // releaseDue appends to out, so the size is the running total: 48 + 96.
    EXPECT_EQ(out.size(), 144);
    EXPECT_TRUE(schedule.isEmpty());
}

// A serving thread wakes before a reply is due and polls until it is:
// waking early sends nothing early.
TEST(SimReplySchedule, WakingEarlyReleasesNothingBeforeItIsDue)
{
    SimOptions options;
    options.pacing = true;
    options.baud = 115200;
    SimReplySchedule schedule(options);
    const SimReplySchedule::Clock::time_point requestEnd{std::chrono::seconds(100)};
    schedule.add(QByteArray(44, 'a'), requestEnd, 0);
    // 440 bits at 115200 baud take about 3.82 ms, not a whole number of microseconds, so the due
    // time is asked for instead of worked out here.
    const SimReplySchedule::Clock::time_point due = schedule.nextDue();
    EXPECT_EQ(SimWakeTime(due), due - kSimWakeEarly);
    QByteArray out;
    schedule.releaseDue(SimWakeTime(due), &out);
    schedule.releaseDue(due - std::chrono::nanoseconds(1), &out);
    EXPECT_TRUE(out.isEmpty());
    schedule.releaseDue(due, &out);
    EXPECT_EQ(out.size(), 44);
}

TEST(SimReplySchedule, DelayAddsToTheDueTimeAndHoldsLaterReplies)
{
    SimReplySchedule schedule{SimOptions()};
    const SimReplySchedule::Clock::time_point requestEnd{std::chrono::seconds(100)};
    schedule.add("late", requestEnd, 30);
    // On its own this reply would be due at once. It has to wait behind the delayed one, because
    // replies must leave in the order they were added.
    schedule.add("next", requestEnd, 0);
    QByteArray out;
    schedule.releaseDue(requestEnd, &out);
    EXPECT_TRUE(out.isEmpty());
    schedule.releaseDue(requestEnd + std::chrono::milliseconds(30), &out);
    EXPECT_EQ(out, QByteArray("latenext"));
}

TEST(SimOptions, RejectsValuesOutOfRange)
{
    struct BadOption
    {
        const char *name;
        void (*spoil)(SimOptions *);
    };
    // Each case spoils one field of otherwise default options, so a rejection can only be due to
    // that field.
    const BadOption bad[] = {
        {"baud 0", [](SimOptions *o) { o->baud = 0; }},
        {"data bits 9", [](SimOptions *o) { o->dataBits = 9; }},
        {"parity X", [](SimOptions *o) { o->parity = 'X'; }},
        {"stop bits 3", [](SimOptions *o) { o->stopBits = 3; }},
        {"drop rate 1.5", [](SimOptions *o) { o->dropRate = 1.5; }},
        {"nak rate -0.1", [](SimOptions *o) { o->nakRate = -0.1; }},
        {"negative delay", [](SimOptions *o) { o->delayMs = -1; }},
    };
    QString error;
    // The defaults must pass first; if they did not, each bad case would be rejected for the wrong
    // reason.
    EXPECT_TRUE(validateOptions(SimOptions(), &error));
    for (const BadOption &option : bad) {
        SimOptions options;
        option.spoil(&options);
        // Cleared for each case, so a message left by an earlier one cannot satisfy the check
        // below.
        error.clear();
        EXPECT_FALSE(validateOptions(options, &error)) << option.name;
        EXPECT_FALSE(error.isEmpty()) << option.name;
    }
}

} // namespace
