// Writes typed while watching (kzm-host watch: "D10=5" Enter), on the
// in-memory line in virtual time: each reaches the controller and its
// result shows under the table; text that is no write, and any write while
// the link is down, is refused and never queued.

#include "virtualrig.h"

#include "linkservice.h"
#include "watchwrites.h"

#include <gtest/gtest.h>

#include <functional>

using namespace E2e;

namespace {

// Runs the watch command's write path without a terminal. Keys go into WatchWrites, which parses
// them and hands writes to the LinkService; each link step exchanges with the simulated
// controller, and collect() then picks up writes that ended. Typing alone moves nothing on the
// line, so a test must step before it expects a result. The line, its timeouts and the link's
// clock share one virtual clock, and silencing the line plays a dead controller.
class WatchRig
{
public:
    // Setup problems are recorded with EXPECT because gtest's fatal ASSERT macros cannot be used
    // in a constructor; the remaining setup still runs after a failure.
    WatchRig()
    {
        QString error;
        EXPECT_TRUE(driver.load(QStringLiteral(KZM_DRIVER_LIBRARY), &error)) << qPrintable(error);
        SessionSettings settings;
        settings.retryLimit = 1;
        settings.timeoutMarginMs = 20;
        link.reset(new LinkService(driver.api(), settings));
        // The raw pointer is kept so that tests can silence the line later. Ownership passes to
        // the link in the open() call below.
        line = new RigLine(std::unique_ptr<Line>(new MemoryLine(&controller, SimOptions(), &clock)), &clock);
        EXPECT_TRUE(link->open(std::unique_ptr<Line>(line), &error)) << qPrintable(error);
        link->setClock([this] { return clock.nowNs() / 1000000; });
        // The order here fixes the indexes the tests use: values(0) holds the two words D10 and
        // D11, values(1) holds M3.
        QVector<Variable> variables;
        for (const QString &text : {QStringLiteral("D10:2"), QStringLiteral("M3")}) {
            Variable variable;
            EXPECT_TRUE(parseVariable(driver.api(), text, 1, &variable, &error)) << qPrintable(error);
            variables.append(variable);
        }
        EXPECT_EQ(link->watch(variables), 2);
        writes.reset(new WatchWrites(driver.api(), link.get(), 1, WordOrder::LowFirst));
    }
    // Runs while the driver and the link's loop still exist, before any member is destroyed.
    ~WatchRig() { endSession(driver.api(), &link->loop()); }

    void type(const QByteArray &keys)
    {
        for (char c : keys)
            writes->key(c);
    }
    // Steps as watch does, collecting ended writes, until `done`.
    bool stepUntil(const std::function<bool()> &done)
    {
        // The bound turns a condition that never comes true into a failed test instead of a hang.
        // `done` is asked only after a step, so at least one step is always taken.
        for (int i = 0; i < 200; ++i) {
            link->step();
            writes->collect();
            if (done())
                return true;
        }
        return false;
    }
    bool settle()
    {
        return stepUntil([this] { return !writes->pending(); });
    }

    // Members are destroyed in reverse order, so the link and its line go before the driver,
    // controller and clock they point to. Keep these declared first.
    VirtualLineClock clock;
    SimController controller;
    DriverLibrary driver;
    std::unique_ptr<LinkService> link;
    RigLine *line = nullptr;  // owned by the link
    std::unique_ptr<WatchWrites> writes;
};

TEST(WatchWrites, ATypedWriteReachesTheControllerAndItsResultShows)
{
    WatchRig rig;
    ASSERT_TRUE(rig.stepUntil([&] { return rig.link->values(0).size() == 2; }));
    rig.type("D10=5 M3=1");
    EXPECT_EQ(rig.writes->lines(true), QStringList{QStringLiteral("write> D10=5 M3=1_")});
    rig.type("\r");
    // No step has run since Enter, so both writes are still under way. One typed line gives one
    // result line for each write, in typed order.
    EXPECT_EQ(rig.writes->lines(true),
              (QStringList{QStringLiteral("write D10=5  writing"), QStringLiteral("write M3=1  writing"),
                           QStringLiteral("write> (type D10=5 and Enter)")}));
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.writes->lines(false),
              (QStringList{QStringLiteral("write D10=5  acknowledged"), QStringLiteral("write M3=1  acknowledged")}));
    // Looks in the controller's own memory, so an acknowledgement alone is not enough to pass.
    EXPECT_EQ(valueAt(rig.controller, kD, 10), 5u);
    EXPECT_EQ(valueAt(rig.controller, kM, 3), 1u);
    // The table shows the effect on the next passes.
    EXPECT_TRUE(rig.stepUntil([&] { return rig.link->values(0).value(0) == 5 && rig.link->values(1).value(0) == 1; }));
}

