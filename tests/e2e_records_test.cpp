// kzm-host's records for scripts and logs (--format, --log), and a recorded
// session (--record) served again by kzm-sim --replay.

#include "e2e_hostrun.h"
#include "e2e_support.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMap>
#include <QtCore/QRegularExpression>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace E2e;

namespace {

// One variable as the host's command line names it, with what is needed to look its elements up in
// the simulated controller. The octal row shows why both forms are kept: X17 is stored number 15,
// and the element after it is X20, stored as 16.
struct ElementCase
{
    const char *variable;
    const Register *reg;
    int n;                  // stored number of the first element
    const char *addresses;  // of its elements, as the records name them
};

// Bits with octal numbering, words, offset numbering and 32-bit values.
const ElementCase kElementCases[] = {
    {"X17:3", &kX, 15, "X17 X20 X21"},
    {"M100:3", &kM, 100, "M100 M101 M102"},
    {"SM8255", &kSM, 255, "SM8255"},
    {"D100:4", &kD, 100, "D100 D101 D102 D103"},
    {"32CV200:2", &kCV32, 0, "32CV200 32CV201"},
};

struct ExpectedElement
{
    QString address;
    quint32 value;
};

// Builds the list both record checkers compare with: thirteen elements in the order of the table,
// which is also the order the variables take on the command line. A new row in the table shifts
// the indexes of those after it, and the log test picks SM8255 by index 6, after three X and three
// M elements.
QVector<ExpectedElement> expectedElements(const SimController &controller)
{
    QVector<ExpectedElement> expected;
    for (const ElementCase &element : kElementCases) {
        const QStringList addresses = QString::fromLatin1(element.addresses).split(QLatin1Char(' '));
        // Stored numbers run on without gaps whatever the printed numbering does, so for X17:3 the
        // loop reads 15, 16 and 17 under the names X17, X20 and X21.
        for (int e = 0; e < addresses.size(); ++e)
            expected.append({addresses[e], valueAt(controller, *element.reg, element.n + e)});
    }
    return expected;
}

QStringList withVariables(const char *command)
{
    QStringList arguments = words(command);
    for (const ElementCase &element : kElementCases)
        arguments << QLatin1String(element.variable);
    return arguments;
}

// The Z is checked apart from the parse because Qt also accepts an ISO time without a zone and
// takes it as local time.
bool isRecordTime(const QString &text)
{
    return text.endsWith(QLatin1Char('Z')) && QDateTime::fromString(text, Qt::ISODateWithMs).isValid();
}

// Text that ends in a newline would otherwise yield one more, empty, line and upset the row
// counts.
QStringList lines(const QString &text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Reads one JSON object from each line. A line that does not parse is reported and still adds an
// empty object, so the result keeps one entry per line and the indexes of later scans hold.
QVector<QJsonObject> jsonLines(const QString &text)
{
    QVector<QJsonObject> objects;
    for (const QString &line : lines(text)) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        // EXPECT rather than ASSERT, since a fatal assertion can stand only in a function that
        // returns void.
        EXPECT_TRUE(document.isObject()) << qPrintable(error.errorString()) << ": " << qPrintable(line);
        objects.append(document.object());
    }
    return objects;
}

// Every scan's rows, in order, hold exactly the expected elements.
void expectCsvScans(const QStringList &rows, const QVector<ExpectedElement> &expected, int scans)
{
    // Checked first because the loop relies on whole scans. A fatal failure here leaves this
    // helper but not the test that called it.
    ASSERT_EQ(rows.size(), scans * expected.size()) << qPrintable(rows.join(QLatin1Char('\n')));
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList fields = rows[i].split(QLatin1Char(','));
        // Wraps round at each scan: with thirteen elements, row 13 is the first element of the
        // second scan.
        const ExpectedElement &element = expected[i % expected.size()];
        // Splitting keeps empty parts, so an ok row still has five fields, the last of them empty.
        ASSERT_EQ(fields.size(), 5) << qPrintable(rows[i]);
        EXPECT_TRUE(isRecordTime(fields[0])) << qPrintable(rows[i]);
        EXPECT_EQ(fields[1], element.address);
        EXPECT_EQ(fields[2], QString::number(element.value)) << qPrintable(element.address);
        EXPECT_EQ(fields[3], QStringLiteral("ok"));
        EXPECT_EQ(fields[4], QString()) << "an ok value has no reason";
    }
}

