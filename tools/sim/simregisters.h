#ifndef KZM_SIM_SIMREGISTERS_H
#define KZM_SIM_SIMREGISTERS_H

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/qglobal.h>

// Where each register name lives in the controller's memory, as the wire
// addresses it. The simulator knows the driver only through the wire, so
// this is its own table: the names, how users write their numbers, and the
// protocol address of element 0.
//
// Bit registers are addressed by bit address (bit B is bit B mod 8 of byte
// B / 8); word registers by byte address, 16-bit words low byte first, and
// "32CV" as two words, the low one first. The bit registers X, Y, SM, C, T
// and S lie inside the bytes that M 3072 to 6119 also reach: they share
// memory, as on the wire.
namespace SimRegisters {

enum class ElementKind { Bit, Word, DWord };

struct Register
{
    const char *name;
    ElementKind element;
    int radix;        // radix of the numbers users write: 8 for X and Y
    int firstNumber;  // the written number of element 0: 8000 for SM and SD, 200 for 32CV
    int count;        // elements
    int wireBase;     // bit address (bits) or byte address (words) of element 0
};

// The twelve registers, in the driver's dispatch order.
const Register *begin();
const Register *end();

// The register whose name is the longest one `text` starts with, exactly
// and case-sensitively ("SM8000" is SM, not S), or null.
const Register *prefixOf(const QString &text);

// "X, Y, M, ...", for messages.
QString nameList();

// The written number of element n ("17" for X element 15).
QString numberText(const Register &reg, int n);

// How far apart two elements of a word kind lie in the wire's byte
// addresses: 2, or 4 for "32CV". Bits are bit-addressed: 0.
int wireBytesPerNumber(ElementKind element);

// Element n of `reg` in a 64 KiB memory image (0 or 1 for bits).
quint32 valueAt(const QByteArray &memory, const Register &reg, int n);
void setValueAt(QByteArray *memory, const Register &reg, int n, quint32 value);

// The registers a request reaches, for a log: "D100:10" for 20 bytes at
// byte address 0x40C8, "M5" for bit address 5; empty when the addresses
// name no whole elements. Bit registers other than M are preferred where
// they share memory with M.
QString describeBytes(int byteAddress, int byteCount);
QString describeBit(int bitAddress);

} // namespace SimRegisters

#endif
