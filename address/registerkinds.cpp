#include "registerkinds.h"

namespace {

const RegisterKind kKinds[] = {
    // name    element kind        radix base  stored area        read    write   write form
    {"X",    ElementKind::Bit,   8,  0,    256,  Area::X,    0x0240, 0x0000, WriteForm::None},
    {"Y",    ElementKind::Bit,   8,  0,    256,  Area::Y,    0x0180, 0x0C00, WriteForm::SingleBits},
    {"M",    ElementKind::Bit,   10, 0,    8000, Area::M,    0x0000, 0x0000, WriteForm::SingleBits},
    {"SM",   ElementKind::Bit,   10, 8000, 256,  Area::SM,   0x01C0, 0x0E00, WriteForm::SingleBits},
    {"S",    ElementKind::Bit,   10, 0,    1000, Area::S,    0x0280, 0x1400, WriteForm::SingleBits},
    {"T",    ElementKind::Bit,   10, 0,    256,  Area::T,    0x0200, 0x1000, WriteForm::SingleBits},
    {"C",    ElementKind::Bit,   10, 0,    256,  Area::C,    0x01E0, 0x0F00, WriteForm::SingleBits},
    {"D",    ElementKind::Word,  10, 0,    8000, Area::D,    0x4000, 0x4000, WriteForm::WordRuns},
    {"SD",   ElementKind::Word,  10, 8000, 256,  Area::SD,   0x0E00, 0x0E00, WriteForm::WordRuns},
    {"TV",   ElementKind::Word,  10, 0,    256,  Area::TV,   0x1000, 0x1000, WriteForm::WordRuns},
    {"CV",   ElementKind::Word,  10, 0,    200,  Area::CV,   0x0A00, 0x0A00, WriteForm::WordRuns},
    {"32CV", ElementKind::DWord, 10, 200,  56,   Area::CV32, 0x0C00, 0x0C00, WriteForm::WordRuns},
};

constexpr int kKindCount = int(sizeof(kKinds) / sizeof(kKinds[0]));

} // namespace

const RegisterKind *RegisterKinds() { return kKinds; }

int RegisterKindCount() { return kKindCount; }

namespace {

// Whole, exact, case-sensitive equality with an ASCII name, character by
// character: this runs twice per request, so it builds and measures nothing.
bool isNamed(const QChar *chars, int length, const char *name)
{
    int i = 0;
    for (; name[i] != '\0'; ++i) {
        // The length test comes first so that no character past the end is read; "S" fails against
        // "SM" here at i = 1.
        if (i == length || chars[i].unicode() != ushort(uchar(name[i])))
            return false;
    }
    // Refuses longer texts that merely begin with the name, such as "SM" against "S".
    return i == length;
}

} // namespace

const RegisterKind *FindRegisterKind(const QString &name)
{
    const QChar *chars = name.constData();
    const int length = name.size();
    for (const RegisterKind &kind : kKinds) {
        if (isNamed(chars, length, kind.name))
            return &kind;
    }
    // An empty or null name also ends here, since no row's name is empty.
    return nullptr;
}
