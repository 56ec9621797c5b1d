/*
 * Tests the address helpers: turning address text into a number, checking an address against its
 * register's type and range, and generating runs of copied addresses. The table-driven tests walk
 * their rows with EXPECT checks, so one failing row does not hide those after it, and Chinese
 * texts are compared as UTF-8 bytes. The numbers differ in kind: conversion and checking give them
 * relative to the register's base (SM "8000" is 0), while runs keep the full register number (8255
 * stays 8255).
 */
#include "address/addressconversion.h"
#include "address/addressruns.h"
#include "address/addressvalidation.h"
#include "address/messages.h"

#include <gtest/gtest.h>

#include <QtCore/QStringList>

#include <climits>
#include <ostream>

// Readable failure output for the Qt values compared below.
void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
// Both overloads stand in the global namespace beside the Qt types, because googletest finds
// PrintTo by argument-dependent lookup and would miss them inside the anonymous namespace below.
void PrintTo(const QByteArray &bytes, std::ostream *os) { *os << '"' << bytes.toStdString() << '"'; }

using namespace AddressTools;

namespace {

// The Chinese messages as UTF-8 bytes, spelled out so that a change of the
// source file's encoding cannot hide a wrong text.
constexpr const char kZhRangeX[] = "\xe5\x9c\xb0\xe5\x9d\x80\xe6\xa0\xbc\xe5\xbc\x8f:ooo, \xe8\x8c\x83\xe5\x9b\xb4:0~377";
// Shared by M and D. The colon before the digits also ends the hex escape, which would otherwise
// swallow them.
constexpr const char kZhRangeMD[] = "\xe5\x9c\xb0\xe5\x9d\x80\xe6\xa0\xbc\xe5\xbc\x8f:dddd, \xe8\x8c\x83\xe5\x9b\xb4:0~7999";
constexpr const char kZhRangeSMSD[] =
    "\xe5\x9c\xb0\xe5\x9d\x80\xe6\xa0\xbc\xe5\xbc\x8f:dddd, \xe8\x8c\x83\xe5\x9b\xb4:8000~8255";
constexpr const char kZhRangeS[] = "\xe5\x9c\xb0\xe5\x9d\x80\xe6\xa0\xbc\xe5\xbc\x8f:ddd, \xe8\x8c\x83\xe5\x9b\xb4:0~999";
constexpr const char kZhRangeTC[] = "\xe5\x9c\xb0\xe5\x9d\x80\xe6\xa0\xbc\xe5\xbc\x8f:ddd, \xe8\x8c\x83\xe5\x9b\xb4:0~255";
constexpr const char kZhRangeCV[] = "\xe5\x9c\xb0\xe5\x9d\x80\xe6\xa0\xbc\xe5\xbc\x8f:ddd, \xe8\x8c\x83\xe5\x9b\xb4:0~199";
constexpr const char kZhRange32CV[] =
    "\xe5\x9c\xb0\xe5\x9d\x80\xe6\xa0\xbc\xe5\xbc\x8f:ddd, \xe8\x8c\x83\xe5\x9b\xb4:200~255";
constexpr const char kZhMismatch[] =
    "\xe5\xaf\x84\xe5\xad\x98\xe5\x99\xa8\xe5\x92\x8c\xe5\x9c\xb0\xe5\x9d\x80\xe7\xb1\xbb\xe5\x9e\x8b\xe4\xb8\x8d"
    "\xe5\x8c\xb9\xe9\x85\x8d!";
constexpr const char kZhEmpty[] =
    "\xe5\xaf\x84\xe5\xad\x98\xe5\x99\xa8\xe5\x9c\xb0\xe5\x9d\x80\xe4\xb8\x8d\xe8\x83\xbd\xe4\xb8\xba\xe7\xa9\xba!";
constexpr const char kZhSpace[] =
    "\xe5\xaf\x84\xe5\xad\x98\xe5\x99\xa8\xe5\x9c\xb0\xe5\x9d\x80\xe4\xb8\x8d\xe8\x83\xbd\xe5\x8c\x85\xe5\x90\xab"
    "\xe7\xa9\xba\xe6\xa0\xbc!";
constexpr const char kZhNoRegister[] = "\xe6\x97\xa0\xe6\xad\xa4\xe5\xaf\x84\xe5\xad\x98\xe5\x99\xa8!";
constexpr const char kZhCopyLimit[] =
    "\xe5\xa4\x8d\xe5\x88\xb6\xe5\xb7\xb2\xe8\xb6\x85\xe5\x87\xba\xe5\x9c\xb0\xe5\x9d\x80\xe6\x9c\x80\xe5\xa4\xa7"
    "\xe9\x99\x90\xe5\x88\xb6, \xe6\x98\xaf\xe5\x90\xa6\xe7\xbb\xa7\xe7\xbb\xad\xe5\xa4\x8d\xe5\x88\xb6?";

// English texts are compared in full, so any change of wording in the library must be repeated
// here. The range messages and the one for an empty address are written out in the rows instead.
constexpr const char kEnMismatch[] = "The register and address type isn't match!";
constexpr const char kEnSpace[] = "The register address can not contain spaces!";
constexpr const char kEnNoRegister[] = "Didn't have this register!";
constexpr const char kEnCopyLimit[] =
    "Copy has exceeded the maximum limit of the address, and whether to continue copying?";

// A language for which the rows expect an empty message, while the numbers must come out as for
// the other languages.
constexpr int kOtherLanguage = 2;

// ---------------------------------------------------------------- conversion

struct ConversionCase
{
    const char *regName;
    const char *addrText;
    // The number less the register's base. A failed conversion counts as -1 before the base is
    // taken off, so -1 alone does not tell failure: SM "7999" gives it too, while SM "abc" gives
    // -1 - 8000 = -8001.
    int expected;
};

// X and Y are read as octal, so "377" is 3 * 64 + 7 * 8 + 7 = 255; the other names are decimal. SM
// and SD have base 8000 and 32CV has base 200, hence "255" gives 55. No range is applied here, and
// a result that would leave int is treated like text that does not convert.
TEST(AddrStringToInt, ConvertsInTheRegistersRadixAndBase)
{
    const ConversionCase cases[] = {
        {"X", "377", 255},
        {"Y", "10", 8},
        {"X", "400", 256},          // out of range, still converted
        {"X", "8", -1},             // not an octal digit
        {"M", "7999", 7999},
        {"D", "", -1},
        {"D", "12a", -1},
        {"D", "99999999999", -1},   // beyond int
        {"SM", "8000", 0},
        {"SD", "8255", 255},
        {"SM", "7999", -1},         // converted, below the base
        {"SM", "abc", -8001},
        {"SD", "-2147483648", -8001},   // stored number would leave int
        {"32CV", "200", 0},
        {"32CV", "255", 55},
        {"32CV", "100", -100},
        {"32CV", "x", -201},
        {"32CV", "2147483647", 2147483447},
        {"x", "10", 10},            // no register name: plain decimal
        {"x", "010", 10},
        {"Z", "abc", -1},
    };
    for (const ConversionCase &c : cases) {
        EXPECT_EQ(AddrStringToInt(QLatin1String(c.regName), QLatin1String(c.addrText)), c.expected)
            << c.regName << " \"" << c.addrText << '"';
    }
}

// ---------------------------------------------------------------- validation

constexpr int kUnwritten = 123456;

struct CheckCase
{
    const char *regName;
    const char *addrText;
    // Addresses covered from addrText on; the last one, number + count - 1, must still be in
    // range. D "0" with 8000 ends at 7999 and passes, "7999" with 2 ends at 8000 and fails.
    int count;
    int language;
    int addrType;
    const char *message;    // UTF-8
    int addrValue;          // kUnwritten when the call must not touch it
};

// The rows pin this order: type, empty text, spaces, then conversion and storing of the value,
// then register name and range. The first three leave addrValue untouched; a later failure still
// stores the number, as "Z" with "1" shows. An unknown name counts as a word register, so with
// BitAddress it is a mismatch and never reaches the message about a missing register.
TEST(CheckAddrCorrect, RunsTheChecksInOrder)
{
    const CheckCase cases[] = {
        {"X", "377", 1, English, BitAddress, "", 255},
        {"X", "400", 1, English, BitAddress, "Address Format:ooo, range:0~377", 256},
        {"X", "8", 1, English, BitAddress, "Address Format:ooo, range:0~377", -1},
        {"X", "400", 1, Chinese, BitAddress, kZhRangeX, 256},
        {"D", "7999", 1, English, WordAddress, "", 7999},
        {"D", "7999", 2, English, WordAddress, "Address Format:dddd, range:0~7999", 7999},
        {"D", "0", 8000, English, WordAddress, "", 0},
        // number + count must not wrap back into range
        {"D", "100", INT_MAX, English, WordAddress, "Address Format:dddd, range:0~7999", 100},
        {"D", "7999", INT_MAX, Chinese, WordAddress, kZhRangeMD, 7999},
        {"SM", "8000", 1, English, BitAddress, "", 0},
        {"SM", "7999", 1, English, BitAddress, "Address Format:dddd, range:8000~8255", -1},
        {"32CV", "255", 1, English, WordAddress, "", 55},
        {"32CV", "256", 1, English, WordAddress, "Address Format:ddd, range:200~255", 56},
        // type mismatch comes first and leaves addrValue alone
        {"D", "100", 1, English, BitAddress, kEnMismatch, kUnwritten},
        {"M", "", 1, Chinese, WordAddress, kZhMismatch, kUnwritten},
        {"X", "1", 1, English, 2, kEnMismatch, kUnwritten},
        {"D", "", 1, Chinese, WordAddress, kZhEmpty, kUnwritten},
        {"D", "", 1, English, WordAddress, "The register address can not be null!", kUnwritten},
        {"D", "1 0", 1, English, WordAddress, kEnSpace, kUnwritten},
        {"D", " ", 1, Chinese, WordAddress, kZhSpace, kUnwritten},
        {"Z", "1", 1, English, WordAddress, kEnNoRegister, 1},
        {"Z", "1", 1, Chinese, WordAddress, kZhNoRegister, 1},
        {"Z", "1", 1, English, BitAddress, kEnMismatch, kUnwritten},
        {"x", "1", 1, English, BitAddress, kEnMismatch, kUnwritten},
        {"x", "1", 1, English, WordAddress, kEnNoRegister, 1},
        // no text in other languages, but the same steps
        {"X", "400", 1, kOtherLanguage, BitAddress, "", 256},
        {"D", "100", 1, kOtherLanguage, BitAddress, "", kUnwritten},
        {"Z", "1", 1, kOtherLanguage, WordAddress, "", 1},
        {"D", "", 1, -1, WordAddress, "", kUnwritten},
    };
    for (const CheckCase &c : cases) {
        // Set anew for each row, so that a value stored by an earlier row cannot stand in for one
        // this call failed to write.
        int addrValue = kUnwritten;
        const QString message = CheckAddrCorrect(QLatin1String(c.regName), QLatin1String(c.addrText), &addrValue,
                                                 c.count, c.language, c.addrType);
        EXPECT_EQ(message.toUtf8(), QByteArray(c.message))
            << c.regName << " \"" << c.addrText << "\" count " << c.count << " language " << c.language;
        EXPECT_EQ(addrValue, c.addrValue) << c.regName << " \"" << c.addrText << '"';
    }
}

struct RangeCase
{
    const char *regName;
    int addrType;
    const char *lastValid;
    // Written in the register's own radix: for X and Y the address after octal "377" is "400", not
    // "378".
    const char *firstAbove;
    const char *chinese;
    const char *english;
};

// Each name's own end value and message: its highest address passes, the
// next one fails with that name's row.
TEST(CheckAddrCorrect, EveryRegisterHasItsRangeAndMessage)
{
    const RangeCase cases[] = {
        {"X", BitAddress, "377", "400", kZhRangeX, "Address Format:ooo, range:0~377"},
        {"Y", BitAddress, "377", "400", kZhRangeX, "Address Format:ooo, range:0~377"},
        {"M", BitAddress, "7999", "8000", kZhRangeMD, "Address Format:dddd, range:0~7999"},
        {"D", WordAddress, "7999", "8000", kZhRangeMD, "Address Format:dddd, range:0~7999"},
        {"SM", BitAddress, "8255", "8256", kZhRangeSMSD, "Address Format:dddd, range:8000~8255"},
        {"SD", WordAddress, "8255", "8256", kZhRangeSMSD, "Address Format:dddd, range:8000~8255"},
        {"S", BitAddress, "999", "1000", kZhRangeS, "Address Format:ddd, range:0~999"},
        {"T", BitAddress, "255", "256", kZhRangeTC, "Address Format:ddd, range:0~255"},
        {"C", BitAddress, "255", "256", kZhRangeTC, "Address Format:ddd, range:0~255"},
        {"TV", WordAddress, "255", "256", kZhRangeTC, "Address Format:ddd, range:0~255"},
        {"CV", WordAddress, "199", "200", kZhRangeCV, "Address Format:ddd, range:0~199"},
        {"32CV", WordAddress, "255", "256", kZhRange32CV, "Address Format:ddd, range:200~255"},
    };
    for (const RangeCase &c : cases) {
        const QString name = QLatin1String(c.regName);
        int addrValue = 0;
        // With a count of 1 the address itself is the end of the range, so this probes the exact
        // upper limit.
        EXPECT_TRUE(CheckAddrCorrect(name, QLatin1String(c.lastValid), &addrValue, 1, English, c.addrType).isEmpty())
            << c.regName;
        EXPECT_EQ(CheckAddrCorrect(name, QLatin1String(c.firstAbove), &addrValue, 1, English, c.addrType),
                  QLatin1String(c.english))
            << c.regName;
        EXPECT_EQ(CheckAddrCorrect(name, QLatin1String(c.firstAbove), &addrValue, 1, Chinese, c.addrType).toUtf8(),
                  QByteArray(c.chinese))
            << c.regName;
        // -1 lies below every register's range, including those that start at 8000 or 200, and
        // must give the same message as an address above it.
        EXPECT_EQ(CheckAddrCorrect(name, QLatin1String("-1"), &addrValue, 1, English, c.addrType),
                  QLatin1String(c.english))
            << c.regName;
    }
}

TEST(CheckAddrCorrect, ToleratesANullValuePointer)
{
    // An out-of-range address is used because it passes the early checks and reaches the point
    // where the value is stored; a type mismatch would return before that and prove nothing.
    EXPECT_EQ(CheckAddrCorrect(QStringLiteral("X"), QStringLiteral("400"), nullptr, 1, English, BitAddress),
              QStringLiteral("Address Format:ooo, range:0~377"));
}

TEST(CheckAddrType, ReportsMismatchThroughTheMessage)
{
    QString message;
    // The fitting call goes first: the message is shared, so the check that it stays empty means
    // something only before the mismatch fills it.
    EXPECT_EQ(CheckAddrType(message, QStringLiteral("C"), English, BitAddress), kTypeFits);
    EXPECT_TRUE(message.isEmpty());
    EXPECT_EQ(CheckAddrType(message, QStringLiteral("C"), Chinese, WordAddress), kTypeMismatch);
    EXPECT_EQ(message.toUtf8(), QByteArray(kZhMismatch));
}

// ---------------------------------------------------------------- runs

struct RunCase
{
    const char *regName;
    // The address copied from, not the first result: copy n, counted from 1, is startAddr + n *
    // step. X from 8 with step 1 gives 9, 10, 11, shown in octal as "11", "12", "13".
    int startAddr;
    int copies;
    int step;
    int language;
    QStringList texts;
    QVector<int> values;
    const char *result;     // UTF-8
};

// Leftovers from an earlier call, which every call must clear.
class AddrMutilCopyRuns : public ::testing::Test
{
protected:
    void SetUp() override { FillWithLeftovers(); }

