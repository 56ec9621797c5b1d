// kzm-sim run as a user runs it: memory preset from a file and saved back,
// a stable link to its pseudo-terminal, and a log of the requests served.

#include "sim_wire.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>

using SimWire::framed;

namespace {

// The limit for a single wait, not for a whole test: every waitForStarted, waitForFinished and
// eventually call gets the full ten seconds again.
constexpr int kPatienceMs = 10000;

// A file that cannot be opened gives a marker text instead of an empty array, so a failed
// comparison shows the cause. It also lets a test poll for a file that the simulator has yet to
// write.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(cannot read)");
}

// The file is flushed and closed when QFile goes out of scope, so a process started after the call
// finds the whole text. The ASSERT leaves only this helper; the calling test runs on.
void writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// Waits until `done` holds or the patience runs out.
template <typename Done>
bool eventually(Done done)
{
    // The steady clock keeps the limit true when the system time is set during a run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (!done()) {
        // The time is looked at only after `done` has failed, so the condition is tried at least
        // once, and once more after the last sleep even if that sleep ran past the deadline.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QThread::msleep(10);
    }
    return true;
}

// Runs the real program as a child process, with a fresh folder for each test. The usual path is
// start(), which returns once the program has announced its terminal, then exchange() through the
// link it made, then stop(), after which the files and standard error are complete. Tests that
// expect a refusal call sim.start() directly and wait for the exit, since no announcement will
// come.
class SimTool : public ::testing::Test
{
protected:
    QString path(const char *name) const { return dir.filePath(QLatin1String(name)); }

    // Starts kzm-sim and waits for its "serving on" line.
    void start(const QStringList &arguments)
    {
        sim.start(QStringLiteral(KZM_SIM_BINARY), arguments);
        ASSERT_TRUE(sim.waitForStarted(kPatienceMs));
        // No event loop runs here, so QProcess takes in output and notices an exit only inside its
        // waitFor calls. The loop also ends when the process has died, so a failed start is
        // reported at once with its error text instead of after the full patience.
        ASSERT_TRUE(eventually([this] {
            sim.waitForReadyRead(10);
            output += sim.readAllStandardOutput();
            return output.contains("serving on") || sim.state() == QProcess::NotRunning;
        }));
        ASSERT_TRUE(output.contains("serving on")) << output.constData() << sim.readAllStandardError().constData();
    }

    // Sends one request through `line` and reads `replyLength` bytes back.
    QByteArray exchange(const QString &line, const QByteArray &request, int replyLength)
    {
        // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
        // process. Each exchange opens and closes its own descriptor, so the simulator has to go
        // on serving after a client hangs up.
        const int fd = open(QFile::encodeName(line).constData(), O_RDWR | O_NOCTTY);
        EXPECT_GE(fd, 0) << qPrintable(line);
        if (fd < 0)
            return QByteArray();
        EXPECT_EQ(write(fd, request.constData(), size_t(request.size())), request.size());
        QByteArray reply;
        // The result is dropped on purpose: on a timeout the bytes that did arrive are returned,
        // and the caller's comparison shows how far the reply got.
        eventually([&] {
            pollfd p = {fd, POLLIN, 0};
            char buffer[256];
            // Polling first keeps read() from blocking, so the deadline in eventually() still
            // counts when no answer comes.
            if (poll(&p, 1, 10) > 0) {
                const ssize_t count = read(fd, buffer, sizeof buffer);
                if (count > 0)
                    reply.append(buffer, int(count));
            }
            // A reply may come in pieces, hence the loop. Bytes beyond the expected length that
            // arrive in the same read are kept, so an answer that is too long fails the comparison
            // too.
            return reply.size() >= replyLength;
        });
        close(fd);
        return reply;
    }

