#ifndef KZM_HOST_VALUETYPE_H
#define KZM_HOST_VALUETYPE_H

#include "registernames.h"

#include <QtCore/QString>

// What a variable's registers hold as plant systems read them: a bit, a
// 16-bit word (unsigned or signed), or a 32-bit value. A 32-bit value lies
// in one "32CV" register, or in two consecutive word registers ("D100" and
// "D101"), whose order is a setting.
enum class ValueType { Bit, UInt16, Int16, UInt32, Int32, Float32 };

// The two words of a 32-bit value in a pair of word registers. Low word
// first by default: the controller keeps its own 32-bit values ("32CV")
// least significant word first, and programs that keep 32-bit counts and
// set points in D registers store them the same way.
enum class WordOrder { LowFirst, HighFirst };

// The type's name in the tools' notation: "u16", "i16", "u32", "i32",
// "f32"; "bit" for bits.
const char *typeName(ValueType type);
// The type of a name ("f32"), or false. Case-insensitive.
bool typeFromName(const QString &name, ValueType *type);
// "u16, i16, u32, i32, f32": the names a variable may be given.
QString typeNameList();

// The type a register holds when none is given: bits, unsigned words,
// unsigned 32-bit values; signed ones when `isSigned`.
ValueType registerType(ElementKind element, bool isSigned = false);
// The signed form of an integer type ("u16" -> "i16"); other types as they are.
ValueType signedForm(ValueType type);

bool is32Bit(ValueType type);
bool isSignedType(ValueType type);

// True when a register of `element` can hold `type`: words any of the word
// and 32-bit types (32-bit over two registers), "32CV" the 32-bit integers,
// bits only bits. False with *error saying what fits.
bool typeFits(ElementKind element, const QString &regName, ValueType type, QString *error);

// Registers one value of `type` takes in a register of `element`: two for
// a 32-bit value in word registers, one otherwise.
int registersPerValue(ElementKind element, ValueType type);

const char *wordOrderName(WordOrder order);
bool wordOrderFromName(const QString &name, WordOrder *order);

#endif