    // Kept apart from SetUp so that a table loop can restore the same state before every row;
    // neither leftover appears among the expected results.
    void FillWithLeftovers()
    {
        texts = {QStringLiteral("stale")};
        values = {-7};
    }

    QList<QString> texts;
    QVector<int> values;
};

// A sum above the highest address is replaced by that address and reported, but the run still has
// its full length: X from 250 with step 2 gives 252, 254 and 256, the last cut to 255. Negative
// sums stay and are only shown as unsigned, so -8 for Y becomes octal 37777777770. With no copies
// or an unknown name, both containers end up empty and no message is given.
TEST_F(AddrMutilCopyRuns, GeneratesTheCopiesClampedToTheHighestAddress)
{
    const RunCase cases[] = {
        {"X", 8, 3, 1, English, {"11", "12", "13"}, {9, 10, 11}, ""},
        {"X", 250, 3, 2, English, {"374", "376", "377"}, {252, 254, 255}, kEnCopyLimit},
        {"D", 7999, 2, 1, Chinese, {"7999", "7999"}, {7999, 7999}, kZhCopyLimit},
        {"SM", 8000, 2, 255, English, {"8255", "8255"}, {8255, 8255}, kEnCopyLimit},
        {"CV", 190, 2, 10, English, {"199", "199"}, {199, 199}, kEnCopyLimit},
        {"32CV", 200, 2, 1, English, {"201", "202"}, {201, 202}, ""},
        {"D", 5, 3, 0, English, {"5", "5", "5"}, {5, 5, 5}, ""},
        {"X", 250, 2, 10, kOtherLanguage, {"377", "377"}, {255, 255}, ""},
        // no lower limit: below 0 shows as unsigned 32-bit
        {"D", 0, 2, -1, English, {"4294967295", "4294967294"}, {-1, -2}, ""},
        {"Y", 0, 1, -8, English, {"37777777770"}, {-8}, ""},
        // 64-bit sums: no wrap from above the limit to below it
        {"D", INT_MAX, 2, INT_MAX, English, {"7999", "7999"}, {7999, 7999}, kEnCopyLimit},
        // and none from below the int range back into it: the lowest int stands in
        {"D", INT_MIN, 1, INT_MIN, English, {"2147483648"}, {INT_MIN}, ""},
        // nothing to generate
        {"D", 1, 0, 1, English, {}, {}, ""},
        {"D", 1, -3, 1, English, {}, {}, ""},
        {"Z", 1, 3, 1, English, {}, {}, ""},
        {"x", 1, 3, 1, English, {}, {}, ""},
    };
    for (const RunCase &c : cases) {
        // SetUp runs once for the whole test, not per row. Without this refill, the second of two
        // rows that expect nothing would start with empty containers and pass even if the call did
        // not clear them.
        FillWithLeftovers();
        const QString result =
            AddrMutilCopy(QLatin1String(c.regName), c.startAddr, c.copies, c.step, &texts, &values, c.language);
        EXPECT_EQ(result.toUtf8(), QByteArray(c.result)) << c.regName << ' ' << c.startAddr << " step " << c.step;
        EXPECT_EQ(QStringList(texts), c.texts) << c.regName << ' ' << c.startAddr << " step " << c.step;
        EXPECT_EQ(values, c.values) << c.regName << ' ' << c.startAddr << " step " << c.step;
    }
}

TEST_F(AddrMutilCopyRuns, WithoutBothContainersDoesNothing)
{
    // These arguments would exceed the limit and give a message if both containers were passed, so
    // an empty result shows that the call stopped early. The container that was passed must keep
    // its leftovers, unlike in a normal call.
    EXPECT_TRUE(AddrMutilCopy(QStringLiteral("D"), 7999, 2, 1, &texts, nullptr, English).isEmpty());
    EXPECT_TRUE(AddrMutilCopy(QStringLiteral("D"), 7999, 2, 1, nullptr, &values, English).isEmpty());
    EXPECT_EQ(texts, QList<QString>{QStringLiteral("stale")});
    EXPECT_EQ(values, QVector<int>{-7});
}

} // namespace
