/*
 * Checks the order in which the driver serves its three request lists and what happens to an entry
 * once its turn has come. Most tests queue entries, then let HostSession's Step ask for a request,
 * have the simulated controller answer it and hand the reply back; others call ComCommunication
 * and DataCom themselves to stop halfway. ComCommunication picks the list and returns the frame,
 * DataCom settles that request, and the two share the turn counters, currentSource and SendList
 * that the tests read through host.state.
 */
#include "controller_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The list a served request came from: W writes, O one-time reads, R the
// cyclic read list, '-' a call that sent nothing.
char ServedFrom(const HostSession &host, const HostSession::Turn &turn)
{
    // This test has to come first: an idle call leaves currentSource as it was, so an idle step
    // after a write would otherwise be recorded as 'W'.
    if (!turn.sent)
        return '-';
    // Read after the whole step, so currentSource must still name the list of the request just
    // answered, even if the next one has been prepared by then.
    switch (host.state.currentSource) {
    case SourceWriteList:
        return 'W';
    case SourceOnceReadList:
        return 'O';
    case SourceReadList:
        return 'R';
    default:
        return '?';
    }
}

struct PatternCase
{
    const char *name;
    int writes;
    int onceReads;
    int cyclicReads;
    // One character for each step, in the letters of ServedFrom; its length also sets how many
    // steps the test runs.
    const char *pattern;
};

// Up to five writes run in a row, then up to five one-time reads, then one cyclic read, and an
// empty list passes its turn on. With 12, 12 and 1 entries that gives 5 W, 5 O, R, the same again,
// then the remaining 2 W and 2 O, and after that only R. In WritesOnly the sixth call finds the
// run of five used up and nothing in the other lists, so it sends nothing; that idle call resets
// the counters and the last two writes follow.
const PatternCase kPatterns[] = {
    {"AllThreeLists", 12, 12, 1, "WWWWWOOOOORWWWWWOOOOORWWOORRR"},
    {"WritesAndCyclicReads", 7, 0, 1, "WWWWWRWWRR"},
    {"OnceReadsAndCyclicReads", 0, 7, 1, "OOOOOROORR"},
    {"WritesOnly", 7, 0, 0, "WWWWW-WW--"},
};

TEST(Scheduling, ServesTheListsInTheirPattern)
{
    for (const PatternCase &c : kPatterns) {
        SCOPED_TRACE(c.name);
        HostSession host;
        for (int i = 0; i < c.writes; ++i) {
            // Each write has an address and an id of its own, so the entries are separate
            // variables and each needs a request to itself.
            const VarInfo write = MakeVar("M", i, 1, 0, 100 + i, QByteArray(1, 1));
            host.driver.AddListWriteVar(&write);
        }
        for (int i = 0; i < c.onceReads; ++i) {
            VarInfo read = MakeVar("D", i, 1, 0, 200 + i);
            host.driver.AddListOnceReadVar(&read);
        }
        for (int i = 0; i < c.cyclicReads; ++i) {
            const VarInfo read = MakeVar("D", 500 + i, 1);
            host.driver.AddListReadVar(&read);
        }

        std::string served;
        for (size_t step = 0; step < strlen(c.pattern); ++step) {
            const HostSession::Turn turn = host.Step();
            served += ServedFrom(host, turn);
            // An idle step has no reply and so no result to check.
            if (turn.sent) {
                EXPECT_EQ(turn.result, KzmResultGood) << "step " << step;
            }
        }
        EXPECT_EQ(served, c.pattern);
        // A served write or one-time read leaves its list, so both must be empty once the pattern
        // has played out. A cyclic read stays, which is why one entry can yield several R.
        EXPECT_TRUE(host.state.WriteVarList.isEmpty());
        EXPECT_TRUE(host.state.OnceReadVarList.isEmpty());
        EXPECT_EQ(host.plc.requestsIgnored, 0);
    }
}

TEST(Scheduling, IdleCallMarksTheCycleDoneAndResetsTheTurns)
{
    HostSession host;
    // Values other than zero are planted in the counters, so the zeros expected below can only
    // come from the idle call itself.
    host.state.currentSource = SourceWriteList;
    host.state.writeTurns = 3;
    host.state.onceReadTurns = 5;
    host.info.cycleDone = 0;

    EXPECT_EQ(host.driver.ComCommunication(), nullptr);
    EXPECT_EQ(host.info.cycleDone, 1);
    EXPECT_EQ(host.state.writeTurns, 0);
    EXPECT_EQ(host.state.onceReadTurns, 0);
    // Only the counters start afresh; the last source stays in place.
    EXPECT_EQ(host.state.currentSource, SourceWriteList);
}

TEST(Scheduling, CyclicReadsRotateThroughTheList)
{
    HostSession host;
    for (int address : {10, 20, 30}) {
        const VarInfo read = MakeVar("D", address, 1);
        host.driver.AddListReadVar(&read);
    }
    // The fourth step must return to address 10: an answered read waits behind the others instead
    // of leaving the list.
    for (int expected : {10, 20, 30, 10, 20}) {
        const HostSession::Turn turn = host.Step();
        ASSERT_TRUE(turn.sent);
        EXPECT_EQ(turn.var.address, expected);
    }
}

