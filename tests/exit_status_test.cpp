// What the four tools share at their surface: the one table of exit
// statuses in --help and the man page, 130 after Ctrl-C, one help style
// within 80 columns, and usage errors in one style.

#include "exitstatus.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QStringList>
#include <QtCore/QThread>
#include <QtCore/QVector>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Upper bound on each wait for a tool to start or finish. The waits return as soon as the event
// happens, so the large value costs time only when a tool hangs.
constexpr int kPatienceMs = 30000;

// One row per tool. The tests that loop over kTools pick up a new row by themselves, while the
// usage-error cases and the kzm-host commands further down are lists of their own and must be
// extended by hand.
struct Tool
{
    const char *name;
    const char *binary;
    // Split at spaces by arguments(), so no single argument may contain one. Empty means the tool
    // keeps running without any.
    const char *runArguments;  // a run that lasts until a signal ends it
    // Split at every single space with empty parts kept, so a doubled space here would hand the
    // tool an empty argument.
    const char *misspelt;      // arguments with one option misspelt, and the option meant
    const char *meant;
};

const Tool kTools[] = {
    {"kzm-host", KZM_HOST_BINARY, "watch D0", "watch D0 --secnds 1", "--seconds"},
    {"kzm-sim", KZM_SIM_BINARY, "", "--sed 1", "--seed"},
    {"kzm-panel", KZM_PANEL_BINARY, "", "--conect", "--connect"},
    // A broker that is not there is retried while the loop runs.
    {"kzm-gateway", KZM_GATEWAY_BINARY, "--publish D0 --broker 127.0.0.1:1", "--publsh D0", "--publish"},
};

// "watch D0" becomes watch, D0, --driver and the library's path. Empty text gives an empty list
// and stays so, which is why the rows without run arguments are started without --driver as well.
QStringList arguments(const char *text)
{
    QStringList list = QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!list.isEmpty())
        list << QStringLiteral("--driver") << QStringLiteral(KZM_DRIVER_LIBRARY);
    return list;
}

// Cuts one top-level section, heading included, out of the page's Markdown source. A page that
// cannot be opened or lacks the section gives a null string, on which the caller's contains()
// checks fail instead of passing unnoticed.
QString manPageSection(const char *tool, const char *section)
{
    QFile page(QStringLiteral(KZM_SOURCE_DIR "/docs/man/%1.1.md").arg(QLatin1String(tool)));
    if (!page.open(QIODevice::ReadOnly))
        return QString();
    const QString text = QString::fromUtf8(page.readAll());
    // The newlines on both sides tie the match to a whole heading line, so a "## " subheading or a
    // longer title with the same beginning does not match.
    const int start = text.indexOf(QStringLiteral("\n# %1\n").arg(QLatin1String(section)));
    if (start < 0)
        return QString();
    // Searching from start + 1 skips the newline that opens this section's own heading. From start
    // itself the search would find that heading again and the section would be empty.
    const int end = text.indexOf(QStringLiteral("\n# "), start + 1);
    // The last section has no heading after it; a length of -1 makes mid() take everything up to
    // the end of the page.
    return text.mid(start, end < 0 ? -1 : end - start);
}

TEST(ExitStatus, EveryToolShowsTheOneTableInItsHelpAndManPage)
{
    for (const Tool &tool : kTools) {
        SCOPED_TRACE(tool.name);
        QProcess process;
        process.start(QLatin1String(tool.binary), {QStringLiteral("--help")});
        ASSERT_TRUE(process.waitForFinished(kPatienceMs));
        EXPECT_EQ(process.exitCode(), kExitOk);
        // The expected table comes from the function in exitstatus.h, so the help has to contain
        // it verbatim and a change of wording there needs no change here.
        EXPECT_TRUE(QString::fromUtf8(process.readAllStandardOutput()).contains(exitStatusHelp()));
        const QString section = manPageSection(tool.name, "EXIT STATUS");
        // The asterisks are the page's Markdown bold. They also keep the statuses apart: a bare 1
        // would be found inside 130.
        for (const char *status : {"**0**", "**1**", "**2**", "**130**"})
            EXPECT_TRUE(section.contains(QLatin1String(status))) << status << " missing from the man page";
        EXPECT_TRUE(section.contains(QStringLiteral("Ctrl-C"))) << qPrintable(section);
    }
}

TEST(ExitStatus, EveryToolEndsWith2AndASuggestionForAMisspeltOption)
{
    for (const Tool &tool : kTools) {
        SCOPED_TRACE(tool.name);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Lets the panel start on a machine without a display. It is set for every tool to keep
        // the loop uniform.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.start(QLatin1String(tool.binary), QString::fromUtf8(tool.misspelt).split(QLatin1Char(' ')));
        ASSERT_TRUE(process.waitForFinished(kPatienceMs));
        EXPECT_EQ(process.exitCode(), kExitUsage);
        const QString error = QString::fromUtf8(process.readAllStandardError());
        EXPECT_TRUE(error.contains(QStringLiteral("did you mean %1?").arg(QLatin1String(tool.meant)))) << qPrintable(error);
    }
}

// What one finished run left behind; status is the exit code, or -1 if the tool did not finish in
// time.
struct Finished
{
    int status;
    QString out;
    QString err;
};

