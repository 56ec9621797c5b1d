// kzm-host run as a user runs it, against a simulated controller on a
// pseudo-terminal, with the driver loaded by path.

#include "e2e_hostrun.h"
#include "e2e_support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

#include <csignal>

using namespace E2e;

namespace {

// ---------------------------------------------------------------- reading

struct ReadCase
{
    // This text is both the command-line argument and the label by which the test finds the output
    // row, so it must be spelled exactly as the host prints it.
    const char *variable;
    const Register *reg;
    // This is the index that valueAt() takes, not the number the user types: X17 is octal, so
    // 1*8+7 = 15, SM8000 counts from 8000 and is 0, and 32CV210 counts from 200 and is 10.
    int n;         // stored number of the first element
    int elements;
};

// Every register kind, octal and offset numbering, both ends of the ranges,
// runs longer than one request (the runs use --max-frame 4) and overlapping
// variables that the read list merges.
const ReadCase kReadCases[] = {
    {"X17:3", &kX, 15, 3},
    {"X377", &kX, 255, 1},
    {"Y0:8", &kY, 0, 8},
    {"M100:70", &kM, 100, 70},
    {"M7999", &kM, 7999, 1},
    {"SM8000:3", &kSM, 0, 3},
    {"SM8255", &kSM, 255, 1},
    {"S999", &kS, 999, 1},
    {"T4:2", &kT, 4, 2},
    {"C255", &kC, 255, 1},
    {"D100:4", &kD, 100, 4},
    {"D102:4", &kD, 102, 4},
    {"D300:10", &kD, 300, 10},
    {"D7999", &kD, 7999, 1},
    {"SD8255", &kSD, 255, 1},
    {"TV5:2", &kTV, 5, 2},
    {"CV199", &kCV, 199, 1},
    {"32CV200:2", &kCV32, 0, 2},
    {"32CV210:5", &kCV32, 10, 5},
    {"32CV255", &kCV32, 55, 1},
};

// The parameter is the start of a command line, the command with its options. The test body
// appends the frame limit and the variables, so one set of expectations serves both watch and
// read.
class HostReads : public ::testing::TestWithParam<const char *>
{
};

// All the variables go into one command and the expected values are taken from the simulated
// memory itself, so the test has no literal values to keep in step with memoryPattern().
TEST_P(HostReads, ShowTheControllersValuesOfEveryRegisterKind)
{
    SimLine line;
    // The pattern has to be in memory before the host starts. A fresh controller's registers would
    // give no way to tell a right address from a wrong one.
    line.controller.setBytes(0, memoryPattern());
    QStringList arguments = words(GetParam());
    arguments << QStringLiteral("--max-frame") << QStringLiteral("4");
    // One command for the whole table is what makes merging happen: D100:4 and D102:4 share D102
    // and D103, and each must still get its own row with its own four values.
    for (const ReadCase &read : kReadCases)
        arguments << QLatin1String(read.variable);

    const HostRun run = runHost(arguments, line.port);

    // A failed run stops the test here, because comparing rows of a run that did not finish would
    // only bury the error text under twenty more failures.
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.err);
    for (const ReadCase &read : kReadCases) {
        QStringList expected;
        // Each element is looked up on its own by stored number, so a run that was cut into
        // several requests is checked across the cuts. T4:2 gives the values of 4 and 5, joined by
        // one space as the row shows them.
        for (int i = 0; i < read.elements; ++i)
            expected << QString::number(valueAt(line.controller, *read.reg, read.n + i));
        EXPECT_EQ(rowOf(run.out, QLatin1String(read.variable)), expected.join(QLatin1Char(' '))) << read.variable;
    }
}

// The watch case needs --scans, since nothing else here would end it. The last case repeats the
// read with other line settings, which must not change a single value shown.
INSTANTIATE_TEST_SUITE_P(WatchAndRead, HostReads,
                         ::testing::Values("watch --scans 2", "read",
                                           "read --baud 9600 --data-bits 7 --parity E --stop-bits 2"));

TEST(HostWatch, ReportsScansAndAnUpLink)
{
    SimLine line;
    const HostRun run = runHost(words("watch D0 M0:8 --scans 3"), line.port);
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.err);
    // The trailing space is part of the check: without it "scans 30" would pass as well.
    EXPECT_TRUE(run.out.contains(QStringLiteral("scans 3 "))) << qPrintable(run.out);
    EXPECT_TRUE(run.out.contains(QStringLiteral("link up"))) << qPrintable(run.out);
}

// "D" 0 and "M" 0 to 7 are two requests of 13 bytes; their replies carry
// one word (8 bytes) and one byte of bits (6 bytes).
TEST(HostWatch, EndsWithASummaryOfTheCompletedScansForScripts)
{
    SimLine line;
    const HostRun run = runHost(words("watch D0 M0:8 --scans 3 --summary"), line.port);
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.err);
    // The counts follow from the frame sizes: 3 scans of 2 requests are 6 frames, 6 * 13 = 78
    // bytes sent and 3 * (8 + 6) = 42 received. Only the times are matched loosely, as they differ
    // from run to run. The anchor at the end requires the summary to close the output, where a
    // script would look for it.
    const QRegularExpressionMatch summary =
        QRegularExpression(QStringLiteral("\\nsummary scans=3 passes=3 frames=6 sent_bytes=78 received_bytes=42 "
                                          "seconds=(\\d+\\.\\d{6}) retries=0 abandoned=0 timeouts=0 naks=0 "
                                          "bad_sums=0 wrong_lengths=0 late_replies=0 loss=0.0000 response_ms_min=\\S+ "
                                          "response_ms_avg=\\S+ response_ms_max=\\S+\\n$"))
            .match(run.out);
    ASSERT_TRUE(summary.hasMatch()) << qPrintable(run.out);
    EXPECT_GT(summary.captured(1).toDouble(), 0.0);
}

// The command line names neither a port nor a driver, so this run has to work with what the host
// finds by itself. It uses QProcess directly to keep the arguments down to exactly what a
// first-time user would type.
TEST(HostWatch, RunsOutOfTheBoxOnTheBuiltInSimulator)
{
    QProcess host;
    host.start(QStringLiteral(KZM_HOST_BINARY), words("watch D0 M0:8 --scans 3"));
    // The wait has a limit, so a host that hangs fails the test instead of blocking the suite;
    // QProcess kills a child that is still running when it is destroyed.
    ASSERT_TRUE(host.waitForFinished(kPatienceMs));
    const QString out = QString::fromUtf8(host.readAllStandardOutput());
    EXPECT_EQ(host.exitCode(), 0) << qPrintable(QString::fromUtf8(host.readAllStandardError()));
    EXPECT_TRUE(out.contains(QStringLiteral("link up"))) << qPrintable(out);
}

