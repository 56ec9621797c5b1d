#include "hostoptions.h"

#include "commands.h"
#include "exitstatus.h"
#include "lineoptions.h"
#include "optionhint.h"
#include "optionlist.h"
#include "simulatoroptions.h"

#include <QtCore/QCommandLineParser>

#include <climits>

namespace {

// The port, in each system's own terms.
#ifdef _WIN32
const char *const kPortValue = "COMn";
const char *const kPortHelp = "Serial port: COM3, COM12 (default: a built-in simulated controller, afresh with every command).";
const char *const kLastingMemoryHelp =
    "afresh with every command; for a memory that lasts, run kzm-sim --device COM4 on one\n"
    "end of a virtual null-modem pair and give --port COM5, the other end (kzm-host ports\n"
    "lists the ports).";
#else
const char *const kPortValue = "path";
const char *const kPortHelp = "Serial port: /dev/ttyUSB0 (default: a built-in simulated controller, afresh with every command).";
const char *const kLastingMemoryHelp =
    "afresh with every command; for a memory that lasts, run kzm-sim --link PATH and\n"
    "give --port PATH. kzm-host ports lists the serial ports.";
#endif

struct OptionSpec
{
    const char *name;
    const char *valueName;  // null for a switch
    const char *description;
    int group;              // 0: every command
    const LineOptionSpec *line = nullptr;  // the description and the value's rule from there
    const SimulatorOptionSpec *simulator = nullptr;  // likewise
};

// In --help's order: the line table's options after --port, the
// simulator's after the trace.
const QVector<OptionSpec> &options()
{
    static const QVector<OptionSpec> table = [] {
        QVector<OptionSpec> list = {
            {"driver", "path", "The driver library (default: beside kzm-host, installed, or as built).", 0},
            {"lang", "zh|en", "Language of the driver's address messages (default en).", 0},
            {"port", kPortValue, kPortHelp, LineOptions},
        };
        for (const LineOptionSpec &row : kLineOptions)
            list.append({row.name, row.valueName, nullptr, LineOptions, &row});
        list += QVector<OptionSpec>{
            {"trace", nullptr, "Print each frame and verdict to stderr (above a live watch table).", LineOptions},
            {"trace-file", "path", "Append the trace to a file instead (implies --trace).", LineOptions},
        };
        for (const SimulatorOptionSpec &row : kSimulatorOptions)
            list.append({row.name, row.valueName, nullptr, LineOptions, nullptr, &row});
        list += QVector<OptionSpec>{
            {"record", "file", "Write every exchange (time, bytes, result) to file as JSON Lines, for kzm-sim --replay.", LineOptions},
            {"overwrite", nullptr, "Replace an existing --record file (without it, one is refused).", LineOptions},
            {"hex", nullptr, "Show values in hex.", ValueOptions},
            {"signed", nullptr, "Show words and 32-bit values signed (D0=-1 reads back -1).", ValueOptions},
            {"one-per-line", nullptr, "One element a line: D100=5.", ValueOptions},
            {"word-order", "low-first|high-first",
             "Words of a u32, i32 or f32 value in two registers (default low-first, as the controller keeps 32CV).",
             WordOptions},
            {"scans", "n", "Stop after n passes over the watched variables.", WatchOptions},
            {"seconds", "s", "Stop after s seconds.", WatchOptions},
            {"interval", "ms", "Pause between passes (default 0: none).", WatchOptions},
            {"summary", nullptr, "End with one line of counts over the passes done, for scripts.", WatchOptions},
            {"format", "table|csv|json", "Standard output as the table (default), CSV rows or JSON Lines, one record a scan.", OutputOptions},
            {"log", "file", "Append the records to file as well (CSV if it ends in .csv, else JSON Lines); watch logs a pass a second.", OutputOptions},
            {"count", "n", "Registers the variable occupies (default 1).", CheckOptions},
            {"type", "bit|word", "Address type (default: the register's).", CheckOptions},
            {"at-end", "stop|hold", "Past the last address: stop the run (default) or hold the copies there.", CopyOptions},
        };
        return list;
    }();
    return table;
}

struct IntOption
{
    const char *name;
    int HostOptions::*field;
    int lowest;
    int highest;
};

const IntOption kIntOptions[] = {
    {"scans", &HostOptions::scans, 1, INT_MAX},
    {"interval", &HostOptions::intervalMs, 0, 3600000},
    {"count", &HostOptions::count, INT_MIN, INT_MAX},
};

struct Choice
{
    const char *option;
    const char *text;
    int value;
};

const Choice kChoices[] = {
    {"lang", "zh", 0},
    {"lang", "en", 1},
    {"type", "bit", 0},
    {"type", "word", 1},
    {"format", "table", int(OutputFormat::Table)},
    {"format", "csv", int(OutputFormat::Csv)},
    {"format", "json", int(OutputFormat::Json)},
    {"at-end", "stop", 0},
    {"at-end", "hold", 1},
    {"word-order", "low-first", int(WordOrder::LowFirst)},
    {"word-order", "high-first", int(WordOrder::HighFirst)},
};

QString name(const char *text)
{
    return QLatin1String(text);
}

OptionText optionText(const OptionSpec &entry)
{
    if (entry.line)
        return {entry.name, entry.valueName, lineOptionHelp(*entry.line)};
    if (entry.simulator)
        return {entry.name, entry.valueName, simulatorOptionHelp(*entry.simulator)};
    return {entry.name, entry.valueName, name(entry.description)};
}

QVector<OptionText> optionTexts()
{
    QVector<OptionText> texts;
    for (const OptionSpec &entry : options())
        texts.append(optionText(entry));
    return texts;
}

bool readLineOptions(const QCommandLineParser &parser, SessionSettings *connection, QString *error)
{
    for (const LineOptionSpec &row : kLineOptions) {
        QString problem;
        if (parser.isSet(name(row.name)) && !readLineOption(row, parser.value(name(row.name)), connection, &problem)) {
            *error = QStringLiteral("--%1 %2").arg(name(row.name), problem);
            return false;
        }
    }
    return true;
}

bool readInts(const QCommandLineParser &parser, HostOptions *options, QString *error)
{
    for (const IntOption &entry : kIntOptions) {
        if (!parser.isSet(name(entry.name)))
            continue;
        bool ok = false;
        const int value = parser.value(name(entry.name)).toInt(&ok);
        if (!ok || value < entry.lowest || value > entry.highest) {
            *error = entry.lowest == INT_MIN ? QStringLiteral("--%1 needs a whole number").arg(name(entry.name))
                                             : QStringLiteral("--%1 needs a whole number from %2 to %3")
                                                   .arg(name(entry.name)).arg(entry.lowest).arg(entry.highest);
            return false;
        }
        options->*entry.field = value;
    }
    return true;
}

// The value of a choice option, or `fallback` when it is not set.
bool readChoice(const QCommandLineParser &parser, const char *option, int fallback, int *value, QString *error)
{
    *value = fallback;
    if (!parser.isSet(name(option)))
        return true;
    const QString given = parser.value(name(option));
    QStringList texts;
    for (const Choice &choice : kChoices) {
        if (qstrcmp(choice.option, option) != 0)
            continue;
        if (given.compare(name(choice.text), Qt::CaseInsensitive) == 0) {
            *value = choice.value;
            return true;
        }
        texts.append(name(choice.text));
    }
    *error = QStringLiteral("--%1 must be %2").arg(name(option), texts.join(QStringLiteral(" or ")));
    return false;
}

bool readSimulatorOption(const QCommandLineParser &parser, SimulatorOption option, HostOptions *options, QString *error)
{
    const QString given = name(simulatorOption(option).name);
    if (!parser.isSet(given))
        return true;
    QString problem;
    const bool ok = option == SimulatorOption::FaultRate
                        ? readSimFaultRate(parser.value(given), &options->simFaultRate, &problem)
                        : readSimSeed(parser.value(given), &options->simSeed, &problem);
    if (!ok)
        *error = QStringLiteral("--%1 %2").arg(given, problem);
    return ok;
}

bool readSeconds(const QCommandLineParser &parser, HostOptions *options, QString *error)
{
    if (!parser.isSet(QStringLiteral("seconds")))
        return true;
    bool ok = false;
    options->seconds = parser.value(QStringLiteral("seconds")).toDouble(&ok);
    if (!ok || !(options->seconds > 0)) {
        *error = QStringLiteral("--seconds needs a number above 0");
        return false;
    }
    return true;
}

bool simulatorOptionsGiven(const QCommandLineParser &parser)
{
    for (const SimulatorOptionSpec &row : kSimulatorOptions) {
        if (parser.isSet(name(row.name)))
            return true;
    }
    return false;
}

bool readValues(const QCommandLineParser &parser, HostOptions *options, QString *error)
{
    int format = int(OutputFormat::Table);
    int hold = 0;
    int wordOrder = int(WordOrder::LowFirst);
    if (!readLineOptions(parser, &options->connection, error) || !readInts(parser, options, error)
        || !readChoice(parser, "at-end", 0, &hold, error)
        || !readChoice(parser, "word-order", int(WordOrder::LowFirst), &wordOrder, error)
        || !readChoice(parser, "format", int(OutputFormat::Table), &format, error)
        || !readChoice(parser, "lang", 1, &options->language, error)
        || !readChoice(parser, "type", -1, &options->addrType, error)
        || !readSimulatorOption(parser, SimulatorOption::FaultRate, options, error) || !readSeconds(parser, options, error)
        || !readSimulatorOption(parser, SimulatorOption::Seed, options, error)) {
        return false;
    }
    options->format = OutputFormat(format);
    options->holdAtEnd = hold != 0;
    options->wordOrder = WordOrder(wordOrder);
    options->driverPath = parser.value(QStringLiteral("driver"));
    options->connection.line.port = parser.value(QStringLiteral("port"));
    if (!checkSimulatorOptions(options->connection.line.port, simulatorOptionsGiven(parser), error))
        return false;
    options->traceFile = parser.value(QStringLiteral("trace-file"));
    options->recordFile = parser.value(QStringLiteral("record"));
    options->overwrite = parser.isSet(QStringLiteral("overwrite"));
    options->logFile = parser.value(QStringLiteral("log"));
    options->connection.trace = parser.isSet(QStringLiteral("trace")) || !options->traceFile.isEmpty();
    options->hex = parser.isSet(QStringLiteral("hex"));
    options->signedValues = parser.isSet(QStringLiteral("signed"));
    options->onePerLine = parser.isSet(QStringLiteral("one-per-line"));
    options->summary = parser.isSet(QStringLiteral("summary"));
    return true;
}

bool checkApplicable(const QCommandLineParser &parser, const Command &command, QString *error)
{
    for (const OptionSpec &entry : options()) {
        if (entry.group != 0 && !(command.optionGroups & entry.group) && parser.isSet(name(entry.name))) {
            *error = QStringLiteral("--%1 does not apply to %2").arg(name(entry.name), name(command.name));
            return false;
        }
    }
    return true;
}

bool checkArgumentCount(const Command &command, int given, QString *error)
{
    if (given >= command.minArguments && (command.maxArguments < 0 || given <= command.maxArguments))
        return true;
    *error = QStringLiteral("usage: kzm-host %1").arg(name(command.synopsis));
    return false;
}

QString exitStatusText()
{
    return exitStatusHelp()
           + QStringLiteral(
               "\n\nFor kzm-host 1 is also a write not acknowledged, a read given up, a watch that ended with\n"
               "the link down or a value never read, a copy run cut at the register's last address; 2 is\n"
               "also an address the driver rejects in a variable. An interrupted write first reports which\n"
               "writes were acknowledged, failed or never sent, an interrupted watch prints its summary.");
}

QStringList commandNames()
{
    QStringList names{QStringLiteral("help")};
    for (int i = 0; i < commandCount(); ++i)
        names.append(name(commands()[i].name));
    return names;
}

} // namespace