// Checks one record: its time, its values in the expected order, and statistics that show at least
// one frame was exchanged.
void expectJsonScan(const QJsonObject &scan, const QVector<ExpectedElement> &expected)
{
    EXPECT_TRUE(isRecordTime(scan.value(QStringLiteral("time")).toString()));
    const QJsonArray values = scan.value(QStringLiteral("values")).toArray();
    ASSERT_EQ(values.size(), expected.size());
    for (int i = 0; i < values.size(); ++i) {
        const QJsonObject value = values[i].toObject();
        EXPECT_EQ(value.value(QStringLiteral("address")).toString(), expected[i].address);
        // A missing or non-numeric value becomes -1, which no unsigned value can equal. A double
        // holds each 32-bit value exactly, so comparing for equality is sound.
        EXPECT_EQ(value.value(QStringLiteral("value")).toDouble(-1), double(expected[i].value)) << qPrintable(expected[i].address);
        EXPECT_EQ(value.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    }
    EXPECT_GT(scan.value(QStringLiteral("stats")).toObject().value(QStringLiteral("frames")).toDouble(), 0.0);
}

// A command and the number of scans it must record, which sets the CSV row count and the number of
// JSON lines: three scans give 39 rows but 3 lines.
struct FormatCase
{
    const char *command;
    int scans;
};

const FormatCase kFormatCases[] = {{"read", 1}, {"watch --scans 3", 3}};

TEST(HostRecords, CsvAndJsonParseBackToTheValuesTheControllerServes)
{
    SimLine line;
    line.controller.setBytes(0, memoryPattern());
    // Taken after the pattern is written, because the expected values are read from the
    // controller's memory at this moment.
    const QVector<ExpectedElement> expected = expectedElements(line.controller);
    for (const FormatCase &format : kFormatCases) {
        SCOPED_TRACE(format.command);
        const HostRun csv = runHost(withVariables(format.command) << QStringLiteral("--format") << QStringLiteral("csv"), line.port);
        ASSERT_EQ(csv.exitCode, 0) << qPrintable(csv.err);
        QStringList rows = lines(csv.out);
        ASSERT_FALSE(rows.isEmpty());
        // Takes the header off as well as checking it, so that what is left divides evenly into
        // scans.
        EXPECT_EQ(rows.takeFirst(), QStringLiteral("time,address,value,status,reason"));
        expectCsvScans(rows, expected, format.scans);

        const HostRun json = runHost(withVariables(format.command) << QStringLiteral("--format") << QStringLiteral("json"), line.port);
        ASSERT_EQ(json.exitCode, 0) << qPrintable(json.err);
        const QVector<QJsonObject> scans = jsonLines(json.out);
        ASSERT_EQ(scans.size(), format.scans) << qPrintable(json.out);
        for (int s = 0; s < scans.size(); ++s) {
            expectJsonScan(scans[s], expected);
            // The scan count is a running total: the third record of the watch must say 3. It is
            // checked only for the watch, where there is something to accumulate.
            if (format.scans > 1) {
                EXPECT_EQ(scans[s].value(QStringLiteral("stats")).toObject().value(QStringLiteral("scans")).toDouble(), s + 1.0);
            }
        }
    }
}

TEST(HostRecords, LogAppendsTheRecordsWhileStandardOutputKeepsTheTable)
{
    SimLine line;
    line.controller.setBytes(0, memoryPattern());
    const QVector<ExpectedElement> expected = expectedElements(line.controller);
    QTemporaryDir dir;
    const QString csvLog = dir.filePath(QStringLiteral("scans.csv"));
    const QString jsonLog = dir.filePath(QStringLiteral("scans.jsonl"));
    // The second run finds the log already there, which is what shows that it appends and does not
    // write the header again.
    for (int run = 0; run < 2; ++run) {
        const HostRun watch = runHost(withVariables("watch --scans 2") << QStringLiteral("--log") << csvLog, line.port);
        ASSERT_EQ(watch.exitCode, 0) << qPrintable(watch.err);
        EXPECT_EQ(rowOf(watch.out, QStringLiteral("SM8255")), QString::number(expected[6].value));
    }
    const HostRun read = runHost(withVariables("read") << QStringLiteral("--log") << jsonLog, line.port);
    ASSERT_EQ(read.exitCode, 0) << qPrintable(read.err);
    EXPECT_EQ(rowOf(read.out, QStringLiteral("D100:4")).split(QLatin1Char(' ')).size(), 4);

    QFile csv(csvLog);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    QStringList rows = lines(QString::fromUtf8(csv.readAll()));
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.takeFirst(), QStringLiteral("time,address,value,status,reason")) << "one header for both runs";
    // Two runs of two scans leave 52 rows, in the same order as a single longer watch would.
    expectCsvScans(rows, expected, 4);
    QFile json(jsonLog);
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QVector<QJsonObject> scans = jsonLines(QString::fromUtf8(json.readAll()));
    ASSERT_EQ(scans.size(), 1);
    expectJsonScan(scans[0], expected);
}