TEST(HostTrace, ShowsEachFrameInHexAndAsText)
{
    SimLine line;
    const HostRun run = runHost(words("read D100 --trace"), line.port);
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.err);
    // The frame is fully determined. D100 lies at 4000 hex plus 2 * 100, which is 40C8, and one
    // word is 02 bytes. The last two digits are the low byte of the sum of the characters after
    // STX up to and including ETX: 1E9 hex gives E9.
    EXPECT_TRUE(run.err.contains(QStringLiteral("> 02 45 30 30 34 30 43 38 30 32 03 45 39 |<STX>E0040C802<ETX>E9|")))
        << qPrintable(run.err);
    EXPECT_TRUE(run.err.contains(QStringLiteral("< 02 "))) << qPrintable(run.err);
    EXPECT_TRUE(run.err.contains(QStringLiteral("= 1 good"))) << qPrintable(run.err);
    // The legend must come before any frame, hence startsWith here where the checks above accept a
    // match anywhere in stderr.
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("trace: > request, < reply, x bytes the loop set aside (late replies, noise,"
                                                  " the replies to its sync requests), = the driver's result (1 good, 0 failed"
                                                  " and sent again, 11/41/71")))
        << "the first line says what the numbers mean: " << qPrintable(run.err);
}

TEST(HostTrace, GoesToTheTraceFileWithFailuresNamedAndDiscardedBytesShown)
{
    // Three kinds of fault are mixed in one run, because the trace has to name each of them and
    // tell late replies from current ones. The seed is fixed since the checks below need each kind
    // to turn up within ten scans.
    SimOptions faulty;
    faulty.seed = 7;
    faulty.nakRate = 0.2;
    faulty.wrongLengthRate = 0.2;
    // Late by more than the margin: these replies come after a timeout.
    faulty.delayRate = 0.3;
    faulty.delayMs = 80;
    SimLine line(faulty);
    // The process number in the name keeps two test programs running at the same time from writing
    // to the same file.
    const QString path = QDir::temp().filePath(QStringLiteral("kzm-host-trace-%1.log").arg(QCoreApplication::applicationPid()));
    // A file left by an earlier run with the same process number could otherwise satisfy the
    // checks below with old text.
    QFile::remove(path);
    // The path is added as an argument of its own and not through words(), so a temporary folder
    // with a space in its name stays in one piece.
    const HostRun run = runHost(words("watch D0:4 --scans 10 --retries 5") << QStringLiteral("--trace-file") << path, line.port);
    EXPECT_FALSE(run.err.contains(QStringLiteral("> 02"))) << "the trace belongs in its file";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString trace = QString::fromUtf8(file.readAll());
    file.close();
    // The text is already in memory, so the file can go before the checks; a failing check then
    // leaves nothing behind in the temporary folder.
    QFile::remove(path);
    EXPECT_TRUE(trace.contains(QStringLiteral("failed (NAK), will resend"))) << qPrintable(trace);
    EXPECT_TRUE(trace.contains(QStringLiteral("failed (wrong length), will resend"))) << qPrintable(trace);
    EXPECT_TRUE(trace.contains(QStringLiteral("  sync request: its reply marks the end of every reply owed before it |")))
        << qPrintable(trace);
    EXPECT_TRUE(trace.contains(QStringLiteral(" the sync request's reply |"))) << qPrintable(trace);
    EXPECT_TRUE(trace.contains(QStringLiteral(", late reply to an earlier try |"))) << qPrintable(trace);
    // Excluding the bar keeps the match inside the hex column of one entry: the note must belong
    // to the same discarded bytes that begin with 02, not to some later line of the trace.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(" x 02 [^|]* for a try already answered or given up, discarded"))
                    .match(trace)
                    .hasMatch())
        << qPrintable(trace);
    // A trace file that cannot be opened gives status 1, not the 2 of a usage error: the command
    // line is well formed and it is the system that refuses.
    const HostRun unusable = runHost(words("read D0 --trace-file /nonexistent/dir/trace.log"), line.port);
    EXPECT_EQ(unusable.exitCode, 1);
    EXPECT_TRUE(unusable.err.contains(QStringLiteral("cannot open the trace file /nonexistent/dir/trace.log")))
        << qPrintable(unusable.err);
}

// ---------------------------------------------------------------- writing

struct WriteCase
{
    // The whole text, value included, is also the label of the output row, so "D200=4660" is
    // looked up exactly as it was typed.
    const char *text;
    const Register *reg;
    int n;
    // These are the raw register contents expected afterwards, not the numbers as typed: D7999=-1
    // is held in 16 bits as 0xFFFF. The size of the list is also the number of registers checked,
    // so M20:10=1 needs ten entries.
    std::vector<quint32> values;
};

