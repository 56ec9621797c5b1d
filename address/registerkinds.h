#ifndef TARVELLO_KZM_REGISTERKINDS_H
#define TARVELLO_KZM_REGISTERKINDS_H

#include <QtCore/QString>

// The twelve register names and everything the driver knows about each of
// them. Every dispatch on a register name goes through FindRegisterKind.

enum class ElementKind { Bit, Word, DWord };

// Areas of the local image, in the order they follow each other there.
enum class Area { X, Y, M, S, SM, T, C, D, SD, TV, CV, CV32, Count };

// How a write of the name reaches the controller: never ("X"), one E7/E8
// request per bit, or E10 runs of words.
enum class WriteForm { None, SingleBits, WordRuns };

struct RegisterKind
{
    const char *name;
    ElementKind element;
    int radix;          // radix in which users write the number
    int base;           // written number - base = stored number
    int storedCount;    // valid stored numbers are 0 .. storedCount - 1
    Area area;
    int readBase;       // byte address base of E00 reads
    int writeBase;      // bit address base (E7/E8) or byte address base (E10)
    WriteForm writeForm;

    bool isBit() const { return element == ElementKind::Bit; }
    // How far apart two stored numbers of a word kind lie in the controller's
    // byte addresses: 2, or 4 for "32CV". Bit kinds are bit-addressed (their
    // reads start at the byte that holds the bit) and have no such step: 0.
    int wireBytesPerNumber() const
    {
        return element == ElementKind::DWord ? 4 : element == ElementKind::Word ? 2 : 0;
    }
    // The part of a count that fills whole elements: "32CV" counts 16-bit
    // halves, two per value, so an odd last half is left out.
    qint64 wholeUnits(qint64 count) const { return element == ElementKind::DWord ? count - count % 2 : count; }
    // The highest number as users write it.
    int highestWritten() const { return base + storedCount - 1; }
};

// The table, in dispatch order X, Y, M, SM, S, T, C, D, SD, TV, CV, 32CV.
const RegisterKind *RegisterKinds();
int RegisterKindCount();

// The kind of an exactly (case-sensitively) matching name, or null.
const RegisterKind *FindRegisterKind(const QString &name);

#endif
