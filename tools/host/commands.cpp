#include "commands.h"

#include "driverlocation.h"
#include "filesafety.h"
#include "output.h"
#include "serialline.h"

#include <iterator>

namespace {

const Command kCommands[] = {
    {"watch", "watch VAR... [--scans N] [--seconds S] [--summary]",
     "Reads the variables over and over through the driver's cyclic read list and shows their\n"
     "values, each row starting with its first address. A value shows -- until a good reply has\n"
     "read it and again when its last read was given up; one older than three read periods\n"
     "(and a second) shows its age. Below: scans (passes in which every request completed) of\n"
     "passes, the link state, exchanges, response times of good replies (last request byte out\n"
     "to last reply byte in), the loss ratio and failed replies by kind (timeouts, naks, bad\n"
     "sums, wrong lengths, late replies: answers that came after their request timed out,\n"
     "which the host discards).\n"
     "Runs until Ctrl-C unless --scans or --seconds ends it. --summary (and Ctrl-C) ends it with\n"
     "one line for scripts holding the last table's counts (scans and passes count whole passes,\n"
     "the rest every exchange, an unfinished last pass's too; seconds from the first request out\n"
     "to the last reply in): summary scans= passes= frames= sent_bytes= received_bytes= seconds=\n"
     "retries= abandoned= timeouts= naks= bad_sums= wrong_lengths= late_replies= loss= and, once a\n"
     "good reply was timed, response_ms_min= _avg= _max=. Rows taller than the terminal are cut, with a\n"
     "line saying how many more there are; the last table is shown whole.\n"
     "On a terminal, type a write on the last line as write takes it (D10=5, Enter): it goes out\n"
     "between the reads and its result shows under the table; refused while the link is down.",
     LineOptions | ValueOptions | WatchOptions | OutputOptions | WordOptions, 1, -1, &runWatch},
    {"read", "read VAR...",
     "Reads each variable once (one-time reads) and prints its values, or why it failed:\n"
     "D100, D100:10, D100:f32 (a float in D100 and D101), D102:i32, D110:u32:4. A 32-bit value\n"
     "in two registers comes in one request, never half.",
     LineOptions | ValueOptions | OutputOptions | WordOptions, 1, -1, &runRead},
    {"write", "write VAR=VALUE[,VALUE...]...",
     "Writes the values and reports each write as acknowledged or failed (and why): D200=4660,\n"
     "M5=1, D10=1,2,3, M0:8=1 (all eight), 32CV200=70000, D0=-1, D100:f32=21.5,\n"
     "D104:i32:2=-100000 (both values). Values are decimal or 0x hex; f32 values decimal,\n"
     "never nan or inf. A 32-bit value is written in one request, never half.",
     LineOptions | WordOptions, 1, -1, &runWrite},
    {"check", "check REG ADDR [--count N] [--type bit|word]",
     "Validates an address as the configuration editor does, e.g. check X 377.",
     CheckOptions, 2, 2, &runCheck},
    {"copy", "copy REG START COPIES STEP [--at-end stop|hold]",
     "Generates the addresses of COPIES copies of START, STEP apart, as the configuration\n"
     "editor does. START is in the register's notation (octal for X and Y); put a\n"
     "negative STEP after --. Where the run passes the register's last address the driver\n"
     "asks whether to continue copying; --at-end answers: stop (the default) ends the run\n"
     "there with status 1, hold keeps the remaining copies at the last address (listed once).",
     CopyOptions, 4, 4, &runCopy},
    {"ports", "ports",
#ifdef _WIN32
     "Lists the serial ports present by the COM name --port takes, with what Windows calls each\n"
     "in Device Manager (\"USB Serial Port (COM5)\") and its maker, and whether another program\n"
     "holds it (free, in use; - where that cannot be told).",
#else
     "Lists the serial ports present by the path --port takes, with the adapter's product and\n"
     "maker, its stable name in /dev/serial/by-id, and whether a process has it open (free, in\n"
     "use; - where that cannot be told, such as other users' processes without root).",
#endif
     0, 0, 0, &runPorts, false},
};

} // namespace

