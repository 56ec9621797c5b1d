#ifndef KZM_TESTS_VIRTUALRIG_H
#define KZM_TESTS_VIRTUALRIG_H

// The host core's loop in-process on an in-memory line to the simulated
// controller, in virtual time: timeouts and guards cost no real time.

#include "e2e_hostloop.h"

#include "lineclock.h"
#include "memoryline.h"

namespace E2e {

// The driver and a session whose line is the controller in memory, on a
// virtual clock. Default line settings: 115200 baud, margin 50 ms, 3 resends.
class VirtualRig
{
public:
    explicit VirtualRig(const SimOptions &sim, int fixedTimeoutMs = 0)
    {
        controller.setBytes(0, memoryPattern());
        QString error;
        EXPECT_TRUE(driver.load(QStringLiteral(KZM_DRIVER_LIBRARY), &error)) << qPrintable(error);
        session.reset(new HostSession(driver.api()));
        SessionSettings settings;
        settings.timeoutMs = fixedTimeoutMs;
        EXPECT_TRUE(session->start(settings, std::unique_ptr<Line>(new MemoryLine(&controller, sim, &clock)), &error))
            << qPrintable(error);
    }

    ~VirtualRig()
    {
        QList<AddrInfo> none;
        driver.api().ReCreatReadVarList(&none);
        // A request still in flight (failed, to be sent again) would be the
        // next session's first: the driver is loaded once per process.
        for (int i = 0; i < kDrainSteps && loop().step().outcome != Exchange::Outcome::Idle; ++i) {
        }
    }

    void watch(const QStringList &texts)
    {
        QVector<Variable> variables;
        for (const QString &text : texts) {
            Variable variable;
            QString error;
            EXPECT_TRUE(parseVariable(driver.api(), text, 1, &variable, &error)) << qPrintable(error);
            variables.append(variable);
        }
        QList<AddrInfo> records = readListRecords(variables, session->maxFrameCount());
        driver.api().ReCreatReadVarList(&records);
    }

    CommLoop &loop() { return session->loop(); }

    VirtualLineClock clock;
    SimController controller;
    DriverLibrary driver;
    std::unique_ptr<HostSession> session;
};

} // namespace E2e

#endif