// A log keeps a technician's pace: the first pass, one a second and the
// last, where the line itself runs hundreds of passes a second.
TEST(HostRecords, LogTakesAPassASecondWhileTheLineRunsFree)
{
    SimLine line;
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("pace.csv"));
    // The watch is bounded by time and not by a scan count, so the number of passes shows how fast
    // each output runs.
    const HostRun watch = runHost(words("watch D0:4 --seconds 2 --summary --log") << log, line.port);
    ASSERT_EQ(watch.exitCode, 0) << qPrintable(watch.err);
    QFile csv(log);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // Less the header, each pass logs four rows, one for each of D0 to D3: 13 lines make 3 passes.
    const int scans = (lines(QString::fromUtf8(csv.readAll())).size() - 1) / 4;
    EXPECT_GE(scans, 2) << "the first pass and the last";
    EXPECT_LE(scans, 4) << "no more than one a second between them";
    const QRegularExpression passes(QStringLiteral("summary scans=(\\d+)"));
    const QRegularExpressionMatch match = passes.match(watch.out);
    ASSERT_TRUE(match.hasMatch()) << qPrintable(watch.out);
    EXPECT_GT(match.captured(1).toInt(), 10) << "the table's passes run unpaced";
}

TEST(HostRecords, AnElementWithoutAGoodReadIsFailedAndHasNoValue)
{
    SimOptions silent;
    // Drops every reply, so no element ever gets a value.
    silent.dropRate = 1;
    SimLine line(silent);
    const HostRun csv = runHost(words("read D5:2 --retries 0 --format csv"), line.port);
    EXPECT_EQ(csv.exitCode, 1);
    const QStringList rows = lines(csv.out);
    ASSERT_EQ(rows.size(), 3) << qPrintable(csv.out);
    // The two commas after D5 enclose the empty value field: a failed element has no number there,
    // not even 0. A single read gives the cause itself, where the watch below says "never read".
    EXPECT_TRUE(rows[1].endsWith(QStringLiteral(",D5,,failed,no reply"))) << qPrintable(rows[1]);
    EXPECT_TRUE(rows[2].endsWith(QStringLiteral(",D6,,failed,no reply"))) << qPrintable(rows[2]);

    const HostRun json = runHost(words("watch D5 --scans 1 --retries 0 --format json --summary"), line.port);
    EXPECT_EQ(json.exitCode, 1);
    const QVector<QJsonObject> scans = jsonLines(json.out);
    ASSERT_EQ(scans.size(), 1) << "the summary goes to stderr, beside the records";
    const QJsonObject value = scans[0].value(QStringLiteral("values")).toArray().at(0).toObject();
    // A key that is absent reads as undefined, not null, so this also requires the record to carry
    // the key. The same holds for the response time below.
    EXPECT_TRUE(value.value(QStringLiteral("value")).isNull());
    EXPECT_EQ(value.value(QStringLiteral("status")).toString(), QStringLiteral("failed"));
    EXPECT_EQ(value.value(QStringLiteral("reason")).toString(), QStringLiteral("never read"));
    const QJsonObject stats = scans[0].value(QStringLiteral("stats")).toObject();
    EXPECT_TRUE(stats.value(QStringLiteral("response_ms_min")).isNull()) << "no good reply, no response time";
    // One block, one pass and no retries make exactly one timeout. The pass counts under passes
    // but not under scans, as it brought no good read.
    EXPECT_EQ(stats.value(QStringLiteral("timeouts")).toDouble(), 1.0);
    EXPECT_EQ(stats.value(QStringLiteral("scans")).toDouble(), 0.0);
    EXPECT_EQ(stats.value(QStringLiteral("passes")).toDouble(), 1.0);
    EXPECT_TRUE(json.err.contains(QStringLiteral("summary scans=0 passes=1"))) << qPrintable(json.err);
    EXPECT_FALSE(json.err.contains(QStringLiteral("response_ms_"))) << "no good reply, no response time: " << qPrintable(json.err);
}