const Command *commands()
{
    return kCommands;
}

int commandCount()
{
    return int(std::size(kCommands));
}

const Command *findCommand(const QString &name)
{
    // The match is exact, case included. The pointer returned goes into the static table, so it
    // stays valid and must not be deleted.
    for (const Command &command : kCommands) {
        if (name == QLatin1String(command.name))
            return &command;
    }
    return nullptr;
}

bool CommandContext::loadDriver(const HostOptions &options, QString *error)
{
    const QString path = options.driverPath.isEmpty() ? defaultDriverPath() : options.driverPath;
    return m_driver.load(path, error);
}

bool CommandContext::connect(const HostOptions &options, const FrameTrace::Sink &traceSink, QString *error)
{
    SessionSettings settings = options.session();
    settings.traceSink = traceSink;
    const QString portNote = portChoiceNote(settings.line.port);
    if (!portNote.isEmpty())
        printError(portNote);
    if (!options.traceFile.isEmpty()) {
        m_traceFile.setFileName(options.traceFile);
        QString problem;
        if (!openForWriting(&m_traceFile, WriteMode::Append, &problem, QIODevice::Text)) {
            *error = QStringLiteral("cannot open the trace file %1").arg(problem);
            return false;
        }
        settings.traceSink = FrameTrace::fileSink(&m_traceFile);
    }
    std::unique_ptr<Line> simulatorLine;
    if (settings.line.port.isEmpty()) {
        m_simulator.reset(new EmbeddedSimulator);
        if (!m_simulator->startLine(settings.line, options.simFaultRate, options.simSeed, &simulatorLine, error))
            return false;
    }
    if (!options.recordFile.isEmpty()) {
        m_recorder.reset(new ExchangeRecorder);
        if (!m_recorder->open(options.recordFile, options.commandLine.join(QLatin1Char(' ')), options.overwrite, error))
            return false;
    }
    m_link.reset(new LinkService(m_driver.api(), settings));
    const bool started = simulatorLine ? m_link->open(std::move(simulatorLine), error) : m_link->open(error);
    if (!started)
        return false;
    if (m_recorder)
        m_recorder->attach(&m_link->loop());
    return true;
}

bool CommandContext::recordingOkOrReport() const
{
    QString error;
    // Without a recorder there is nothing that could have failed, so the answer is true and a
    // caller need not check whether recording was asked for.
    if (!m_recorder || m_recorder->ok(&error))
        return true;
    printError(error);
    return false;
}

bool CommandContext::connectOrReport(const HostOptions &options, const FrameTrace::Sink &traceSink)
{
    QString error;
    if (connect(options, traceSink, &error))
        return true;
    printError(error);
    return false;
}

bool CommandContext::transferOrReport(Transfer *transfer, const QVector<VarInfo> &vars, QVector<int> *statuses)
{
    QString error;
    if (transfer->run(vars, statuses, &error))
        return true;
    printError(error);
    return false;
}

QString failedText(FailureKind kind)
{
    // None is handled here and not left to failureReason, whose "given up" would turn the text
    // into "failed (given up)".
    return kind == FailureKind::None ? QStringLiteral("failed")
                                     : QStringLiteral("failed (%1)").arg(failureReason(kind));
}

QString failureReason(FailureKind kind)
{
    return kind == FailureKind::None ? QStringLiteral("given up") : QLatin1String(failureKindName(kind));
}

void reportCommonFailure(const LinkStats &stats)
{
    const QString hint = commonFailureHint(stats);
    if (!hint.isEmpty())
        printError(hint);
}

bool parseVariables(const CommandContext &context, const HostOptions &options, QVector<Variable> *variables)
{
    for (const QString &text : options.arguments) {
        Variable variable;
        QString error;
        if (!parseVariable(context.api(), text, options.language, &variable, &error, options.wordOrder)) {
            printError(error);
            return false;
        }
        variables->append(variable);
    }
    return true;
}
