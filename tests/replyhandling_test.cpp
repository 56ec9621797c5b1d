/*
 * Tests what follows from a reply: the result code, resending or abandoning a request, the end of
 * a cyclic pass, and the host's callback. MakeComResult and JudgeReply are checked by table on
 * their own first. The other tests mostly drive a HostSession, whose Step sends the next request
 * and answers it, with a chosen Fault if one is given. They then look at the counters in info, the
 * driver's lists, and the callbacks that TakeCallbacks returns and removes.
 */
#include "controller_fixture.h"

#include "driver/comresult.h"

#include <gtest/gtest.h>

namespace {

using Calls = std::vector<CallbackCall>;

// One D word, 0x1234, low byte first.
const QByteArray kWordValue("\x34\x12", 2);

// A failure kind has a base code to which type codes 1 to 11 are added. Kind 1 starts at 11, so
// typeCode 11 gives 22, while 0, 12 and -1 all give 11. Kinds 2 and 3 start at 41 and 71, kinds 5
// to 7 at 111, 141 and 171. Kind 4 gives 100, and numbers outside the known kinds, here 8 and -1,
// give 200.
TEST(ComResultCodes, ShiftOnlyTheFailureKindsAndOnlyForTypeCodesOneToEleven)
{
    struct Case
    {
        int kind;
        qint32 typeCode;
        qint32 code;
    };
    const Case cases[] = {
        {0, 0, 1}, {0, 5, 1}, {1, 0, 11}, {1, 1, 12}, {1, 11, 22}, {1, 12, 11}, {1, -1, 11},
        {2, 5, 46}, {3, 5, 76}, {4, 5, 100}, {5, 5, 116}, {6, 5, 146}, {7, 5, 176}, {7, 0, 171},
        {8, 5, 200}, {-1, 5, 200},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MakeComResult(c.kind, c.typeCode), c.code) << "kind " << c.kind << " typeCode " << c.typeCode;
}

// The judgement alone: the kind by expected length and reply check, and a
// decode only for a good data frame.
TEST(JudgeReply, KindByLengthAndCheckDecodeOnlyGoodData)
{
    struct Case
    {
        const char *what;
        qint32 replyLen;
        QByteArray reply;
        ComResultKind kind;
        bool decode;
    };
    const QByteArray data = ControllerFixture::DataReply("0201");
    // The sum of this frame is 0x30 + 0x32 + 0x30 + 0x31 + 0x03 = 0xC6, so a final '0' in place of
    // '6' is wrong. The copy is needed because replace edits the array it is called on.
    const QByteArray badSum = QByteArray(data).replace(data.size() - 1, 1, "0");
    const QByteArray ack(1, 0x06);
    // Length is judged before content: a valid ACK to a read has the wrong length and is neither
    // good nor rejected. An empty reply counts as no reply, except where length 0 is expected;
    // there it passes the length test and the reply check rejects it.
    const Case cases[] = {
        {"good data frame", data.size(), data, ResultGood, true},
        {"data frame, any length", kAnyReplyLength, data, ResultGood, true},
        {"ACK", 1, ack, ResultGood, false},
        {"ACK, any length", kAnyReplyLength, ack, ResultGood, false},
        {"wrong sum", data.size(), badSum, ResultRejected, false},
        {"NAK", 1, QByteArray(1, 0x15), ResultRejected, false},
        {"empty reply", data.size(), QByteArray(), ResultNoReply, false},
        {"empty reply, any length", kAnyReplyLength, QByteArray(), ResultNoReply, false},
        {"empty reply where none is expected", 0, QByteArray(), ResultRejected, false},
        {"ACK to a read", data.size(), ack, ResultWrongLength, false},
        {"data frame to a write", 1, data, ResultWrongLength, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ComFrame request;
        request.replyLen = c.replyLen;
        const ReplyJudgement judgement = JudgeReply(request, c.reply);
        EXPECT_EQ(judgement.kind, c.kind);
        EXPECT_EQ(judgement.decode, c.decode);
    }
}

// Where the variable of a failing request waits.
enum class Source { Write, OnceRead, CyclicRead };

// The code is the one returned when the request is given up, not the resend result of the tries
// before.
struct FailureCase
{
    qint32 typeCode;
    Fault fault;
    int code;
};

// The bases are 11, 41 and 71 for the three faults; typeCode 5 with no reply gives 41 + 5 = 46.
// Types 0 and 12 lie just outside the range that shifts the code.
const FailureCase kFailures[] = {
    {0, Fault::Rejected, 11},  {0, Fault::NoReply, 41},  {0, Fault::WrongLength, 71},
    {5, Fault::Rejected, 16},  {5, Fault::NoReply, 46},  {5, Fault::WrongLength, 76},
    {12, Fault::Rejected, 11}, {12, Fault::NoReply, 41}, {12, Fault::WrongLength, 71},
    {-1, Fault::Rejected, 11}, {-1, Fault::NoReply, 41}, {-1, Fault::WrongLength, 71},
};

// Queues the failing variable, plus a second cyclic read so that the
// rotation of an abandoned cyclic read shows.
void queueFailing(HostSession &host, Source source, qint32 typeCode)
{
    // Only a write carries a value. varId 30 marks the variable that fails, 31 the second cyclic
    // read.
    VarInfo var = MakeVar("D", 4, 1, typeCode, 30, source == Source::Write ? kWordValue : QByteArray());
    switch (source) {
    case Source::Write:
        host.driver.AddListWriteVar(&var);
        break;
    case Source::OnceRead:
        host.driver.AddListOnceReadVar(&var);
        break;
    case Source::CyclicRead: {
        host.driver.AddListReadVar(&var);
        const VarInfo other = MakeVar("D", 8, 1, 0, 31);
        host.driver.AddListReadVar(&other);
        break;
    }
    }
}

// A retryLimit of 2 allows two resends, so the request is tried three times: failures 1 and 2
// return KzmResultResend, failure 3 the final code.
TEST(ReplyHandling, RetriesThenAbandonsWithTheFailureCode)
{
    for (Source source : {Source::Write, Source::OnceRead, Source::CyclicRead}) {
        for (const FailureCase &c : kFailures) {
            SCOPED_TRACE(testing::Message() << "source " << int(source) << " typeCode " << c.typeCode << " code " << c.code);
            HostSession host;
            host.info.retryLimit = 2;
            queueFailing(host, source, c.typeCode);

            for (int failCount = 1; failCount <= 2; ++failCount) {
                EXPECT_EQ(host.Step(c.fault).result, KzmResultResend);
                EXPECT_EQ(host.info.failCount, failCount);
                // The frame waits here for its resend, and no second one may be built beside it.
                EXPECT_EQ(host.state.SendList.size(), 1);
                EXPECT_FALSE(host.state.linkFailed.load());
            }
            // Going past the limit drops the frame and marks the link as failed. failCount returns
            // to 0 so that the next request has all its tries.
            const HostSession::Turn last = host.Step(c.fault);
            EXPECT_EQ(last.var.varId, 30);
            EXPECT_EQ(last.result, c.code);
            EXPECT_TRUE(host.state.SendList.isEmpty());
            EXPECT_TRUE(host.state.linkFailed.load());
            EXPECT_EQ(host.info.failCount, 0);

            const Calls calls = TakeCallbacks();
            // A cyclic read is not removed when abandoned but moves behind the other one, and the
            // host is not told. A write or once-read leaves its list and is reported once.
            if (source == Source::CyclicRead) {
                EXPECT_TRUE(calls.empty());
                EXPECT_EQ(host.state.ReadVarList.last().varId, 30);
            } else {
                // A recorded call holds the number of the callback, notifyTag, typeCode, varId and
                // status; 77 is the tag a session starts with.
                EXPECT_EQ(calls, (Calls{{1, 77, c.typeCode, 30, KzmNotifyAbandoned}}));
                EXPECT_TRUE(host.state.WriteVarList.isEmpty());
                EXPECT_TRUE(host.state.OnceReadVarList.isEmpty());
                // Not sent again: every list is empty now.
                EXPECT_EQ(host.driver.ComCommunication(), nullptr);
            }
        }
    }
}

// The limit counts resends, not tries, so 0 still sends the request once. The code is 41 + 3 = 44.
TEST(ReplyHandling, RetryLimitZeroAbandonsAtTheFirstFailure)
{
    HostSession host;
    host.info.retryLimit = 0;
    queueFailing(host, Source::Write, 3);
    EXPECT_EQ(host.Step(Fault::NoReply).result, 44);
    EXPECT_TRUE(host.state.WriteVarList.isEmpty());
    EXPECT_EQ(TakeCallbacks(), (Calls{{1, 77, 3, 30, KzmNotifyAbandoned}}));
}

TEST(ReplyHandling, AckAnsweringAReadHasTheWrongLength)
{
    HostSession host;
    host.info.retryLimit = 0;
    queueFailing(host, Source::CyclicRead, 0);
    // The byte is a valid ACK, but a read expects a data frame, so the length decides and gives
    // 71.
    EXPECT_EQ(host.StepWith(QByteArray(1, 0x06)).result, 71);
}

// A good reply resets the count: failures that good replies separate never
// abandon a request, and the limit still holds for failures in a row.
TEST(ReplyHandling, AGoodReplyResetsTheFailureCount)
{
    HostSession host;
    host.info.retryLimit = 1;
    const VarInfo read = MakeVar("D", 100, 1);
    host.driver.AddListReadVar(&read);

    EXPECT_EQ(host.Step(Fault::NoReply).result, KzmResultResend);
    EXPECT_EQ(host.info.failCount, 1);
    EXPECT_EQ(host.Step().result, KzmResultGood);
    EXPECT_EQ(host.info.failCount, 0);
    EXPECT_EQ(host.Step(Fault::NoReply).result, KzmResultResend);
    EXPECT_EQ(host.info.failCount, 1);
    EXPECT_FALSE(host.state.linkFailed.load());
    // The second failure in a row exceeds the limit of 1. The failure before the good reply no
    // longer counts.
    EXPECT_EQ(host.Step(Fault::NoReply).result, 41);
    EXPECT_EQ(host.info.failCount, 0);
    EXPECT_TRUE(host.state.linkFailed.load());
    // linkFailed outlasts the abandoned request; the next good reply clears it.
    EXPECT_EQ(host.Step().result, KzmResultGood);
    EXPECT_FALSE(host.state.linkFailed.load());
}

TEST(ReplyHandling, PassOverThreeCyclicReadsEndsAtTheFourthCompletion)
{
    HostSession host;
    // High enough that the failures below only cause resends; an abandoned read would change the
    // order of the list.
    host.info.retryLimit = 5;
    host.info.cycleDone = 0;
    for (int address : {0, 10, 20}) {
        const VarInfo read = MakeVar("D", address, 1);
        host.driver.AddListReadVar(&read);
    }
    for (int completion = 1; completion <= 3; ++completion) {
        ASSERT_EQ(host.Step().result, KzmResultGood);
        EXPECT_EQ(host.info.cycleDone, 0) << completion;
    }
    // A failure restarts the count.
    EXPECT_EQ(host.Step(Fault::Rejected).result, KzmResultResend);
    // The resent request is completion 1 of the new count, so again three completions pass before
    // the one that ends the pass.
    EXPECT_EQ(host.state.readCursor, 0);
    for (int completion = 1; completion <= 3; ++completion) {
        ASSERT_EQ(host.Step().result, KzmResultGood);
        EXPECT_EQ(host.info.cycleDone, 0) << completion;
    }
    ASSERT_EQ(host.Step().result, KzmResultGood);
    EXPECT_EQ(host.info.cycleDone, 1);
    EXPECT_EQ(host.state.readCursor, 0);

    // While the pass is marked done nothing is counted; a failure clears it.
    ASSERT_EQ(host.Step().result, KzmResultGood);
    EXPECT_EQ(host.state.readCursor, 0);
    EXPECT_EQ(host.Step(Fault::NoReply).result, KzmResultResend);
    EXPECT_EQ(host.info.cycleDone, 0);
}

// Same rule as with three reads, where the pass ends one completion after the list's length: with
// an empty list the first completion, here of a write, ends it.
TEST(ReplyHandling, CompletionWithoutCyclicReadsEndsThePassAtOnce)
{
    HostSession host;
    // Cleared by hand, so the 1 expected below has to come from the completion.
    host.info.cycleDone = 0;
    queueFailing(host, Source::Write, 0);
    EXPECT_EQ(host.Step().result, KzmResultGood);
    EXPECT_EQ(host.info.cycleDone, 1);
}

// A request that needs more good replies than it got is not complete: its
// variable stays at the head of its list and is built again.
TEST(ReplyHandling, RequestCompletesOnlyWithTheRepliesItNeeds)
{
    HostSession host;
    // Stale values on purpose: building a request must set both counters, to 0 done and 1 needed.
    host.info.repliesDone = 9;
    host.info.repliesNeeded = 5;
    queueFailing(host, Source::Write, 0);

    const ComFrame *request = host.driver.ComCommunication();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(host.info.repliesDone, 0);
    EXPECT_EQ(host.info.repliesNeeded, 1);
    // Has to follow ComCommunication, which would set it back to 1.
    host.info.repliesNeeded = 2;
    const QByteArray ack(1, 0x06);
    // One good reply of the two needed: the frame leaves SendList, but the write stays in its list
    // and no callback is made.
    EXPECT_EQ(host.driver.DataCom(&ack), KzmResultGood);
    EXPECT_EQ(host.info.repliesDone, 1);
    EXPECT_TRUE(host.state.SendList.isEmpty());
    EXPECT_EQ(host.state.WriteVarList.size(), 1);
    EXPECT_EQ(host.state.readCursor, 0);
    EXPECT_TRUE(TakeCallbacks().empty());

    // Building the request anew sets the need back to one reply, so a single ACK now completes it.
    EXPECT_EQ(host.Step().result, KzmResultGood);
    EXPECT_TRUE(host.state.WriteVarList.isEmpty());
    EXPECT_EQ(TakeCallbacks(), (Calls{{1, 77, 0, 30, KzmNotifyDone}}));
}

// Entries with the same typeCode and varId are one variable to the host, even if their registers
// differ. A callback is due only when no entry with that pair is left.
TEST(ReplyHandling, HostHearsOfAVariableWhenItsLastPieceIsDone)
{
    HostSession host;
    const VarInfo writes[] = {
        MakeVar("D", 0, 1, 3, 7, kWordValue), // same variable as the third
        MakeVar("M", 1, 1, 3, 8, QByteArray(1, 1)),
        MakeVar("M", 2, 1, 3, 7, QByteArray(1, 1)),
        MakeVar("M", 3, 1, 4, 7, QByteArray(1, 1)), // another typeCode: another variable
    };
    for (const VarInfo &write : writes)
        host.driver.AddListWriteVar(&write);

    ASSERT_EQ(host.Step().result, KzmResultGood);
    // The first write is done, but the third has the same pair and still waits.
    EXPECT_TRUE(TakeCallbacks().empty());
    ASSERT_EQ(host.Step().result, KzmResultGood);
    // The tag is read when the callback is made, not when the write was queued: the second write
    // was reported with 77, the last two get 78.
    host.info.notifyTag = 78;
    ASSERT_EQ(host.Step().result, KzmResultGood);
    ASSERT_EQ(host.Step().result, KzmResultGood);
    EXPECT_EQ(TakeCallbacks(), (Calls{{1, 77, 3, 8, KzmNotifyDone}, {1, 78, 3, 7, KzmNotifyDone}, {1, 78, 4, 7, KzmNotifyDone}}));
}

// A variable longer than one request goes out as pieces of one identity:
// the host's one callback, after the last piece, says whether every piece
// reached the controller. The same variable queued again afterwards starts
// clean.
TEST(ReplyHandling, VariableWithAnAbandonedPieceIsReportedAbandoned)
{
    for (Source source : {Source::Write, Source::OnceRead}) {
        // -1 matches no piece, so that round runs without a fault.
        for (int abandoned : {-1, 0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << "source " << int(source) << " abandoned piece " << abandoned);
            HostSession host;
            // With no resends, one fault is enough to abandon a piece.
            host.info.retryLimit = 0;
            // Limits a request to one element, so three words go out as three pieces.
            host.info.maxFrameCount = 1;
            // Writes queued by SetRegisterData all have typeCode 0 and varId -1.
            const CallbackCall done = source == Source::Write ? CallbackCall{1, 77, 0, -1, KzmNotifyDone}
                                                              : CallbackCall{1, 77, 4, 9, KzmNotifyDone};
            // Queues the same variable each time. ASSERT_EQ returns only from this lambda, not
            // from the test.
            const auto queue = [&host, source] {
                VarInfo read = MakeVar("D", 0, 3, 4, 9);
                const int queued = source == Source::Write ? host.driver.SetRegisterData("D", 0, 0, QByteArray(6, 1), 3)
                                                           : host.driver.AddListOnceReadVar(&read);
                ASSERT_EQ(queued, 3);
            };

            queue();
            for (int piece = 0; piece < 3; ++piece) {
                const HostSession::Turn turn = host.Step(piece == abandoned ? Fault::NoReply : Fault::None);
                ASSERT_TRUE(turn.sent);
                // An abandoned piece does not stop the rest; they still go out by rising address.
                EXPECT_EQ(turn.var.address, piece);
                // With no reply, a write of typeCode 0 gives 41 and the once-read of typeCode 4
                // gives 45.
                EXPECT_EQ(turn.result, piece != abandoned ? KzmResultGood : MakeComResult(ResultNoReply, done.typeCode));
            }
            // One lost piece settles the status even if later ones succeed, so the driver has to
            // remember it until the last piece.
            CallbackCall first = done;
            first.status = abandoned < 0 ? KzmNotifyDone : KzmNotifyAbandoned;
            EXPECT_EQ(TakeCallbacks(), (Calls{first}));

            queue();
            host.DrainQueues();
            EXPECT_EQ(TakeCallbacks(), (Calls{done}));
        }
    }
}

// A callback gets four numbers and no context pointer, so the driver and the result buffer have to
// be reachable as globals.
Tarvello_Kzm *probedDriver = nullptr;
QByteArray probedValue;

// Reads the image from inside the callback, which finds the new value only if the reply was
// decoded before the host is told. The 3 tells its record from those of the other callbacks.
void KZM_CDECL ProbeImage(int notifyTag, int typeCode, int varId, int status)
{
    probedDriver->GetRegisterData("D", 40, 0, &probedValue, 1);
    RecordCallbackCall({3, notifyTag, typeCode, varId, status});
}

TEST(ReplyHandling, OnceReadCallbackFindsTheDataInTheImage)
{
    HostSession host;
    // Must be set before Step, which runs the callback that uses it.
    probedDriver = &host.driver;
    probedValue.clear();
    host.driver.RegistCallBackFuncIntf(&ProbeImage, 0);
    // D40 lies at the read base of D plus two bytes for each word: 0x4000 + 2 * 40. The value
    // comes back low byte first, as EF BE.
    host.plc.setValue(0x4000 + 80, 2, 0xBEEF);
    VarInfo read = MakeVar("D", 40, 1, 2, 12);
    host.driver.AddListOnceReadVar(&read);

    EXPECT_EQ(host.Step().result, KzmResultGood);
    EXPECT_EQ(probedValue, QByteArray("\xEF\xBE", 2));
    EXPECT_EQ(TakeCallbacks(), (Calls{{3, 77, 2, 12, KzmNotifyDone}}));
    EXPECT_TRUE(host.state.OnceReadVarList.isEmpty());
}

TEST(ReplyHandling, LaterRegistrationReplacesTheCallback)
{
    HostSession host;
    // This callback records a 2 as its number, so the list below shows that it was called and the
    // earlier one was not.
    host.driver.RegistCallBackFuncIntf(&RecordCallback<2>, 5);
    queueFailing(host, Source::Write, 0);
    EXPECT_EQ(host.Step().result, KzmResultGood);
    EXPECT_EQ(TakeCallbacks(), (Calls{{2, 77, 0, 30, KzmNotifyDone}}));

    // A null callback turns reporting off; writes still complete and leave their list.
    host.driver.RegistCallBackFuncIntf(nullptr, 0);
    queueFailing(host, Source::Write, 0);
    EXPECT_EQ(host.Step().result, KzmResultGood);
    EXPECT_TRUE(host.state.WriteVarList.isEmpty());
    EXPECT_TRUE(TakeCallbacks().empty());
}

// The write waits in its list, but no ComCommunication has put it in flight, so there is no
// request the reply could belong to.
TEST(ReplyHandling, DataComWithNothingInFlightChangesNothing)
{
    HostSession host;
    host.info.cycleDone = 0;
    // Chosen so that any handling would show: a good reply would reset the count to 0, and a
    // failure would raise it. With no cyclic reads, a completion would also set cycleDone.
    host.info.failCount = 1;
    queueFailing(host, Source::Write, 0);
    for (const QByteArray &reply : {QByteArray(), QByteArray(1, 0x06)}) {
        EXPECT_EQ(host.driver.DataCom(&reply), 0);
        EXPECT_EQ(host.state.WriteVarList.size(), 1);
        EXPECT_EQ(host.info.failCount, 1);
        EXPECT_EQ(host.info.cycleDone, 0);
        EXPECT_EQ(host.state.readCursor, 0);
        EXPECT_FALSE(host.state.linkFailed.load());
        EXPECT_TRUE(TakeCallbacks().empty());
    }
}

} // namespace