// Follows each address through the scans. Before its first good read a row may only be failed;
// after it, a row is ok or stale and never failed again. A sequence such as failed, ok, stale, ok
// is allowed.
TEST(HostRecords, AValueWhoseLastReadWasGivenUpIsStaleWithTheLastGoodValue)
{
    SimOptions lossy;
    lossy.seed = 3;
    lossy.dropRate = 0.5;
    SimLine line(lossy);
    line.controller.setBytes(0, memoryPattern());
    // Without retries a single dropped reply gives the read up, so half the replies lost leave a
    // mix of states. The exit code is not checked, as failures are expected.
    const HostRun run = runHost(words("watch D100 M0:2 --scans 8 --retries 0 --format csv"), line.port);
    QStringList rows = lines(run.out);
    // The header and, for each of eight scans, the rows of D100, M0 and M1: 25 lines.
    ASSERT_EQ(rows.size(), 1 + 8 * 3) << qPrintable(run.out) << qPrintable(run.err);
    rows.removeFirst();
    QMap<QString, bool> everOk;
    int stale = 0;
    for (const QString &row : rows) {
        const QStringList fields = row.split(QLatin1Char(','));
        ASSERT_EQ(fields.size(), 5) << qPrintable(row);
        const QString &address = fields[1];
        const quint32 value = address == QLatin1String("D100") ? valueAt(line.controller, kD, 100)
                                                               : valueAt(line.controller, kM, address.mid(1).toInt());
        if (fields[3] == QLatin1String("failed")) {
            // An address not yet in the map reads as false, so it counts as never read.
            EXPECT_FALSE(everOk.value(address)) << "failed after a good read: " << qPrintable(row);
            EXPECT_EQ(fields[4], QStringLiteral("never read")) << qPrintable(row);
            EXPECT_TRUE(fields[2].isEmpty()) << qPrintable(row);
            continue;
        }
        if (fields[3] == QLatin1String("stale")) {
            EXPECT_TRUE(everOk.value(address)) << "stale without a good read: " << qPrintable(row);
            EXPECT_FALSE(fields[4].isEmpty()) << "a stale value says why: " << qPrintable(row);
            ++stale;
        } else {
            EXPECT_EQ(fields[3], QStringLiteral("ok"));
            everOk[address] = true;
        }
        // Reached by ok and stale rows alike. The controller's memory does not change during the
        // run, so the last good value is still the one it holds.
        EXPECT_EQ(fields[2], QString::number(value)) << qPrintable(row);
    }
    EXPECT_GT(stale, 0) << "the seed gives reads given up after good ones";
}

// ---------------------------------------------------------------- replay

struct ReplayRun
{
    // Stays -1 when the replay never names its port or does not exit normally, so it cannot pass
    // for a real exit code of 0 or 1.
    int simExit = -1;
    QString simErr;
    HostRun host;
};

// kzm-sim --replay `recording` on a new pseudo-terminal, and the host's
// `arguments` run against it.
ReplayRun replay(const QString &recording, const QStringList &arguments)
{
    ReplayRun run;
    QProcess sim;
    sim.start(QStringLiteral(KZM_SIM_BINARY), {QStringLiteral("--replay"), recording, QStringLiteral("--fast")});
    QByteArray banner;
    QElapsedTimer clock;
    clock.start();
    // Output may arrive in pieces, so it is gathered until a whole line is there. The loop also
    // ends if the process stops or never starts, or when the time is up.
    while (!banner.contains('\n') && sim.state() != QProcess::NotRunning && clock.elapsed() < kPatienceMs) {
        sim.waitForReadyRead(10);
        banner += sim.readAllStandardOutput();
    }
    // The newline is part of the pattern so that a port name cut short is not taken for the whole
    // one.
    const QRegularExpressionMatch port = QRegularExpression(QStringLiteral(" on (\\S+)\\n")).match(QString::fromUtf8(banner));
    if (!port.hasMatch()) {
        ADD_FAILURE() << "no replay line: " << banner.constData() << sim.readAllStandardError().constData();
        return run;
    }
    run.host = runHost(arguments, port.captured(1));
    // The replay is expected to end by itself once the host is done. If it must be killed, the
    // second wait lets the process finish before its exit status is read.
    if (!sim.waitForFinished(kPatienceMs)) {
        ADD_FAILURE() << "the replay did not end";
        sim.kill();
        sim.waitForFinished();
    }
    // An exit code means something only after a normal exit; a killed or crashed replay is
    // reported as -1.
    run.simExit = sim.exitStatus() == QProcess::NormalExit ? sim.exitCode() : -1;
    run.simErr = QString::fromUtf8(sim.readAllStandardError());
    return run;
}

