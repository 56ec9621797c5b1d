#include "registers/localregister.h"
#include "address/registerkinds.h"

#include <gtest/gtest.h>

namespace {

struct ExpectedKind
{
    const char *name;
    ElementKind element;
    int radix;
    int base;
    int lastWritten;
    int lastStored;
    Area area;
    int areaElements;   // bits for bit areas
    int readBase;
    int writeBase;
    WriteForm writeForm;
};

// In dispatch order.
const ExpectedKind kExpected[] = {
    {"X",    ElementKind::Bit,   8,  0,    255,  255,  Area::X,    264,  0x0240, 0x0000, WriteForm::None},
    {"Y",    ElementKind::Bit,   8,  0,    255,  255,  Area::Y,    264,  0x0180, 0x0C00, WriteForm::SingleBits},
    {"M",    ElementKind::Bit,   10, 0,    7999, 7999, Area::M,    8000, 0x0000, 0x0000, WriteForm::SingleBits},
    {"SM",   ElementKind::Bit,   10, 8000, 8255, 255,  Area::SM,   320,  0x01C0, 0x0E00, WriteForm::SingleBits},
    {"S",    ElementKind::Bit,   10, 0,    999,  999,  Area::S,    1200, 0x0280, 0x1400, WriteForm::SingleBits},
    {"T",    ElementKind::Bit,   10, 0,    255,  255,  Area::T,    320,  0x0200, 0x1000, WriteForm::SingleBits},
    {"C",    ElementKind::Bit,   10, 0,    255,  255,  Area::C,    320,  0x01E0, 0x0F00, WriteForm::SingleBits},
    {"D",    ElementKind::Word,  10, 0,    7999, 7999, Area::D,    8000, 0x4000, 0x4000, WriteForm::WordRuns},
    {"SD",   ElementKind::Word,  10, 8000, 8255, 255,  Area::SD,   256,  0x0E00, 0x0E00, WriteForm::WordRuns},
    {"TV",   ElementKind::Word,  10, 0,    255,  255,  Area::TV,   256,  0x1000, 0x1000, WriteForm::WordRuns},
    {"CV",   ElementKind::Word,  10, 0,    199,  199,  Area::CV,   200,  0x0A00, 0x0A00, WriteForm::WordRuns},
    {"32CV", ElementKind::DWord, 10, 200,  255,  55,   Area::CV32, 56,   0x0C00, 0x0C00, WriteForm::WordRuns},
};

constexpr int kNameCount = int(sizeof(kExpected) / sizeof(kExpected[0]));

TEST(RegisterKinds, EveryNameResolvesToItsRow)
{
    ASSERT_EQ(RegisterKindCount(), kNameCount);
    for (int i = 0; i < kNameCount; ++i) {
        const ExpectedKind &e = kExpected[i];
        SCOPED_TRACE(e.name);
        const RegisterKind *kind = FindRegisterKind(QLatin1String(e.name));
        ASSERT_NE(kind, nullptr);
        EXPECT_EQ(kind, &RegisterKinds()[i]) << "table out of dispatch order";
        EXPECT_STREQ(kind->name, e.name);
        EXPECT_EQ(kind->element, e.element);
        EXPECT_EQ(kind->isBit(), e.element == ElementKind::Bit);
        EXPECT_EQ(kind->radix, e.radix);
        EXPECT_EQ(kind->base, e.base);
        EXPECT_EQ(kind->highestWritten(), e.lastWritten);
        EXPECT_EQ(kind->storedCount - 1, e.lastStored);
        EXPECT_EQ(kind->area, e.area);
        EXPECT_EQ(LocalRegister::ElementCount(kind->area), e.areaElements);
        EXPECT_GE(LocalRegister::ElementCount(kind->area), kind->storedCount)
            << "stored range must fit the image area";
        EXPECT_EQ(kind->readBase, e.readBase);
        if (e.writeForm != WriteForm::None) {
            EXPECT_EQ(kind->writeBase, e.writeBase);
        }
        EXPECT_EQ(kind->writeForm, e.writeForm);
        if (e.element != ElementKind::Bit) {
            EXPECT_EQ(kind->wireBytesPerNumber(), e.element == ElementKind::DWord ? 4 : 2);
        }
    }
}

TEST(RegisterKinds, EachNameHasAnAreaOfItsOwn)
{
    for (int i = 0; i < kNameCount; ++i) {
        for (int j = i + 1; j < kNameCount; ++j)
            EXPECT_NE(RegisterKinds()[i].area, RegisterKinds()[j].area)
                << RegisterKinds()[i].name << " and " << RegisterKinds()[j].name;
    }
}

TEST(RegisterKinds, OnlyExactNamesResolve)
{
    const QString notNames[] = {
        QStringLiteral("x"), QStringLiteral("sm"), QStringLiteral(" X"), QStringLiteral("X "),
        QStringLiteral("Sm"), QStringLiteral("32cv"), QStringLiteral("cv"), QStringLiteral("d"),
        QStringLiteral("S M"), QStringLiteral("SMX"), QStringLiteral("DD"), QStringLiteral("32"),
        QStringLiteral("CV32"), QStringLiteral("32CV "), QStringLiteral("\tD"), QString(),
        QStringLiteral(""), QString(QLatin1String("X\0", 2)), QString(QChar(0xFF38)), // fullwidth X
    };
    for (const QString &name : notNames)
        EXPECT_EQ(FindRegisterKind(name), nullptr) << '"' << name.toStdString() << '"';
}

} // namespace
