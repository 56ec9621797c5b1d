#ifndef KZM_TESTS_E2E_SUPPORT_H
#define KZM_TESTS_E2E_SUPPORT_H

// A simulated controller on a fresh pseudo-terminal, and where each register
// lives in its memory, written down independently of the driver and the host.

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

} // namespace E2e

#endif