    // The simulator's exit status after `signal`.
    int stop(int signal = SIGTERM)
    {
        // Call this only while the simulator runs: processId() is 0 otherwise, and kill() with 0
        // signals the whole process group of the test.
        kill(pid_t(sim.processId()), signal);
        EXPECT_TRUE(sim.waitForFinished(kPatienceMs));
        // A process killed outright by the signal gives -1. The tests expect 128 plus the signal
        // number, 143 for SIGTERM, which takes a simulator that catches the signal and exits by
        // itself.
        return sim.exitStatus() == QProcess::NormalExit ? sim.exitCode() : -1;
    }

    // Declared before `sim`, so it is destroyed after it: QProcess ends a child that is still
    // running before the folder is removed.
    QTemporaryDir dir;
    QProcess sim;
    // start() appends and never clears, so a second start() in one test would be satisfied by the
    // "serving on" of the first.
    QByteArray output;
};

TEST_F(SimTool, LoadedMemoryIsServedAndSavedOnSignalAndAtExit)
{
    // 70000 does not fit in 16 bits, so the last line shows that a 32-bit register is loaded and
    // saved whole.
    writeFile(path("in.txt"), "# demo\nD100=1234\nM5=1\nX17=1\n32CV200=70000\n");
    start({QStringLiteral("--load"), path("in.txt"), QStringLiteral("--save"), path("out.txt"),
           QStringLiteral("--link"), path("plc")});
    // "D" 100: two bytes at 0x40C8, 1234 = 0x04D2 low byte first.
    EXPECT_EQ(exchange(path("plc"), framed("E0040C802"), 8), framed("D204"));
    // A write over the line, then SIGUSR1: the file holds it.
    EXPECT_EQ(exchange(path("plc"), framed("E10419002" "3412"), 1), SimWire::ack());
    // The frame just sent went to 0x4190 = 0x4000 + 2 * 200, that is D200, with the bytes 34 12,
    // low byte first: 0x1234 = 4660. The signal is handled at a time of the simulator's own, so
    // the file is polled instead of read once.
    kill(pid_t(sim.processId()), SIGUSR1);
    ASSERT_TRUE(eventually([this] { return readAll(path("out.txt")).contains("D200=4660"); }));
    const QByteArray onSignal = readAll(path("out.txt"));
    // The newlines on both sides demand a whole line, so "M5=1" cannot match inside a longer
    // entry. They also mean that no register line is the first line of the file.
    for (const char *line : {"\nD100=1234\n", "\nM5=1\n", "\nX17=1\n", "\n32CV200=70000\n"})
        EXPECT_TRUE(onSignal.contains(line)) << line << "\n" << onSignal.constData();

    EXPECT_EQ(exchange(path("plc"), framed("E70600"), 1), SimWire::ack());  // set M6
    EXPECT_EQ(stop(), 128 + SIGTERM);
    // M6 now holds the same value as its neighbour M5, and the two are saved as one run: two
    // elements from M5 on, each 1. The save on SIGUSR1 had M5 alone.
    EXPECT_TRUE(readAll(path("out.txt")).contains("\nM5:2=1\n"));
    EXPECT_FALSE(QFileInfo(path("plc")).isSymLink()) << "the link outlived the simulator";
    // Each save says where, in full, and what it wrote.
    const QString err = QString::fromLocal8Bit(sim.readAllStandardError());
    const QString saved = QStringLiteral("kzm-sim: saved memory to %1: ").arg(QFileInfo(path("out.txt")).absoluteFilePath());
    // One message for SIGUSR1 and one for the save at exit. Standard error is read once, after the
    // process has ended, so both are in it.
    EXPECT_EQ(err.count(saved), 2) << qPrintable(err);
    EXPECT_TRUE(err.contains(QStringLiteral("6 lines of the registers that are not zero (X17=1, M5"))) << qPrintable(err);
}