// Every writable register kind, setting and resetting bits, fills, values at
// both ends of their ranges, and runs that --max-frame 4 cuts into several
// requests.
const WriteCase kWriteCases[] = {
    {"Y7=1", &kY, 7, {1}},
    {"Y17=0", &kY, 15, {0}},
    {"M5=1", &kM, 5, {1}},
    {"M6=0", &kM, 6, {0}},
    {"M20:10=1", &kM, 20, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"M7999=1", &kM, 7999, {1}},
    {"SM8001=1", &kSM, 1, {1}},
    {"SM8255=0", &kSM, 255, {0}},
    {"S999=1", &kS, 999, {1}},
    {"T4=1", &kT, 4, {1}},
    {"C3=0", &kC, 3, {0}},
    {"C255=1", &kC, 255, {1}},
    {"D200=4660", &kD, 200, {4660}},
    {"D300=1,2,3,4,5,6,7,8,9,10", &kD, 300, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    {"D7999=-1", &kD, 7999, {0xFFFF}},
    {"SD8010=7", &kSD, 10, {7}},
    {"SD8255=0x1234", &kSD, 255, {0x1234}},
    {"TV5=9", &kTV, 5, {9}},
    {"TV255=65535", &kTV, 255, {65535}},
    {"CV10=11", &kCV, 10, {11}},
    {"CV199=2", &kCV, 199, {2}},
    {"32CV201=70000,5", &kCV32, 1, {70000, 5}},
    {"32CV210=1,2,3,4,4294967295", &kCV32, 10, {1, 2, 3, 4, 0xFFFFFFFF}},
    {"32CV255=0x12345678", &kCV32, 55, {0x12345678}},
};

// A value the register does not hold yet, so that the write shows.
quint32 otherThan(const Register &reg, quint32 value)
{
    // The complement within the register's width differs from the value in every bit, so it can
    // never equal it. For D200=4660, which is 0x1234, it gives 0xEDCB; the mask drops the upper
    // half that a word register cannot hold. A bit simply flips.
    return reg.width == Width::Bit ? (value ? 0 : 1) : ~value & (reg.width == Width::Word ? 0xFFFFu : 0xFFFFFFFFu);
}

// Two memories start out identical, one is changed by the host over the line and the other by
// setValueAt(), and in the end they must agree byte for byte. That catches both a write that went
// missing and one that touched a neighbour.
TEST(HostWrite, ReachesEveryWritableRegisterKindAtItsAddressAndNowhereElse)
{
    SimLine line;
    // This controller is never attached to a line. It serves only as a picture of what memory
    // should look like after the run.
    SimController expected;
    for (SimController *memory : {&line.controller, &expected}) {
        memory->setBytes(0, memoryPattern());
        // The targets get a value that differs from the one to be written, in both memories alike.
        // Without this a write that did nothing could pass wherever the pattern already held the
        // right value.
        for (const WriteCase &write : kWriteCases) {
            for (size_t i = 0; i < write.values.size(); ++i)
                setValueAt(memory, *write.reg, write.n + int(i), otherThan(*write.reg, write.values[i]));
        }
    }
    QStringList arguments = words("write --max-frame 4");
    // The same loop builds the command and the expected picture, so the two cannot drift apart.
    // Since a single command carries all the rows, two rows must not set the same register to
    // different values.
    for (const WriteCase &write : kWriteCases) {
        arguments << QLatin1String(write.text);
        for (size_t i = 0; i < write.values.size(); ++i)
            setValueAt(&expected, *write.reg, write.n + int(i), write.values[i]);
    }

    const HostRun run = runHost(arguments, line.port);

    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.err);
    // The host's claim is checked first and memory after it, so a write reported as acknowledged
    // but stored elsewhere fails in the second loop with its name.
    for (const WriteCase &write : kWriteCases)
        EXPECT_EQ(rowOf(run.out, QLatin1String(write.text)), QStringLiteral("acknowledged")) << write.text;
    for (const WriteCase &write : kWriteCases) {
        for (size_t i = 0; i < write.values.size(); ++i)
            EXPECT_EQ(valueAt(line.controller, *write.reg, write.n + int(i)), write.values[i]) << write.text << " #" << i;
    }
    // This covers the registers that no row names, such as M16 to M19 and M30, which share bytes
    // with the run M20 to M29. EXPECT_TRUE on the comparison keeps a failure from printing the
    // whole memory twice.
    EXPECT_TRUE(line.controller.bytes(0, SimController::kMemorySize) == expected.bytes(0, SimController::kMemorySize))
        << "a write changed memory outside its registers";
}

// ---------------------------------------------------------------- failures

struct UsageCase
{
    const char *arguments;
    // It is compared as a substring, so a row may give just the part that matters, such as "did
    // you mean --summary?".
    const char *message;  // part of the one-line error
};

// The numbers in the range messages are worked out by the host. D7990 to D7999 are 10 registers,
// so a count of 20 is told that 10 fit, and i32 values, at two registers each, that 5 fit. From
// D7999 only one register is left, so no f32 fits at all. X8 fails because 8 is no octal digit,
// and 1e39 because the largest 32-bit float is about 3.4e38.
const UsageCase kUsageCases[] = {
    {"read D8000", "\"D8000\": Address Format:dddd, range:0~7999"},
    {"read D7999:2", "\"D7999:2\": Address Format:dddd, range:0~7999"},
    {"read SM7999", "\"SM7999\": Address Format:dddd, range:8000~8255"},
    {"read 32CV256", "\"32CV256\": Address Format:ddd, range:200~255"},
    {"read X8", "\"X8\": Address Format:ooo, range:0~377"},
    {"read D100 Q5", "\"Q5\": no register name"},
    {"read q5", "\"q5\": no register name"},
    {"read D+5", "\"D+5\": the address after D must be digits only"},
    {"read D0x5", "\"D0x5\": the address after D must be digits only"},
    {"write d-1=5", "\"d-1\": the address after D must be digits only"},
    {"read D7990:20", "\"D7990:20\": Address Format:dddd, range:0~7999 (D7990 is in range, but a count of 20 from it "
                      "runs past D7999, the last D address; at most 10 fit)"},
    {"read 32CV250:10", "runs past 32CV255, the last 32CV address; at most 6 fit"},
    {"watch D0 --secnds 3", "kzm-host: unknown option --secnds; did you mean --seconds?"},
    {"watch D0 --sum", "did you mean --summary?"},
    {"wach D0", "unknown command \"wach\"; did you mean watch?"},

    {"read D5:0", "\"D5:0\": the count"},
    {"read --lang zh D8000", "\"D8000\": 地址格式:dddd, 范围:0~7999"},
    {"write X0=1", "\"X0=1\": X registers are inputs"},
    {"write D5=70000", "\"D5=70000\": \"70000\" is not a 16-bit value"},
    {"write M5=2", "\"M5=2\": \"2\" is not a bit value"},
    {"write D7999=1,2", "\"D7999\": Address Format:dddd, range:0~7999"},
    {"write M0:3=1,0", "\"M0:3=1,0\": 2 values for 3 registers"},
    {"write D5", "\"D5\": a write is written VARIABLE=VALUE"},
    {"watch D0 --scans 0", "--scans needs a whole number from 1"},
    {"read D0 --scans 3", "--scans does not apply to read"},
    {"watch D0 --interval -5", "--interval needs a whole number from 0 to 3600000"},
    {"write D0=1 --signed", "--signed does not apply to write"},
    {"read", "usage: kzm-host read"},
    {"frobnicate", "unknown command \"frobnicate\""},
    {"read D0 --format xml", "--format must be table or csv or json"},
    {"write D0=1 --format csv", "--format does not apply to write"},
    {"help frobnicate", "unknown command \"frobnicate\""},
    // Types: where they go, which registers take them, what a float takes.
    {"read D100:2:f32", "\"D100:2:f32\": the type comes before the count: \"D100:f32:2\""},
    {"read D100:f33", "\"D100:f33\": \"f33\" is neither a count nor a type (u16, i16, u32, i32, f32)"},
    {"read D100:f32:2:3", "\"D100:f32:2:3\": a variable is written ADDRESS[:TYPE][:COUNT]"},
    {"read 32CV200:f32", "\"32CV200:f32\": 32CV registers hold 32-bit whole numbers: u32 or i32"},
    {"read M0:i32", "\"M0:i32\": M registers are bits and take no type"},
    {"read D7999:f32", "\"D7999:f32\": Address Format:dddd, range:0~7999 (D7999 is in range, but 1 f32 value from it takes 2 "
                       "registers, past D7999, the last D address; at most 0 fit)"},
    {"read D7990:i32:10", "(D7990 is in range, but 10 i32 values from it take 20 registers, past D7999, the last D address; "
                          "at most 5 fit)"},
    {"read D100:f32 --word-order middle", "--word-order must be low-first or high-first"},
    {"write D100:f32=nan", "\"D100:f32=nan\": \"nan\" is not a 32-bit float (a finite number)"},
    {"write D100:f32=inf", "\"inf\" is not a 32-bit float"},
    {"write D100:f32=-inf", "\"-inf\" is not a 32-bit float"},
    {"write D100:f32=1e39", "\"1e39\" is not a 32-bit float"},
    {"write D100:f32=0x10", "\"0x10\" is not a 32-bit float"},
    {"write D100:i32=4294967296", "\"4294967296\" is not a 32-bit value"},
    {"write D100:f32:2=1,2,3", "\"D100:f32:2=1,2,3\": 3 values for 2 f32 values"},
    {"help read write", "usage: kzm-host help [COMMAND]"},
};