// Runs a tool to its end and collects both output streams. On a timeout the status of -1 matches
// no expected exit status, so the caller's check fails with "did not finish" as the text, and the
// QProcess destructor kills the tool that is still running.
Finished run(const char *binary, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(QLatin1String(binary), arguments);
    if (!process.waitForFinished(kPatienceMs))
        return {-1, QString(), QStringLiteral("did not finish")};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Every help a tool prints, kzm-host's of each command too, fits a
// terminal of 80 columns.
TEST(ToolSurface, EveryHelpFits80Columns)
{
    QVector<QPair<const char *, QStringList>> helps;
    for (const Tool &tool : kTools)
        helps.append({tool.binary, {QStringLiteral("--help")}});
    helps.append({KZM_PANEL_BINARY, {QStringLiteral("--help-all")}});
    // Written out by hand: a new kzm-host command is checked only once it is added here.
    for (const char *command : {"watch", "read", "write", "check", "copy", "ports"})
        helps.append({KZM_HOST_BINARY, {QLatin1String(command), QStringLiteral("--help")}});
    for (const auto &help : helps) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(help.first), help.second.join(QLatin1Char(' '))).toStdString());
        const Finished finished = run(help.first, help.second);
        EXPECT_EQ(finished.status, kExitOk) << qPrintable(finished.err);
        EXPECT_TRUE(finished.out.startsWith(QStringLiteral("usage: "))) << qPrintable(finished.out);
        // A line of exactly 80 characters passes. The newline at the end of the output yields one
        // empty last piece, which passes too.
        for (const QString &line : finished.out.split(QLatin1Char('\n')))
            EXPECT_LE(line.size(), 80) << qPrintable(line);
    }
}

// A usage error is one line on stderr, "TOOL: what was wrong", and status 2,
// in every tool alike.
TEST(ToolSurface, EveryToolSaysAUsageErrorInOneStyle)
{
    struct UsageCase
    {
        const char *binary;
        const char *arguments;
        const char *line;
    };
    // The option --frobnicate expects the pointer to --help, whereas the misspelt options in
    // kTools expect a suggestion. The other rows cover bad values and a surplus argument.
    const UsageCase cases[] = {
        {KZM_HOST_BINARY, "read D0 --frobnicate", "kzm-host: unknown option --frobnicate; kzm-host --help lists them"},
        {KZM_SIM_BINARY, "--frobnicate", "kzm-sim: unknown option --frobnicate; kzm-sim --help lists them"},
        {KZM_PANEL_BINARY, "--frobnicate", "kzm-panel: unknown option --frobnicate; kzm-panel --help lists them"},
        {KZM_GATEWAY_BINARY, "--frobnicate", "kzm-gateway: unknown option --frobnicate; kzm-gateway --help lists them"},
        {KZM_HOST_BINARY, "read D0 --baud x", "kzm-host: --baud needs a whole number from 50 to 4000000"},
        {KZM_SIM_BINARY, "--baud x", "kzm-sim: --baud needs a whole number from 50 to 4000000"},
        {KZM_GATEWAY_BINARY, "--publish D0 --baud x", "kzm-gateway: --baud needs a whole number from 50 to 4000000"},
        {KZM_PANEL_BINARY, "--lang de", "kzm-panel: --lang must be zh or en"},
        {KZM_SIM_BINARY, "--parity x", "kzm-sim: --parity must be N or E or O"},
        {KZM_PANEL_BINARY, "a.json b.json", "kzm-panel: unexpected argument \"b.json\"; give one panel file at most"},
    };
    for (const UsageCase &usage : cases) {
        SCOPED_TRACE(usage.arguments);
        const Finished finished = run(usage.binary, QString::fromUtf8(usage.arguments).split(QLatin1Char(' ')));
        EXPECT_EQ(finished.status, kExitUsage);
        // Compares the whole of stderr, final newline included, so a second line or a stray
        // warning fails the test as well.
        EXPECT_EQ(finished.err, QString::fromUtf8(usage.line) + QLatin1Char('\n'));
        EXPECT_TRUE(finished.out.isEmpty()) << qPrintable(finished.out);
    }
}

TEST(ExitStatus, EveryToolEndsWith130AfterCtrlC)
{
    for (const Tool &tool : kTools) {
        SCOPED_TRACE(tool.name);
#ifdef __SANITIZE_THREAD__
        // As in the panel's own tests: ThreadSanitizer flags the event
        // loop's wake-ups inside the uninstrumented glib.
        if (qstrcmp(tool.name, "kzm-panel") == 0)
            continue;
#endif
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.start(QLatin1String(tool.binary), arguments(tool.runArguments));
        ASSERT_TRUE(process.waitForStarted(kPatienceMs));
        // Running, its handlers installed: the first output line or a moment.
        QElapsedTimer clock;
        clock.start();
        // Output only cuts short the current wait of up to 100 ms, not the loop. The loop lasts
        // the full second unless the tool ends earlier, which the next check reports.
        while (clock.elapsed() < 1000 && process.state() == QProcess::Running)
            process.waitForReadyRead(100);
        // Must come before the kill: for a process that has ended processId() is 0, and kill()
        // with 0 would send SIGINT to the test's own process group.
        ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().constData();
        ::kill(pid_t(process.processId()), SIGINT);
        ASSERT_TRUE(process.waitForFinished(kPatienceMs));
        // A shell shows 130 (128 + 2) for a process killed by SIGINT too. QProcess tells the two
        // apart, so this check demands that the tool caught the signal and exited by itself.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "killed by the signal instead of ending";
        EXPECT_EQ(process.exitCode(), 130) << process.readAllStandardError().constData();
    }
}

} // namespace
