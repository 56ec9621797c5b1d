#ifndef KZM_TESTS_E2E_HOSTLOOP_H
#define KZM_TESTS_E2E_HOSTLOOP_H

// The host core's loop in-process against a simulated controller: the
// driver loaded by path, a session on the controller's pseudo-terminal, and
// the driver's image as the host reads it.

#include "e2e_support.h"

#include "driverlibrary.h"
#include "hostsession.h"
#include "pieces.h"
#include "variables.h"

namespace E2e {

// `elements` values from stored number `n` as the host reads them from the
// driver's image.
inline QVector<quint32> imageValues(const DriverApi &api, const Register &reg, int n, int elements)
{
    QString regName = QLatin1String(reg.name);
    QByteArray bytes;
    api.GetRegisterData(&regName, n, 0, &bytes, reg.width == Width::DWord ? 2 * elements : elements);
    const int width = reg.width == Width::Bit ? 1 : reg.width == Width::Word ? 2 : 4;
    QVector<quint32> values;
    for (int e = 0; e < elements && (e + 1) * width <= bytes.size(); ++e) {
        quint32 value = 0;
        for (int b = 0; b < width; ++b)
            value |= quint32(quint8(bytes.at(e * width + b))) << (8 * b);
        values.append(value);
    }
    return values;
}

// More steps than any request takes to be done or given up.
constexpr int kDrainSteps = 100;

// Parses the texts as the host does and puts them on the driver's read
// list; the number of blocks the driver made.
inline int watchTexts(const DriverApi &api, int maxFrameCount, const QStringList &texts, QVector<Variable> *variables)
{
    for (const QString &text : texts) {
        Variable variable;
        QString error;
        EXPECT_TRUE(parseVariable(api, text, 1, &variable, &error)) << qPrintable(error);
        variables->append(variable);
    }
    QList<AddrInfo> records = readListRecords(*variables, maxFrameCount);
    return api.ReCreatReadVarList(&records);
}

// Empties the read list and lets a request still in flight (failed, to be
// sent again) end: it would be the next session's first, the driver being
// loaded once per process.
inline void endSession(const DriverApi &api, CommLoop *loop)
{
    QList<AddrInfo> none;
    api.ReCreatReadVarList(&none);
    for (int i = 0; i < kDrainSteps && loop->step().outcome != Exchange::Outcome::Idle; ++i) {
    }
}

// The driver, a session on a simulated controller whose memory holds
// distinct values everywhere, and a cyclic read list.
class LoopRig
{
public:
    LoopRig(const SimOptions &sim, int retryLimit, int timeoutMarginMs, int maxFrameCount = 32) : line(sim)
    {
        line.controller.setBytes(0, memoryPattern());
        QString error;
        EXPECT_TRUE(driver.load(QStringLiteral(KZM_DRIVER_LIBRARY), &error)) << qPrintable(error);
        session.reset(new HostSession(driver.api()));
        SessionSettings settings;
        settings.line.port = line.port;
        settings.retryLimit = retryLimit;
        settings.timeoutMarginMs = timeoutMarginMs;
        settings.maxFrameCount = maxFrameCount;
        EXPECT_TRUE(session->start(settings, &error)) << qPrintable(error);
    }

    ~LoopRig() { endSession(driver.api(), &loop()); }

    // Puts the texts on the read list; the number of blocks the driver made.
    int watch(const QStringList &texts, QVector<Variable> *variables)
    {
        return watchTexts(driver.api(), session->maxFrameCount(), texts, variables);
    }

    CommLoop &loop() { return session->loop(); }

    SimLine line;
    DriverLibrary driver;
    std::unique_ptr<HostSession> session;
};

} // namespace E2e

#endif