// A working line is attached although no case should use it. A rejection can then only come from
// the arguments, and a request sent by mistake would be counted by the controller.
TEST(HostUsage, BadInputIsOneLineNamingItAndNothingIsSent)
{
    SimLine line;
    for (const UsageCase &usage : kUsageCases) {
        SCOPED_TRACE(usage.arguments);
        const HostRun run = runHost(words(usage.arguments), line.port);
        EXPECT_EQ(run.exitCode, 2);
        // Some of the messages are Chinese, so the text must be decoded as UTF-8; QLatin1String
        // would turn it into other characters and never match.
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(usage.message))) << qPrintable(run.err);
        // Exactly one line end means the error is neither followed by a usage text nor left
        // without a line end.
        EXPECT_EQ(run.err.count(QLatin1Char('\n')), 1) << qPrintable(run.err);
        // Errors belong on stderr, so that a script which captures stdout never takes a message
        // for data.
        EXPECT_TRUE(run.out.isEmpty()) << qPrintable(run.out);
    }
    // One line serves the whole table, so checking once after the loop is enough. Both counters
    // must be zero: a malformed request would not show among those served, but it would still have
    // been sent.
    EXPECT_EQ(line.controller.requestsServed(), 0u);
    EXPECT_EQ(line.controller.requestsRejected(), 0u);
}

struct LinkFailureCase
{
    const char *arguments;
    // With a label the row must equal the text below exactly; with null the text may stand
    // anywhere, which suits watch, whose state is not the row of a variable.
    const char *row;     // label of the output row, or null
    const char *shows;   // in that row, or anywhere in stdout
};

// The first two cases look at the second variable on purpose: after D0 has failed, M0 must still
// get a row with its own outcome.
const LinkFailureCase kLinkFailureCases[] = {
    {"read D0 M0:8", "M0:8", "failed (no reply)"},
    {"write D0=1 M0=1", "M0=1", "failed (no reply)"},
    {"watch D0 --scans 2", nullptr, "link failed"},
};

TEST(HostLinkFailure, EndsWithAMessageAndStatusOne)
{
    SimOptions silent;
    // A rate of 1 drops every reply, so each request runs into its timeout.
    silent.dropRate = 1;
    SimLine line(silent);
    for (const LinkFailureCase &failure : kLinkFailureCases) {
        SCOPED_TRACE(failure.arguments);
        QStringList arguments = words(failure.arguments);
        // One retry and a short margin keep the test quick, since every try has to wait for its
        // timeout before the next one starts.
        arguments << words("--retries 1 --timeout-margin 10");
        const HostRun run = runHost(arguments, line.port);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_FALSE(run.err.isEmpty());
        if (failure.row)
            EXPECT_EQ(rowOf(run.out, QLatin1String(failure.row)), QLatin1String(failure.shows));
        else
            EXPECT_TRUE(run.out.contains(QLatin1String(failure.shows))) << qPrintable(run.out);
    }
    // This separates a controller that does not answer from a line that never worked: the requests
    // did arrive, and only the replies were missing.
    EXPECT_GT(line.controller.requestsServed(), 0u);
}

// ---------------------------------------------------------------- address tools

struct AddressToolCase
{
    const char *arguments;
    int exitCode;
    // It is compared for equality, so an added or missing line fails, and an empty string means
    // that nothing may be printed.
    const char *output;  // the whole of stdout
    // Null demands an empty stderr and does not merely skip the check.
    const char *error;   // part of stderr, or null for none
};

// X addresses are octal, so X377 is 3*64 + 7*8 + 7 = 255. The numbers after a copy's address are
// how many copies and how far apart: X372 is 250, three copies 2 apart would be 252, 254 and 256,
// and the last passes 255. Status 1 means an invalid address or an incomplete copy, 2 a wrong
// option. The double dash ends the options, so that -1 is read as a step downwards.
const AddressToolCase kAddressToolCases[] = {
    {"check X 377", 0, "X 377: valid, stored number 255\n", nullptr},
    {"check x 377", 0, "X 377: valid, stored number 255\n", nullptr},
    {"check SM 8000 --type bit", 0, "SM 8000: valid, stored number 0\n", nullptr},
    {"check X 400", 1, "Address Format:ooo, range:0~377\n", nullptr},
    {"check X 400 --lang zh", 1, "地址格式:ooo, 范围:0~377\n", nullptr},
    {"check D 7999 --count 2", 1,
     "Address Format:dddd, range:0~7999 (D7999 is in range, but a count of 2 from it runs past D7999, the last D "
     "address; at most 1 fit)\n", nullptr},
    {"check D 100 --type bit", 1, "The register and address type isn't match!\n", nullptr},
    {"copy X 10 3 1", 0, "X11  9\nX12  10\nX13  11\n", nullptr},
    // The driver holds the copies past the end at X377 and asks whether to
    // go on; --at-end answers, and every address is listed once.
    {"copy X 372 3 2", 1, "X374  252\nX376  254\n",
     "Copy has exceeded the maximum limit of the address, and whether to continue copying? -- stopped there: 2 of 3 "
     "copies made, the next would pass X377, the last X address (--at-end hold keeps the rest at X377)"},
    {"copy X 372 3 2 --at-end stop", 1, "X374  252\nX376  254\n", "2 of 3 copies made"},
    {"copy X 372 3 2 --at-end hold", 0, "X374  252\nX376  254\nX377  255  (copy 3 held at the last address)\n", nullptr},
    {"copy D 7998 5 1", 1, "D7999  7999\n", "1 of 5 copies made, the next would pass D7999"},
    {"copy d 7998 5 1 --at-end hold", 0, "D7999  7999  (copies 2 to 5 held at the last address)\n", nullptr},
    {"copy D 7999 2 1 --lang zh", 1, "", "复制已超出地址最大限制, 是否继续复制? -- stopped there: 0 of 2 copies made"},
    {"copy D 2 4 -- -1", 1, "D1  1\nD0  0\n", "2 of 4 copies made, the next would pass D0, the first D address"},
    {"copy D 0 3 1 --at-end maybe", 2, "", "--at-end must be stop or hold"},
};

