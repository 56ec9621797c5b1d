// The driver's register table against the simulated controller's, which is
// written on its own from where the wire puts each register: for every name,
// the lowest and highest stored number, a value the simulator holds is the
// one the driver's read request reaches, and the driver's write request
// changes that register and no neighbour.

#include "address/registerkinds.h"
#include "protocol/requests.h"
#include "simcontroller.h"
#include "simregisters.h"
#include "support/framesum.h"

#include <gtest/gtest.h>

namespace {

constexpr quint32 kWordValue = 0xBEEF;
constexpr quint32 kDWordValue = 0x12345678;

const SimRegisters::Register &simRegister(const RegisterKind &kind)
{
    const SimRegisters::Register *reg = SimRegisters::prefixOf(QLatin1String(kind.name));
    EXPECT_TRUE(reg && QLatin1String(reg->name) == QLatin1String(kind.name)) << kind.name;
    return reg ? *reg : *SimRegisters::begin();
}

quint32 testValue(const RegisterKind &kind)
{
    return kind.isBit() ? 1 : kind.element == ElementKind::DWord ? kDWordValue : kWordValue;
}

// The driver's count for one value: bits and words one, "32CV" two halves.
int oneValueCount(const RegisterKind &kind) { return kind.element == ElementKind::DWord ? 2 : 1; }

VarInfo variable(const RegisterKind &kind, int number, const QByteArray &value = QByteArray())
{
    VarInfo var;
    var.regName = QLatin1String(kind.name);
    var.address = number;
    var.count = oneValueCount(kind);
    var.value = value;
    return var;
}

// The value bytes a host writes: one byte per bit, words low byte first.
QByteArray valueBytes(const RegisterKind &kind, quint32 value)
{
    if (kind.isBit())
        return QByteArray(1, char(value));
    QByteArray bytes;
    for (int b = 0; b < (kind.element == ElementKind::DWord ? 4 : 2); ++b)
        bytes.append(char((value >> (8 * b)) & 0xFF));
    return bytes;
}

QByteArray exchange(SimController *sim, const ComFrame &request)
{
    return sim->feed(request.frame.left(request.frameLen));
}

std::vector<int> edges(const RegisterKind &kind) { return {0, kind.storedCount / 2, kind.storedCount - 1}; }

TEST(RegisterKindsOnTheWire, NamesAndRangesAreTheSimulatorsToo)
{
    for (int i = 0; i < RegisterKindCount(); ++i) {
        const RegisterKind &kind = RegisterKinds()[i];
        SCOPED_TRACE(kind.name);
        const SimRegisters::Register &reg = simRegister(kind);
        EXPECT_EQ(kind.radix, reg.radix);
        EXPECT_EQ(kind.base, reg.firstNumber);
        EXPECT_EQ(kind.storedCount, reg.count);
        EXPECT_EQ(kind.isBit(), reg.element == SimRegisters::ElementKind::Bit);
    }
}

TEST(RegisterKindsOnTheWire, AReadReachesTheValueAtItsNumber)
{
    for (int i = 0; i < RegisterKindCount(); ++i) {
        const RegisterKind &kind = RegisterKinds()[i];
        const SimRegisters::Register &reg = simRegister(kind);
        for (int number : edges(kind)) {
            SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(number));
            QByteArray memory(SimController::kMemorySize, '\0');
            SimRegisters::setValueAt(&memory, reg, number, testValue(kind));
            SimController sim;
            sim.setBytes(0, memory);
            ComFrame request;
            ASSERT_NE(BuildReadRequest(variable(kind, number), &request), nullptr);
            const QByteArray reply = exchange(&sim, request);
            ASSERT_TRUE(FrameSum::holds(reply)) << reply.toStdString();
            const QByteArray data = QByteArray::fromHex(reply.mid(1, reply.size() - 4));
            // Bits come as the byte that holds bit n, at its place n mod 8.
            const QByteArray expected = kind.isBit() ? QByteArray(1, char(1u << (number % 8)))
                                                     : valueBytes(kind, testValue(kind));
            EXPECT_EQ(data.toHex().toStdString(), expected.toHex().toStdString());
        }
    }
}

TEST(RegisterKindsOnTheWire, AWriteChangesItsRegisterAndNoNeighbour)
{
    for (int i = 0; i < RegisterKindCount(); ++i) {
        const RegisterKind &kind = RegisterKinds()[i];
        if (kind.writeForm == WriteForm::None)
            continue;
        const SimRegisters::Register &reg = simRegister(kind);
        for (int number : edges(kind)) {
            SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(number));
            SimController sim;
            ComFrame request;
            ASSERT_NE(BuildWriteRequest(variable(kind, number, valueBytes(kind, testValue(kind))), &request), nullptr);
            EXPECT_EQ(exchange(&sim, request), QByteArray(1, '\x06'));
            const QByteArray memory = sim.bytes(0, SimController::kMemorySize);
            EXPECT_EQ(SimRegisters::valueAt(memory, reg, number), testValue(kind));
            for (int neighbour : {number - 1, number + 1}) {
                if (neighbour >= 0 && neighbour < kind.storedCount) {
                    EXPECT_EQ(SimRegisters::valueAt(memory, reg, neighbour), 0u) << "number " << neighbour;
                }
            }
        }
    }
}

// X are inputs: no write request exists for them.
TEST(RegisterKindsOnTheWire, InputsBuildNoWrite)
{
    const RegisterKind *x = FindRegisterKind(QStringLiteral("X"));
    ASSERT_NE(x, nullptr);
    ComFrame request;
    EXPECT_EQ(BuildWriteRequest(variable(*x, 0, QByteArray(1, '\x01')), &request), nullptr);
}

} // namespace