// The summary's counts, without the figures a replay does not repeat.
QString countsOf(const QString &summary)
{
    // Each removed figure takes its leading space along, so "scans=6 seconds=1.2 retries=4"
    // becomes "scans=6 retries=4". The single spaces left matter to the callers that search for "
    // retries=0 ". The copy is needed because remove works in place.
    return QString(summary).remove(QRegularExpression(QStringLiteral(" (seconds|response_ms_\\w+)=\\S+"))).trimmed();
}

// Leaves out times and statistics, which differ between a session and its replay. Each scan's
// values are added as one nested array, so the size of the result is the number of scans.
QJsonArray valuesOfEveryScan(const QString &records)
{
    QJsonArray values;
    for (const QJsonObject &scan : jsonLines(records))
        values.append(scan.value(QStringLiteral("values")));
    return values;
}

// Gives each test its own recording of a faulty session, made afresh in a temporary directory. The
// simulated line is local to SetUp and gone when the test body starts, so a replay has just the
// file to answer from.
class RecordReplay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SimOptions faulty;
        faulty.seed = 11;
        faulty.dropRate = 0.08;
        faulty.nakRate = 0.08;
        faulty.badSumRate = 0.08;
        faulty.wrongLengthRate = 0.05;
        // Later than the host waits: a timeout whose reply comes late.
        faulty.delayRate = 0.05;
        faulty.delayMs = 80;
        SimLine line(faulty);
        line.controller.setBytes(0, memoryPattern());
        recording = dir.filePath(QStringLiteral("session.jsonl"));
        // With JSON records on standard output the summary goes to stderr, so the tests find
        // values in original.out and counts in original.err.
        original = runHost(QStringList(command) << QStringLiteral("--record") << recording, line.port);
        ASSERT_EQ(original.exitCode, 0) << qPrintable(original.err);
    }

    QTemporaryDir dir;
    QString recording;
    // Six retries are meant to outlast the faults, since SetUp demands exit code 0. The replay
    // test runs this same command again, because the requests must match the recorded ones.
    const QStringList command = words("watch D100:4 M0:8 32CV200:2 --scans 6 --retries 6 --summary --format json");
    HostRun original;
};

TEST_F(RecordReplay, AFaultySessionReplaysToTheSameValuesAndFailureCounts)
{
    const QString counts = countsOf(original.err);
    // The session must hold the faults it is meant to replay.
    EXPECT_FALSE(counts.contains(QStringLiteral(" retries=0 "))) << qPrintable(counts);
    // Either count will do: it fails only when the session had neither a timeout nor a late reply.
    EXPECT_FALSE(counts.contains(QStringLiteral(" timeouts=0 ")) && counts.contains(QStringLiteral(" late_replies=0 ")))
        << qPrintable(counts);

    const ReplayRun run = replay(recording, command);
    EXPECT_EQ(run.simExit, 0) << qPrintable(run.simErr);
    ASSERT_EQ(run.host.exitCode, 0) << qPrintable(run.host.err);
    EXPECT_EQ(countsOf(run.host.err), counts);
    EXPECT_EQ(valuesOfEveryScan(run.host.out), valuesOfEveryScan(original.out));
    EXPECT_EQ(valuesOfEveryScan(run.host.out).size(), 6);
}

TEST_F(RecordReplay, ADifferentRequestEndsTheReplayWithBothByteStrings)
{
    // A watch goes on until it meets the line's end.
    const ReplayRun run = replay(recording, words("watch D101 --scans 20"));
    EXPECT_EQ(run.simExit, 1);
    // The host asked for D101 (byte address 40CA), one word.
    EXPECT_TRUE(run.simErr.contains(QStringLiteral("request 1 differs from the recording (%1:2):\n  expected 02 45 30 30")
                                        .arg(recording))) << qPrintable(run.simErr);
    // In ASCII, between 02 and 03: E00, address 40CA, then 02 for the two bytes of one word. The
    // last two characters are the checksum: the bytes from 45 through 03 add up to 1F2 hex, of
    // which F2 is sent as 46 32.
    EXPECT_TRUE(run.simErr.contains(QStringLiteral("\n  got      02 45 30 30 34 30 43 41 30 32 03 46 32"))) << qPrintable(run.simErr);
    EXPECT_EQ(run.host.exitCode, 1);
    // The host sees only the line's end: it names the replay as a cause.
    EXPECT_TRUE(run.host.err.contains(QStringLiteral("a kzm-sim --replay ends at the first request that differs from its recording")))
        << qPrintable(run.host.err);
}

