#include "hostoptions.h"

#include "commands.h"
#include "exitstatus.h"
#include "lineoptions.h"
#include "optionhint.h"
#include "optiontable.h"
#include "simulatoroptions.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QHash>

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

// In --help's order: the line table's options after --port, the
// simulator's after the trace.
const QVector<OptionRow> &options()
{
    static const QVector<OptionRow> table = [] {
        QVector<OptionRow> list = {
            {"driver", "path", QStringLiteral("The driver library (default: beside kzm-host, installed, or as built)."),
             ValueRule::Path},
            {"lang", "zh|en", QStringLiteral("Language of the driver's address messages (default en)."), ValueRule::Choice,
             0, 0, {QStringLiteral("zh"), QStringLiteral("en")}},
            {"port", kPortValue, QLatin1String(kPortHelp), ValueRule::Path, 0, 0, {}, LineOptions},
        };
        for (const LineOptionRow &row : kLineOptions)
            list.append(lineOptionTableRow(row, LineOptions));
        list += QVector<OptionRow>{
            {"trace", nullptr, QStringLiteral("Print each frame and verdict to stderr (above a live watch table)."),
             ValueRule::Switch, 0, 0, {}, LineOptions},
            {"trace-file", "path", QStringLiteral("Append the trace to a file instead (implies --trace)."), ValueRule::Path,
             0, 0, {}, LineOptions},
        };
        list += simulatorOptionRows(LineOptions);
        list += QVector<OptionRow>{
            {"record", "file",
             QStringLiteral("Write every exchange (time, bytes, result) to file as JSON Lines, for kzm-sim --replay."),
             ValueRule::Path, 0, 0, {}, LineOptions},
            {"overwrite", nullptr, QStringLiteral("Replace an existing --record file (without it, one is refused)."),
             ValueRule::Switch, 0, 0, {}, LineOptions},
            {"hex", nullptr, QStringLiteral("Show values in hex (not with --signed)."), ValueRule::Switch, 0, 0, {},
             ValueOptions},
            {"signed", nullptr, QStringLiteral("Show words and 32-bit values signed (D0=-1 reads back -1)."),
             ValueRule::Switch, 0, 0, {}, ValueOptions},
            {"one-per-line", nullptr, QStringLiteral("One element a line: D100=5."), ValueRule::Switch, 0, 0, {},
             ValueOptions},
            {"word-order", "low-first|high-first",
             QStringLiteral("Words of a u32, i32 or f32 value in two registers (default low-first, as the controller "
                            "keeps 32CV)."),
             ValueRule::Choice, 0, 0, {QLatin1String(wordOrderName(WordOrder::LowFirst)),
                                       QLatin1String(wordOrderName(WordOrder::HighFirst))}, WordOptions},
            {"scans", "n", QStringLiteral("Stop after n passes over the watched variables."), ValueRule::WholeNumber, 1,
             INT_MAX, {}, WatchOptions},
            {"seconds", "s", QStringLiteral("Stop after s seconds."), ValueRule::Text, 0, 0, {}, WatchOptions},
            {"interval", "ms", QStringLiteral("Pause between passes (default 0: none)."), ValueRule::WholeNumber, 0,
             kLongestIntervalMs, {}, WatchOptions},
            {"summary", nullptr, QStringLiteral("End with one line of counts over the passes done, for scripts."),
             ValueRule::Switch, 0, 0, {}, WatchOptions},
            {"format", "table|csv|json",
             QStringLiteral("Standard output as the table (default), CSV rows or JSON Lines, one record a scan."),
             ValueRule::Choice, 0, 0, {QStringLiteral("table"), QStringLiteral("csv"), QStringLiteral("json")},
             OutputOptions},
            {"log", "file", QStringLiteral("Append the records to file as well (CSV if it ends in .csv, else JSON Lines); watch logs a pass "
                            "a second."),
             ValueRule::Path, 0, 0, {}, OutputOptions},
            {"count", "n", QStringLiteral("Registers the variable occupies (default 1)."), ValueRule::WholeNumber, INT_MIN,
             INT_MAX, {}, CheckOptions},
            {"type", "bit|word", QStringLiteral("Address type (default: the register's)."), ValueRule::Choice, 0, 0,
             {QStringLiteral("bit"), QStringLiteral("word")}, CheckOptions},
            {"at-end", "stop|hold", QStringLiteral("Past the last address: stop the run (default) or hold the copies there."),
             ValueRule::Choice, 0, 0, {QStringLiteral("stop"), QStringLiteral("hold")}, CopyOptions},
        };
        return list;
    }();
    return table;
}

