// kzm-host's command line, in process: argument lists and the options they
// give, or the exact error.

#include "hostoptions.h"
#include "lineoptions.h"
#include "serialline.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

// Texts in failures as text.
void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads have to stand in the
// global namespace with the Qt types; inside the anonymous namespace below they would be passed
// over.
void PrintTo(const QByteArray &bytes, std::ostream *os) { *os << '"' << bytes.toStdString() << '"'; }

namespace {

// Builds the list as the program would receive it, program name first: "read D0" becomes kzm-host,
// read, D0. The text is cut at every space and empty parts are dropped, so a row can't hold a
// quoted argument, one with a space in it or an empty one; "" leaves the program name alone.
QStringList commandLine(const char *arguments)
{
    return QStringList{QStringLiteral("kzm-host")} + QString::fromUtf8(arguments).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// One command line that must parse, with the checks on what it gives.
struct AcceptedCase
{
    const char *arguments;
    // A plain function pointer: the lambdas in the table convert to it only while they capture
    // nothing.
    void (*check)(const HostOptions &options);
};

const AcceptedCase kAccepted[] = {
    // Nothing given: the line table's defaults, the built-in simulator.
    {"read D0",
     [](const HostOptions &o) {
         EXPECT_EQ(o.command, QStringLiteral("read"));
         EXPECT_EQ(o.arguments, QStringList{QStringLiteral("D0")});
         EXPECT_TRUE(o.session().line.port.isEmpty());
         // Compared with the table's own defaults, so a changed default needs no edit here.
         for (const LineOptionRow &row : kLineOptions)
             EXPECT_EQ(lineOptionValue(o.session(), row.option), row.defaultValue) << row.name;
         EXPECT_FALSE(o.session().trace);
         EXPECT_EQ(o.language, 1);
         EXPECT_EQ(o.format, OutputFormat::Table);
     }},
    // The line's options at their limits, letters in either case.
    {"watch D0 D1:2 --port /dev/ttyUSB0 --baud 50 --data-bits 8 --parity o --stop-bits 1 --retries 100 --max-frame 2 "
     "--timeout-margin 60000 --timeout 0 --trace",
     [](const HostOptions &o) {
         // The extra parentheses keep the commas inside the braces from splitting the macro's
         // arguments.
         EXPECT_EQ(o.arguments, (QStringList{QStringLiteral("D0"), QStringLiteral("D1:2")}));
         const SessionSettings &s = o.session();
         EXPECT_EQ(s.line.port, QStringLiteral("/dev/ttyUSB0"));
         // From here to the timeout, each number is one end of the range that kRefused quotes: 50
         // is the lowest baud, 100 the most retries, 2 the smallest frame. Moving a limit means
         // changing both tables.
         EXPECT_EQ(s.line.baud, 50);
         EXPECT_EQ(s.line.dataBits, 8);
         // Given as a small o, stored as the capital.
         EXPECT_EQ(s.line.parity, 'O');
         EXPECT_EQ(s.line.stopBits, 1);
         EXPECT_EQ(s.retryLimit, 100);
         EXPECT_EQ(s.maxFrameCount, 2);
         EXPECT_EQ(s.timeoutMarginMs, 60000);
         EXPECT_EQ(s.timeoutMs, 0);
         EXPECT_TRUE(s.trace);
     }},
    {"watch D0 --scans 3 --seconds 1.5 --interval 10 --summary --format csv --log out.csv --signed --lang zh",
     [](const HostOptions &o) {
         EXPECT_EQ(o.scans, 3);
         // 1.5 has an exact binary form, so plain equality holds; a value such as 0.1 would be a
         // riskier choice for a row.
         EXPECT_EQ(o.seconds, 1.5);
         EXPECT_EQ(o.intervalMs, 10);
         EXPECT_TRUE(o.summary);
         EXPECT_EQ(o.format, OutputFormat::Csv);
         EXPECT_EQ(o.logFile, QStringLiteral("out.csv"));
         EXPECT_TRUE(!o.hex && o.signedValues);
         // zh gives 0, while the first row shows 1 when no language is given.
         EXPECT_EQ(o.language, 0);
     }},
    {"write D0=1 --trace-file trace.txt --sim-faults 0.5 --sim-seed 7 --record run.jsonl",
     [](const HostOptions &o) {
         // No --trace in this row: --trace-file alone turns the trace on.
         EXPECT_TRUE(o.session().trace);
         EXPECT_EQ(o.traceFile, QStringLiteral("trace.txt"));
         EXPECT_EQ(o.simFaultRate, 0.5);
         EXPECT_EQ(o.simSeed, 7u);
         EXPECT_EQ(o.recordFile, QStringLiteral("run.jsonl"));
     }},
    {"check X 377 --count 5 --type BIT",
     [](const HostOptions &o) {
         EXPECT_EQ(o.arguments, (QStringList{QStringLiteral("X"), QStringLiteral("377")}));
         EXPECT_EQ(o.count, 5);
         // BIT in capitals is taken too, though the usage line spells it bit.
         EXPECT_EQ(o.addrType, 0);
     }},
    {"copy D 100 3 --at-end hold -- -2",
     [](const HostOptions &o) {
         // The bare -- ends the options, so -2 stays an argument instead of being refused as an
         // unknown option.
         EXPECT_EQ(o.arguments.last(), QStringLiteral("-2"));
         EXPECT_TRUE(o.holdAtEnd);
     }},
    // help COMMAND is COMMAND --help: no other check.
    {"help read",
     [](const HostOptions &o) {
         // No variable is named here, yet the row passes; plain "read" without one is refused with
         // its usage line in kRefused.
         EXPECT_TRUE(o.help);
         EXPECT_EQ(o.command, QStringLiteral("read"));
     }},
    {"read --help",
     [](const HostOptions &o) { EXPECT_TRUE(o.help); }},
    {"--version",
     [](const HostOptions &o) { EXPECT_TRUE(o.version); }},
};

TEST(HostOptions, ArgumentListsGiveTheirOptions)
{
    for (const AcceptedCase &accepted : kAccepted) {
        // The checks run inside the row's lambda, so a failure there would not tell which command
        // line it belongs to without this.
        SCOPED_TRACE(accepted.arguments);
        // Fresh for every row, so nothing set by one command line can satisfy the checks of the
        // next.
        HostOptions options;
        QString error;
        // Ends the whole test at the first row that fails to parse, since its options would mean
        // nothing to the checks; the rows after it are then not run.
        ASSERT_TRUE(parseHostOptions(commandLine(accepted.arguments), &options, &error)) << qPrintable(error);
        accepted.check(options);
    }
}

// One command line that must fail, with the whole text of its error.
struct RefusedCase
{
    const char *arguments;
    const char *error;
};

// Many number rows sit one step outside a limit: 49 below 50, 65 above 64, 4294967296 above the
// largest 32-bit unsigned value. The last two rows put --port after and before the simulator's
// option, so the refusal can't depend on their order.
const RefusedCase kRefused[] = {
    {"", "no command given; kzm-host --help lists them"},
    {"wach D0", "unknown command \"wach\"; did you mean watch?"},
    {"frobnicate", "unknown command \"frobnicate\"; kzm-host --help lists them"},
    {"help read write", "usage: kzm-host help [COMMAND]"},
    {"read", "usage: kzm-host read VAR..."},
    {"check X", "usage: kzm-host check REG ADDR [--count N] [--type bit|word]"},
    {"watch D0 --secnds 3", "unknown option --secnds; did you mean --seconds?"},
    {"watch D0 --frobnicate", "unknown option --frobnicate; kzm-host --help lists them"},
    {"read D0 --baud", "Missing value after '--baud'."},
    {"read D0 --baud 49", "--baud needs a whole number from 50 to 4000000"},
    {"read D0 --data-bits 4", "--data-bits needs a whole number from 5 to 8"},
    {"read D0 --parity x", "--parity must be N or E or O"},
    {"read D0 --stop-bits 3", "--stop-bits needs a whole number from 1 to 2"},
    {"read D0 --retries -1", "--retries needs a whole number from 0 to 100"},
    {"read D0 --max-frame 65", "--max-frame needs a whole number from 2 to 64"},
    {"read D0 --timeout-margin 60001", "--timeout-margin needs a whole number from 0 to 60000"},
    {"read D0 --timeout 1e3", "--timeout needs a whole number from 0 to 60000"},
    {"check X 377 --baud 9600", "--baud does not apply to check"},
    {"read D0 --scans 2", "--scans does not apply to read"},
    {"watch D0 --scans 0", "--scans needs a whole number from 1 to 2147483647"},
    {"watch D0 --seconds 0", "--seconds needs a number above 0"},
    {"watch D0 --interval 3600001", "--interval needs a whole number from 0 to 3600000"},
    {"read D0 --format xml", "--format must be table or csv or json"},
    {"read D0 --lang de", "--lang must be zh or en"},
    {"check X 377 --count x", "--count needs a whole number from -2147483648 to 2147483647"},
    {"read D0 --count 1", "--count does not apply to read"},
    // Hex has no sign: one of the two would be dropped without a word.
    {"read D0 --hex --signed", "--hex and --signed do not go together: hex shows the bits as they are"},
    {"copy D 100 3 1 --at-end wrap", "--at-end must be stop or hold"},
    {"read D0 --sim-faults 1.5", "--sim-faults needs a number from 0 to 1"},
    // Not a late "drop rate" error from the simulator: refused as an option.
    {"read D0 --sim-faults nan", "--sim-faults needs a number from 0 to 1"},
    {"read D0 --sim-seed -1", "--sim-seed needs a whole number from 0 to 4294967295"},
    {"read D0 --sim-seed 4294967296", "--sim-seed needs a whole number from 0 to 4294967295"},
    // The simulator's options with a port change nothing: refused whatever
    // their values, as kzm-gateway refuses them.
    {"read D0 --sim-seed 1 --port /dev/ttyUSB0", "--sim-faults and --sim-seed apply to the built-in simulator, not to --port"},
    {"read D0 --port /dev/ttyUSB0 --sim-faults 0", "--sim-faults and --sim-seed apply to the built-in simulator, not to --port"},
};

TEST(HostOptions, BadArgumentListsGiveTheExactError)
{
    for (const RefusedCase &refused : kRefused) {
        HostOptions options;
        QString error;
        // EXPECT rather than ASSERT: one wrong row doesn't hide the rest.
        EXPECT_FALSE(parseHostOptions(commandLine(refused.arguments), &options, &error)) << refused.arguments;
        EXPECT_EQ(error, QString::fromUtf8(refused.error)) << refused.arguments;
    }
}

// The line's options in every tool's help, from the one table.
TEST(HostOptions, TheLineOptionsHelpComesFromTheTable)
{
    // Wrapped to the terminal's width, read as running text.
    const QString help = helpText(QStringLiteral("watch")).simplified();
    for (const LineOptionRow &row : kLineOptions) {
        EXPECT_TRUE(help.contains(lineOptionHelp(row))) << row.name;
        // The closing bracket is left out of the pattern, so text may follow the default inside
        // the brackets.
        EXPECT_TRUE(lineOptionHelp(row).contains(QStringLiteral("(default %1").arg(lineOptionText(row, row.defaultValue))))
            << row.name;
    }
    // The loop only compares the table's functions with one another; these two literals pin the
    // wording itself. Parity's default must read as the letter N, not as a character code.
    EXPECT_EQ(lineOptionHelp(lineOption(LineOption::DataBits)), QStringLiteral("Data bits, 5 to 8 (default 8)."));
    EXPECT_EQ(lineOptionHelp(lineOption(LineOption::Parity)), QStringLiteral("Parity (default N)."));
}

} // namespace

#ifndef Q_OS_WIN
// --port NAME opens ./NAME (a simulator's --link) before /dev/NAME; when
// both are there it says which it took.
TEST(HostPort, ANameThatIsBothHereAndInDevSaysWhichOneIsOpened)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The current directory belongs to the whole process, so it is kept here and put back at the
    // end.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // Has to come before ./null is created: with only the device there, no choice is made and the
    // note is empty.
    EXPECT_EQ(portChoiceNote(QStringLiteral("null")), QString()) << "only /dev/null";
    QFile here(QStringLiteral("null"));
    // Opening for writing creates the empty file, which is all the lookup needs.
    ASSERT_TRUE(here.open(QIODevice::WriteOnly));
    here.close();
    QFile other(QStringLiteral("kzm-no-such-device"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    // The note shows the resolved path, so the expected one is made canonical as well; a temporary
    // directory reached through a symbolic link would otherwise differ.
    EXPECT_EQ(portChoiceNote(QStringLiteral("null")),
              QStringLiteral("--port null: opening %1/null, not /dev/null (give --port /dev/null for the device)")
                  .arg(QFileInfo(dir.path()).canonicalFilePath()));
    // A name with a slash already says which file is meant, so there is nothing to report even
    // with both present.
    EXPECT_EQ(portChoiceNote(QStringLiteral("/dev/null")), QString());
    EXPECT_EQ(portChoiceNote(QStringLiteral("./null")), QString());
    EXPECT_EQ(portChoiceNote(QStringLiteral("kzm-no-such-device")), QString()) << "only ./kzm-no-such-device";
    // Done while dir still exists: its destructor removes the directory, and later tests should
    // not be left standing in it.
    QDir::setCurrent(before);
}
#endif