// The README's one command for a memory that lasts works on first use: the
// file that --load and --save share does not exist yet.
TEST_F(SimTool, FirstRunOfTheFileItLoadsAndSavesStartsFromZeroAndCreatesIt)
{
    start({QStringLiteral("--load"), path("plant.txt"), QStringLiteral("--save"), path("plant.txt"),
           QStringLiteral("--link"), path("plc")});
    // Eight bytes make up the reply: STX, four hex digits for two bytes, ETX and two digits of
    // sum. D100 reads 0 as nothing was loaded.
    EXPECT_EQ(exchange(path("plc"), framed("E0040C802"), 8), framed("0000"));
    EXPECT_EQ(exchange(path("plc"), framed("E10419002" "3412"), 1), SimWire::ack());
    // No SIGUSR1 is sent in this test, so the file can come only from the save at exit.
    EXPECT_EQ(stop(), 128 + SIGTERM);
    EXPECT_TRUE(readAll(path("plant.txt")).contains("\nD200=4660\n"));
    const QString err = QString::fromLocal8Bit(sim.readAllStandardError());
    EXPECT_TRUE(err.contains(path("plant.txt") + QStringLiteral(" does not exist yet: memory starts at zero, and --save writes it")))
        << qPrintable(err);
    // D200 is the one register written, so the message has to use the singular "line".
    EXPECT_TRUE(err.contains(QStringLiteral("saved memory to %1: 1 line of the registers that are not zero (D200=4660)")
                                 .arg(QFileInfo(path("plant.txt")).absoluteFilePath())))
        << qPrintable(err);
}

