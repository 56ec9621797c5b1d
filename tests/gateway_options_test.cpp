// kzm-gateway's command line and configuration file, its set payloads and
// its topics, in process: what a user types or a client sends, and the
// settings or the exact refusal it gives.

#include "gatewaylog.h"
#include "gatewaymodel.h"
#include "gatewayoptions.h"
#include "lineoptions.h"
#include "setpayload.h"
#include "topics.h"
#include "values.h"
#include "writelimit.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Texts in failures as text.
void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
// googletest finds PrintTo through the argument's namespace, and Qt's types are in the global one,
// so these overloads stand outside the unnamed namespace below. Moved into it they would no longer
// be found, and a failure would show the bytes one by one.
void PrintTo(const QByteArray &bytes, std::ostream *os) { *os << '"' << bytes.toStdString() << '"'; }

namespace {

// Splits at spaces and drops empty pieces, so an argument that is empty or holds a space cannot be
// written this way. Such a list has to be built by hand, as the configuration file test does with
// its path.
QStringList commandLine(const char *arguments)
{
    // The program's name takes place 0 and is not read as an argument: an empty text yields this
    // one element and the refusal for missing variables, not the one for an unexpected argument.
    return QStringList{QStringLiteral("kzm-gateway")}
           + QString::fromUtf8(arguments).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Puts origin and text of each variable into one string, in the settings' order, so a single
// comparison covers count, order, origin and notation: "--publish D100, --writable D5".
QString variablesOf(const GatewaySettings &settings)
{
    QStringList texts;
    for (const ConfiguredVariable &variable : settings.variables)
        texts.append(QStringLiteral("%1 %2").arg(variable.origin, variable.text));
    return texts.join(QStringLiteral(", "));
}

struct AcceptedCase
{
    const char *arguments;
    // A plain function pointer, so the lambdas in the table must capture nothing; they see the
    // settings through their parameter alone.
    void (*check)(const GatewaySettings &settings);
};

// Each row is parsed on its own and must be accepted. A check compares the settings it names and
// no others, so a new gateway option needs its default added to the row that gives --publish D0
// alone.
const AcceptedCase kAccepted[] = {
    // Each list takes the arguments up to the next option, and the order
    // given is kept across both lists.
    {"--publish D100 D101:2 --writable D200 --publish M0 --signed",
     [](const GatewaySettings &s) {
         // M0 comes last although --publish was used before --writable: going back to a list
         // continues the order and does not group the names by list.
         EXPECT_EQ(variablesOf(s), QStringLiteral("--publish D100, --publish D101:2, --writable D200, --publish M0"));
         EXPECT_FALSE(s.variables[0].writable);
         // The flag follows the list a name came in through: index 0 stood after --publish, index
         // 2 after --writable.
         EXPECT_TRUE(s.variables[2].writable);
         EXPECT_TRUE(s.signedValues);
         EXPECT_FALSE(s.session.trace);
     }},
    {"--publish=D100 D101 --writable=D5",
     [](const GatewaySettings &s) {
         // The = form opens a list just as the spaced form does: D101 has no option of its own and
         // still counts as published.
         EXPECT_EQ(variablesOf(s), QStringLiteral("--publish D100, --publish D101, --writable D5"));
     }},
    // A value option's value is its own, whatever it looks like; it ends a list.
    {"--publish D0 --prefix D1 --client-id --odd --interval 5",
     [](const GatewaySettings &s) {
         EXPECT_EQ(variablesOf(s), QStringLiteral("--publish D0"));
         EXPECT_EQ(s.prefix, QStringLiteral("D1"));
         // Two leading dashes do not turn a value into an option here, so --odd raises no refusal
         // for an unknown option.
         EXPECT_EQ(s.clientId, QStringLiteral("--odd"));
         EXPECT_EQ(s.intervalMs, 5);
     }},
    // The line's options at their limits, letters in either case.
    {"--publish D0 --port /dev/ttyUSB0 --baud 4000000 --data-bits 5 --parity e --stop-bits 2 --retries 0 --max-frame 64 "
     "--timeout-margin 0 --timeout 60000 --trace",
     [](const GatewaySettings &s) {
         EXPECT_EQ(s.session.line.port, QStringLiteral("/dev/ttyUSB0"));
         EXPECT_EQ(s.session.line.baud, 4000000);
         EXPECT_EQ(s.session.line.dataBits, 5);
         // Given as e: the letter is stored in upper case, so code that reads the parity meets one
         // form of it.
         EXPECT_EQ(s.session.line.parity, 'E');
         EXPECT_EQ(s.session.line.stopBits, 2);
         // Zero lies inside the range for retries and for the timeout margin below, while 101
         // retries and a margin of -1 are refused in kRefused.
         EXPECT_EQ(s.session.retryLimit, 0);
         EXPECT_EQ(s.session.maxFrameCount, 64);
         EXPECT_EQ(s.session.timeoutMarginMs, 0);
         EXPECT_EQ(s.session.timeoutMs, 60000);
         EXPECT_TRUE(s.session.trace);
     }},
    // Nothing given: the line table's defaults, as kzm-host has them.
    {"--publish D0",
     [](const GatewaySettings &s) {
         // Walks the line table itself, so a line option added there is covered without a change
         // here, and a changed default needs no edit. The gateway's own defaults are spelled out
         // below instead.
         for (const LineOptionRow &row : kLineOptions)
             EXPECT_EQ(lineOptionValue(s.session, row.option), row.defaultValue) << row.name;
         EXPECT_EQ(s.brokerHost, QStringLiteral("localhost"));
         EXPECT_EQ(s.brokerPort, 1883);
         EXPECT_EQ(s.prefix, QStringLiteral("kzm"));
         EXPECT_EQ(s.mqttVersion, MqttVersion::V5);
         EXPECT_EQ(s.simSeed, 1u);
     }},
    // The later of two wins.
    {"--publish D0 --baud 9600 --baud 19200 --broker plant:8883 --prefix plant/line1/ --mqtt-version 3.1.1",
     [](const GatewaySettings &s) {
         // A repeated value option replaces the earlier value. The lists behave differently: a
         // second --publish adds to the first.
         EXPECT_EQ(s.session.line.baud, 19200);
         EXPECT_EQ(s.brokerHost, QStringLiteral("plant"));
         EXPECT_EQ(s.brokerPort, 8883);
         // One trailing slash is dropped from a prefix, whereas an empty level inside it, as in
         // a//b, is refused.
         EXPECT_EQ(s.prefix, QStringLiteral("plant/line1"));
         EXPECT_EQ(s.mqttVersion, MqttVersion::V311);
     }},
    // IPv6 addresses: in brackets with a port, alone without one.
    {"--publish D0 --broker [::1]:1884",
     [](const GatewaySettings &s) {
         // The brackets belong to the notation and must be gone from the host; they are there to
         // tell the address's colons from the one before the port.
         EXPECT_EQ(s.brokerHost, QStringLiteral("::1"));
         EXPECT_EQ(s.brokerPort, 1884);
     }},
    {"--publish D0 --broker [fe80::1:2]",
     [](const GatewaySettings &s) {
         // Inside brackets the last colon is part of the address: the 2 is no port, and the port
         // falls back to 1883.
         EXPECT_EQ(s.brokerHost, QStringLiteral("fe80::1:2"));
         EXPECT_EQ(s.brokerPort, 1883);
     }},
    {"--publish D0 --broker 2001:db8::7",
     [](const GatewaySettings &s) {
         // Without brackets the several colons make the whole text the address, so the 7 at the
         // end is not read as a port.
         EXPECT_EQ(s.brokerHost, QStringLiteral("2001:db8::7"));
         EXPECT_EQ(s.brokerPort, 1883);
     }},
    {"--publish D0 --broker broker_1.plant.example. --broker 10.0.0.7:1884",
     [](const GatewaySettings &s) {
         // The first broker, with an underscore and a trailing dot in its name, must cause no
         // refusal, though the second is the one left in the settings to compare.
         EXPECT_EQ(s.brokerHost, QStringLiteral("10.0.0.7"));
         EXPECT_EQ(s.brokerPort, 1884);
     }},
    {"--publish D0 --sim-faults 0.25 --sim-seed 4294967295",
     [](const GatewaySettings &s) {
         // 0.25 has an exact binary form, so comparing for equality holds without a tolerance; a
         // rate such as 0.1 would depend on both sides rounding alike.
         EXPECT_EQ(s.simFaultRate, 0.25);
         // The highest number an unsigned 32-bit seed can hold, which a parse through int would
         // not take. At the other end, -1 is refused in kRefused.
         EXPECT_EQ(s.simSeed, 4294967295u);
     }},
    {"--publish D0 --sparkplug plant/line1/plc --sparkplug-primary-host scada",
     [](const GatewaySettings &s) {
         // The primary host is accepted because --sparkplug is given too; without it the same
         // option is refused.
         EXPECT_TRUE(s.sparkplugMode());
         EXPECT_EQ(s.sparkplugPrimaryHost, QStringLiteral("scada"));
     }},
};

TEST(GatewayOptions, ArgumentListsGiveTheirSettings)
{
    for (const AcceptedCase &accepted : kAccepted) {
        // The checks inside the lambdas do not name their row, so the trace adds the argument list
        // to their failures.
        SCOPED_TRACE(accepted.arguments);
        GatewayCommand command;
        QString error;
        // A refusal ends the test here, since the checks below would then read the settings of a
        // command that was not accepted. Rows after the failing one are not run.
        ASSERT_TRUE(parseGatewayCommand(commandLine(accepted.arguments), &command, &error)) << qPrintable(error);
        EXPECT_FALSE(command.help);
        accepted.check(command.settings);
    }
}

// The id joins kzm-gateway, the machine's name and the last part of the port's path, or sim when
// there is no port. An MQTT broker drops an older connection when a new one brings the same client
// id, so gateways on different lines of one machine need different ids.
TEST(GatewayOptions, TheDefaultClientIdIsTheSameForOneLineOnOneMachine)
{
    GatewaySettings settings;
    EXPECT_EQ(defaultClientId(settings, QStringLiteral("plc-gw")), QStringLiteral("kzm-gateway-plc-gw-sim"));
    settings.session.line.port = QStringLiteral("/dev/ttyUSB0");
    EXPECT_EQ(defaultClientId(settings, QStringLiteral("plc-gw")), QStringLiteral("kzm-gateway-plc-gw-ttyUSB0"));
    settings.session.line.port = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R:if00 x");
    // The colon, the blank and the accented letter become one underscore each, though that letter
    // takes two bytes in UTF-8: characters are replaced, not bytes. Dashes and underscores stay,
    // and the folders of the path are left out.
    EXPECT_EQ(defaultClientId(settings, QStringLiteral("h\u00f6st")), QStringLiteral("kzm-gateway-h_st-usb-FTDI_FT232R_if00_x"));
}

TEST(GatewayOptions, HelpAndVersionStopBeforeAnyCheck)
{
    // The first two name no variable at all, which would be refused without the help option. A
    // stray argument still counts: --help D100 stands in kRefused.
    for (const char *arguments : {"--help", "-h", "--publish Q1 --help"}) {
        GatewayCommand command;
        QString error;
        EXPECT_TRUE(parseGatewayCommand(commandLine(arguments), &command, &error)) << arguments << qPrintable(error);
        EXPECT_TRUE(command.help) << arguments;
    }
    GatewayCommand command;
    QString error;
    // Asking for the version passes without variables too, so the check for an empty variable list
    // must come after it.
    EXPECT_TRUE(parseGatewayCommand(commandLine("--version"), &command, &error));
    EXPECT_TRUE(command.version);
}

struct RefusedCase
{
    const char *arguments;
    // The complete text, compared for equality: rewording a message in the program means changing
    // its row here.
    const char *error;
};

// Many numbers stand just outside their range, such as 49 for a baud rate from 50 or 65536 for a
// port, and pin the edge together with accepted rows that sit on it. A misspelt option gets a
// proposal when a known name is near, as --sim-sed gets --sim-seed, while --frobnicate gets the
// pointer to --help. An empty --publish reads the same as none, and a bare -- does not make D1 a
// variable.
const RefusedCase kRefused[] = {
    {"", "no variables: name them with --publish or --writable, or under \"variables\" in --config"},
    {"--publish", "no variables: name them with --publish or --writable, or under \"variables\" in --config"},
    {"D100", "unexpected argument \"D100\"; variables follow --publish or --writable"},
    {"--help D100", "unexpected argument \"D100\"; variables follow --publish or --writable"},
    {"--publish D0 -- D1", "unexpected argument \"D1\"; variables follow --publish or --writable"},
    {"--publish D0 --frobnicate", "unknown option --frobnicate; kzm-gateway --help lists them"},
    {"--publish D0 --heartbeet 5", "unknown option --heartbeet; did you mean --heartbeat?"},
    {"--publish D0 --sim-sed 2", "unknown option --sim-sed; did you mean --sim-seed?"},
    {"--publish D0 -x", "unknown option -x; kzm-gateway --help lists them"},
    {"--publish D0 --baud", "Missing value after '--baud'."},
    {"--publish D0 --trace=1", "Unexpected value after '--trace'."},
    {"--publish D0 --baud 49", "--baud needs a whole number from 50 to 4000000"},
    {"--publish D0 --baud 9600x", "--baud needs a whole number from 50 to 4000000"},
    {"--publish D0 --data-bits 9", "--data-bits needs a whole number from 5 to 8"},
    {"--publish D0 --parity M", "--parity must be N or E or O"},
    {"--publish D0 --parity NE", "--parity must be N or E or O"},
    {"--publish D0 --stop-bits 0", "--stop-bits needs a whole number from 1 to 2"},
    {"--publish D0 --retries 101", "--retries needs a whole number from 0 to 100"},
    {"--publish D0 --max-frame 1", "--max-frame needs a whole number from 2 to 64"},
    {"--publish D0 --timeout-margin -1", "--timeout-margin needs a whole number from 0 to 60000"},
    {"--publish D0 --timeout 60001", "--timeout needs a whole number from 0 to 60000"},
    {"--publish D0 --qos 2", "--qos needs a whole number from 0 to 1"},
    {"--publish D0 --keepalive 4", "--keepalive needs a whole number from 5 to 3600"},
    {"--publish D0 --broker host:0", "--broker needs HOST:PORT with a port from 1 to 65535"},
    {"--publish D0 --broker :1883", "--broker needs HOST or HOST:PORT"},
    {"--publish D0 --broker ::1:1883:x", "--broker needs HOST or HOST:PORT; an IPv6 address with a port goes in brackets, such as [::1]:1883"},
    {"--publish D0 --broker [::1", "--broker needs [IPV6] or [IPV6]:PORT, such as [::1]:1883"},
    {"--publish D0 --broker [::1]1883", "--broker needs [IPV6] or [IPV6]:PORT, such as [::1]:1883"},
    {"--publish D0 --broker [plant]:1883", "--broker \"plant\" in brackets is not an IPv6 address"},
    {"--publish D0 --broker [::1]:65536", "--broker needs HOST:PORT with a port from 1 to 65535"},
    {"--publish D0 --broker mqtt://plant:1883", "--broker needs HOST or HOST:PORT, without a scheme such as mqtt://"},
    {"--publish D0 --broker pl@nt", "--broker \"pl@nt\" is neither a host name nor an IP address"},
    {"--publish D0 --broker -plant.example", "--broker \"-plant.example\" is neither a host name nor an IP address"},
    {"--publish D0 --broker plant..example:1883", "--broker \"plant..example\" is neither a host name nor an IP address"},
    {"--publish D0 --broker plant:+1883", "--broker needs HOST:PORT with a port from 1 to 65535"},
    {"--publish D0 --mqtt-version 4", "--mqtt-version must be 3.1.1 or 5"},
    {"--publish D0 --lang de", "--lang must be zh or en"},
    {"--publish D0 --port=", "--port needs a path"},
    {"--publish D0 --sim-faults 1.5", "--sim-faults needs a number from 0 to 1"},
    {"--publish D0 --sim-faults nan", "--sim-faults needs a number from 0 to 1"},
    {"--publish D0 --sim-seed -1", "--sim-seed needs a whole number from 0 to 4294967295"},
    {"--publish D0 --prefix a//b", "--prefix must not have empty levels (a leading, trailing or double '/')"},
    {"--publish D0 --cert-file a.crt", "--cert-file and --key-file go together"},
    {"--publish D0 --cert-file a.crt --key-file a.key", "--cert-file needs --ca-file: a client certificate is only sent over TLS"},
    {"--publish D0 --sparkplug-primary-host scada", "--sparkplug-primary-host needs --sparkplug"},
    // The simulator's options with a port change nothing: refused whatever
    // their values, as kzm-host refuses them.
    {"--publish D0 --sim-seed 1 --port /dev/ttyUSB0",
     "--sim-faults and --sim-seed apply to the built-in simulator, not to --port"},
    {"--publish D0 --port /dev/ttyUSB0 --sim-faults 0",
     "--sim-faults and --sim-seed apply to the built-in simulator, not to --port"},
};

TEST(GatewayOptions, BadArgumentListsGiveTheExactError)
{
    for (const RefusedCase &refused : kRefused) {
        GatewayCommand command;
        // A new string for each row, so the text of an earlier refusal cannot pass for this one's.
        QString error;
        EXPECT_FALSE(parseGatewayCommand(commandLine(refused.arguments), &command, &error)) << refused.arguments;
        EXPECT_EQ(error, QString::fromUtf8(refused.error)) << refused.arguments;
    }
}

// The file is read first; the command line wins over it.
TEST(GatewayOptions, TheConfigurationFileTakesTheOptionsNamesAndTheCommandLineWins)
{
    // The folder and its files are removed when this object goes out of scope, so it has to
    // outlive the parsing of each file in it.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Returns the full path. The QFile closes when the lambda returns, which flushes the content
    // before anything parses it. The check is an EXPECT, since a fatal assertion contains a bare
    // return and would not compile in a lambda that returns a string.
    const auto write = [&](const char *name, const QByteArray &content) {
        QFile file(folder.filePath(QLatin1String(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        return file.fileName();
    };
    // Shows the forms a variable can take: a bare text with a count, an object with a limit, an
    // object with type and count, and a text with the type inside. F32 in upper case is accepted
    // and comes back as f32.
    const QString good = write("good.json", R"({"baud": 9600, "parity": "E", "data-bits": 7, "max-frame": 16,
        "port": "/dev/ttyUSB0", "trace": true, "variables": ["D0:10", {"address": "D100", "writable": true, "max": 9},
        {"address": "D200", "type": "F32", "count": 2, "word_order": "high-first"}, "D300:i32"]})");
    GatewayCommand command;
    QString error;
    // Listed piece by piece and not passed through commandLine, which would split the path if the
    // temporary folder's name held a blank.
    ASSERT_TRUE(parseGatewayCommand({QStringLiteral("kzm-gateway"), QStringLiteral("--config"), good,
                                     QStringLiteral("--baud"), QStringLiteral("19200"), QStringLiteral("--publish"),
                                     QStringLiteral("M0")},
                                    &command, &error))
        << qPrintable(error);
    const GatewaySettings &s = command.settings;
    EXPECT_EQ(s.session.line.baud, 19200);
    EXPECT_EQ(s.session.line.parity, 'E');
    EXPECT_EQ(s.session.line.dataBits, 7);
    EXPECT_EQ(s.session.maxFrameCount, 16);
    EXPECT_TRUE(s.session.trace);
    // A type goes into the address notation, before the count.
    EXPECT_EQ(variablesOf(s), QStringLiteral("%1: variables[0] D0:10, %1: variables[1] D100, %1: variables[2] D200:f32:2, "
                                             "%1: variables[3] D300:i32, --publish M0").arg(good));
    // A max in the object sets hasMax as well, so a given limit can be told from none. Writable
    // has to come from the object, as no --writable list stands behind this entry.
    EXPECT_TRUE(s.variables[1].writable && s.variables[1].hasMax && s.variables[1].max == 9);
    // No word_order was given for this one, so it shows the default: low word first.
    EXPECT_EQ(s.variables[1].wordOrder, WordOrder::LowFirst);
    EXPECT_EQ(s.variables[2].wordOrder, WordOrder::HighFirst);

    // A fault rate is a fraction, written as a JSON number.
    const QString simulated = write("simulated.json", R"({"sim-faults": 0.25, "sim-seed": 7, "variables": ["D0"]})");
    // A new command, so nothing of the first file's settings can stand in for what this file has
    // to give.
    GatewayCommand withFaults;
    ASSERT_TRUE(parseGatewayCommand({QStringLiteral("kzm-gateway"), QStringLiteral("--config"), simulated}, &withFaults,
                                    &error))
        << qPrintable(error);
    EXPECT_EQ(withFaults.settings.simFaultRate, 0.25);
    EXPECT_EQ(withFaults.settings.simSeed, 7u);

    // One object to a row, each with one mistake. Keys are compared after JSON escapes are
    // resolved: the key whose a is written as an escape is still max, and giving both counts as
    // twice. The raw strings matter for that row, as they pass the backslash on to the JSON
    // reader.
    const struct
    {
        const char *content;
        const char *error;  // after "FILE: "
    } bad[] = {
        {R"({"baud": 12, "variables": ["D0"]})", "\"baud\" needs a whole number from 50 to 4000000"},
        {R"({"parity": "X", "variables": ["D0"]})", "\"parity\" must be N or E or O"},
        {R"({"timeout": 1.5, "variables": ["D0"]})", "\"timeout\" needs a whole number from 0 to 60000"},
        {R"({"baud": [9600], "variables": ["D0"]})", "\"baud\" needs a number or a text"},
        {R"({"config": "x.json", "variables": ["D0"]})",
         "\"config\" is not a setting (kzm-gateway --help lists them; variables go under \"variables\")"},
        {R"({"port": "/dev/ttyUSB0", "sim-seed": 1, "variables": ["D0"]})", nullptr},
        // A mistyped key gets the nearest one, as a mistyped option does.
        {R"({"hearbeat": 30, "variables": ["D0"]})", "\"hearbeat\" is not a setting; did you mean \"heartbeat\"?"},
        {R"({"variable": ["D0"]})", "\"variable\" is not a setting; did you mean \"variables\"?"},
        {R"({"variables": [{"address": "D0", "writeable": true}]})",
         "\"variables[0].writeable\" is not a key of a variable; did you mean \"writable\"?"},
        {R"({"variables": [{"address": "D0", "colour": "red"}]})",
         "\"variables[0].colour\" is not a key of a variable (address, count, type, word_order, topic, interval, writable, "
         "signed, min, max, deadband, min_publish_interval, unit, description)"},
        {R"({"variables": [{"address": "D0", "type": "f64"}]})", "\"variables[0].type\" needs one of u16, i16, u32, i32, f32"},
        {R"({"variables": [{"address": "D0", "type": 32}]})", "\"variables[0].type\" needs one of u16, i16, u32, i32, f32"},
        {R"({"variables": [{"address": "D0:f32", "type": "f32"}]})",
         "\"variables[0]\" gives a type or count in the address and a \"type\" too"},
        {R"({"variables": [{"address": "D0", "type": "u32", "signed": true}]})",
         "\"variables[0]\" gives both \"type\" and \"signed\": the type says whether it is signed"},
        {R"({"baud": 9600, "variables": ["D0"], "baud": 19200})", "the key \"baud\" is given twice in one object"},
        {R"({"variables": [{"address": "D0", "max": 9, "m\u0061x": 90000}]})", "the key \"max\" is given twice in one object"},
        {R"({"variables": [{"address": "D0", "word_order": "big"}]})",
         "\"variables[0].word_order\" needs \"low-first\" or \"high-first\""},
    };
    // The rows share one file name. Opening it for writing truncates it, so a short row keeps
    // nothing of a longer one before it.
    for (const auto &entry : bad) {
        const QString file = write("bad.json", entry.content);
        GatewayCommand refused;
        // The error string is shared with the parses above, so this relies on each refusal putting
        // its own text in place of the last.
        EXPECT_FALSE(parseGatewayCommand({QStringLiteral("kzm-gateway"), QStringLiteral("--config"), file}, &refused, &error))
            << entry.content;
        // A wrong entry is reported with the file's path in front. The row without a text is the
        // clash of port and seed: its message is the one the command line gives, word for word,
        // and names no file.
        const QString expected = entry.error
                                     ? QStringLiteral("%1: %2").arg(file, QString::fromUtf8(entry.error))
                                     : QStringLiteral("--sim-faults and --sim-seed apply to the built-in simulator, not to --port");
        EXPECT_EQ(error, expected) << entry.content;
    }
}

// ---------------------------------------------------------------- set payloads

struct SetCase
{
    // A QByteArray and not a C string, so that a payload can hold a NUL and have more bytes after
    // it.
    QByteArray payload;
    ElementKind kind;
    // The number the client sent, not what the register will hold: -1 on an unsigned word stays -1
    // here.
    qint64 value;       // when accepted
    const char *error;  // null: accepted
};

// Shared by words and double words. 4294967296 gets this text on a double word, while -2147483649
// gets the range instead, so the two ends are refused in different ways.
const char kNotAWord[] = "the payload must be a whole number or {\"value\": a whole number}";
// For text that is no bit at all, such as yes. The numbers 2 and -1 are understood and get the
// range 0 to 1 instead.
const char kNotABit[] = "the payload must be 0, 1, true, false or {\"value\": one of them}";

// Blanks and a line end around a number are dropped, but the length limit counts them: 252 blanks
// and 4660 make 256 bytes and pass, 253 make 257 and are refused. 256 blanks pass the length and
// fail as no number. A whole number that does not fit is told apart from text that is none: 65536
// gets the range, 1.5 the general text. Positions of control characters count bytes from 0, so the
// 0x7f after the twelve bytes of {"value": 5} is byte 12.
const SetCase kSets[] = {
    {"4660", ElementKind::Word, 4660, nullptr},
    {" 0x1234\r\n", ElementKind::Word, 0x1234, nullptr},
    {"-32768", ElementKind::Word, -32768, nullptr},
    {"65535", ElementKind::Word, 65535, nullptr},
    // -1 on an unsigned word is taken: the register holds 0xFFFF.
    {"-1", ElementKind::Word, -1, nullptr},
    {"{\"value\": -2}", ElementKind::Word, -2, nullptr},
    {"{\"value\": \"0x10\"}", ElementKind::Word, 16, nullptr},
    {"65536", ElementKind::Word, 0, "65536 is outside -32768 to 65535"},
    {"-32769", ElementKind::Word, 0, "-32769 is outside -32768 to 65535"},
    {"4294967295", ElementKind::DWord, 4294967295LL, nullptr},
    {"-2147483648", ElementKind::DWord, -2147483648LL, nullptr},
    {"4294967296", ElementKind::DWord, 0, kNotAWord},
    {"-2147483649", ElementKind::DWord, 0, "-2147483649 is outside -2147483648 to 4294967295"},
    {"true", ElementKind::Bit, 1, nullptr},
    {"{\"value\": false}", ElementKind::Bit, 0, nullptr},
    {"1", ElementKind::Bit, 1, nullptr},
    {"2", ElementKind::Bit, 0, "2 is outside 0 to 1"},
    {"-1", ElementKind::Bit, 0, "-1 is outside 0 to 1"},
    {"true", ElementKind::Word, 0, kNotAWord},
    {"yes", ElementKind::Bit, 0, kNotABit},
    {"", ElementKind::Word, 0, kNotAWord},
    {"--5", ElementKind::Word, 0, kNotAWord},
    {"- 5", ElementKind::Word, 0, kNotAWord},
    {"+5", ElementKind::Word, 0, kNotAWord},
    {"1.5", ElementKind::Word, 0, kNotAWord},
    {"{\"value\": 1.5}", ElementKind::Word, 0, kNotAWord},
    {"{\"value\": 5, \"extra\": 1}", ElementKind::Word, 0, kNotAWord},
    {"{\"value\": 5", ElementKind::Word, 0, kNotAWord},
    // One 0x, after the sign; a key once.
    {"-0x5", ElementKind::Word, -5, nullptr},
    {"0x0x5", ElementKind::Word, 0, kNotAWord},
    {"-0x0x5", ElementKind::Word, 0, kNotAWord},
    {"0x", ElementKind::Word, 0, kNotAWord},
    {"0x-5", ElementKind::Word, 0, kNotAWord},
    {"{\"value\": \"0x0x5\"}", ElementKind::Word, 0, kNotAWord},
    {"{\"value\":8,\"value\":9}", ElementKind::Word, 0, "the payload gives the key \"value\" more than once"},
    {"{\"value\":8, \"v\\u0061lue\":9}", ElementKind::Word, 0, "the payload gives the key \"value\" more than once"},
    {"{\"value\": [1, 1], \"x\": {\"value\": 1}}", ElementKind::Word, 0, kNotAWord},
    {"{\"value\": {\"a\": 1, \"a\": 2}}", ElementKind::Word, 0, "the payload gives the key \"a\" more than once"},
    // Control characters anywhere, a NUL with more after it too.
    {QByteArray("5\0" "99", 4), ElementKind::Word, 0, "the payload holds a control character (byte 1 is 0x00)"},
    {"{\"value\": 5}\x7f", ElementKind::Word, 0, "the payload holds a control character (byte 12 is 0x7f)"},
    {"\x1b[5", ElementKind::Word, 0, "the payload holds a control character (byte 0 is 0x1b)"},
    // The whole message counts: blanks too.
    {QByteArray(256, ' ') , ElementKind::Word, 0, kNotAWord},
    {QByteArray(252, ' ') + "4660", ElementKind::Word, 4660, nullptr},
    {QByteArray(253, ' ') + "4660", ElementKind::Word, 0, "the payload is 257 bytes, longer than 256"},
};

// A variable of `kind` as the model lays it out: limits of its own type
// unless given.
PublishedVariable variableOf(ElementKind kind, bool isSigned, qint64 min = 1, qint64 max = 0)
{
    static const char *const kNames[] = {"M", "D", "32CV"};
    PublishedVariable variable;
    // The two comparisons add up to the index: a bit gives 0 and takes M, a word gives 1 and takes
    // D, a double word gives 2 and takes 32CV. The names above must keep that order.
    variable.variable.reg = findRegister(QLatin1String(kNames[int(kind == ElementKind::Word) + 2 * int(kind == ElementKind::DWord)]));
    // Reports a change in the register table that would quietly make a row test another kind. It
    // cannot be a fatal assertion, as this function returns a value.
    EXPECT_EQ(variable.variable.reg->element, kind);
    variable.variable.type = registerType(kind, isSigned);
    const ValueRange range = rangeOfType(variable.variable.type);
    // A minimum above the maximum is the sign for no limits given, which is what the default
    // arguments 1 and 0 say. Equal values are a real limit that allows one number.
    variable.writeMin = min <= max ? min : range.lowest;
    variable.writeMax = min <= max ? max : range.highest;
    return variable;
}

TEST(GatewaySetPayload, EachKindTakesItsRangeAndNothingElse)
{
    for (const SetCase &set : kSets) {
        // Unsigned throughout, so the rows with -1 and -32768 show that a word takes negative
        // numbers even when its type has none.
        const PublishedVariable variable = variableOf(set.kind, false);
        double value = 0;
        quint32 bits = 0;
        double held = 0;
        QString error;
        // Parsing turns the text into a number and checkWrite then judges it against the variable.
        // The && keeps checkWrite from running after a parse refusal, so the error still holds the
        // parser's text.
        const bool accepted = parseSetPayload(set.payload, variable.variable.type, &value, &error)
                              && checkWrite(variable, value, &bits, &held, &error);
        EXPECT_EQ(accepted, set.error == nullptr) << set.payload.constData() << " " << qPrintable(error);
        if (set.error) {
            EXPECT_EQ(error, QString::fromUtf8(set.error)) << set.payload.constData();
        } else {
            // The expected qint64 becomes a double for this comparison. That is exact, as the
            // largest value here is 4294967295, far below 2 to the power 53.
            EXPECT_EQ(value, set.value) << set.payload.constData();
        }
    }
}

struct TypedSetCase
{
    QByteArray payload;
    ValueType type;
    // The pattern to be written, as one 32-bit number. 21.5 is 1.34375 times 16, which gives the
    // biased exponent 131 and the pattern 0x41AC0000.
    quint32 bits;       // when accepted
    // The number the pattern stands for in the variable's type, which can differ from the payload:
    // 4294967295 written to a signed variable is held as -1.
    double held;
    const char *error;  // null: accepted
};

// Also the answer to 0x10, as the hex notation is not taken for floats, and to true. NaN and the
// infinities are recognised and get a text of their own.
const char kNotAFloat[] = "the payload must be a number or {\"value\": a number}";

// 32-bit values in two word registers: floats that are not whole numbers,
// that round, that are too large or no number at all; integers whose words
// differ.
const TypedSetCase kTypedSets[] = {
    {"21.5", ValueType::Float32, 0x41AC0000, 21.5, nullptr},
    // Held as the value topic shows it: the float's shortest text.
    {"{\"value\": -0.1}", ValueType::Float32, 0xBDCCCCCD, -0.1, nullptr},
    {"{\"value\": \"2.5e-3\"}", ValueType::Float32, 0x3B23D70A, 0.0025, nullptr},
    {"16777217", ValueType::Float32, 0x4B800000, 16777216, nullptr},
    {"3.4028235e38", ValueType::Float32, 0x7F7FFFFF, 3.4028235e38, nullptr},
    {"nan", ValueType::Float32, 0, 0, "nan is not written: a float takes finite numbers only"},
    {"inf", ValueType::Float32, 0, 0, "inf is not written: a float takes finite numbers only"},
    {"-inf", ValueType::Float32, 0, 0, "-inf is not written: a float takes finite numbers only"},
    {"{\"value\": \"NaN\"}", ValueType::Float32, 0, 0, "nan is not written: a float takes finite numbers only"},
    {"1e39", ValueType::Float32, 0, 0, "1e+39 is outside the 32-bit float's range"},
    {"{\"value\": -1e300}", ValueType::Float32, 0, 0, "-1e+300 is outside the 32-bit float's range"},
    {"0x10", ValueType::Float32, 0, 0, kNotAFloat},
    {"1.5.5", ValueType::Float32, 0, 0, kNotAFloat},
    {"true", ValueType::Float32, 0, 0, kNotAFloat},
    {"-100000", ValueType::Int32, 0xFFFE7960, -100000, nullptr},
    {"4294967295", ValueType::Int32, 0xFFFFFFFF, -1, nullptr},
    {"305419896", ValueType::UInt32, 0x12345678, 305419896, nullptr},
    {"-1", ValueType::UInt32, 0xFFFFFFFF, 4294967295.0, nullptr},
    {"2.5", ValueType::Int32, 0, 0, kNotAWord},
    {"{\"value\": 2.5}", ValueType::UInt32, 0, 0, kNotAWord},
};

TEST(GatewaySetPayload, ThirtyTwoBitAndFloatValuesInTwoRegisters)
{
    for (const TypedSetCase &set : kTypedSets) {
        // variableOf derives the type from the kind of the register, which gives neither a float
        // nor a 32-bit type on D, so the variable is put together here.
        PublishedVariable variable;
        variable.variable.reg = findRegister(QStringLiteral("D"));
        variable.variable.type = set.type;
        // Taking the type's full range means that a refusal comes from the payload or from the
        // type itself, not from a configured limit.
        const ValueRange range = rangeOfType(set.type);
        variable.writeMin = range.lowest;
        variable.writeMax = range.highest;
        double value = 0;
        quint32 bits = 0;
        double held = 0;
        QString error;
        const bool accepted = parseSetPayload(set.payload, set.type, &value, &error) && checkWrite(variable, value, &bits, &held, &error);
        EXPECT_EQ(accepted, set.error == nullptr) << set.payload.constData() << " " << qPrintable(error);
        if (set.error) {
            EXPECT_EQ(error, QString::fromUtf8(set.error)) << set.payload.constData();
        } else {
            // 16777217 is 2 to the power 24 plus 1 and has no 32-bit float; it is accepted all the
            // same, written as 0x4B800000 and held as 16777216. -100000 is 0x100000000 minus
            // 0x186A0, hence 0xFFFE7960.
            EXPECT_EQ(bits, set.bits) << set.payload.constData();
            // Compared as doubles without a tolerance. -0.1 passes because held is the float's
            // shortest text read as a number; the float simply widened to a double would be about
            // -0.10000000149 and would fail.
            EXPECT_EQ(held, set.held) << set.payload.constData();
        }
    }
    // A float's limits bound the float it is written as.
    PublishedVariable limited;
    limited.variable.reg = findRegister(QStringLiteral("D"));
    limited.variable.type = ValueType::Float32;
    // Whole-number limits on a float: 99.75 lies inside, while 100.5 is above the maximum and must
    // not be rounded down to 100 before it is judged.
    limited.writeMin = -10;
    limited.writeMax = 100;
    quint32 bits = 0;
    double held = 0;
    QString error;
    EXPECT_TRUE(checkWrite(limited, 99.75, &bits, &held, &error)) << qPrintable(error);
    EXPECT_FALSE(checkWrite(limited, 100.5, &bits, &held, &error));
    EXPECT_EQ(error, QStringLiteral("100.5 is outside -10 to 100"));
}

struct LimitCase
{
    // The kind also picks the register: variableOf looks up M, D or 32CV by it and takes the type
    // from it together with the sign.
    ElementKind kind;
    bool isSigned;
    qint64 min;          // min > max: the type's own limits
    qint64 max;
    // The number as a client asks for it. The limits are applied to what it turns into: 40000 on a
    // signed word is judged as 40000 - 65536 = -25536, below a minimum of -10.
    qint64 requested;
        qint64 held;         // as the variable shows it once written (0: never converted)
    bool accepted;
};

// A minimum above its maximum, which variableOf reads as no limits given and replaces with the
// range of the type.
constexpr qint64 kTypeLimits[2] = {1, 0};

// Every type at, just inside and just outside each bound of its own range
// and of configured limits; negative numbers turned into the bits they
// write, and judged as those.
const LimitCase kLimits[] = {
    {ElementKind::Bit, false, kTypeLimits[0], kTypeLimits[1], 0, 0, true},
    {ElementKind::Bit, false, kTypeLimits[0], kTypeLimits[1], 1, 1, true},
    {ElementKind::Bit, false, kTypeLimits[0], kTypeLimits[1], 2, 0, false},
    {ElementKind::Bit, false, kTypeLimits[0], kTypeLimits[1], -1, 0, false},
    // Unsigned words: -1 is 0xFFFF, within the type but above a max.
    {ElementKind::Word, false, kTypeLimits[0], kTypeLimits[1], 0, 0, true},
    {ElementKind::Word, false, kTypeLimits[0], kTypeLimits[1], 65535, 65535, true},
    {ElementKind::Word, false, kTypeLimits[0], kTypeLimits[1], -1, 65535, true},
    {ElementKind::Word, false, kTypeLimits[0], kTypeLimits[1], -32768, 32768, true},
    {ElementKind::Word, false, kTypeLimits[0], kTypeLimits[1], 65536, 0, false},
    {ElementKind::Word, false, kTypeLimits[0], kTypeLimits[1], -32769, 0, false},
    {ElementKind::Word, false, 0, 1500, 1500, 1500, true},
    {ElementKind::Word, false, 0, 1500, 1499, 1499, true},
    {ElementKind::Word, false, 0, 1500, 1501, 1501, false},
    {ElementKind::Word, false, 0, 1500, 0, 0, true},
    {ElementKind::Word, false, 0, 1500, -1, 65535, false},
    {ElementKind::Word, false, 0, 1500, -30000, 35536, false},
    {ElementKind::Word, false, 10, 1500, 10, 10, true},
    {ElementKind::Word, false, 10, 1500, 11, 11, true},
    {ElementKind::Word, false, 10, 1500, 9, 9, false},
    // Signed words: 40000 is -25536.
    {ElementKind::Word, true, kTypeLimits[0], kTypeLimits[1], 32767, 32767, true},
    {ElementKind::Word, true, kTypeLimits[0], kTypeLimits[1], -32768, -32768, true},
    {ElementKind::Word, true, kTypeLimits[0], kTypeLimits[1], 65535, -1, true},
    {ElementKind::Word, true, kTypeLimits[0], kTypeLimits[1], 65536, 0, false},
    {ElementKind::Word, true, -10, 32767, 40000, -25536, false},
    {ElementKind::Word, true, -10, 32767, -10, -10, true},
    {ElementKind::Word, true, -10, 32767, -9, -9, true},
    {ElementKind::Word, true, -10, 32767, -11, -11, false},
    {ElementKind::Word, true, -10, 32767, 65535, -1, true},
    {ElementKind::Word, true, -10, 100, 100, 100, true},
    {ElementKind::Word, true, -10, 100, 99, 99, true},
    {ElementKind::Word, true, -10, 100, 101, 101, false},
    // Unsigned 32-bit: -1 is 4294967295.
    {ElementKind::DWord, false, kTypeLimits[0], kTypeLimits[1], 4294967295LL, 4294967295LL, true},
    {ElementKind::DWord, false, kTypeLimits[0], kTypeLimits[1], 4294967296LL, 0, false},
    {ElementKind::DWord, false, kTypeLimits[0], kTypeLimits[1], -2147483648LL, 2147483648LL, true},
    {ElementKind::DWord, false, kTypeLimits[0], kTypeLimits[1], -2147483649LL, 0, false},
    {ElementKind::DWord, false, 0, 1000, 1000, 1000, true},
    {ElementKind::DWord, false, 0, 1000, 999, 999, true},
    {ElementKind::DWord, false, 0, 1000, 1001, 1001, false},
    {ElementKind::DWord, false, 0, 1000, -1, 4294967295LL, false},
    // Signed 32-bit.
    {ElementKind::DWord, true, kTypeLimits[0], kTypeLimits[1], 2147483647LL, 2147483647LL, true},
    {ElementKind::DWord, true, kTypeLimits[0], kTypeLimits[1], -2147483648LL, -2147483648LL, true},
    {ElementKind::DWord, true, kTypeLimits[0], kTypeLimits[1], 4294967295LL, -1, true},
    {ElementKind::DWord, true, -1000, 1000, -1000, -1000, true},
    {ElementKind::DWord, true, -1000, 1000, -999, -999, true},
    {ElementKind::DWord, true, -1000, 1000, -1001, -1001, false},
    {ElementKind::DWord, true, -1000, 1000, 1001, 1001, false},
    {ElementKind::DWord, true, -1000, 1000, 3000000000LL, -1294967296LL, false},
};

TEST(GatewayWriteLimits, AWriteIsJudgedInTheVariablesOwnTypeAgainstItsLimits)
{
    for (const LimitCase &limit : kLimits) {
        const PublishedVariable variable = variableOf(limit.kind, limit.isSigned, limit.min, limit.max);
        // The limits are read back from the variable, so a row that uses the type's own range
        // shows real numbers in a failure and not 1..0.
        const std::string label = std::to_string(limit.requested) + (limit.isSigned ? " signed " : " unsigned ")
                                  + variable.variable.reg->name + " " + std::to_string(variable.writeMin) + ".."
                                  + std::to_string(variable.writeMax);
        quint32 bits = 0;
        // A number that no row expects, so a row that needs a conversion fails if checkWrite
        // leaves held untouched.
        double held = -7;
        QString error;
        // Two bounds are at work: what can be written to the register at all, -32768 to 65535 for
        // a word of either sign, and then the variable's own limits. 65536 fails the first; 1501
        // against 0 to 1500 fails the second, with held already set to 1501.
        EXPECT_EQ(checkWrite(variable, double(limit.requested), &bits, &held, &error), limit.accepted) << label << ": " << qPrintable(error);
        // A number outside the register's notation is never converted.
        if (limit.accepted || limit.held != 0) {
            // Refused rows are compared too where a conversion took place: -30000 on an unsigned
            // word is 65536 - 30000 = 35536, and it is that number which the maximum of 1500 turns
            // away.
            EXPECT_EQ(held, limit.held) << label;
        }
        if (!limit.accepted) {
            // Looks for one word, as the refusals come in two wordings; an example of each is
            // compared in full below.
            EXPECT_TRUE(error.contains(QLatin1String("outside"))) << label << ": " << qPrintable(error);
        }
    }
    quint32 bits = 0;
    double held = 0;
    QString error;
    // The message gives both numbers when the conversion changed the value, so a user can see why
    // -1 is too large for a maximum of 1500.
    EXPECT_FALSE(checkWrite(variableOf(ElementKind::Word, false, 0, 1500), -1, &bits, &held, &error));
    EXPECT_EQ(error, QStringLiteral("-1 would be written as 65535, outside 0 to 1500"));
    // The wider range is named here and not 0 to 1500, since 65536 has no 16-bit form that could
    // be held against the variable's limits.
    EXPECT_FALSE(checkWrite(variableOf(ElementKind::Word, false, 0, 1500), 65536, &bits, &held, &error));
    EXPECT_EQ(error, QStringLiteral("65536 is outside -32768 to 65535"));
}

// ---------------------------------------------------------------- payloads out

PublishedVariable wordVariable(bool isSigned)
{
    // The write limits stay as PublishedVariable sets them, which is enough for building messages.
    // A test that calls checkWrite should take its variable from variableOf, which fills them in.
    PublishedVariable variable;
    variable.variable.reg = findRegister(QStringLiteral("D"));
    variable.variable.type = registerType(ElementKind::Word, isSigned);
    return variable;
}

TEST(GatewayPayloads, AValueMessageKeepsItsDocumentedKeyOrder)
{
    const QByteArray ts = "2026-12-24T10:00:00.000Z";
    // One pattern read in two types: 65535 as an unsigned word, and 65535 - 65536 = -1 as a signed
    // one.
    const quint32 allOnes = 0xFFFF;
    EXPECT_EQ(valuePayload(wordVariable(false), &allOnes, ValueStatus::Ok, ts),
              QByteArray(R"({"value":65535,"status":"ok","ts":"2026-12-24T10:00:00.000Z"})"));
    EXPECT_EQ(valuePayload(wordVariable(true), &allOnes, ValueStatus::Stale, ts),
              QByteArray(R"({"value":-1,"status":"stale","ts":"2026-12-24T10:00:00.000Z"})"));
    // A null pointer stands for no value at hand. The value key stays in the message and holds
    // null, so a client finds the same keys as in a good read.
    EXPECT_EQ(valuePayload(wordVariable(false), nullptr, ValueStatus::Failed, ts),
              QByteArray(R"({"value":null,"status":"failed","ts":"2026-12-24T10:00:00.000Z"})"));
    // A float read as NaN or an infinity has no JSON number: null, and why.
    PublishedVariable real = wordVariable(false);
    // The register stays D; the type alone decides how the bits are read.
    real.variable.type = ValueType::Float32;
    const quint32 minusATenth = 0xBDCCCCCD;
    EXPECT_EQ(valuePayload(real, &minusATenth, ValueStatus::Ok, ts),
              QByteArray(R"({"value":-0.1,"status":"ok","ts":"2026-12-24T10:00:00.000Z"})"));
    // The first element names the pair type for the list, which lets the others be plain braces.
    // The status stays ok in all three, and the reason stands between status and ts.
    for (const auto &noNumber : {std::pair<quint32, const char *>{0x7FC00000, "nan"}, {0x7F800000, "inf"}, {0xFF800000, "-inf"}}) {
        EXPECT_EQ(valuePayload(real, &noNumber.first, ValueStatus::Ok, ts),
                  QByteArray(R"({"value":null,"status":"ok","reason":")") + noNumber.second
                      + R"(","ts":"2026-12-24T10:00:00.000Z"})");
    }
}

// The value message is written by hand: QJsonDocument must read every one
// as the same object, and a whole number or a null must be the very text
// QJsonDocument writes for it; a float is its shortest text, which reads
// back as the same float.
TEST(GatewayPayloads, AValueMessageIsTheJsonQJsonDocumentReadsAndWritesForItsValue)
{
    struct Case
    {
        ValueType type;
        quint32 bits;
        const char *text;    // the value in the message
        double number;       // what it stands for; NaN for null
        const char *reason;  // null: none
    };
    // Marks the rows whose message holds null. A NaN compares unequal even to itself, so the code
    // below has to ask std::isnan and cannot use ==.
    const double none = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {ValueType::Bit, 0, "0", 0, nullptr},
        {ValueType::Bit, 1, "1", 1, nullptr},
        {ValueType::UInt16, 0, "0", 0, nullptr},
        {ValueType::UInt16, 0xFFFF, "65535", 65535, nullptr},
        {ValueType::Int16, 0x8000, "-32768", -32768, nullptr},
        {ValueType::Int16, 0x7FFF, "32767", 32767, nullptr},
        {ValueType::Int16, 0xFFFF, "-1", -1, nullptr},
        {ValueType::UInt32, 0xFFFFFFFF, "4294967295", 4294967295.0, nullptr},
        {ValueType::UInt32, 0x80000000, "2147483648", 2147483648.0, nullptr},
        {ValueType::Int32, 0x80000000, "-2147483648", -2147483648.0, nullptr},
        {ValueType::Int32, 0x7FFFFFFF, "2147483647", 2147483647, nullptr},
        {ValueType::Int32, 0xFFFF0000, "-65536", -65536, nullptr},
        {ValueType::Float32, 0x41AC0000, "21.5", 21.5, nullptr},
        {ValueType::Float32, 0xBDCCCCCD, "-0.1", double(-0.1f), nullptr},
        {ValueType::Float32, 0x3DCCCCCD, "0.1", double(0.1f), nullptr},
        {ValueType::Float32, 0x00000000, "0", 0, nullptr},
        {ValueType::Float32, 0x80000000, "-0", -0.0, nullptr},
        {ValueType::Float32, 0x7F7FFFFF, "3.4028235e+38", double(std::numeric_limits<float>::max()), nullptr},
        {ValueType::Float32, 0x00000001, "1e-45", double(std::numeric_limits<float>::denorm_min()), nullptr},
        {ValueType::Float32, 0x4B800001, "16777218", 16777218, nullptr},
        {ValueType::Float32, 0xC61C4000, "-1e+04", -10000, nullptr},  // the shortest of Qt's %g forms
        {ValueType::Float32, 0x7FC00000, "null", none, "nan"},
        {ValueType::Float32, 0xFFC00001, "null", none, "nan"},
        {ValueType::Float32, 0x7F800000, "null", none, "inf"},
        {ValueType::Float32, 0xFF800000, "null", none, "-inf"},
    };
    const QByteArray ts = "2027-01-03T10:00:00.000Z";
    for (const Case &c : cases) {
        // The word type set by wordVariable is replaced right away; what remains of it is the
        // register, which is the same in all rows, bits included.
        PublishedVariable variable = wordVariable(false);
        variable.variable.type = c.type;
        const QByteArray label = QByteArray(typeName(c.type)) + " " + QByteArray::number(c.bits, 16);
        const QByteArray payload = valuePayload(variable, &c.bits, ValueStatus::Stale, ts);
        // This piece closes the quote after stale and leaves the reason's own quote open; the text
        // before ts then closes whichever of the two came last. A row without a reason adds
        // nothing and still comes out balanced.
        const QByteArray reason = c.reason ? QByteArray(R"(","reason":")") + c.reason : QByteArray();
        EXPECT_EQ(payload, QByteArray(R"({"value":)") + c.text + R"(,"status":"stale)" + reason + R"(","ts":")" + ts + R"("})")
            << label.constData();
        QJsonParseError error;
        const QJsonObject read = QJsonDocument::fromJson(payload, &error).object();
        // Ends the test on unreadable JSON, as the checks after it would then look into an empty
        // object and fail for the wrong cause.
        ASSERT_EQ(error.error, QJsonParseError::NoError) << label.constData() << ": " << qPrintable(error.errorString());
        // QJsonObject hands out its keys sorted, so this shows which keys are present and says
        // nothing of their order; the comparison of the whole text above holds that.
        const QString keys = read.keys().join(QLatin1Char(' '));
        EXPECT_EQ(keys, QLatin1String(c.reason ? "reason status ts value" : "status ts value")) << label.constData();
        EXPECT_EQ(read.value(QStringLiteral("status")).toString(), QStringLiteral("stale")) << label.constData();
        EXPECT_EQ(read.value(QStringLiteral("ts")).toString(), QString::fromLatin1(ts)) << label.constData();
        // A default QJsonValue is null, so the rows marked with NaN give {"value":null} here.
        const QByteArray written =
            QJsonDocument(QJsonObject{{QStringLiteral("value"), std::isnan(c.number) ? QJsonValue() : QJsonValue(c.number)}})
                .toJson(QJsonDocument::Compact);
        // Finite floats skip the comparison of texts. Their message carries the shortest text for
        // 32 bits, such as 0.1, where QJsonDocument would write the longer digits of the widened
        // double; they are read back and compared as floats instead.
        if (c.type != ValueType::Float32 || std::isnan(c.number)) {
            EXPECT_EQ(QByteArray(R"({"value":)") + c.text + "}", written) << label.constData();
            continue;
        }
        // QJsonDocument reads "-0" as 0, which compares equal.
        EXPECT_EQ(float(read.value(QStringLiteral("value")).toDouble()), floatFromBits(c.bits)) << label.constData();
    }
}

// The gateway marks a value by the host core's rule, in its variable's
// round period (interval plus the round's time): ok just before three
// periods have passed since its last good read, stale just after; a fast
// variable gets the one-second floor.
TEST(GatewayStaleness, AValueTurnsStaleThreeRoundPeriodsAfterItsLastGoodReadButNotWithinASecond)
{
    struct Case
    {
        int intervalMs;
        qint64 lastRoundMs;
        qint64 currentRoundMs;
        // The greatest age that is still ok, in milliseconds; one more must be stale.
        qint64 okUpToMs;
    };
    // The limit is three times interval plus round: (1000 + 200) * 3 is 3600. In the second row
    // the 500 ms of the running round count in place of the last round's 200, which gives 4500.
    // (20 + 10) * 3 is 90 and (200 + 100) * 3 is 900, both below the floor of 1000.
    const Case cases[] = {
        {1000, 200, 0, 3600},
        {1000, 200, 500, 4500},  // a round that takes long stretches the period
        {20, 10, 0, 1000},       // the floor
        {200, 100, 0, 1000},
    };
    for (const Case &c : cases) {
        PublishedVariable variable = wordVariable(false);
        variable.intervalMs = c.intervalMs;
        variable.lastReadMs = c.lastRoundMs;
        const qint64 periodMs = roundPeriodMs(variable, c.currentRoundMs);
        EXPECT_EQ(judgeElement(true, true, c.okUpToMs, periodMs, false).status, ValueStatus::Ok) << c.intervalMs;
        EXPECT_EQ(judgeElement(true, true, c.okUpToMs + 1, periodMs, false).status, ValueStatus::Stale) << c.intervalMs;
        // An age of 0 is as fresh as a value can be, so the link's state must win over the age.
        EXPECT_EQ(judgeElement(true, true, 0, periodMs, true).status, ValueStatus::Stale) << "link down";
    }
}

TEST(GatewayPayloads, AResultCarriesItsReasonOrTheValueAsTheValueTopicShowsIt)
{
    const QString ts = QStringLiteral("2026-12-24T10:00:00.000Z");
    // -1 written to an unsigned word reads back, and is acknowledged, as 65535.
    const quint32 written = decodeValues(ElementKind::Word, encodeValues(ElementKind::Word, {quint32(-1)}), 1).value(0);
    // Takes the number out of a real value message, so the acknowledgement is tied to what that
    // topic shows and not to a constant repeated here.
    const double shown = QJsonDocument::fromJson(valuePayload(wordVariable(false), &written, ValueStatus::Ok, ts.toLatin1()))
                             .object()
                             .value(QStringLiteral("value"))
                             .toDouble();
    // The keys come in alphabetical order here, unlike in the value message, so value stands last.
    // An empty reason leaves its key out.
    EXPECT_EQ(resultPayload("acknowledged", QString(), &shown, ts),
              QByteArray(R"({"result":"acknowledged","ts":"2026-12-24T10:00:00.000Z","value":65535})"));
    // Without a pointer there is no value key at all, where the value message would say null. The
    // quotes inside the reason must come out escaped.
    EXPECT_EQ(resultPayload("refused", QStringLiteral("D5 is not \"writable\""), nullptr, ts),
              QByteArray(R"({"reason":"D5 is not \"writable\"","result":"refused","ts":"2026-12-24T10:00:00.000Z"})"));
}

// ---------------------------------------------------------------- topics

struct TopicCase
{
    const char *topic;
    const char *error;  // null: a good topic
};

// The texts have no subject, so that a caller can put one in front: a bad --prefix is refused with
// the same words after the option's name. Positions count characters from 1, so the tab after the
// five letters of plant is character 6; the set payload's messages count bytes from 0 instead. A
// trailing slash is refused here, although --prefix accepts one and drops it.
const TopicCase kTopics[] = {
    {"kzm", nullptr},
    {"plant/line1/D100", nullptr},
    {"", "needs a topic"},
    {"plant/+/D100", "must not hold '+' or '#'"},
    {"plant/#", "must not hold '+' or '#'"},
    {"$SYS/x", "must not start with '$' (the broker's own topics)"},
    {"/plant", "must not have empty levels (a leading, trailing or double '/')"},
    {"plant/", "must not have empty levels (a leading, trailing or double '/')"},
    {"plant//x", "must not have empty levels (a leading, trailing or double '/')"},
    {"plant\tx", "must not hold a control character (U+0009 at character 6)"},
    {"plant\u0085", "must not hold a control character (U+0085 at character 6)"},
    {"plant\uFFFE", "must not hold a non-character (U+fffe at character 6)"},
};

TEST(GatewayTopics, ATopicIsCheckedForWhatTheBrokerRefuses)
{
    for (const TopicCase &entry : kTopics) {
        QString error;
        EXPECT_EQ(checkTopicName(QString::fromUtf8(entry.topic), &error), entry.error == nullptr) << entry.topic;
        if (entry.error) {
            EXPECT_EQ(error, QString::fromUtf8(entry.error)) << entry.topic;
        }
    }
    QString error;
    // The limit is inclusive: 1024 letters of one byte each pass, and one more is refused.
    EXPECT_TRUE(checkTopicName(QString(1024, QLatin1Char('a')), &error));
    EXPECT_FALSE(checkTopicName(QString(1025, QLatin1Char('a')), &error));
    EXPECT_EQ(error, QStringLiteral("is longer than 1024 bytes"));
    // Bytes, not characters: 512 two-byte characters fill it.
    EXPECT_FALSE(checkTopicName(QString(513, QChar(0x00E9)), &error));
}

TEST(GatewayTopics, OnlyALastSetLevelNamesATarget)
{
    // Gives the topic with its last level cut off. An empty string says that the topic is no
    // request to set anything.
    EXPECT_EQ(setTargetOf(QStringLiteral("plant/D100/set")), QStringLiteral("plant/D100"));
    EXPECT_EQ(setTargetOf(QStringLiteral("plant/set/D100")), QString());
    EXPECT_EQ(setTargetOf(QStringLiteral("plant/D100/result")), QString());
    // reset ends in the same three letters, so the last level has to be compared whole and not
    // just the end of the text.
    EXPECT_EQ(setTargetOf(QStringLiteral("plant/D100/reset")), QString());
}

} // namespace

// ---------------------------------------------------------------- the log

// Text from a client or a broker cannot start a line of its own, reorder
// what a reader sees or hide part of it.
TEST(GatewayLog, ControlFormatAndSeparatorCharactersAreShownByTheirCode)
{
    // Replaced characters appear by their code in angle brackets: two hex digits for control
    // characters, such as <0A> or <85>, and U+ with four digits for the others, such as <U+202E>.
    // Ordinary text beyond ASCII has to stay readable, so the row with Chinese, an accented letter
    // and an emoji comes out as it went in.
    const struct
    {
        QString message;
        const char *shown;
    } cases[] = {
        {QStringLiteral("plant/D100/set"), "plant/D100/set"},
        {QStringLiteral("D100\nfake line"), "D100<0A>fake line"},
        {QStringLiteral("a\x1b[2Jb"), "a<1B>[2Jb"},
        {QString::fromUtf8("tank\u202Etes\u202C ok"), "tank<U+202E>tes<U+202C> ok"},
        {QString::fromUtf8("x\u2066y\u2069\u200Fz"), "x<U+2066>y<U+2069><U+200F>z"},
        {QString::fromUtf8("one\u2028two\u2029three\u0085"), "one<U+2028>two<U+2029>three<85>"},
        {QString::fromUtf8("\u6db2\u4f4d \u00e9 \U0001F600"), "\u6db2\u4f4d \u00e9 \U0001F600"},
    };
    for (const auto &row : cases)
        EXPECT_EQ(logText(row.message), QString::fromUtf8(row.shown));
}
