/*
 * Maps value types and word orders to their names and back, and decides which types a register
 * element can hold. Two tables drive the name lookups in both directions and the list shown in
 * messages, so a new row reaches all of them. The rules on width and sign are separate switches
 * and comparisons that must be extended along with the tables.
 */
#include "valuetype.h"

#include <QtCore/QStringList>

namespace {

struct TypeRow
{
    ValueType type;
    const char *name;
};

// The names a variable may be given, in the order the help lists them.
const TypeRow kTypes[] = {
    {ValueType::UInt16, "u16"},
    {ValueType::Int16, "i16"},
    {ValueType::UInt32, "u32"},
    {ValueType::Int32, "i32"},
    {ValueType::Float32, "f32"},
};

struct OrderRow
{
    WordOrder order;
    const char *name;
};

const OrderRow kOrders[] = {
    {WordOrder::LowFirst, "low-first"},
    {WordOrder::HighFirst, "high-first"},
};

} // namespace

const char *typeName(ValueType type)
{
    for (const TypeRow &row : kTypes) {
        if (row.type == type)
            return row.name;
    }
    // Bit has no row in the table, so typeFromName never yields it and typeNameList leaves it out;
    // its name comes from here.
    return "bit";
}

bool typeFromName(const QString &name, ValueType *type)
{
    for (const TypeRow &row : kTypes) {
        if (name.compare(QLatin1String(row.name), Qt::CaseInsensitive) == 0) {
            *type = row.type;
            return true;
        }
    }
    return false;
}

QString typeNameList()
{
    QStringList names;
    for (const TypeRow &row : kTypes)
        names.append(QLatin1String(row.name));
    return names.join(QStringLiteral(", "));
}

ValueType registerType(ElementKind element, bool isSigned)
{
    switch (element) {
    case ElementKind::Bit:
        return ValueType::Bit;
    case ElementKind::Word:
        return isSigned ? ValueType::Int16 : ValueType::UInt16;
    case ElementKind::DWord:
        return isSigned ? ValueType::Int32 : ValueType::UInt32;
    }
    return ValueType::Bit;
}

ValueType signedForm(ValueType type)
{
    switch (type) {
    case ValueType::UInt16:
        return ValueType::Int16;
    case ValueType::UInt32:
        return ValueType::Int32;
    default:
        return type;
    }
}

bool is32Bit(ValueType type)
{
    return type == ValueType::UInt32 || type == ValueType::Int32 || type == ValueType::Float32;
}

bool isSignedType(ValueType type)
{
    // Float32 counts as signed, although signedForm leaves it unchanged.
    return type == ValueType::Int16 || type == ValueType::Int32 || type == ValueType::Float32;
}

bool typeFits(ElementKind element, const QString &regName, ValueType type, QString *error)
{
    switch (element) {
    case ElementKind::Bit:
        if (type == ValueType::Bit)
            return true;
        *error = QStringLiteral("%1 registers are bits and take no type").arg(regName);
        return false;
    case ElementKind::Word:
        if (type != ValueType::Bit)
            return true;
        // Leaves the switch for the shared message below, which lists the accepted names.
        break;
    case ElementKind::DWord:
        if (type == ValueType::UInt32 || type == ValueType::Int32)
            return true;
        *error = QStringLiteral("%1 registers hold 32-bit whole numbers: u32 or i32").arg(regName);
        return false;
    }
    *error = QStringLiteral("%1 registers take %2").arg(regName, typeNameList());
    return false;
}

int registersPerValue(ElementKind element, ValueType type)
{
    // A DWord register already holds 32 bits, so only word registers need a second one: an f32 at
    // D100 also occupies D101.
    return element == ElementKind::Word && is32Bit(type) ? 2 : 1;
}

const char *wordOrderName(WordOrder order)
{
    for (const OrderRow &row : kOrders) {
        if (row.order == order)
            return row.name;
    }
    // An order without a row gets the first row's name, low-first, so the table's order matters.
    return kOrders[0].name;
}

bool wordOrderFromName(const QString &name, WordOrder *order)
{
    for (const OrderRow &row : kOrders) {
        // Unlike type names, order names must match in case: "Low-First" is refused, and *order
        // stays untouched.
        if (name == QLatin1String(row.name)) {
            *order = row.order;
            return true;
        }
    }
    return false;
}
