#ifndef KZM_TESTS_E2E_SUPPORT_H
#define KZM_TESTS_E2E_SUPPORT_H

// A simulated controller on a fresh pseudo-terminal, and where each register
// lives in its memory, written down independently of the driver and the host.

#include "driverlibrary.h"
#include "hostsession.h"
#include "variables.h"
#include "simcontroller.h"
#include "simserver.h"

#include <QtCore/QString>
#include <QtCore/QVector>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Readable failure messages for the texts the tests compare.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace E2e {

enum class Width { Bit, Word, DWord };

// The wire's addresses: bit registers by bit address (E7/E8, and eight
// times the E00 byte address), word registers by byte address.
struct Register
{
    const char *name;
    Width width;
    int base;
};

const Register kX = {"X", Width::Bit, 0x1200};
const Register kY = {"Y", Width::Bit, 0x0C00};
const Register kM = {"M", Width::Bit, 0x0000};
const Register kSM = {"SM", Width::Bit, 0x0E00};
const Register kS = {"S", Width::Bit, 0x1400};
const Register kT = {"T", Width::Bit, 0x1000};
const Register kC = {"C", Width::Bit, 0x0F00};
const Register kD = {"D", Width::Word, 0x4000};
const Register kSD = {"SD", Width::Word, 0x0E00};
const Register kTV = {"TV", Width::Word, 0x1000};
const Register kCV = {"CV", Width::Word, 0x0A00};
const Register kCV32 = {"32CV", Width::DWord, 0x0C00};

// Element `n` (the stored number: "SM" 8000 is 0, "32CV" 200 is 0) as the
// controller holds it.
inline quint32 valueAt(const SimController &controller, const Register &reg, int n)
{
    switch (reg.width) {
    case Width::Bit:
        return controller.bitAt(reg.base + n) ? 1 : 0;
    case Width::Word:
        return controller.wordAt(reg.base + 2 * n);
    case Width::DWord:
        return controller.wordAt(reg.base + 4 * n) | (quint32(controller.wordAt(reg.base + 4 * n + 2)) << 16);
    }
    return 0;
}

inline void setValueAt(SimController *controller, const Register &reg, int n, quint32 value)
{
    switch (reg.width) {
    case Width::Bit:
        controller->setBit(reg.base + n, value != 0);
        break;
    case Width::Word:
        controller->setWord(reg.base + 2 * n, quint16(value));
        break;
    case Width::DWord:
        controller->setWord(reg.base + 4 * n, quint16(value));
        controller->setWord(reg.base + 4 * n + 2, quint16(value >> 16));
        break;
    }
}

inline QVector<quint32> controllerValues(const SimController &controller, const Register &reg, int n, int elements)
{
    QVector<quint32> values;
    for (int e = 0; e < elements; ++e)
        values.append(valueAt(controller, reg, n + e));
    return values;
}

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

// Every byte different from its neighbours, so that a value read from or
// written to a wrong address shows.
inline QByteArray memoryPattern()
{
    QByteArray memory(SimController::kMemorySize, '\0');
    quint32 state = 0x2545F491u;
    for (int i = 0; i < memory.size(); ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        memory[i] = char(state >> 24);
    }
    return memory;
}

// The controller served on a pseudo-terminal for the test's lifetime.
class SimLine
{
public:
    explicit SimLine(const SimOptions &options = SimOptions()) : server(new SimServer(&controller, options))
    {
        QString error;
        const bool served = server->openPty(&port, &error) && server->start(&error);
        EXPECT_TRUE(served) << qPrintable(error);
    }

    SimController controller;
    std::unique_ptr<SimServer> server;
    QString port;
};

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

    ~LoopRig()
    {
        QList<AddrInfo> none;
        driver.api().ReCreatReadVarList(&none);
    }

    // Parses the texts as the host does and puts them on the read list; the
    // number of blocks the driver made.
    int watch(const QStringList &texts, QVector<Variable> *variables)
    {
        QList<AddrInfo> records;
        for (const QString &text : texts) {
            Variable variable;
            QString error;
            EXPECT_TRUE(parseVariable(driver.api(), text, 1, &variable, &error)) << qPrintable(error);
            variables->append(variable);
            AddrInfo record;
            record.regName = variable.regName();
            record.address = variable.address;
            record.count = variable.count();
            records.append(record);
        }
        return driver.api().ReCreatReadVarList(&records);
    }

    CommLoop &loop() { return session->loop(); }

    SimLine line;
    DriverLibrary driver;
    std::unique_ptr<HostSession> session;
};

} // namespace E2e

#endif