bool parseHostOptions(const QStringList &arguments, HostOptions *options, QString *error)
{
    QCommandLineParser parser;
    addToolOptions(&parser, optionTexts());
    if (!parser.parse(arguments)) {
        *error = parseErrorWithHint(parser, toolOptionNames(optionTexts()));
        return false;
    }
    options->help = parser.isSet(QStringLiteral("help"));
    options->version = parser.isSet(QStringLiteral("version"));
    options->commandLine = arguments.mid(1);
    QStringList positional = parser.positionalArguments();
    if (!positional.isEmpty() && positional.first() == QLatin1String("help")) {
        // help COMMAND is COMMAND --help; plain help is --help.
        positional.removeFirst();
        options->help = true;
        if (positional.size() > 1) {
            *error = QStringLiteral("usage: kzm-host help [COMMAND]");
            return false;
        }
    }
    if (positional.isEmpty()) {
        if (options->help || options->version)
            return true;
        *error = QStringLiteral("no command given; kzm-host --help lists them");
        return false;
    }
    options->command = positional.takeFirst();
    options->arguments = positional;
    const Command *command = findCommand(options->command);
    if (!command) {
        const QString guess = closestName(options->command, commandNames());
        *error = guess.isEmpty() ? QStringLiteral("unknown command \"%1\"; kzm-host --help lists them").arg(options->command)
                                 : QStringLiteral("unknown command \"%1\"; did you mean %2?").arg(options->command, guess);
        return false;
    }
    if (options->help)
        return true;
    return checkApplicable(parser, *command, error) && checkArgumentCount(*command, positional.size(), error)
           && readValues(parser, options, error);
}

