// Typed values in the host core: a 32-bit value in two word registers, its
// words in either order, floats with their exact bits, and the requests and
// freshness rules that keep both of its words together.

#include "freshness.h"
#include "pieces.h"
#include "values.h"
#include "variables.h"

#include <gtest/gtest.h>

#include <cmath>

// Checks each stage a typed value passes through: text to bits, bits to register bytes, a variable
// to requests, and replies to fresh elements. The layout, text and piece cases are table rows that
// one test each walks under SCOPED_TRACE, so a failure names its row. wordVariable and goodRead
// build the inputs directly, and no line or controller takes part. PrintTo stands in the global
// namespace beside QString because gtest finds it by argument-dependent lookup; failures then show
// readable text.
void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Fills in the variable by hand instead of parsing text, so a test can pair any type with any word
// order. `elements` counts values, not registers: three Float32 values from D200 take six
// registers, D200 to D205.
Variable wordVariable(int address, ValueType type, int elements, WordOrder order = WordOrder::LowFirst)
{
    Variable variable;
    variable.reg = findRegister(QStringLiteral("D"));
    variable.text = QStringLiteral("D%1").arg(address);
    variable.address = address;
    variable.elements = elements;
    variable.type = type;
    variable.typeWritten = true;
    variable.wordOrder = order;
    return variable;
}

// `order` decides which word takes the lower address; it never changes the bytes inside a word.
// 0x12345678 low first is the words 0x5678, 0x1234, so the bytes 78 56 34 12; high first gives 34
// 12 78 56.
struct LayoutCase
{
    ValueType type;
    WordOrder order;
    quint32 bits;
    QByteArray bytes;  // as the driver carries the two registers: each word low byte first
};

// Values whose two words differ, so that a swap or a lost word shows.
const LayoutCase kLayouts[] = {
    {ValueType::Float32, WordOrder::LowFirst, 0x41AC0000, QByteArray("\x00\x00\xAC\x41", 4)},   // 21.5
    {ValueType::Float32, WordOrder::HighFirst, 0x41AC0000, QByteArray("\xAC\x41\x00\x00", 4)},
    {ValueType::Int32, WordOrder::LowFirst, 0xFFFE7960, QByteArray("\x60\x79\xFE\xFF", 4)},     // -100000
    {ValueType::UInt32, WordOrder::HighFirst, 0x12345678, QByteArray("\x34\x12\x78\x56", 4)},
    {ValueType::UInt32, WordOrder::LowFirst, 0x12345678, QByteArray("\x78\x56\x34\x12", 4)},
};

TEST(TypedValues, ThePairsWordsFollowTheWordOrderAndEachValueKeepsItsBits)
{
    for (const LayoutCase &layout : kLayouts) {
        const Variable variable = wordVariable(100, layout.type, 2, layout.order);
        SCOPED_TRACE(std::string(typeName(layout.type)) + " " + wordOrderName(layout.order));
        // The second value is the complement of the first, so it differs in every byte. Swapped
        // values, or one value written twice, cannot pass the comparisons below.
        const QByteArray bytes = variable.encode({layout.bits, ~layout.bits});
        EXPECT_EQ(bytes.left(4), layout.bytes);
        EXPECT_EQ(bytes.size(), 8);
        EXPECT_EQ(variable.decode(bytes), (QVector<quint32>{layout.bits, ~layout.bits}));
    }
    // "32CV" keeps the controller's own layout whatever the setting says.
    Variable counter = wordVariable(0, ValueType::UInt32, 1, WordOrder::HighFirst);
    // The variable asks for the high word first, yet the expected bytes equal the low-first row of
    // the table: the register overrides the variable's word order.
    counter.reg = findRegister(QStringLiteral("32CV"));
    EXPECT_EQ(counter.encode({0x12345678}), QByteArray("\x78\x56\x34\x12", 4));
}

// A row that is refused leaves `bits` and `shown` as fillers, which the test does not look at.
struct TextCase
{
    ValueType type;
    const char *typed;
    bool accepted;
    quint32 bits;
    const char *shown;  // as read back
};

