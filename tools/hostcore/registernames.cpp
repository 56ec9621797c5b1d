#include "registernames.h"

#include <QtCore/QStringList>

namespace {

const RegisterName kRegisters[] = {
    {"X", ElementKind::Bit, 8, false, 0},
    {"Y", ElementKind::Bit, 8, true, 0},
    {"M", ElementKind::Bit, 10, true, 0},
    {"SM", ElementKind::Bit, 10, true, 8000},
    {"S", ElementKind::Bit, 10, true, 0},
    {"T", ElementKind::Bit, 10, true, 0},
    {"C", ElementKind::Bit, 10, true, 0},
    {"D", ElementKind::Word, 10, true, 0},
    {"SD", ElementKind::Word, 10, true, 8000},
    {"TV", ElementKind::Word, 10, true, 0},
    {"CV", ElementKind::Word, 10, true, 0},
    {"32CV", ElementKind::DWord, 10, true, 200},
};

} // namespace

const RegisterName *findRegister(const QString &name)
{
    for (const RegisterName &reg : kRegisters) {
        if (name == QLatin1String(reg.name))
            return &reg;
    }
    return nullptr;
}

const RegisterName *registerPrefixOf(const QString &text)
{
    const RegisterName *best = nullptr;
    for (const RegisterName &reg : kRegisters) {
        const QLatin1String name(reg.name);
        if (text.startsWith(name) && (!best || name.size() > int(qstrlen(best->name))))
            best = &reg;
    }
    return best;
}

QString addressText(const RegisterName &reg, int stored)
{
    return QLatin1String(reg.name) + QString::number(reg.firstNumber + stored, reg.radix);
}

QString registerNameList()
{
    QStringList names;
    for (const RegisterName &reg : kRegisters)
        names.append(QLatin1String(reg.name));
    return names.join(QStringLiteral(", "));
}

int valueBytes(ElementKind element)
{
    switch (element) {
    case ElementKind::Bit:
        return 1;
    case ElementKind::Word:
        return 2;
    case ElementKind::DWord:
        return 4;
    }
    return 1;
}

int driverCount(ElementKind element, int elements)
{
    return element == ElementKind::DWord ? 2 * elements : elements;
}