QString name(const char *text)
{
    return QLatin1String(text);
}

// The options given, read by their rows' rules.
class GivenOptions
{
public:
    explicit GivenOptions(const QHash<QString, OptionValue> &values) : m_values(values) {}

    bool has(const char *option) const { return m_values.contains(name(option)); }
    int number(const char *option, int fallback) const
    {
        return has(option) ? int(m_values.value(name(option)).number) : fallback;
    }
    QString text(const char *option) const { return m_values.value(name(option)).text; }

private:
    const QHash<QString, OptionValue> &m_values;
};

bool readSeconds(const GivenOptions &given, HostOptions *options, QString *error)
{
    if (!given.has("seconds"))
        return true;
    bool ok = false;
    options->seconds = given.text("seconds").toDouble(&ok);
    if (!ok || !(options->seconds > 0)) {
        *error = QStringLiteral("--seconds needs a number above 0");
        return false;
    }
    return true;
}

void readLineOptions(const GivenOptions &given, SessionSettings *connection)
{
    for (const LineOptionRow &row : kLineOptions) {
        if (given.has(row.name))
            setLineOptionValue(connection, row.option,
                               row.letters ? row.letters[given.number(row.name, 0)] : given.number(row.name, 0));
    }
}

bool readValues(const QCommandLineParser &parser, HostOptions *options, QString *error)
{
    QHash<QString, OptionValue> values;
    if (!readGivenOptions(parser, ::options(), &values, error))
        return false;
    const GivenOptions given(values);
    if (given.has("hex") && given.has("signed")) {
        // Hex shows a register's bits, which have no sign: one of the two
        // would be ignored without a word.
        *error = QStringLiteral("--hex and --signed do not go together: hex shows the bits as they are");
        return false;
    }
    if (!readSeconds(given, options, error))
        return false;
    readLineOptions(given, &options->connection);
    options->scans = given.number("scans", options->scans);
    options->intervalMs = given.number("interval", options->intervalMs);
    options->count = given.number("count", options->count);
    options->format = OutputFormat(given.number("format", int(OutputFormat::Table)));
    options->holdAtEnd = given.number("at-end", 0) != 0;
    options->wordOrder = WordOrder(given.number("word-order", int(WordOrder::LowFirst)));
    options->language = given.number("lang", options->language);
    options->addrType = given.number("type", options->addrType);
    if (given.has(kSimFaultsOption))
        options->simFaultRate = values.value(QLatin1String(kSimFaultsOption)).rate;
    if (given.has(kSimSeedOption))
        options->simSeed = quint32(values.value(QLatin1String(kSimSeedOption)).number);
    options->driverPath = given.text("driver");
    options->connection.line.port = given.text("port");
    if (!checkSimulatorOptions(options->connection.line.port, given.has(kSimFaultsOption) || given.has(kSimSeedOption),
                               error))
        return false;
    options->traceFile = given.text("trace-file");
    options->recordFile = given.text("record");
    options->overwrite = given.has("overwrite");
    options->logFile = given.text("log");
    options->connection.trace = given.has("trace") || !options->traceFile.isEmpty();
    options->hex = given.has("hex");
    options->signedValues = given.has("signed");
    options->onePerLine = given.has("one-per-line");
    options->summary = given.has("summary");
    const QString warning = baudWarning(options->connection.line.baud);
    if (!warning.isEmpty())
        options->warnings.append(warning);
    return true;
}