// The rows sit on the edges of what each type takes. Int32 also accepts unsigned text up to
// 4294967295 and keeps its bits, so that reads back as -1; likewise UInt16 takes -1 and shows
// 65535. Hex is for integers only. For floats, 1e-45 is the smallest positive value and 1e39 is
// refused because it would overflow to infinity.
const TextCase kTexts[] = {
    {ValueType::Float32, "21.5", true, 0x41AC0000, "21.5"},
    {ValueType::Float32, "-0.1", true, 0xBDCCCCCD, "-0.1"},
    {ValueType::Float32, "1e-3", true, 0x3A83126F, "0.001"},
    {ValueType::Float32, "3.4028235e38", true, 0x7F7FFFFF, "3.4028235e+38"},
    {ValueType::Float32, "1e-45", true, 0x00000001, "1e-45"},
    {ValueType::Float32, "-0", true, 0x80000000, "-0"},
    {ValueType::Float32, "1e39", false, 0, nullptr},
    {ValueType::Float32, "nan", false, 0, nullptr},
    {ValueType::Float32, "inf", false, 0, nullptr},
    {ValueType::Float32, "-inf", false, 0, nullptr},
    {ValueType::Float32, "0x10", false, 0, nullptr},
    {ValueType::Float32, " 1", false, 0, nullptr},
    {ValueType::Float32, "", false, 0, nullptr},
    {ValueType::Int32, "-100000", true, 0xFFFE7960, "-100000"},
    {ValueType::Int32, "4294967295", true, 0xFFFFFFFF, "-1"},
    {ValueType::Int32, "-2147483649", false, 0, nullptr},
    {ValueType::UInt32, "4294967295", true, 0xFFFFFFFF, "4294967295"},
    {ValueType::UInt32, "0x12345678", true, 0x12345678, "305419896"},
    {ValueType::UInt32, "4294967296", false, 0, nullptr},
    {ValueType::UInt32, "1.5", false, 0, nullptr},
    {ValueType::Int16, "65535", true, 0xFFFF, "-1"},
    {ValueType::UInt16, "-1", true, 0xFFFF, "65535"},
    {ValueType::UInt16, "65536", false, 0, nullptr},
};

TEST(TypedValues, EachTypeTakesItsOwnTextAndShowsWhatReadsBackTheSame)
{
    for (const TextCase &text : kTexts) {
        SCOPED_TRACE(std::string(typeName(text.type)) + " \"" + text.typed + "\"");
        quint32 bits = 0;
        // ASSERT rather than EXPECT: when the verdict is wrong, `bits` means nothing, so the test
        // ends here and later rows do not run.
        ASSERT_EQ(parseTypedValue(text.type, QLatin1String(text.typed), &bits), text.accepted);
        if (!text.accepted)
            continue;
        EXPECT_EQ(bits, text.bits);
        EXPECT_EQ(formatTypedValue(text.type, bits, false), QLatin1String(text.shown));
    }
}

TEST(TypedValues, FloatsThatAreNoNumberAreNamedAndHexShowsTheBits)
{
    EXPECT_EQ(formatTypedValue(ValueType::Float32, 0x7FC00000, false), QStringLiteral("nan"));
    // A NaN is any pattern with all exponent bits set and a nonzero fraction, whatever its sign
    // bit, so this one must read the same as 0x7FC00000.
    EXPECT_EQ(formatTypedValue(ValueType::Float32, 0xFFFFFFFF, false), QStringLiteral("nan"));
    EXPECT_EQ(formatTypedValue(ValueType::Float32, 0x7F800000, false), QStringLiteral("inf"));
    EXPECT_EQ(formatTypedValue(ValueType::Float32, 0xFF800000, false), QStringLiteral("-inf"));
    EXPECT_FALSE(isFiniteValue(ValueType::Float32, 0x7F800000));
    // The same bits that are infinity as a float are the plain number 2139095040 as UInt32, so the
    // check has to go by the type.
    EXPECT_TRUE(isFiniteValue(ValueType::UInt32, 0x7F800000));
    EXPECT_EQ(formatTypedValue(ValueType::Float32, 0x41AC0000, true), QStringLiteral("0x41AC0000"));
    // The hex width follows the type: four digits for a one-word value, eight for a two-word
    // value.
    EXPECT_EQ(formatTypedValue(ValueType::Int16, 0xFFFF, true), QStringLiteral("0xFFFF"));
    // Every float's text reads back as the same float.
    for (quint32 bits : {0x3DCCCCCDu, 0x3F800001u, 0x4B7FFFFFu, 0x00800000u, 0xC2F6E979u}) {
        // These patterns need many digits to survive. 0x3F800001 is the next float after 1 and
        // would come back as 1 if its text were cut to six digits; 0x4B7FFFFF is 16777215, and
        // 0x00800000 is the smallest normal float.
        const QString text = formatTypedValue(ValueType::Float32, bits, false);
        quint32 back = 0;
        ASSERT_TRUE(parseTypedValue(ValueType::Float32, text, &back)) << text.toStdString();
        EXPECT_EQ(back, bits) << text.toStdString();
    }
}