// Any other --load of a missing file is bad usage: a mistyped name must not
// start an empty controller unnoticed.
TEST_F(SimTool, MissingLoadFileThatIsNotTheSaveFileIsRefused)
{
    struct Case
    {
        const char *name;
        QStringList save;
        // With this set the name exists in the folder but leads nowhere, which must not pass for a
        // first run.
        bool danglingLink;  // at the --load path, which then is not missing
    };
    const Case cases[] = {
        {"without --save", {}, false},
        {"with another --save file", {QStringLiteral("--save"), path("other.txt")}, false},
        {"a dangling link at the shared file", {QStringLiteral("--save"), path("plant.txt")}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what an earlier case may have left at the shared name, so that the cases do not
        // depend on their order.
        QFile::remove(path("plant.txt"));
        if (c.danglingLink) {
            // gone.txt is never created, so the link has no target.
            ASSERT_TRUE(QFile::link(path("gone.txt"), path("plant.txt")));
        }
        QProcess run;
        run.start(QStringLiteral(KZM_SIM_BINARY), QStringList{QStringLiteral("--load"), path("plant.txt")} + c.save);
        ASSERT_TRUE(run.waitForFinished(kPatienceMs));
        // Status 2 stands for bad usage or bad input throughout these tests; a link that cannot be
        // made gives 1.
        EXPECT_EQ(run.exitCode(), 2);
        const QString err = QString::fromLocal8Bit(run.readAllStandardError());
        EXPECT_TRUE(err.contains(QStringLiteral("nothing loaded from ") + path("plant.txt"))) << qPrintable(err);
        EXPECT_FALSE(err.contains(QStringLiteral("does not exist yet"))) << qPrintable(err);
    }
}

// The first line is good, the second is above 65535 and the third names no register. Both bad
// lines must be reported in one run, and the good one must not be enough to start serving.
TEST_F(SimTool, BadPresetFileStopsItWithEveryBadLineAndServesNothing)
{
    writeFile(path("bad.txt"), "D100=1234\nD100=70000\nQ1=1\n");
    sim.start(QStringLiteral(KZM_SIM_BINARY), {QStringLiteral("--load"), path("bad.txt"), QStringLiteral("--link"), path("plc")});
    ASSERT_TRUE(sim.waitForFinished(kPatienceMs));
    EXPECT_EQ(sim.exitCode(), 2);
    const QString err = QString::fromLocal8Bit(sim.readAllStandardError());
    EXPECT_TRUE(err.contains(path("bad.txt") + QStringLiteral(":2: \"70000\" is not a 16-bit value"))) << qPrintable(err);
    EXPECT_TRUE(err.contains(path("bad.txt") + QStringLiteral(":3: \"Q1\" starts with no register name"))) << qPrintable(err);
    EXPECT_TRUE(err.contains(QStringLiteral("nothing loaded"))) << qPrintable(err);
    // The "serving on" line goes to standard output, so an empty one shows that the program never
    // got that far.
    EXPECT_TRUE(sim.readAllStandardOutput().isEmpty());
    EXPECT_FALSE(QFileInfo(path("plc")).exists());
}

// A NUL in a line, control characters and a line of megabytes: each named
// by file and line, echoed short and harmless, and nothing loaded.
TEST_F(SimTool, UnreadablePresetLinesAreNamedShortAndEscaped)
{
    const struct
    {
        // A QByteArray, because the first text holds a NUL in the middle. Its length of 10 is
        // spelt out, four characters, the NUL, four more and the newline; a plain C string would
        // end after "D0=1".
        QByteArray text;
        const char *message;
    } cases[] = {
        {QByteArray("D0=1\0D1=2\n", 10), ":1: a NUL byte in the line"},
        {"D0=1\n\x1b[2JD5=1\n", ":2: \"\\x1b[2JD5\" starts with no register name"},
        {"D0=1\nD5=" + QByteArray(2 * 1024 * 1024, '9') + "\n", ":2: longer than 1024 KiB"},
        {"D0=" + QByteArray(100, '7') + "\n", ":1: \"7777777777777777777777777777777777777777... (100 characters)\" is not"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        writeFile(path("bad.txt"), c.text);
        // The same QProcess is started again for each case, which works because waitForFinished()
        // has seen the last run end.
        sim.start(QStringLiteral(KZM_SIM_BINARY), {QStringLiteral("--load"), path("bad.txt")});
        ASSERT_TRUE(sim.waitForFinished(kPatienceMs));
        EXPECT_EQ(sim.exitCode(), 2);
        const QByteArray err = sim.readAllStandardError();
        EXPECT_TRUE(err.contains(QFile::encodeName(path("bad.txt")) + c.message)) << err.left(2000).constData();
        EXPECT_TRUE(err.contains("nothing loaded")) << err.left(2000).constData();
        // The message must show the escape as the four characters \x1b, never as the raw byte,
        // which a terminal would obey.
        EXPECT_FALSE(err.contains('\x1b')) << "an escape reached the terminal";
        // The bound also covers the line of 2 MiB: only its number and the limit may be printed.
        EXPECT_LT(err.size(), 1000) << "a bad line was echoed whole";
        EXPECT_TRUE(sim.readAllStandardOutput().isEmpty());
    }
}

TEST_F(SimTool, FilesOverTheirLimitAreRefusedSayingTheLimit)
{
    // Each size is 1 MiB over its limit.
    const struct
    {
        const char *option;
        qint64 size;
        const char *message;
    } cases[] = {
        {"--load", 17 * 1024 * 1024, "larger than 16 MiB, the most a preset file may hold"},
        {"--replay", 129 * 1024 * 1024, "larger than 128 MiB, the most a recording may hold"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.option);
        QFile big(path("big"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(c.size));  // sparse: no disk is used
        big.close();
        sim.start(QStringLiteral(KZM_SIM_BINARY), {QLatin1String(c.option), path("big")});
        ASSERT_TRUE(sim.waitForFinished(kPatienceMs));
        EXPECT_EQ(sim.exitCode(), 2);
        EXPECT_TRUE(sim.readAllStandardError().contains(c.message));
    }
    // A device has no size to check: what is read counts.
    sim.start(QStringLiteral(KZM_SIM_BINARY), {QStringLiteral("--load"), QStringLiteral("/dev/zero")});
    // /dev/zero never ends, so finishing at all shows that reading stops once the limit is passed.
    ASSERT_TRUE(sim.waitForFinished(kPatienceMs));
    EXPECT_EQ(sim.exitCode(), 2);
    EXPECT_TRUE(sim.readAllStandardError().contains("larger than 16 MiB"));
}

TEST_F(SimTool, AMistypedOptionGetsASuggestion)
{
    // in.txt does not exist here. The message checked is about the option, so the name has to be
    // refused before the file matters.
    sim.start(QStringLiteral(KZM_SIM_BINARY), {QStringLiteral("--lod"), path("in.txt")});
    ASSERT_TRUE(sim.waitForFinished(kPatienceMs));
    EXPECT_EQ(sim.exitCode(), 2);
    EXPECT_TRUE(sim.readAllStandardError().contains("kzm-sim: unknown option --lod; did you mean --load?"));
}

TEST_F(SimTool, RefusesToReplaceAFileWithItsLinkAndReplacesAStaleLink)
{
    // An ordinary file stands where the link should go. It must survive with its content, and the
    // program must give up with 1, not the 2 of bad usage.
    writeFile(path("plc"), "keep me");
    sim.start(QStringLiteral(KZM_SIM_BINARY), {QStringLiteral("--link"), path("plc")});
    ASSERT_TRUE(sim.waitForFinished(kPatienceMs));
    EXPECT_EQ(sim.exitCode(), 1);
    EXPECT_TRUE(sim.readAllStandardError().contains("not a symbolic link"));
    EXPECT_EQ(readAll(path("plc")), "keep me");

    // The target need not exist for symlink(), which gives a link as a killed simulator would
    // leave it. The exchange through the same name then shows that it leads to the new terminal.
    ASSERT_EQ(symlink("/dev/pts/nonexistent", QFile::encodeName(path("stale")).constData()), 0);
    start({QStringLiteral("--link"), path("stale")});
    EXPECT_EQ(exchange(path("stale"), framed("E70600"), 1), SimWire::ack());
    EXPECT_EQ(stop(SIGINT), 130) << "Ctrl-C ends it as it ends every tool";
    EXPECT_FALSE(QFileInfo(path("stale")).isSymLink());
}

TEST_F(SimTool, LogShowsEachRequestAndItsAnswer)
{
    start({QStringLiteral("--log"), path("sim.log"), QStringLiteral("--link"), path("plc"), QStringLiteral("--nak"),
           QStringLiteral("1")});
    // The count 14 is hex: 20 bytes, so the log shows ten words from D100. One byte is awaited
    // because `--nak 1` turns each reply of this test into a NAK.
    exchange(path("plc"), framed("E0040C814"), 1);
    // Two log lines from one exchange: the lone STX and "E00" are cut short by the STX of the next
    // frame and get no answer. The literal is split because "\x02E00" would be read as one long
    // hex escape.
    exchange(path("plc"), QByteArray("\x02" "E00") + framed("E70600"), 1);
    // One address digit is missing. The sum is still right, since framed() computes it over this
    // body, so the frame is rejected for its content.
    exchange(path("plc"), framed("E7060"), 1);
    EXPECT_EQ(stop(), 128 + SIGTERM);
    const QList<QByteArray> lines = readAll(path("sim.log")).split('\n');
    // The loop below indexes four lines, so a shorter log has to end the test here. The newline at
    // the end of the log gives one more, empty, entry.
    ASSERT_GE(lines.size(), 4) << readAll(path("sim.log")).constData();
    const struct
    {
        const char *request;
        const char *answer;
    } expected[] = {
        {" read D100:10 (E00, 20 bytes at 0x40C8) <STX>E0040C814<ETX>", " -> <NAK> (NAK fault)"},
        {" a frame cut short by a new <STX>", " -> nothing"},
        {" set M6 (E7, bit 0x0006) <STX>E70600<ETX>", " -> <NAK> (NAK fault)"},
        {" rejected <STX>E7060<ETX>", " -> <NAK> (NAK fault)"},
    };
    for (int i = 0; i < 4; ++i) {
        // The start of the line is left unchecked; the answer must close it.
        EXPECT_TRUE(lines[i].contains(expected[i].request)) << lines[i].constData();
        EXPECT_TRUE(lines[i].endsWith(expected[i].answer)) << lines[i].constData();
    }
}

} // namespace