bool checkApplicable(const QCommandLineParser &parser, const Command &command, QString *error)
{
    for (const OptionRow &entry : options()) {
        if (entry.group != 0 && !(command.optionGroups & entry.group) && parser.isSet(name(entry.name))) {
            *error = QStringLiteral("--%1 does not apply to %2").arg(name(entry.name), name(command.name));
            return false;
        }
    }
    return true;
}

// A negative maxArguments means there is no upper limit.
bool checkArgumentCount(const Command &command, int given, QString *error)
{
    if (given >= command.minArguments && (command.maxArguments < 0 || given <= command.maxArguments))
        return true;
    *error = QStringLiteral("usage: kzm-host %1").arg(name(command.synopsis));
    return false;
}

QString exitStatusText()
{
    return exitStatusHelp() + QStringLiteral("\n\n")
           + wrappedText(QStringLiteral(
               "For kzm-host 1 is also a write not acknowledged, a read given up, a watch that ended with "
               "the link down or a value never read, a copy run cut at the register's last address; 2 is "
               "also an address the driver rejects in a variable. An interrupted write first reports which "
               "writes were acknowledged, failed or never sent, an interrupted watch prints its summary."));
}

// A command's description as running text for wrappedText: its line
// breaks are where the source wraps, except after a full stop, where a new
// paragraph starts.
QString paragraphs(QString description)
{
    for (int i = description.indexOf(QLatin1Char('\n')); i > 0; i = description.indexOf(QLatin1Char('\n'), i + 1)) {
        if (description.at(i - 1) != QLatin1Char('.'))
            description[i] = QLatin1Char(' ');
    }
    return description;
}

// The names a misspelt command is compared with. "help" is added by hand because
// parseHostOptions() handles it before any command is looked up.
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
    addToolOptions(&parser, ::options());
    if (!parser.parse(arguments)) {
        *error = parseErrorWithHint(parser, toolOptionNames(::options()), "kzm-host");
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
        lines << QStringLiteral("usage: kzm-host COMMAND [options] ARGUMENTS...") << QString()
              << QStringLiteral("A reference host for the controller driver.") << QString() << QStringLiteral("Commands:");
        for (int i = 0; i < commandCount(); ++i)
            lines << wrappedText(QStringLiteral("  kzm-host ") + name(commands()[i].synopsis), 4);
        lines << QString()
              << wrappedText(QStringLiteral(
                     "Variables are written in the register's own notation with an optional type and count: D100, "
                     "D100:10, X17 (octal), M0:16, SM8000, 32CV200:2 (two 32-bit values). Word registers take a type: "
                     "u16, i16, or u32, i32, f32 over two registers, low word first: D100:f32 (D100 and D101), "
                     "D102:i32, D100:f32:4 (four floats, D100 to D107).\n"
                     "Without --port the commands talk to a built-in simulated controller. It starts ")
                 + QString(QLatin1String(kLastingMemoryHelp)).replace(QLatin1Char('\n'), QLatin1Char(' '))
                 + QStringLiteral("\nkzm-host COMMAND --help (or kzm-host help COMMAND) describes a command and its "
                                  "options."))
              << QString() << QStringLiteral("Options of every command:");
        for (const OptionRow &entry : options()) {
            if (entry.group == 0)
                lines << optionHelpLine(entry);
        }
        for (const OptionRow &entry : helpAndVersionRows())
            lines << optionHelpLine(entry);
        lines << QString() << QStringLiteral("Connection options, shared by watch, read and write:");
        for (const OptionRow &entry : options()) {
            if (entry.group == LineOptions)
                lines << optionHelpLine(entry);
        }
        lines << QString() << exitStatusText();
        return lines.join(QLatin1Char('\n'));
    }
    lines << wrappedText(QStringLiteral("usage: kzm-host ") + name(command->synopsis), 7) << QString()
          << wrappedText(paragraphs(name(command->description))) << QString() << QStringLiteral("Options:");
    for (const OptionRow &entry : options()) {
        if (entry.group == 0 || (command->optionGroups & entry.group))
            lines << optionHelpLine(entry);
    }
    lines << optionHelpLine(helpAndVersionRows().first());
    lines << QString() << exitStatusText();
    return lines.join(QLatin1Char('\n'));
}
