#ifndef KZM_TESTS_VIRTUALRIG_H
#define KZM_TESTS_VIRTUALRIG_H

// The host core's loop in-process on an in-memory line to the simulated
// controller, in virtual time: timeouts and guards cost no real time.

#include "e2e_hostloop.h"

#include "lineclock.h"
#include "memoryline.h"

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


// Good reads of two 32-word blocks whose replies have one length, in
// `exchanges` steps, each checked against the controller's memory for the
// block it asked for.
struct ReadCount
{
    int good = 0;
    int misattributed = 0;
};

inline ReadCount watchTwoBlocks(VirtualRig *rig, int exchanges)
{
    QVector<Variable> variables;
    EXPECT_EQ(rig->watch({QStringLiteral("D0:32"), QStringLiteral("D100:32")}, &variables), 2);
    ReadCount count;
    for (int i = 0; i < exchanges; ++i) {
        const Exchange exchange = rig->loop().step();
        if (exchange.outcome != Exchange::Outcome::Good)
            continue;
        ++count.good;
        const int n = exchange.request.address;
        if (imageValues(rig->driver.api(), kD, n, 32) != controllerValues(rig->controller, kD, n, 32))
            ++count.misattributed;
    }
    return count;
}

} // namespace E2e

#endif