TEST(HostAddressTools, AnswerAsTheEditorDoesInBothLanguages)
{
    for (const AddressToolCase &tool : kAddressToolCases) {
        SCOPED_TRACE(tool.arguments);
        // The port is left empty because these commands only do arithmetic on addresses and need
        // no controller.
        const HostRun run = runHost(words(tool.arguments), QString());
        EXPECT_EQ(run.exitCode, tool.exitCode) << qPrintable(run.err);
        EXPECT_EQ(run.out, QString::fromUtf8(tool.output));
        if (tool.error)
            EXPECT_TRUE(run.err.contains(QString::fromUtf8(tool.error))) << qPrintable(run.err);
        else
            EXPECT_TRUE(run.err.isEmpty()) << qPrintable(run.err);
    }
}

// The driver knows register names in capitals; what users type in lower
// case reads the same registers, labelled as the driver names them.
TEST(HostValues, LowerCaseRegisterNamesReadAndWriteTheSameRegisters)
{
    // Nothing is loaded into memory here, so 32CV200, which the test never writes, must read as 0.
    SimLine line;
    ASSERT_EQ(runHost(words("write d10=1,2 m5=1"), line.port).exitCode, 0);
    const HostRun run = runHost(words("read d10:2 m5 32cv200"), line.port);
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.err);
    // Comparing the full output also fixes the layout: labels are padded to the longest one, here
    // the seven characters of 32CV200, with two spaces before the values.
    EXPECT_EQ(run.out, QStringLiteral("D10:2    1 2\nM5       1\n32CV200  0\n"));
    // Looking into the controller guards against lower case being misread in the same way by both
    // commands, which would still read back correctly. D11 is the second value of the list that
    // starts at d10.
    EXPECT_EQ(valueAt(line.controller, kD, 11), 2u);
}

// ---------------------------------------------------------------- diagnostics

// The value of `key=` in the summary line.
double summaryValue(const QString &output, const char *key)
{
    // A dot does not match a line end here, so the key must stand on the summary line itself. The
    // word boundary keeps a key from matching the tail of a longer one: "sums" would not be found
    // in "bad_sums", because the underscore counts as a word character.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("summary .*\\b%1=([-0-9.]+)").arg(QLatin1String(key))).match(output);
    // No count or time is negative, so -1 marks a missing field. Returning 0 instead would let the
    // checks that expect zero pass on output with no summary.
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

struct NamedFailureCase
{
    const char *name;
    // A pointer to the member lets one loop turn on a different fault in each case while the other
    // rates keep their defaults.
    double SimOptions::*rate;
    const char *row;        // what read shows
    const char *summaryKey; // the count that watch's summary gives every failure
    const char *causes;     // in the likely causes
};

const NamedFailureCase kNamedFailureCases[] = {
    {"drop", &SimOptions::dropRate, "failed (no reply)", "timeouts",
     "the wiring, the baud rate, and that the controller is powered and on this line (one controller a line: the "
     "protocol has no station number)"},
    {"nak", &SimOptions::nakRate, "failed (NAK)", "naks", "has these registers and lets them be read"},
    {"bad sum", &SimOptions::badSumRate, "failed (bad sum)", "bad_sums", "the parity"},
    {"wrong length", &SimOptions::wrongLengthRate, "failed (wrong length)", "wrong_lengths", "the parity"},
};

// Each fault is followed through both commands. Read must name it in the row and explain it on
// stderr; watch must count it in the summary and explain it on stdout.
TEST(HostDiagnostics, EveryFailureIsNamedCountedAndExplained)
{
    for (const NamedFailureCase &failure : kNamedFailureCases) {
        SCOPED_TRACE(failure.name);
        SimOptions faulty;
        // At a rate of 1 every try fails in the same way, which makes the counts below exact
        // rather than a matter of chance.
        faulty.*failure.rate = 1;
        SimLine line(faulty);
        // A margin wide enough that a busy machine never turns a slow bad reply into a timeout.
        const QStringList lineOptions = words("--retries 1 --timeout-margin 100");

        const HostRun read = runHost(words("read D0:2") + lineOptions, line.port);
        EXPECT_EQ(read.exitCode, 1);
        EXPECT_EQ(rowOf(read.out, QStringLiteral("D0:2")), QLatin1String(failure.row));
        EXPECT_TRUE(read.err.contains(QLatin1String(failure.causes))) << qPrintable(read.err);

        const HostRun watch = runHost(words("watch D0:2 --scans 2 --summary") + lineOptions, line.port);
        EXPECT_EQ(watch.exitCode, 1);
        // Two passes of one request, each tried once and resent once, give 2 * 2 = 4 failures
        // under this one key.
        EXPECT_EQ(summaryValue(watch.out, failure.summaryKey), 4) << qPrintable(watch.out);
        EXPECT_EQ(summaryValue(watch.out, "loss"), 1.0);
        // Scans and passes are different counts: a pass is counted even when its requests fail, a
        // scan only when they all succeed. So two passes here yield no scan.
        EXPECT_EQ(summaryValue(watch.out, "scans"), 0) << "no pass completed every request";
        EXPECT_EQ(summaryValue(watch.out, "passes"), 2);
        EXPECT_EQ(rowOf(watch.out, QStringLiteral("D0:2")), QStringLiteral("-- -- (never read)"))
            << "a value never read must not show as 0";
        EXPECT_TRUE(watch.out.contains(QLatin1String(failure.causes))) << qPrintable(watch.out);
    }
}

TEST(HostDiagnostics, WatchGivesResponseTimesAndPausesBetweenScans)
{
    SimOptions paced;
    // Pacing makes the simulated replies take the time they would need on a real wire. The lower
    // limit on the response time below depends on it.
    paced.pacing = true;
    SimLine line(paced);
    line.controller.setBytes(0, memoryPattern());
    // Sixteen registers are 32 bytes, sent as 64 hex digits; with STX, ETX and two sum digits the
    // reply is 68 characters. The upper times have no limit in this test, since a busy machine can
    // stretch them.
    const HostRun run = runHost(words("watch D0:16 --scans 3 --interval 200 --summary"), line.port);
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.err);
    EXPECT_EQ(summaryValue(run.out, "scans"), 3);
    EXPECT_EQ(summaryValue(run.out, "loss"), 0);
    const double least = summaryValue(run.out, "response_ms_min");
    const double average = summaryValue(run.out, "response_ms_avg");
    const double most = summaryValue(run.out, "response_ms_max");
    // A reply of 68 bytes takes 5.9 ms on a 115200 baud wire.
    EXPECT_GE(least, 5.0) << qPrintable(run.out);
    EXPECT_LE(least, average);
    EXPECT_LE(average, most);
    // The interval falls between passes and not after the last one, so three passes contain 2 *
    // 200 ms = 0.4 s. The time on the wire comes on top, which is why this is only a lower bound.
    EXPECT_GE(summaryValue(run.out, "seconds"), 0.4) << "two pauses of 200 ms between three passes";
    EXPECT_TRUE(run.out.contains(QStringLiteral("response ms min"))) << qPrintable(run.out);
}

