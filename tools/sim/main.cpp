// kzm-sim: a simulated controller on a serial device or a new
// pseudo-terminal, for trying the driver and its host without hardware.

#include "exitstatus.h"
#include "filesafety.h"
#include "lineoptionrows.h"
#include "optionhint.h"
#include "optiontable.h"
#include "presetfile.h"
#include "simcontroller.h"
#include "simlink.h"
#include "simport.h"
#include "simreplay.h"
#include "simserver.h"
#include "simsignals.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QTime>

#include <cstdio>
#include <atomic>
#include <limits>
#include <thread>

namespace {

// The line the simulator serves, in each system's own terms: Windows has
// no pseudo-terminals, and COM names need no links.
struct LineText
{
    // The start of --help's description; description() adds the part that holds on every system.
    const char *description;
    // Names the value of --device in --help, such as "port" in "--device port".
    const char *deviceValue;
    const char *device;
    const char *pacing;
};

#ifdef _WIN32
// A constant instead of more #ifdef blocks, so the code that depends on it is compiled on both
// systems. False leaves --link out of options() and makes main() insist on --device.
constexpr bool kHasPseudoTerminals = false;
constexpr LineText kLineText = {
    "Simulated controller on the COM port given with --device (one end of a virtual null-modem\n"
    "pair, the host on the other end; kzm-host ports lists the ports).",
    "port", "Serve the COM port given (COM4, COM12); needed on Windows.",
    "Take every request and reply byte as crossing a wire at the set baud (for virtual COM pairs that carry bytes at once)."};
#else
constexpr bool kHasPseudoTerminals = true;
constexpr LineText kLineText = {
    "Simulated controller. Without --device it creates a pseudo-terminal and prints its path.",
    "path", "Serve the serial device at path.",
    "Take every request and reply byte as crossing a wire at the set baud (for pseudo-terminals, which carry bytes at once)."};
#endif

// Rebuilt on each call. saveHint() may be null where no signal saves memory; the last sentence is
// then left out, and options() words the help of --save by the same test.
QString description()
{
    return QLatin1String(kLineText.description)
           + QStringLiteral(
               "\nWith --animate, D0 counts up and a running light moves through M8 to M15 every 100 ms.\n"
               "Its memory starts at zero, or as --load sets it, and lasts while it runs: a kzm-host "
               "write and a later read, run with --port on this line, see the same memory (the host's "
               "built-in simulator starts afresh with every command).\nPreset files hold one "
               "REGISTER=VALUE a line: D100=1234, M5=1, X17=1 (octal), SM8000=1, 32CV200=70000, "
               "D0:4=1,2,3,4, M0:8=1; # starts a comment.")
           + (SimSignals::saveHint() ? QStringLiteral(" %1 saves to the --save file.").arg(QLatin1String(SimSignals::saveHint()))
                                     : QString());
}

// A row for an interval from 0 to kLongestIntervalMs, both bounds given to the whole-number rule,
// so that every ms option has the same range.
OptionRow milliseconds(const char *name, const char *help)
{
    return {name, "ms", QLatin1String(help), ValueRule::WholeNumber, 0, kLongestIntervalMs};
}

OptionRow path(const char *name, const char *valueName, const QString &help)
{
    return {name, valueName, help, ValueRule::Path};
}

// The null value name goes with ValueRule::Switch: the option takes no value, and readOptions() or
// main() asks only whether it was given.
OptionRow flag(const char *name, const char *help)
{
    return {name, nullptr, QLatin1String(help), ValueRule::Switch};
}

// Every option, in --help's order; the line's four as every tool has them.
const QVector<OptionRow> &options()
{
    // Built on the first call and kept for the whole run, so the reference returned stays valid.
    // The parser, the help text, the spelling hint and readOptions() all work from this one table.
    static const QVector<OptionRow> table = [] {
        QVector<OptionRow> list{path("device", kLineText.deviceValue, QLatin1String(kLineText.device))};
        for (LineOption option : {LineOption::Baud, LineOption::DataBits, LineOption::Parity, LineOption::StopBits})
            list.append(lineOptionTableRow(lineOption(option)));
        // The seed's upper bound is the largest quint32, so the cast in readOptions() loses
        // nothing.
        list += QVector<OptionRow>{
            flag("pacing", kLineText.pacing),
            {"seed", "n", QStringLiteral("Seed of the fault injection (default %1).").arg(SimOptions().seed), ValueRule::WholeNumber, 0,
             std::numeric_limits<quint32>::max()},
        };
        // The rows come from kFaultRates, the table readOptions() stores the rates from. A fault
        // added there gets its option, its help and its field without a change here.
        for (const FaultRate &fault : kFaultRates)
            list.append({fault.option, "r", QLatin1String(fault.help), ValueRule::Rate});
        // late-every ends at the largest int because its value goes into an int field through
        // kNumberFields.
        list += QVector<OptionRow>{
            milliseconds("delay-ms", "Length of a delay fault in ms (default 0)."),
            {"late-every", "n",
             QStringLiteral("Serve requests one at a time, in order, and answer every nth --late-ms late; the requests "
                            "that come meanwhile wait and are answered one by one after it."),
             ValueRule::WholeNumber, 0, std::numeric_limits<int>::max()},
            milliseconds("late-ms", "How late --late-every answers, in ms (default 0)."),
            milliseconds("freeze-every", "Run ms, then freeze for --freeze-ms, and again: take no request while frozen, "
                                         "then answer those that waited one at a time."),
            milliseconds("freeze-ms", "How long each freeze lasts, in ms (default 0)."),
            flag("animate", "Move D0 and M8 to M15 on their own."),
            path("load", "file", QStringLiteral("Preset memory from file, up to 16 MiB (nothing is loaded if a line is bad); "
                                                "a file not there yet that --save names too starts from zero.")),
            path("save", "file",
                 QStringLiteral("Write the registers that are not zero to file on exit")
                     + (SimSignals::saveHint() ? QStringLiteral(" and on %1.").arg(QLatin1String(SimSignals::saveHint()))
                                               : QStringLiteral("."))),
        };
        // Left out where no link can be made, so --link is an unknown option there. The code that
        // reads it tests kHasPseudoTerminals first, since QCommandLineParser warns when asked for
        // an option it was not given.
        if (kHasPseudoTerminals)
            list.append(path("link", "path", QStringLiteral("Make path a symbolic link to the line, removed on exit.")));
        list += QVector<OptionRow>{
            path("log", "file", QStringLiteral("Append each request served and its answer to file.")),
            flag("verbose", "Print each request served and its answer on standard error."),
            path("replay", "file",
                 QStringLiteral("Serve a kzm-host --record file instead of a memory: each request must be the recorded "
                                "one (else status 1, both shown) and gets the recorded reply at the recorded delay, or "
                                "none where a timeout was recorded; up to 128 MiB.")),
            flag("fast", "With --replay: send each recorded reply at once."),
        };
        return list;
    }();
    return table;
}

// The description is wrapped here, and each option line is laid out by optionHelpLine(), so the
// texts in the table carry no layout of their own.
QString helpText()
{
    QStringList lines{QStringLiteral("usage: kzm-sim [options]"), QString(), wrappedText(description()), QString(),
                      QStringLiteral("Options:")};
    // The help and version rows are not part of options(), so readOptions() does not meet them;
    // they join the list for this text only.
    for (const OptionRow &row : options() + helpAndVersionRows())
        lines.append(optionHelpLine(row));
    lines << QString() << exitStatusHelp();
    return lines.join(QLatin1Char('\n'));
}

// Where each whole-number option goes.
struct NumberField
{
    const char *name;
    // A pointer to member, so that one loop in readOptions() can fill whichever int field the row
    // names.
    int SimOptions::*field;
};

// Each name must match a whole-number row of options(): one that does not is never found in the
// values, and its field silently keeps the default. The seed is stored apart because it is a
// quint32, and parity because its number stands for a letter.
const NumberField kNumberFields[] = {
    {"baud", &SimOptions::baud},
    {"data-bits", &SimOptions::dataBits},
    {"stop-bits", &SimOptions::stopBits},
    {"delay-ms", &SimOptions::delayMs},
    {"late-every", &SimOptions::lateEvery},
    {"late-ms", &SimOptions::lateMs},
    {"freeze-every", &SimOptions::freezeEveryMs},
    {"freeze-ms", &SimOptions::freezeMs},
};

// Fills *options from the command line. An option with no entry in `values` leaves its field at
// the SimOptions default. On false, *error is set and *options may be partly filled, so the caller
// must not use it.
bool readOptions(const QCommandLineParser &parser, SimOptions *options, QString *error)
{
    QHash<QString, OptionValue> values;
    if (!readGivenOptions(parser, ::options(), &values, error))
        return false;
    for (const NumberField &entry : kNumberFields) {
        // With --delay-ms 250, the value under "delay-ms" has number 250, and the row's pointer
        // sends it to options->delayMs.
        if (values.contains(QLatin1String(entry.name)))
            options->*entry.field = int(values.value(QLatin1String(entry.name)).number);
    }
    for (const FaultRate &fault : kFaultRates) {
        if (values.contains(QLatin1String(fault.option)))
            options->*fault.rate = values.value(QLatin1String(fault.option)).rate;
    }
    if (values.contains(QStringLiteral("seed")))
        options->seed = quint32(values.value(QStringLiteral("seed")).number);
    const LineOptionRow &parity = lineOption(LineOption::Parity);
    // The parsed number is an index into the row's letters, not a character: 1 stores letters[1].
    if (values.contains(QLatin1String(parity.name)))
        options->parity = parity.letters[values.value(QLatin1String(parity.name)).number];
    options->pacing = values.contains(QStringLiteral("pacing"));
    options->animate = values.contains(QStringLiteral("animate"));
    // Comes last because it judges the options as a whole, defaults included, and so needs every
    // field in place.
    return validateOptions(*options, error);
}

// Hands the status back, so that a caller can report and leave in one statement: return
// failWith(error, kExitUsage).
int failWith(const QString &message, int status)
{
    std::fprintf(stderr, "kzm-sim: %s\n", qPrintable(message));
    return status;
}

// Where each request served is logged: standard error, a file, or both.
// Called from the serving thread; each line goes out in one call.
class ExchangeLogFiles
{
public:
    // True also when no --log was given; the file then stays closed, and write() skips it. False
    // means the file could not be opened, with the reason in *error.
    bool open(const QCommandLineParser &parser, QString *error)
    {
        // Set before the early return below, so that --verbose works without --log.
        m_verbose = parser.isSet(QStringLiteral("verbose"));
        const QString path = parser.value(QStringLiteral("log"));
        if (path.isEmpty())
            return true;
        // Appended without following a link another user planted.
        m_file.setFileName(path);
        return openForWriting(&m_file, WriteMode::Append, error);
    }