// The turn after a cyclic read's reply is taken while DataCom holds the
// list lock; whatever the host changes in the lists before it asks again
// must still decide that turn, as if it were taken only then.
TEST(Scheduling, AListChangedAfterAReplyDecidesTheNextTurn)
{
    // One change made between a reply and the next request, with the register and address that the
    // next request must then carry.
    struct Change
    {
        const char *what;
        void (*apply)(HostSession &host);
        const char *regName;
        int address;
    };
    // A write or one-time read goes ahead of the cyclic read that would otherwise be next.
    // Rebuilding the list replaces D10 by CV7, while a read appended behind D10 does not overtake
    // it, so that case still expects D10.
    const Change changes[] = {
        {"nothing", [](HostSession &) {}, "D", 10},
        {"a write added", [](HostSession &host) {
             const VarInfo write = MakeVar("M", 5, 1, 0, 1, QByteArray(1, 1));
             host.driver.AddListWriteVar(&write);
         }, "M", 5},
        {"a write set", [](HostSession &host) {
             const QString name = QStringLiteral("D");
             host.driver.SetRegisterData(name, 300, 0, QByteArray(2, 7), 1);
         }, "D", 300},
        {"a one-time read added", [](HostSession &host) {
             VarInfo read = MakeVar("D", 400, 1, 0, 2);
             host.driver.AddListOnceReadVar(&read);
         }, "D", 400},
        {"the read list rebuilt", [](HostSession &host) {
             QList<AddrInfo> addrs;
             AddrInfo addr;
             addr.regName = QStringLiteral("CV");
             addr.address = 7;
             addr.count = 1;
             addrs.append(addr);
             host.driver.ReCreatReadVarList(&addrs);
         }, "CV", 7},
        {"a read appended", [](HostSession &host) {
             const VarInfo read = MakeVar("D", 30, 1);
             host.driver.AddListReadVar(&read);
         }, "D", 10},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.what);
        HostSession host;
        const VarInfo read = MakeVar("D", 10, 1);
        host.driver.AddListReadVar(&read);
        // The answered read brings the driver to the point where the next turn may already have
        // been taken.
        ASSERT_EQ(host.Step().result, KzmResultGood);

        c.apply(host);
        // ComCommunication is called directly, not through Step, so the request is still
        // unanswered when the counters are checked: 0 replies done of 1 needed.
        const ComFrame *request = host.driver.ComCommunication();
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->var.regName, QLatin1String(c.regName));
        EXPECT_EQ(request->var.address, c.address);
        EXPECT_EQ(host.info.repliesDone, 0);
        EXPECT_EQ(host.info.repliesNeeded, 1);
    }
}

// The reply counters tell the host of the request just answered until it
// asks for the next one, built ahead or not.
TEST(Scheduling, TheReplyCountersWaitForTheNextRequest)
{
    HostSession host;
    const VarInfo read = MakeVar("D", 10, 1);
    host.driver.AddListReadVar(&read);
    for (int cycle = 0; cycle < 3; ++cycle) {
        ASSERT_EQ(host.Step().result, KzmResultGood);
        EXPECT_EQ(host.info.repliesDone, 1);
        EXPECT_EQ(host.info.repliesNeeded, 1);
        // A request built ahead must not show up as outstanding: SendList stays empty until the
        // host asks again.
        EXPECT_TRUE(host.state.SendList.isEmpty());
    }
}

TEST(Scheduling, FailingRequestIsReturnedAgainWithoutANewTurn)
{
    HostSession host;
    // All three failures in the loop must still ask for a resend; with a lower limit the write
    // might be given up before the acknowledgement arrives.
    host.info.retryLimit = 3;
    const VarInfo write = MakeVar("D", 4, 1, 0, 1, QByteArray("\x34\x12", 2));
    host.driver.AddListWriteVar(&write);

    ComFrame *first = host.driver.ComCommunication();
    ASSERT_NE(first, nullptr);
    // A copy is needed because the driver hands out the same ComFrame each time; comparing
    // first->frame with itself would not reveal a frame changed in place.
    const QByteArray frame = first->frame;
    const QByteArray none;
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_EQ(host.driver.DataCom(&none), KzmResultResend);
        EXPECT_EQ(host.driver.ComCommunication(), first);
        EXPECT_EQ(first->frame, frame);
        EXPECT_EQ(host.state.SendList.size(), 1);
        // A repeat does not count as a turn, so a failing write does not use up its run of five.
        EXPECT_EQ(host.state.writeTurns, 1);
    }
    const QByteArray ack = host.plc.Answer(frame);
    EXPECT_EQ(host.driver.DataCom(&ack), KzmResultGood);
    EXPECT_TRUE(host.state.WriteVarList.isEmpty());
    // D4 lies 8 bytes in, at two bytes a register, and the bytes 34 12 read back low byte first as
    // 0x1234.
    EXPECT_EQ(host.plc.value(0x4000 + 8, 2), 0x1234u);
}

