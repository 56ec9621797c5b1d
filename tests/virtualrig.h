#ifndef KZM_TESTS_VIRTUALRIG_H
#define KZM_TESTS_VIRTUALRIG_H

// The host core's loop in-process on an in-memory line to the simulated
// controller, in virtual time: timeouts and guards cost no real time.

#include "e2e_hostloop.h"

#include "lineclock.h"
#include "memoryline.h"
#include "transfer.h"

#include <functional>

namespace E2e {

// The in-memory line with a switch: a controller that falls silent, as one
// unplugged mid-run (requests go nowhere, no byte comes back).
class RigLine : public Line
{
public:
    RigLine(std::unique_ptr<Line> line, LineClock *clock) : m_line(std::move(line)), m_clock(clock) {}

    void silence() { m_silent = true; }
    void speak() { m_silent = false; }

    qint64 nowNs() override { return m_line->nowNs(); }
    void send(const QByteArray &bytes) override
    {
        if (!m_silent)
            m_line->send(bytes);
    }
    QByteArray receive(qint64 deadlineNs) override
    {
        if (!m_silent)
            return m_line->receive(deadlineNs);
        m_clock->waitUntil(deadlineNs);
        return QByteArray();
    }
    bool isLost(QString *reason) const override { return m_line->isLost(reason); }

private:
    const std::unique_ptr<Line> m_line;
    LineClock *const m_clock;
    bool m_silent = false;
};

// The driver and a session whose line is the controller in memory, on a
// virtual clock. Default line settings: 115200 baud, margin 50 ms, 3 resends.
class VirtualRig
{
public:
    explicit VirtualRig(const SimOptions &sim, int fixedTimeoutMs = 0) : VirtualRig(sim, fixedTimeout(fixedTimeoutMs)) {}

    VirtualRig(const SimOptions &sim, const SessionSettings &settings)
    {
        controller.setBytes(0, memoryPattern());
        QString error;
        EXPECT_TRUE(driver.load(QStringLiteral(KZM_DRIVER_LIBRARY), &error)) << qPrintable(error);
        session.reset(new HostSession(driver.api()));
        line = new RigLine(std::unique_ptr<Line>(new MemoryLine(&controller, sim, &clock)), &clock);
        EXPECT_TRUE(session->start(settings, std::unique_ptr<Line>(line), &error)) << qPrintable(error);
    }

    ~VirtualRig() { endSession(driver.api(), &loop()); }

    void watch(const QStringList &texts)
    {
        QVector<Variable> variables;
        watch(texts, &variables);
    }

    // Puts the texts on the read list; the number of blocks the driver made.
    int watch(const QStringList &texts, QVector<Variable> *variables)
    {
        return watchTexts(driver.api(), session->maxFrameCount(), texts, variables);
    }

    // The virtual clock in milliseconds, for trackers that take the time.
    qint64 nowMs() { return clock.nowNs() / 1000000; }

    CommLoop &loop() { return session->loop(); }

    VirtualLineClock clock;
    SimController controller;
    DriverLibrary driver;
    std::unique_ptr<HostSession> session;
    RigLine *line = nullptr;  // owned by the session

private:
    static SessionSettings fixedTimeout(int timeoutMs)
    {
        SessionSettings settings;
        settings.timeoutMs = timeoutMs;
        return settings;
    }
};


// Good reads of blocks of 32 words of "D" (their replies of one length),
// each checked against the controller's memory for the block it asked for.
struct ReadCount
{
    int good = 0;
    int misattributed = 0;
    int steps = 0;
};

// Steps the loop over `texts` until `done`; `onStep` sees every exchange.
inline ReadCount watchBlocks(VirtualRig *rig, const QStringList &texts, const std::function<bool(const ReadCount &)> &done,
                             const std::function<void(const Exchange &, const ReadCount &)> &onStep = {})
{
    QVector<Variable> variables;
    EXPECT_EQ(rig->watch(texts, &variables), texts.size());
    ReadCount count;
    while (!done(count)) {
        const Exchange exchange = rig->loop().step();
        ++count.steps;
        if (exchange.outcome == Exchange::Outcome::Good) {
            ++count.good;
            const int n = exchange.request.address;
            if (imageValues(rig->driver.api(), kD, n, 32) != controllerValues(rig->controller, kD, n, 32))
                ++count.misattributed;
        }
        if (onStep)
            onStep(exchange, count);
    }
    return count;
}

inline ReadCount watchTwoBlocks(VirtualRig *rig, int exchanges)
{
    return watchBlocks(rig, {QStringLiteral("D0:32"), QStringLiteral("D100:32")},
                       [&](const ReadCount &count) { return count.steps >= exchanges; });
}

// Writes of `count` words from "D" 1000 on, each a value the controller does
// not hold, run to their end: those acknowledged, and those acknowledged
// whose value the controller does not hold (an acknowledgement borrowed).
struct WriteCount
{
    int acknowledged = 0;
    int borrowed = 0;
};

inline WriteCount writeNewWords(VirtualRig *rig, int count)
{
    QVector<VarInfo> writes;
    QVector<quint32> written;
    for (int i = 0; i < count; ++i) {
        const quint32 word = ~valueAt(rig->controller, kD, 1000 + i) & 0xFFFF;
        VarInfo var;
        var.regName = QStringLiteral("D");
        var.address = 1000 + i;
        var.count = 1;
        var.value = QByteArray(1, char(word & 0xFF)) + char(word >> 8);
        var.writeFlag = 1;
        writes.append(var);
        written.append(word);
    }
    QVector<int> statuses;
    QString error;
    EXPECT_TRUE(Transfer(&rig->loop(), rig->driver.api().AddListWriteVar).run(writes, &statuses, &error))
        << qPrintable(error);
    WriteCount result;
    for (int i = 0; i < statuses.size(); ++i) {
        if (statuses[i] != KzmNotifyDone)
            continue;
        ++result.acknowledged;
        if (valueAt(rig->controller, kD, 1000 + i) != written[i])
            ++result.borrowed;
    }
    return result;
}

} // namespace E2e

#endif
