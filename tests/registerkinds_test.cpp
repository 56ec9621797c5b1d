/*
 * Checks the table of register kinds against the local image and the name lookup: each entry must
 * be found by its own name, fit into its image area and share that area with no other entry, while
 * names that are merely similar must find nothing.
 */
#include "registers/localregister.h"
#include "address/registerkinds.h"

#include <gtest/gtest.h>

namespace {

int kindCount() { return RegisterKindCount(); }

// Every stored number has its place in the image: a kind whose range
// outgrew its area would write past it.
TEST(RegisterKinds, EveryStoredNumberFitsTheImageArea)
{
    for (int i = 0; i < kindCount(); ++i) {
        const RegisterKind &kind = RegisterKinds()[i];
        SCOPED_TRACE(kind.name);
        // Comparing pointers also catches a name listed twice, because the lookup can return just
        // one of the two entries.
        EXPECT_EQ(FindRegisterKind(QLatin1String(kind.name)), &kind);
        EXPECT_GE(LocalRegister::ElementCount(kind.area), kind.storedCount);
    }
}

TEST(RegisterKinds, EachNameHasAnAreaOfItsOwn)
{
    for (int i = 0; i < kindCount(); ++i) {
        for (int j = i + 1; j < kindCount(); ++j)
            EXPECT_NE(RegisterKinds()[i].area, RegisterKinds()[j].area)
                << RegisterKinds()[i].name << " and " << RegisterKinds()[j].name;
    }
}

TEST(RegisterKinds, OnlyExactNamesResolve)
{
    // One X string is built with an explicit length of 2, which keeps its NUL as part of the name.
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