    // Asked before a log callback is set: with neither target, the server or the replay gets none
    // and no line is built.
    bool wanted() const { return m_verbose || m_file.isOpen(); }

    void write(const QByteArray &exchange)
    {
        // Time, exchange and line end are joined once, so standard error and the file get the same
        // bytes, with the same local time to the millisecond.
        const QByteArray line = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1() + ' ' + exchange + '\n';
        if (m_verbose)
            std::fputs(line.constData(), stderr);
        if (m_file.isOpen()) {
            m_file.write(line);
            // Without this, lines would sit in QFile's buffer until it filled or the file closed;
            // someone following the log would see them late, and a killed process would lose them.
            m_file.flush();
        }
    }

private:
    bool m_verbose = false;
    QFile m_file;
};

// Saves memory and says what was saved and where.
bool saveMemory(const QString &path, const SimController &controller)
{
    // One copy serves both the file and the summary, so the two agree even if a request changes a
    // register while a save signal is being handled.
    const QByteArray memory = controller.bytes(0, SimController::kMemorySize);
    QString error;
    const bool saved = savePresetFile(path, memory, &error);
    std::fprintf(stderr, "kzm-sim: %s\n", qPrintable(saved ? saveSummary(path, memory) : error));
    return saved;
}

// Waits for a stop signal, saving memory on a save signal and checking now
// and then that the server is still alive. The signal that came, or 0 when
// the server stopped on its own.
int waitForStopSignal(const SimServer &server, const SimController &controller, const QString &savePath)
{
    // A wait that brings neither Save nor Stop comes back here, which is how a server that ended
    // by itself is noticed.
    while (server.isRunning()) {
        const SimSignals::Caught caught = SimSignals::wait(200);
        if (caught == SimSignals::Caught::Save) {
            // Serving goes on whatever happens here: without --save there is only a message, and a
            // save that fails is reported by saveMemory() but does not end the loop.
            if (savePath.isEmpty())
                std::fprintf(stderr, "kzm-sim: %s saves memory only with --save\n", SimSignals::saveHint());
            else
                saveMemory(savePath, controller);
        } else if (caught == SimSignals::Caught::Stop) {
            return SimSignals::stopSignal();
        }
    }
    return 0;
}

bool loadMemory(const QString &path, SimController *controller)
{
    // The file is applied on top of the present memory, so a register it does not name keeps its
    // value.
    QByteArray memory = controller->bytes(0, SimController::kMemorySize);
    QStringList errors;
    if (!loadPresetFile(path, &memory, &errors)) {
        // One bad file can give several errors, each naming its line, and all are printed before
        // the closing message.
        for (const QString &error : errors)
            std::fprintf(stderr, "kzm-sim: %s\n", qPrintable(error));
        std::fprintf(stderr, "kzm-sim: nothing loaded from %s\n", qPrintable(path));
        return false;
    }
    // Reached only when the whole file was good, so the controller gets all of the presets or
    // none.
    controller->setBytes(0, memory);
    return true;
}

// On first use the file that --save keeps does not exist yet: a --load of
// that same file then starts from zero memory, so that one command serves
// the first run and every later one. A dangling link is not missing.
bool firstRunOf(const QString &loadPath, const QString &savePath)
{
    // The empty test comes first, so two options left out do not count as the same file. Paths are
    // compared in absolute form, without resolving links. exists() follows a link and is false for
    // a dangling one, hence the separate isSymLink() test.
    const QFileInfo load(loadPath);
    return !savePath.isEmpty() && load.absoluteFilePath() == QFileInfo(savePath).absoluteFilePath() && !load.exists()
           && !load.isSymLink();
}

// Options that shape a memory or its faults, which a replay has neither of.
const char *const kNotWithReplay[] = {"load", "save", "animate", "pacing", "seed", "drop", "bad-sum", "wrong-length",
                                      "nak", "delay", "delay-ms"};

// Stops at the first conflict, in the order of kNotWithReplay: --replay with both --seed and
// --load names --load. --fast is checked the other way round, as it means nothing without
// --replay.
bool checkReplayOptions(const QCommandLineParser &parser, QString *error)
{
    const bool replay = parser.isSet(QStringLiteral("replay"));
    if (!replay && parser.isSet(QStringLiteral("fast"))) {
        *error = QStringLiteral("--fast applies to --replay only");
        return false;
    }
    for (const char *option : kNotWithReplay) {
        if (replay && parser.isSet(QLatin1String(option))) {
            *error = QStringLiteral("--%1 does not apply to --replay").arg(QLatin1String(option));
            return false;
        }
    }
    return true;
}

// kzm-sim --replay: the recording served on the line until it is done and
// the host has let go, a request differs, or a stop signal arrives.
int runReplay(const QCommandLineParser &parser, const SimOptions &options, ExchangeLogFiles &log)
{
    // The recording is read and checked before the line is opened, so a bad or empty one ends with
    // the usage status and no pseudo-terminal or link is made.
    Recording recording;
    QString error;
    const QString path = parser.value(QStringLiteral("replay"));
    if (!loadRecording(path, &recording, &error))
        return failWith(error, kExitUsage);
    if (recording.exchanges.isEmpty())
        return failWith(QStringLiteral("%1 holds no exchanges").arg(path), kExitUsage);

    QString linePath = parser.value(QStringLiteral("device"));
    SimPort line;
    // openPty() writes the new terminal's path into linePath; from here on it names the line in
    // both cases, for the link and the messages.
    const bool opened = linePath.isEmpty() ? line.openPty(&linePath, &error) : line.openDevice(linePath, options, &error);
    SimStop stop;
    if (!opened || !stop.open(&error))
        return failWith(error, kExitFailure);
    const QString linkPath = kHasPseudoTerminals ? parser.value(QStringLiteral("link")) : QString();
    if (!linkPath.isEmpty() && !createLineLink(linkPath, linePath, &error))
        return failWith(error, kExitFailure);
    std::printf("kzm-sim: replaying %d exchanges of \"%s\" on %s\n", recording.exchanges.size(),
                qPrintable(recording.command), qPrintable(linePath));
    if (!linkPath.isEmpty())
        std::printf("kzm-sim: linked %s to it\n", qPrintable(linkPath));
    // Standard output is buffered in full when it goes to a pipe; without the flush, a script
    // waiting for the path would not see it while the replay runs.
    std::fflush(stdout);

    SimReplay replay(recording, options, parser.isSet(QStringLiteral("fast")));
    if (log.wanted())
        replay.setExchangeLog([&log](const QByteArray &exchange) { log.write(exchange); });
    // Served on a thread of its own, so that this one takes the signals.
    SimReplay::Result result;
    // Set after `result` is stored and polled below. `result` itself is not atomic, so this thread
    // reads it only after the join.
    std::atomic<bool> finished{false};
    std::thread serving([&] {
        result = replay.serve(&line, stop);
        finished = true;
    });
    // A stop signal only asks: the loop goes on until serve() has returned and set `finished`, so
    // it also ends when the recording is done with no signal at all.
    while (!finished) {
        if (SimSignals::wait(100) == SimSignals::Caught::Stop)
            stop.request();
    }
    // Must come before the line is closed and `result` is read, as the thread uses both. A
    // std::thread destroyed without a join would end the program.
    serving.join();
    line.close();
    // A replay that completed counts as a success even if a stop signal came at the last moment,
    // so the signal is looked up only when the result is not ok.
    const int signal = result.ok ? 0 : SimSignals::stopSignal();
    if (!linkPath.isEmpty())
        removeLineLink(linkPath, linePath);
    // Two endings share this branch: after a stop signal the status tells which one it was; with
    // no signal, as when a request differs, it is kExitFailure.
    if (!result.ok)
        return failWith(result.message, signal ? exitStatusAfterSignal(signal) : kExitFailure);
    std::fprintf(stderr, "kzm-sim: replayed all %d exchanges of %s\n", result.served, qPrintable(path));
    return kExitOk;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kzm-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KZM_VERSION));

    QCommandLineParser parser;
    addToolOptions(&parser, options());
    // parse() instead of process(), which would print its own message and exit; this way the error
    // gets a hint and the tool's own usage status.
    if (!parser.parse(app.arguments()))
        return failWith(parseErrorWithHint(parser, toolOptionNames(options()), "kzm-sim"), kExitUsage);
    // Answered before any value is checked, so --help works beside a bad --baud value. An option
    // that does not exist has already failed in parse().
    if (parser.isSet(QStringLiteral("help"))) {
        std::printf("%s\n", helpText().toUtf8().constData());
        return kExitOk;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("kzm-sim %s\n", KZM_VERSION);
        return kExitOk;
    }
    if (!parser.positionalArguments().isEmpty())
        return failWith(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()), kExitUsage);

    SimOptions options;
    QString error;
    if (!readOptions(parser, &options, &error) || !checkReplayOptions(parser, &error))
        return failWith(error, kExitUsage);
    // Only a warning: the baud passed validateOptions(), and the run goes on.
    const QString warning = baudWarning(options.baud);
    if (!warning.isEmpty())
        std::fprintf(stderr, "kzm-sim: %s\n", qPrintable(warning));
    if (!kHasPseudoTerminals && !parser.isSet(QStringLiteral("device")))
        return failWith(QStringLiteral("give the COM port to serve with --device COM4 (one end of a virtual null-modem"
                                       " pair, the host on the other end; kzm-host ports lists the ports)"),
                        kExitUsage);

    SimController controller;
    const QString loadPath = parser.value(QStringLiteral("load"));
    const QString savePath = parser.value(QStringLiteral("save"));
    // Checked before serving, so that a bad path is reported at once and not after a long session,
    // when the memory to be saved would be lost.
    if (!savePath.isEmpty() && !checkSavePath(savePath, &error))
        return failWith(error, kExitUsage);
    // Asked before loadMemory(), which would fail on the missing file. A failed load returns
    // without failWith() because loadMemory() has printed its errors.
    if (firstRunOf(loadPath, savePath))
        std::fprintf(stderr, "kzm-sim: %s does not exist yet: memory starts at zero, and --save writes it\n",
                     qPrintable(loadPath));
    else if (!loadPath.isEmpty() && !loadMemory(loadPath, &controller))
        return kExitUsage;
    // Declared before the server and so destroyed after it: the callback set below holds a
    // reference to this object.
    ExchangeLogFiles log;
    if (!log.open(parser, &error))
        return failWith(error, kExitUsage);

    // Installed ahead of the replay branch because both ways of serving wait on these signals, and
    // before any link is made, since removing the link depends on the wait returning.
    SimSignals::install();
    // checkReplayOptions() has refused --load and --save beside --replay, so the controller above
    // is still untouched and is not passed on.
    if (parser.isSet(QStringLiteral("replay")))
        return runReplay(parser, options, log);

    SimServer server(&controller, options);
    if (log.wanted())
        server.setExchangeLog([&log](const QByteArray &line) { log.write(line); });
    QString linePath = parser.value(QStringLiteral("device"));
    const bool opened = linePath.isEmpty() ? server.openPty(&linePath, &error) : server.openDevice(linePath, &error);
    if (!opened)
        return failWith(error, kExitFailure);
    const QString linkPath = kHasPseudoTerminals ? parser.value(QStringLiteral("link")) : QString();
    if (!linkPath.isEmpty() && !createLineLink(linkPath, linePath, &error))
        return failWith(error, kExitFailure);
    // The link exists by now, so a failed start has to remove it; the failures above return before
    // there is one.
    if (!server.start(&error)) {
        if (!linkPath.isEmpty())
            removeLineLink(linkPath, linePath);
        return failWith(error, kExitFailure);
    }
    // Printed after the start, so whoever reads the path can open a line that is already being
    // served.
    std::printf("kzm-sim: serving on %s\n", qPrintable(linePath));
    if (!linkPath.isEmpty())
        std::printf("kzm-sim: linked %s to it\n", qPrintable(linkPath));
    std::fflush(stdout);

    const int signal = waitForStopSignal(server, controller, savePath);
    // Taken as soon as the wait is over and before stop(), to keep the reason the server had when
    // it ended by itself.
    const QString lineError = server.lastError();
    // Stopped before the last save, so that no request changes the memory between the save and the
    // counts printed below.
    server.stop();
    if (!linkPath.isEmpty())
        removeLineLink(linkPath, linePath);
    // Without --save there is nothing to fail, which counts as saved.
    const bool saved = savePath.isEmpty() || saveMemory(savePath, controller);
    std::fprintf(stderr, "kzm-sim: served %llu requests, rejected %llu, injected %llu faults\n",
                 static_cast<unsigned long long>(controller.requestsServed()),
                 static_cast<unsigned long long>(controller.requestsRejected()),
                 static_cast<unsigned long long>(server.faultsInjected()));
    // No signal means that the server ended by itself; that is a failure even when the memory was
    // saved.
    if (signal == 0)
        return failWith(lineError, kExitFailure);
    // A failed save outweighs the signal: the status is then kExitFailure, so a script can tell
    // that the memory was not kept.
    return saved ? exitStatusAfterSignal(signal) : kExitFailure;
}