TEST(HostValues, SignedAndOnePerLineReadBackWhatWasWritten)
{
    SimLine line;
    ASSERT_EQ(runHost(words("write D0=-1,-32768,7 32CV200=-2"), line.port).exitCode, 0);
    const HostRun run = runHost(words("read D0:3 32CV200 --signed --one-per-line"), line.port);
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.err);
    // A run is split into single addresses here, so D0:3 becomes D0, D1 and D2, each with its
    // value after an equals sign and without padding.
    EXPECT_EQ(run.out, QStringLiteral("D0=-1\nD1=-32768\nD2=7\n32CV200=-2\n"));
    // Without --signed the same registers show their unsigned contents: -1 is 65535 and -32768 is
    // 32768. The sign is a matter of display and is not stored.
    EXPECT_EQ(rowOf(runHost(words("read D0:2"), line.port).out, QStringLiteral("D0:2")), QStringLiteral("65535 32768"));
}

// 32-bit values in two D registers: words that differ, both written and
// read in one request (--max-frame 3 fits one pair a request), low word
// first unless asked otherwise, floats that are not whole numbers.
TEST(HostValues, ThirtyTwoBitValuesInTwoRegistersTakeBothWordsInOneRequest)
{
    SimLine line;
    // D104:u32:2 covers D104 to D107, and a plain cut after three registers would fall between
    // D106 and D107, inside the second value. The host has to cut earlier, at D106, because a
    // controller could otherwise see one new half next to one old half.
    const HostRun write = runHost(words("write --max-frame 3 D100:f32=21.5 D102:i32=-100000 D104:u32:2=305419896,7 "
                                        "D108:f32=-0.1"),
                                  line.port);
    ASSERT_EQ(write.exitCode, 0) << qPrintable(write.err);
    // The words are in memory order, low word first: 21.5 is 0x41AC0000, -100000 is 0xFFFE7960,
    // 305419896 is 0x12345678 and -0.1 is 0xBDCCCCCD.
    EXPECT_EQ(controllerValues(line.controller, kD, 100, 10),
              (QVector<quint32>{0x0000, 0x41AC, 0x7960, 0xFFFE, 0x5678, 0x1234, 7, 0, 0xCCCD, 0xBDCC}));
    // Four requests of one value each and one of two: never half a value.
    EXPECT_EQ(line.controller.requestsServed(), 5u);
    // D100:2 repeats the registers of D100:f32 without a type, so the same two words must appear
    // once as 21.5 and once as plain numbers, 0 and 0x41AC = 16812.
    const HostRun read = runHost(words("read --max-frame 3 D100:f32 D102:i32 D104:u32:2 D108:f32 D100:2"), line.port);
    ASSERT_EQ(read.exitCode, 0) << qPrintable(read.err);
    EXPECT_EQ(rowOf(read.out, QStringLiteral("D100:f32")), QStringLiteral("21.5"));
    EXPECT_EQ(rowOf(read.out, QStringLiteral("D102:i32")), QStringLiteral("-100000"));
    EXPECT_EQ(rowOf(read.out, QStringLiteral("D104:u32:2")), QStringLiteral("305419896 7"));
    EXPECT_EQ(rowOf(read.out, QStringLiteral("D108:f32")), QStringLiteral("-0.1"));
    EXPECT_EQ(rowOf(read.out, QStringLiteral("D100:2")), QStringLiteral("0 16812"));
    // The other word order reads the same words the other way round.
    const HostRun swapped = runHost(words("read D104:u32 --word-order high-first --one-per-line"), line.port);
    // D104 holds 0x5678 and D105 holds 0x1234. Taken high word first they make 0x56781234, which
    // is 1450709556.
    EXPECT_EQ(swapped.out, QStringLiteral("D104=1450709556\n"));
    ASSERT_EQ(runHost(words("write D110:u32=0x12345678 --word-order high-first"), line.port).exitCode, 0);
    EXPECT_EQ(controllerValues(line.controller, kD, 110, 2), (QVector<quint32>{0x1234, 0x5678}));
}