// `addresses` and `counts` run in parallel, one entry for each expected request in address order.
// With a limit of 5 registers only 4 can be used, as two whole floats, so the six registers become
// D200 with 4 and D204 with 2.
struct PieceCase
{
    int maxFrameCount;
    QVector<int> addresses;  // of each request
    QVector<int> counts;     // in registers
};

// Three floats from D200: whole pairs in every request, whatever the limit.
const PieceCase kPieces[] = {
    {32, {200}, {6}},
    {5, {200, 204}, {4, 2}},
    {3, {200, 202, 204}, {2, 2, 2}},
    {2, {200, 202, 204}, {2, 2, 2}},
};

TEST(TypedPieces, AValueInTwoRegistersIsNeverSplitBetweenRequests)
{
    const Variable variable = wordVariable(200, ValueType::Float32, 3);
    EXPECT_EQ(variable.count(), 6);
    // Element addresses step by the value's width: element 2 starts at 200 + 2 * 2.
    EXPECT_EQ(variable.elementAddress(2), QStringLiteral("D204"));
    WriteItem item;
    item.variable = variable;
    item.valueBytes = variable.encode({0x41AC0000, 0x3F800000, 0xC0000000});
    for (const PieceCase &expected : kPieces) {
        SCOPED_TRACE(expected.maxFrameCount);
        // Reads and writes must be cut at the same places, so both lists are held against one
        // expectation.
        for (const QVector<Piece> &pieces : {readPieces(variable, expected.maxFrameCount), writePieces(variable, expected.maxFrameCount)}) {
            // Must stop the test on a mismatch, since the loop below indexes the expected lists by
            // the position in `pieces`.
            ASSERT_EQ(pieces.size(), expected.addresses.size());
            for (int i = 0; i < pieces.size(); ++i) {
                EXPECT_EQ(pieces[i].address, expected.addresses[i]);
                EXPECT_EQ(pieces[i].count, expected.counts[i]);
            }
        }
        const QVector<VarInfo> requests = writeRequests(item, expected.maxFrameCount);
        QByteArray joined;
        for (int i = 0; i < requests.size(); ++i) {
            // Each register carries two bytes. Together with the joined bytes below, this shows
            // that the cuts lose, repeat and reorder nothing.
            EXPECT_EQ(requests[i].value.size(), 2 * requests[i].count) << i;
            joined += requests[i].value;
        }
        EXPECT_EQ(joined, item.valueBytes);
    }
}

// A successful exchange as the freshness rules see it: the request says which registers were asked
// for, and `dataBytes` matches it at two bytes a register, so the reply counts as complete.
Exchange goodRead(int address, int registers)
{
    Exchange exchange;
    exchange.outcome = Exchange::Outcome::Good;
    exchange.request.regName = QStringLiteral("D");
    exchange.request.address = address;
    exchange.request.count = registers;
    exchange.dataBytes = 2 * registers;
    return exchange;
}

TEST(TypedFreshness, AValueIsFreshOnlyWhenOneReplyBroughtBothOfItsWords)
{
    Freshness freshness({wordVariable(100, ValueType::Float32, 2)});
    // D101 and D102: the second word of one value and the first of the next.
    freshness.record(goodRead(101, 2), 10);
    // The variable's values lie in D100-D101 and D102-D103, so this reply brought half of each.
    // Half a value must not count, or a new word could be shown joined to an old one.
    EXPECT_EQ(freshness.elementState(0, 0), ElementState::NeverRead);
    EXPECT_EQ(freshness.elementState(0, 1), ElementState::NeverRead);
    freshness.record(goodRead(102, 2), 20);
    EXPECT_EQ(freshness.elementState(0, 0), ElementState::NeverRead);
    EXPECT_EQ(freshness.elementState(0, 1), ElementState::Fresh);
    // Covers D96 to D101, which ends exactly on the first value's second word.
    freshness.record(goodRead(96, 6), 30);
    EXPECT_EQ(freshness.elementState(0, 0), ElementState::Fresh);
    // The variable is as old as its oldest value: the first was read at 30 and the second at 20,
    // so at 40 the age is 20, not 10.
    EXPECT_EQ(freshness.of(0, 40).ageMs, 20);
}

} // namespace
