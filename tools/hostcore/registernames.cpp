#include "registernames.h"

#include <QtCore/QStringList>

namespace {

const RegisterName kRegisters[] = {
    {"X", ElementKind::Bit, 8, false},
    {"Y", ElementKind::Bit, 8, true},
    {"M", ElementKind::Bit, 10, true},
    {"SM", ElementKind::Bit, 10, true},
    {"S", ElementKind::Bit, 10, true},
    {"T", ElementKind::Bit, 10, true},
    {"C", ElementKind::Bit, 10, true},
    {"D", ElementKind::Word, 10, true},
    {"SD", ElementKind::Word, 10, true},
    {"TV", ElementKind::Word, 10, true},
    {"CV", ElementKind::Word, 10, true},
    {"32CV", ElementKind::DWord, 10, true},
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

QString registerNameList()
{
    QStringList names;
    for (const RegisterName &reg : kRegisters)
        names.append(QLatin1String(reg.name));
    return names.join(QStringLiteral(", "));
}

int bytesPerElement(ElementKind element)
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