// A float whose bits are NaN or an infinity is shown by name, and in JSON,
// which has no number for it, as null with the name as its reason.
TEST(HostValues, FloatsThatAreNoNumberAreNamedAndNullInJson)
{
    SimLine line;
    // The words go straight into memory because the write command refuses nan and inf. Low word
    // first, D120 and D121 make 0x7FC00000, a NaN, and D122 and D123 make 0xFF800000, minus
    // infinity.
    for (const auto &word : {std::pair<int, quint32>{120, 0x0000}, {121, 0x7FC0}, {122, 0x0000}, {123, 0xFF80}})
        setValueAt(&line.controller, kD, word.first, word.second);
    const HostRun table = runHost(words("read D120:f32:2"), line.port);
    EXPECT_EQ(rowOf(table.out, QStringLiteral("D120:f32:2")), QStringLiteral("nan -inf"));
    const HostRun json = runHost(words("read D120:f32:2 --format json"), line.port);
    ASSERT_EQ(json.exitCode, 0) << qPrintable(json.err);
    // The second address is D122 because each float takes two registers. The status stays "ok":
    // the read itself succeeded, and it is only the value that JSON cannot express.
    EXPECT_TRUE(json.out.contains(QStringLiteral(R"([{"address":"D120","reason":"nan","status":"ok","value":null},)"
                                                 R"({"address":"D122","reason":"-inf","status":"ok","value":null}])")))
        << qPrintable(json.out);
}

// Starts kzm-host, interrupts it with `signal` once `ready` shows on stdout
// (or after `afterMs`), and collects what it said.
HostRun interruptHost(const QStringList &arguments, const QString &port, const QString &ready, int afterMs,
                      int signal = SIGINT)
{
    // The driver and port options go last, after the caller's arguments, so callers pass only the
    // command and its own options.
    QStringList all = arguments;
    all << QStringLiteral("--driver") << QStringLiteral(KZM_DRIVER_LIBRARY) << QStringLiteral("--port") << port;
    QProcess host;
    host.start(QStringLiteral(KZM_HOST_BINARY), all);
    HostRun run;
    if (!host.waitForStarted(kPatienceMs))
        return run;
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    // An empty `ready` selects the timed wait, otherwise the text decides. The patience limit
    // bounds both, and when it runs out the signal is sent anyway, leaving the caller's checks on
    // the output to fail.
    while (clock.elapsed() < kPatienceMs && (ready.isEmpty() ? clock.elapsed() < afterMs : !out.contains(ready.toUtf8()))) {
        // The short wait makes the loop look at the clock about every 20 ms even when the host
        // prints nothing, as a command in the middle of its work may do.
        host.waitForReadyRead(20);
        // Reading drains the process's buffer, so the pieces must be collected here and joined
        // with the remainder at the end.
        out += host.readAllStandardOutput();
    }
    ::kill(pid_t(host.processId()), signal);
    // A host that ignores the signal is killed outright and waited for, so that it does not
    // outlive the test and hold on to the pseudo-terminal.
    if (!host.waitForFinished(kPatienceMs)) {
        host.kill();
        host.waitForFinished();
        ADD_FAILURE() << "kzm-host did not stop on signal " << signal;
        return run;
    }
    // A process that the signal itself ended does not count as a normal exit and gives -1. A
    // status of 128 + signal therefore proves that the host caught the signal and ended by its own
    // decision.
    run.exitCode = host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1;
    run.out = QString::fromUtf8(out + host.readAllStandardOutput());
    run.err = QString::fromUtf8(host.readAllStandardError());
    return run;
}

TEST(HostInterrupt, WatchEndsWithItsSummaryAndTheSignalsStatus)
{
    SimLine line;
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        // Waiting for "link up" makes sure that the signal meets a watch already at work, so that
        // there is something to summarise.
        const HostRun run = interruptHost(words("watch D0 M0:8"), line.port, QStringLiteral("link up"), 0, signal);
        // This is the shell's convention for a program ended by a signal: 130 for SIGINT, which is
        // 2, and 143 for SIGTERM, which is 15.
        EXPECT_EQ(run.exitCode, 128 + signal) << qPrintable(run.err);
        EXPECT_GT(summaryValue(run.out, "scans"), 0) << qPrintable(run.out);
        // Cut mid-pass or not, the summary counts what the last table shows.
        const QRegularExpressionMatch table =
            QRegularExpression(QStringLiteral("(?s).*\\nexchanges (\\d+) .*\\ntimeouts (\\d+) ")).match(run.out);
        // Watch prints many tables. With (?s) the dot also crosses line ends, and the greedy start
        // runs as far as it can, so the captured numbers are those of the last table.
        ASSERT_TRUE(table.hasMatch()) << qPrintable(run.out);
        EXPECT_EQ(summaryValue(run.out, "frames"), table.captured(1).toDouble()) << qPrintable(run.out);
        EXPECT_EQ(summaryValue(run.out, "timeouts"), table.captured(2).toDouble()) << qPrintable(run.out);
    }
}

TEST(HostLinkFailure, AControllerThatGoesAwayEndsTheWatchWithStatusOne)
{
    SimLine line;
    QProcess host;
    host.start(QStringLiteral(KZM_HOST_BINARY), words("watch D0 M0:8 --driver " KZM_DRIVER_LIBRARY " --port")
                                                     << line.port);
    ASSERT_TRUE(host.waitForStarted(kPatienceMs));
    QByteArray out;
    // The loop ends when the text appears, or when no output comes within the patience limit, for
    // example because the host has already exited. The output must be kept, since the last table
    // may arrive in several pieces.
    while (!out.contains("link up") && host.waitForReadyRead(kPatienceMs))
        out += host.readAllStandardOutput();
    line.server.reset();  // closes the pseudo-terminal's far end
    // No signal is sent here: the host must end by itself once the far end is closed.
    ASSERT_TRUE(host.waitForFinished(kPatienceMs)) << "the host should notice the line is gone";
    EXPECT_EQ(host.exitCode(), 1);
    out += host.readAllStandardOutput();
    const QString err = QString::fromUtf8(host.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("went away: the program at its far end (a kzm-sim) ended"))) << qPrintable(err);
    // The last table must not show the values as if they were live.
    const QString last = QString::fromUtf8(out.mid(out.lastIndexOf("\nD0 ") + 1));
    // The text starts at the last line beginning with "D0 ", because rows of earlier tables still
    // show values that were right at the time. Had no such line been found, lastIndexOf() would
    // give -1 and the whole output would be searched.
    EXPECT_EQ(rowOf(last, QStringLiteral("D0")), QStringLiteral("--")) << out.constData();
    EXPECT_EQ(rowOf(last, QStringLiteral("M0:8")), QStringLiteral("-- -- -- -- -- -- -- --")) << out.constData();
    EXPECT_TRUE(last.contains(QStringLiteral("link lost"))) << out.constData();
}

struct PortFailureCase
{
    const char *port;
    const char *says;
};