QString helpText(const QString &commandName)
{
    QStringList lines;
    const Command *command = findCommand(commandName);
    if (!command) {
        lines << QStringLiteral("kzm-host: a reference host for the controller driver.")
              << QString() << QStringLiteral("Commands:");
        for (int i = 0; i < commandCount(); ++i) {
            lines << (QStringLiteral("  kzm-host ") + name(commands()[i].synopsis));
        }
        lines << QString()
              << QStringLiteral("Variables are written in the register's own notation with an optional type and count:")
              << QStringLiteral("D100, D100:10, X17 (octal), M0:16, SM8000, 32CV200:2 (two 32-bit values).")
              << QStringLiteral("Word registers take a type: u16, i16, or u32, i32, f32 over two registers, low word")
              << QStringLiteral("first: D100:f32 (D100 and D101), D102:i32, D100:f32:4 (four floats, D100 to D107).")
              << QStringLiteral("Without --port the commands talk to a built-in simulated controller. It starts")
              << QLatin1String(kLastingMemoryHelp)
              << QStringLiteral("kzm-host COMMAND --help (or kzm-host help COMMAND) describes a command and its options.")
              << QString() << QStringLiteral("Options of every command:");
        for (const OptionSpec &entry : options()) {
            if (entry.group == 0)
                lines << optionHelpLine(optionText(entry));
        }
        lines << QString() << QStringLiteral("Connection options, shared by watch, read and write:");
        for (const OptionSpec &entry : options()) {
            if (entry.group == LineOptions)
                lines << optionHelpLine(optionText(entry));
        }
        lines << QString() << exitStatusText();
        return lines.join(QLatin1Char('\n'));
    }
    lines << (QStringLiteral("usage: kzm-host ") + name(command->synopsis)) << QString()
          << name(command->description) << QString() << QStringLiteral("Options:");
    for (const OptionSpec &entry : options()) {
        if (entry.group == 0 || (command->optionGroups & entry.group))
            lines << optionHelpLine(optionText(entry));
    }
    lines << optionHelpLine({"help", nullptr, QStringLiteral("This help.")});
    lines << QString() << exitStatusText();
    return lines.join(QLatin1Char('\n'));
}