// ---------------------------------------------------------------- never out of step

struct DoubtfulController
{
    // Each case sets the faults its name tells of and leaves the other fields at 0.
    const char *name;
    int lateEvery;
    int lateMs;
    int freezeEveryMs;
    int freezeMs;
    double noiseRate;
};

// Over a pseudo-terminal, three blocks whose replies have one length: every
// value shown "ok" or "stale" is the controller's own for its address,
// whatever the controller does. The same cases run in virtual time in the
// loop's own tests; here the whole host is in the way.
TEST(HostRecords, NoValueShownIsAnotherRegistersWhateverTheControllerDoes)
{
    const DoubtfulController cases[] = {
        {"every 10th reply 3 s late", 10, 3000, 0, 0, 0},
        {"a freeze of 3 s, then the backlog", 0, 0, 1500, 3000, 0},
        {"noise bursts and every 10th reply 150 ms late", 10, 150, 0, 0, 0.2},
    };
    for (const DoubtfulController &c : cases) {
        SCOPED_TRACE(c.name);
        SimOptions options;
        options.pacing = true;
        options.lateEvery = c.lateEvery;
        options.lateMs = c.lateMs;
        options.freezeEveryMs = c.freezeEveryMs;
        options.freezeMs = c.freezeMs;
        options.noiseRate = c.noiseRate;
        // A new line for each case, so that no late reply from one case reaches the next.
        SimLine line(options);
        line.controller.setBytes(0, memoryPattern());
        // Equal blocks of 32 words mean a late reply cannot be told from the awaited one by its
        // length. Seven seconds leave room for a freeze that starts at 1.5 s and lasts 3 s, and
        // for traffic after it. The exit code is left unchecked, as reads may fail here.
        const HostRun run = runHost(words("watch D0:32 D100:32 D200:32 --seconds 7 --format json"), line.port);
        int shown = 0;
        int foreign = 0;
        for (const QJsonObject &scan : jsonLines(run.out)) {
            for (const QJsonValue &entry : scan.value(QStringLiteral("values")).toArray()) {
                const QJsonObject value = entry.toObject();
                // A null value is an element that was never read: it shows nothing that could be
                // wrong.
                if (value.value(QStringLiteral("value")).isNull())
                    continue;
                ++shown;
                const int n = value.value(QStringLiteral("address")).toString().mid(1).toInt();
                // Compares with the register the record names, "D117" giving 117. A value from
                // another register is noticed where the two hold different contents.
                if (quint32(value.value(QStringLiteral("value")).toDouble()) != valueAt(line.controller, kD, n))
                    ++foreign;
            }
        }
        EXPECT_EQ(foreign, 0) << "of " << shown << " values shown";
        // Without this a host that showed no values at all would pass the check above.
        EXPECT_GT(shown, 0) << qPrintable(run.err);
    }
}

} // namespace

// Gives an empty array for a file that cannot be opened, the same as for an empty file.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A recording is evidence: an existing one is replaced only when asked.
TEST_F(RecordReplay, AnExistingRecordingIsKeptUnlessOverwriteIsGiven)
{
    // Taken before the refused run, so the comparison after it shows that the file itself is
    // unchanged, beyond what the error message says.
    const QByteArray first = readBytes(recording);
    SimLine line;
    const HostRun again = runHost(words("read D0") << QStringLiteral("--record") << recording, line.port);
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.contains(QStringLiteral("cannot write the recording %1 exists (--overwrite replaces it)").arg(recording)))
        << qPrintable(again.err);
    EXPECT_EQ(readBytes(recording), first);

    const HostRun replaced =
        runHost(words("read D0 --overwrite") << QStringLiteral("--record") << recording, line.port);
    EXPECT_EQ(replaced.exitCode, 0) << qPrintable(replaced.err);
    // The recording holds the command line that made it. SetUp recorded a watch, so finding this
    // read shows that the old content was replaced.
    EXPECT_TRUE(readBytes(recording).contains(" read D0 --overwrite --record ")) << readBytes(recording).left(200).constData();
}
