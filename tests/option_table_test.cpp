// The option table's readers, which every tool and the gateway's file read
// their values with, and the one whole-number parser under them.

#include "lineoptionrows.h"
#include "optiontable.h"
#include "wholenumber.h"

#include <gtest/gtest.h>

namespace {

// Checks the option readers by table: each case gives a text, whether it is accepted, and then the
// value or the exact refusal wording. The rows defined here are constants that the read cases
// refer to, and one loop runs those cases through readOptionValue. A second table does the same
// for parseWholeNumber, where a refusal must also leave the output alone. The line options, the
// baud warnings and the help layout are checked call by call. The tests share only constants, so
// they can run in any order.
const OptionRow kInterval{"interval", "ms", QString(), ValueRule::WholeNumber, 0, kLongestIntervalMs};
// The order of the choices matters: an accepted text is read as its index here, so "TABLE" gives 0
// and "csv" gives 1, and the refusal lists them in this order.
const OptionRow kFormat{"format", "table|csv", QString(), ValueRule::Choice, 0, 0,
                        {QStringLiteral("table"), QStringLiteral("csv")}};
// No bounds are given: the limits 0 to 1 come with the Rate rule, as the refusal of "1.5" shows.
const OptionRow kRate{"drop", "r", QString(), ValueRule::Rate};
const OptionRow kPath{"log", "file", QString(), ValueRule::Path};

struct ReadCase
{
    // A reference, so the rows must be declared above the case table and live as long as it does.
    const OptionRow &row;
    const char *text;
    bool accepted;
    // A double holds all three kinds exactly, up to the 3600000 of the interval.
    double value;          // the number, the choice's index or the rate
    const char *problem;   // when refused
};

const ReadCase kReadCases[] = {
    {kInterval, "0", true, 0, ""},
    {kInterval, "3600000", true, 3600000, ""},
    {kInterval, "3600001", false, 0, "needs a whole number from 0 to 3600000"},
    {kInterval, "-1", false, 0, "needs a whole number from 0 to 3600000"},
    // Only decimal digits: no sign of its own, blanks, hex, fractions or
    // exponents, and none of the digits of other scripts.
    {kInterval, "+5", false, 0, "needs a whole number from 0 to 3600000"},
    {kInterval, " 5", false, 0, "needs a whole number from 0 to 3600000"},
    {kInterval, "5 ", false, 0, "needs a whole number from 0 to 3600000"},
    {kInterval, "0x10", false, 0, "needs a whole number from 0 to 3600000"},
    {kInterval, "1e3", false, 0, "needs a whole number from 0 to 3600000"},
    {kInterval, "1.0", false, 0, "needs a whole number from 0 to 3600000"},
    {kInterval, "\u0665", false, 0, "needs a whole number from 0 to 3600000"},
    {kInterval, "", false, 0, "needs a whole number from 0 to 3600000"},
    {kInterval, "99999999999999999999", false, 0, "needs a whole number from 0 to 3600000"},
    {kFormat, "csv", true, 1, ""},
    {kFormat, "TABLE", true, 0, ""},
    {kFormat, "xml", false, 0, "must be table or csv"},
    {kFormat, "", false, 0, "must be table or csv"},
    {kRate, "0", true, 0, ""},
    {kRate, "0.25", true, 0.25, ""},
    {kRate, "1", true, 1, ""},
    {kRate, "1.5", false, 0, "needs a number from 0 to 1"},
    {kRate, "-0.1", false, 0, "needs a number from 0 to 1"},
    {kRate, "nan", false, 0, "needs a number from 0 to 1"},
    {kRate, "x", false, 0, "needs a number from 0 to 1"},
    {kPath, "", false, 0, "needs a path"},
};

TEST(OptionTable, EachRuleTakesItsValuesAndRefusesTheRestInItsWords)
{
    for (const ReadCase &c : kReadCases) {
        SCOPED_TRACE(std::string(c.row.name) + " " + c.text);
        OptionValue value;
        QString problem;
        // The text is decoded as UTF-8, so the case from another script arrives as one digit
        // character, not as separate bytes.
        EXPECT_EQ(readOptionValue(c.row, QString::fromUtf8(c.text), &value, &problem), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(problem, QString::fromUtf8(c.problem));
            // After a refusal the value is not looked at, so the 0 in a refused case promises
            // nothing about it.
            continue;
        }
        // A rate comes back in its own field, while a whole number and a choice's index share the
        // other. Exact comparison works because 0, 0.25 and 1 have exact binary forms.
        EXPECT_EQ(c.row.rule == ValueRule::Rate ? value.rate : double(value.number), c.value);
    }
    // An accepted path is returned as text, for which the case table has no column, so it is
    // checked apart.
    OptionValue path;
    QString problem;
    ASSERT_TRUE(readOptionValue(kPath, QStringLiteral("out.csv"), &path, &problem));
    EXPECT_EQ(path.text, QStringLiteral("out.csv"));
}

// The line table's rows read by the same rules: numbers in their range,
// parity as a letter in either case.
TEST(OptionTable, TheLineRowsReadByTheTablesRules)
{
    int value = 0;
    QString problem;
    EXPECT_TRUE(readLineOptionValue(lineOption(LineOption::Parity), QStringLiteral("e"), &value, &problem));
    // The letter comes back as its upper-case character code in the int, whichever case was typed.
    EXPECT_EQ(value, 'E');
    // Both letters are valid alone, but the whole text must be one choice.
    EXPECT_FALSE(readLineOptionValue(lineOption(LineOption::Parity), QStringLiteral("NE"), &value, &problem));
    EXPECT_EQ(problem, QStringLiteral("must be N or E or O"));
    EXPECT_FALSE(readLineOptionValue(lineOption(LineOption::MaxFrame), QStringLiteral("65"), &value, &problem));
    EXPECT_EQ(problem, QStringLiteral("needs a whole number from 2 to 64"));
    const OptionRow baud = lineOptionTableRow(lineOption(LineOption::Baud));
    EXPECT_EQ(baud.rule, ValueRule::WholeNumber);
    EXPECT_EQ(baud.lowest, 50);
    EXPECT_EQ(baud.highest, 4000000);
}

TEST(OptionTable, ARateNoAdapterNamesIsWarnedOfWithTheNearestOne)
{
    for (int rate : {50, 9600, 19200, 115200, 4000000})
        EXPECT_EQ(baudWarning(rate), QString()) << rate;
    // Only part of the warning is compared, so the wording around it may change.
    EXPECT_TRUE(baudWarning(9601).contains(QStringLiteral("9601 baud is not a standard rate (the nearest is 9600)")));
    EXPECT_TRUE(baudWarning(115000).contains(QStringLiteral("(the nearest is 115200)")));
    EXPECT_TRUE(baudWarning(3999999).contains(QStringLiteral("(the nearest is 4000000)")));
}

struct NumberCase
{
    const char *text;
    // The base is the caller's choice: "0x10" is 16 with DecimalOrHex and refused with Decimal.
    Digits digits;
    bool accepted;
    // Needs 64 bits, as the accepted range runs from -4294967295 to 4294967295.
    qint64 number;
};

// The values of writes and set payloads, in decimal or hex.
const NumberCase kNumberCases[] = {
    {"0x10", Digits::DecimalOrHex, true, 16},
    {"0XfF", Digits::DecimalOrHex, true, 255},
    {"-0x1", Digits::DecimalOrHex, true, -1},
    {"0xFFFFFFFF", Digits::DecimalOrHex, true, 0xFFFFFFFFLL},
    {"-4294967295", Digits::DecimalOrHex, true, -4294967295LL},
    {"0x100000000", Digits::DecimalOrHex, false, 0},
    {"4294967296", Digits::DecimalOrHex, false, 0},
    {"0x0x5", Digits::DecimalOrHex, false, 0},
    {"-0x0x5", Digits::DecimalOrHex, false, 0},
    {"0x", Digits::DecimalOrHex, false, 0},
    {"-", Digits::DecimalOrHex, false, 0},
    {"--5", Digits::DecimalOrHex, false, 0},
    {"-+5", Digits::DecimalOrHex, false, 0},
    {"0x 5", Digits::DecimalOrHex, false, 0},
    {"0x10", Digits::Decimal, false, 0},
    {"007", Digits::Decimal, true, 7},
};

TEST(OptionTable, OneWholeNumberParserForEveryText)
{
    for (const NumberCase &c : kNumberCases) {
        SCOPED_TRACE(c.text);
        // A marker that no accepted case yields: after a refusal such as "0x100000000" it must
        // still be 12345.
        qint64 number = 12345;
        EXPECT_EQ(parseWholeNumber(QString::fromUtf8(c.text), c.digits, &number), c.accepted);
        EXPECT_EQ(number, c.accepted ? c.number : 12345);
    }
}

// Help's lines stay within 80 columns, a long name putting its text below.
TEST(OptionTable, HelpLinesWrapWithin80Columns)
{
    const OptionRow longName{"sparkplug-primary-host", "group/node[/device]",
                             QStringLiteral("A description long enough to need a second line when it is set in the "
                                            "column that help gives it.")};
    const QStringList lines = optionHelpLine(longName).split(QLatin1Char('\n'));
    // Stops the test here on a wrong count, since the lines are indexed next.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.at(0), QStringLiteral("  --sparkplug-primary-host group/node[/device]"));
    EXPECT_TRUE(lines.at(1).startsWith(QString(27, QLatin1Char(' ')) + QStringLiteral("A description")));
    for (const QString &line : lines)
        EXPECT_LE(line.size(), kHelpWidth) << qPrintable(line);
    // The name part takes 10 characters, so 17 blanks bring the text to the same column 27 as
    // above.
    EXPECT_EQ(optionHelpLine({"baud", "n", QStringLiteral("Baud rate.")}),
              QStringLiteral("  --baud n                 Baud rate."));
}

} // namespace