TEST(WatchWrites, EditingKeysMakeTheLineThatIsWritten)
{
    const struct
    {
        const char *name;
        // Some literals are split in two because a hex escape takes every hex digit after it:
        // "\x15D10" would be read as one oversized character.
        QByteArray keys;
        quint32 d10;
    } cases[] = {
        {"backspace and delete take one back", "D10=56\x7f\r", 5},
        {"backspace as Ctrl-H", "D10=67\x08\r", 6},
        {"an arrow key's sequence is ignored", "D1\x1b[A0=7\x1bOB\r", 7},
        {"Ctrl-U clears the line", "D11=1\x15" "D10=8\r", 8},
        {"a bare Escape is ignored", "D10=\x1b" "9\r", 9},
        {"control characters are ignored", "D10=\x01\x02" "4\n", 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WatchRig rig;
        // A known value other than 1, so that the cleared "D11=1" would show if it were sent.
        setValueAt(&rig.controller, kD, 11, 0);
        rig.type(c.keys);
        ASSERT_TRUE(rig.settle());
        EXPECT_EQ(valueAt(rig.controller, kD, 10), c.d10) << qPrintable(rig.writes->lines(false).join(QLatin1Char('|')));
        EXPECT_EQ(valueAt(rig.controller, kD, 11), 0u) << "a cleared line is never written";
    }
}

TEST(WatchWrites, TextThatIsNoWriteAndWritesWhileTheLinkIsDownAreNeverQueued)
{
    WatchRig rig;
    const quint32 before = valueAt(rig.controller, kD, 10);
    // Each item is judged by itself and gets its own line. 70000 does not fit the single word D10,
    // whose limit is 65535.
    rig.type("D10=70000 X0=1 Q1=2\r");
    EXPECT_FALSE(rig.writes->pending());
    const QStringList refused = rig.writes->lines(false);
    ASSERT_EQ(refused.size(), 3);
    EXPECT_TRUE(refused[0].contains(QStringLiteral("70000"))) << qPrintable(refused[0]);
    EXPECT_TRUE(refused[1].contains(QStringLiteral("X0"))) << qPrintable(refused[1]);
    EXPECT_TRUE(refused[2].contains(QStringLiteral("Q1"))) << qPrintable(refused[2]);

    rig.line->silence();
    // Silence alone does not mark the link down; it takes steps whose requests go unanswered.
    ASSERT_TRUE(rig.stepUntil([&] { return rig.link->linkDown(); }));
    rig.type("D10=9\r");
    EXPECT_FALSE(rig.writes->pending());
    EXPECT_EQ(rig.writes->lines(false).last(), QStringLiteral("write D10=9  not written: the link is down"));
    rig.line->speak();
    // Stepping on with a working line gives a write that had been kept back the chance to go out
    // before D10 is compared.
    ASSERT_TRUE(rig.stepUntil([&] { return !rig.link->linkDown(); }));
    ASSERT_TRUE(rig.stepUntil([&] { return rig.link->values(0).size() == 2; }));
    EXPECT_EQ(valueAt(rig.controller, kD, 10), before) << "the refused write never went out";
}

TEST(WatchWrites, AWriteTheControllerNeverAnswersEndsFailed)
{
    WatchRig rig;
    // The link has not stepped yet and so does not count as down. The write is therefore accepted,
    // unlike one typed after the loss was noticed, and has to fail by running out of replies.
    rig.line->silence();
    rig.type("D10=3\r");
    ASSERT_TRUE(rig.writes->pending());
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.writes->lines(false), QStringList{QStringLiteral("write D10=3  failed (no reply)")});
}

} // namespace
