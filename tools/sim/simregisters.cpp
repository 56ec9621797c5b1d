/*
 * Maps the register names users write to places in the controller's memory and back. One table,
 * kRegisters, drives all of it: reading and writing an element go from a register and an element
 * index to an address, while the describe functions search the table for the area an address lies
 * in. An element index counts from 0; the written number, with its first number and radix, appears
 * only in text. The memory image has to hold all 64 KiB, since addresses wrap at that size and not
 * at the image's own.
 */
#include "simregisters.h"

#include <QtCore/QStringList>

namespace SimRegisters {

namespace {

const Register kRegisters[] = {
    {"X", ElementKind::Bit, 8, 0, 256, 0x1200},
    {"Y", ElementKind::Bit, 8, 0, 256, 0x0C00},
    {"M", ElementKind::Bit, 10, 0, 8000, 0x0000},
    {"SM", ElementKind::Bit, 10, 8000, 256, 0x0E00},
    {"S", ElementKind::Bit, 10, 0, 1000, 0x1400},
    {"T", ElementKind::Bit, 10, 0, 256, 0x1000},
    {"C", ElementKind::Bit, 10, 0, 256, 0x0F00},
    {"D", ElementKind::Word, 10, 0, 8000, 0x4000},
    {"SD", ElementKind::Word, 10, 8000, 256, 0x0E00},
    {"TV", ElementKind::Word, 10, 0, 256, 0x1000},
    {"CV", ElementKind::Word, 10, 0, 200, 0x0A00},
    {"32CV", ElementKind::DWord, 10, 200, 56, 0x0C00},
};

// Keeps the low 16 bits, so 0x10002 comes out as 2.
int wrap(int address)
{
    return address & 0xFFFF;
}

quint8 byteAt(const QByteArray &memory, int byteAddress)
{
    return quint8(memory.at(wrap(byteAddress)));
}

// Element `n` of `reg` text with a count when there is more than one.
QString run(const Register &reg, int n, int elements)
{
    QString text = QLatin1String(reg.name) + numberText(reg, n);
    if (elements > 1)
        text += QLatin1Char(':') + QString::number(elements);
    return text;
}

// M last, so that a name of its own wins where bit registers share memory.
bool preferredOrder(const Register &reg, bool wantM)
{
    return (qstrcmp(reg.name, "M") == 0) == wantM;
}

} // namespace

const Register *begin()
{
    return kRegisters;
}

const Register *end()
{
    return kRegisters + sizeof(kRegisters) / sizeof(kRegisters[0]);
}

// Both S and SM match "SM8000"; the longer name wins, whatever the order of the table. What
// follows the name is not looked at.
const Register *prefixOf(const QString &text)
{
    const Register *best = nullptr;
    for (const Register *reg = begin(); reg != end(); ++reg) {
        if (text.startsWith(QLatin1String(reg->name)) && (!best || qstrlen(reg->name) > qstrlen(best->name)))
            best = reg;
    }
    return best;
}

QString nameList()
{
    QStringList names;
    for (const Register *reg = begin(); reg != end(); ++reg)
        names.append(QLatin1String(reg->name));
    return names.join(QStringLiteral(", "));
}

// The first number is added before the conversion: element 3 of SM is 8003, element 8 of X is "10"
// in octal.
QString numberText(const Register &reg, int n)
{
    return QString::number(reg.firstNumber + n, reg.radix);
}

int wireBytesPerNumber(ElementKind element)
{
    switch (element) {
    case ElementKind::Bit:
        return 0;
    case ElementKind::Word:
        return 2;
    case ElementKind::DWord:
        return 4;
    }
    return 0;
}

quint32 valueAt(const QByteArray &memory, const Register &reg, int n)
{
    if (reg.element == ElementKind::Bit) {
        const int bit = wrap(reg.wireBase + n);
        return (byteAt(memory, bit >> 3) >> (bit & 7)) & 1u;
    }
    const int width = wireBytesPerNumber(reg.element);
    const int first = reg.wireBase + width * n;
    // Low byte first, across both words of a DWord: the bytes 78 56 34 12 give 0x12345678.
    quint32 value = 0;
    for (int b = 0; b < width; ++b)
        value |= quint32(byteAt(memory, first + b)) << (8 * b);
    return value;
}

void setValueAt(QByteArray *memory, const Register &reg, int n, quint32 value)
{
    if (reg.element == ElementKind::Bit) {
        const int bit = wrap(reg.wireBase + n);
        // Only this bit of the byte changes; the other seven belong to neighbouring elements.
        // Where registers share memory the write shows in both: Y0 and M3072 are the same bit.
        const quint8 mask = quint8(1u << (bit & 7));
        const quint8 byte = byteAt(*memory, bit >> 3);
        (*memory)[bit >> 3] = char(value ? (byte | mask) : (byte & ~mask));
        return;
    }
    const int width = wireBytesPerNumber(reg.element);
    const int first = reg.wireBase + width * n;
    for (int b = 0; b < width; ++b)
        (*memory)[wrap(first + b)] = char((value >> (8 * b)) & 0xFF);
}

// Names the first area that holds the whole range, starting and ending on element bounds; a range
// that runs over the end of an area does not match it. For 20 bytes at 0x40C8, D has base 0x4000,
// so the offset is 200, the first element 100 and the count 10.
QString describeBytes(int byteAddress, int byteCount)
{
    for (const bool wantM : {false, true}) {
        for (const Register *reg = begin(); reg != end(); ++reg) {
            if (!preferredOrder(*reg, wantM))
                continue;
            const bool bits = reg->element == ElementKind::Bit;
            // Bytes per step of the wire's byte addresses, elements per step.
            const int unitBytes = bits ? 1 : wireBytesPerNumber(reg->element);
            const int unitElements = bits ? 8 : 1;
            // Bit areas are compared in bytes here, which works because each bit register's base
            // is a multiple of 8. Y starts at bit 0x0C00, so at byte 384.
            const int base = bits ? reg->wireBase / 8 : reg->wireBase;
            const int offset = byteAddress - base;
            const int areaBytes = (reg->count * unitBytes + unitElements - 1) / unitElements;
            if (byteCount < unitBytes || offset < 0 || offset % unitBytes != 0 || byteCount % unitBytes != 0
                || offset + byteCount > areaBytes)
                continue;
            const int first = offset / unitBytes * unitElements;
            // Were a bit register's count no multiple of 8, its last byte would have bits past the
            // end; they are not counted.
            const int elements = qMin(byteCount / unitBytes * unitElements, reg->count - first);
            return run(*reg, first, elements);
        }
    }
    return QString();
}

// Bit 3072 is found as Y0 in the first pass; bit 5 lies in no area but M's, so it is M5 from the
// second.
QString describeBit(int bitAddress)
{
    for (const bool wantM : {false, true}) {
        for (const Register *reg = begin(); reg != end(); ++reg) {
            if (reg->element == ElementKind::Bit && preferredOrder(*reg, wantM) && bitAddress >= reg->wireBase
                && bitAddress < reg->wireBase + reg->count)
                return run(*reg, bitAddress - reg->wireBase, 1);
        }
    }
    return QString();
}

} // namespace SimRegisters