// An entry no frame can be built for must not block the entries behind it.
struct UnservableCase
{
    const char *name;
    RequestSource source;
    const char *regName;
};

// The names "d" and " D" differ from the valid "D" only by case or a leading blank, so they also
// pin down that register names must match exactly.
const UnservableCase kUnservable[] = {
    {"WriteOfAnInput", SourceWriteList, "X"},
    {"WriteOfAnUnknownName", SourceWriteList, "Q"},
    {"WriteOfHalfA32BitValue", SourceWriteList, "32CV"},
    {"OnceReadOfAnUnknownName", SourceOnceReadList, "d"},
    {"CyclicReadOfAnUnknownName", SourceReadList, " D"},
};

TEST(Scheduling, UnservableEntryMakesWayForTheNext)
{
    for (const UnservableCase &c : kUnservable) {
        SCOPED_TRACE(c.name);
        HostSession host;
        // A reference to the driver's own list: entries go in without passing through the Add
        // calls, and the checks below see what the driver removes or moves.
        QList<VarInfo> &list = host.state.list(c.source);
        list.append(MakeVar(c.regName, 3, 1, 4, 9, QByteArray(1, 1)));
        list.append(MakeVar("D", 0, 1, 4, 10, QByteArray(2, 0)));
        // Starting from 3 in the cyclic case shows that reaching the read list sets the write
        // counter back to 0.
        host.state.writeTurns = c.source == SourceReadList ? 3 : 0;

        // The call that meets the bad entry sends nothing, yet it counts as a turn of that list;
        // the good entry waits for the following call.
        EXPECT_EQ(host.driver.ComCommunication(), nullptr);
        EXPECT_EQ(host.state.currentSource, c.source);
        EXPECT_EQ(host.state.writeTurns, c.source == SourceWriteList ? 1 : 0);
        EXPECT_EQ(host.state.onceReadTurns, c.source == SourceOnceReadList ? 1 : 0);
        const std::vector<CallbackCall> calls = TakeCallbacks();
        // A cyclic read that cannot be built moves to the end without a callback and will come
        // round again, whereas a write or one-time read is removed and reported as abandoned.
        if (c.source == SourceReadList) {
            ASSERT_EQ(list.size(), 2);
            EXPECT_EQ(list.last().varId, 9);
            EXPECT_TRUE(calls.empty());
        } else {
            ASSERT_EQ(list.size(), 1);
            EXPECT_EQ(calls, (std::vector<CallbackCall>{{1, 77, 4, 9, KzmNotifyAbandoned}}));
        }

        const HostSession::Turn next = host.Step();
        ASSERT_TRUE(next.sent);
        EXPECT_EQ(next.var.varId, 10);
        EXPECT_EQ(next.result, KzmResultGood);
    }
}

// The dropped input write still reaches the image, and the host hears of the
// variable only when its last piece is done: as abandoned, since one of its
// pieces never reached the controller.
TEST(Scheduling, DroppedInputWriteFollowsTheSameVariableRule)
{
    HostSession host;
    // Both writes carry the same 4 and 9, which makes them pieces of one variable. The X piece is
    // dropped without a frame; the M piece can be sent.
    const VarInfo input = MakeVar("X", 3, 1, 4, 9, QByteArray(1, 1));
    const VarInfo output = MakeVar("M", 5, 1, 4, 9, QByteArray(1, 1));
    host.driver.AddListWriteVar(&input);
    host.driver.AddListWriteVar(&output);

    EXPECT_EQ(host.driver.ComCommunication(), nullptr);
    EXPECT_EQ(host.Get("X", 3, 1), QByteArray(1, 1));
    EXPECT_TRUE(TakeCallbacks().empty());

    EXPECT_EQ(host.Step().result, KzmResultGood);
    EXPECT_TRUE(host.plc.bit(0x0000, 5));
    EXPECT_EQ(TakeCallbacks(), (std::vector<CallbackCall>{{1, 77, 4, 9, KzmNotifyAbandoned}}));
}

TEST(Scheduling, NothingRunsBeforeTheSettingsArrive)
{
    // A bare driver, since HostSession would already have supplied the settings.
    Tarvello_Kzm driver;
    const VarInfo read = MakeVar("D", 0, 1);
    const VarInfo write = MakeVar("D", 0, 1, 0, 1, QByteArray(2, 1));
    driver.AddListReadVar(&read);
    driver.AddListWriteVar(&write);
    const QByteArray ack(1, 0x06);

    EXPECT_EQ(driver.ComCommunication(), nullptr);
    EXPECT_EQ(driver.DataCom(&ack), 0);
    EXPECT_EQ(driver.SetRegisterData("D", 0, 0, QByteArray(2, 1), 1), 0);
    // The one entry is the write queued above: queuing works without settings, but SetRegisterData
    // returned 0 and added nothing.
    EXPECT_EQ(KzmTestAccess(driver).WriteVarList.size(), 1);
    EXPECT_TRUE(KzmTestAccess(driver).SendList.isEmpty());
    EXPECT_EQ(KzmTestAccess(driver).currentSource, SourceNone);
}

} // namespace