// The port's failures in the words of what happened, not the system's
// "Inappropriate ioctl for device".
const PortFailureCase kPortFailureCases[] = {
    {"/etc/passwd", "cannot open the serial port /etc/passwd: it is not a serial port (a plain file"},
    {"/dev/null", "cannot open the serial port /dev/null: it is not a serial port"},
    {"/tmp", "cannot open the serial port /tmp: it is a folder, not a serial port"},
    {"no-such-port", "no such device: neither ./no-such-port nor /dev/no-such-port exists"},
};

// The cases are a plain file, a device that is no terminal, a folder and a name that does not
// exist. Each must end with status 1 and its own explanation.
TEST(HostLinkFailure, APortThatIsNoSerialPortIsNamedForWhatItIs)
{
    for (const PortFailureCase &failure : kPortFailureCases) {
        SCOPED_TRACE(failure.port);
        const HostRun run = runHost(words("read D0"), QLatin1String(failure.port));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.contains(QLatin1String(failure.says))) << qPrintable(run.err);
        // The raw system text must not be appended either, as it would bring back the wording that
        // the explanation replaces.
        EXPECT_FALSE(run.err.contains(QStringLiteral("ioctl"))) << qPrintable(run.err);
    }
    // A driver that cannot be loaded is treated like an unusable port: status 1 and a message with
    // the path. No port is given, so no line can be the cause.
    const HostRun missingDriver = runHost(words("read D0 --driver /nope.so"), QString());
    EXPECT_EQ(missingDriver.exitCode, 1);
    EXPECT_TRUE(missingDriver.err.contains(QStringLiteral("cannot load the driver /nope.so: no such file")))
        << qPrintable(missingDriver.err);
}

// QSerialPort takes a name without a folder for one in /dev; a simulator's
// --link in the current folder is what the user means.
TEST(HostLink, ARelativePortPathIsTheFileInTheCurrentFolder)
{
    SimLine line;
    QTemporaryDir dir;
    // QFile::link() takes the target first, so this makes l.link in the temporary folder point to
    // the simulator's terminal.
    ASSERT_TRUE(QFile::link(line.port, dir.filePath(QStringLiteral("l.link"))));
    QProcess host;
    // This changes the folder of the child only and must come before start(). The test program's
    // own folder stays as it is, so other tests are not affected.
    host.setWorkingDirectory(dir.path());
    host.start(QStringLiteral(KZM_HOST_BINARY), words("read D0 --driver " KZM_DRIVER_LIBRARY " --port l.link"));
    ASSERT_TRUE(host.waitForFinished(kPatienceMs));
    EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().constData();
    // The value 0 comes from a controller whose memory was never set; together with the exit
    // status it shows that the link was followed to the simulator.
    EXPECT_EQ(rowOf(QString::fromUtf8(host.readAllStandardOutput()), QStringLiteral("D0")), QStringLiteral("0"));
}

// At 1200 baud each write and its ACK take some 200 ms on the wire, so an
// interrupt after 500 ms finds some writes acknowledged and some not sent.
TEST(HostInterrupt, WriteSaysWhichWritesWereAcknowledgedAndWhichNeverSent)
{
    SimOptions slow;
    slow.pacing = true;
    slow.baud = 1200;
    SimLine line(slow);
    QStringList writes;
    // Ten writes at about 200 ms each need some two seconds, well beyond the interrupt at 500 ms.
    // The values start at 100, so none of them can be confused with the 0 that an untouched
    // register holds.
    for (int n = 0; n < 10; ++n)
        writes << QStringLiteral("D%1=%2").arg(n).arg(100 + n);
    // With no text to wait for, the time alone decides when the signal is sent. The --baud option
    // has to match the simulator's 1200 so that both sides reckon with the same wire time.
    const HostRun run = interruptHost(QStringList{QStringLiteral("write")} + writes + words("--baud 1200"), line.port,
                                      QString(), 500);
    EXPECT_EQ(run.exitCode, 130) << qPrintable(run.err);
    EXPECT_TRUE(run.err.contains(QStringLiteral("interrupted:"))) << qPrintable(run.err);
    int acknowledged = 0;
    int unsent = 0;
    for (int n = 0; n < 10; ++n) {
        // The write under way when the signal arrives may have some other outcome. Such a row is
        // neither counted nor checked against memory, because this test cannot know whether the
        // controller took it.
        const QString outcome = rowOf(run.out, writes[n]);
        if (outcome == QLatin1String("acknowledged")) {
            ++acknowledged;
            EXPECT_EQ(valueAt(line.controller, kD, n), quint32(100 + n)) << "an acknowledged write is in the controller";
        } else if (outcome == QLatin1String("never sent")) {
            ++unsent;
            EXPECT_EQ(valueAt(line.controller, kD, n), 0u) << "a write never sent changed nothing";
        }
    }
    // Both counts must be above zero, or the checks in the loop would have covered only one side
    // of the interruption.
    EXPECT_GT(acknowledged, 0) << qPrintable(run.out);
    EXPECT_GT(unsent, 0) << qPrintable(run.out);
}

} // namespace

TEST(HostHelp, HelpCommandIsTheCommandsHelpAndTheOverviewListsTheConnectionOptions)
{
    // Both ways of asking must give the same text, so neither can fall behind the other. The port
    // is empty because help needs no line.
    for (const char *command : {"watch", "read", "write", "check", "copy"}) {
        SCOPED_TRACE(command);
        const HostRun help = runHost({QStringLiteral("help"), QLatin1String(command)}, QString());
        const HostRun option = runHost({QLatin1String(command), QStringLiteral("--help")}, QString());
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_EQ(help.out, option.out);
        EXPECT_TRUE(help.out.startsWith(QStringLiteral("usage: kzm-host ") + QLatin1String(command))) << qPrintable(help.out);
    }
    const HostRun overview = runHost({QStringLiteral("help")}, QString());
    EXPECT_EQ(overview.exitCode, 0);
    const int connection = overview.out.indexOf(QStringLiteral("Connection options"));
    ASSERT_GE(connection, 0) << qPrintable(overview.out);
    // The search starts at the heading, so an option mentioned only earlier, say in an example,
    // does not count as listed under the connection options.
    for (const char *option : {"--port path", "--baud n", "--parity N|E|O", "--retries n", "--trace", "--record file"})
        EXPECT_GT(overview.out.indexOf(QLatin1String(option), connection), connection) << option;
    // The line end is part of the expected text, so wrapping this paragraph at another word breaks
    // the check even if the wording is unchanged.
    EXPECT_TRUE(overview.out.contains(QStringLiteral("starts\nafresh with every command"))) << qPrintable(overview.out);
}
