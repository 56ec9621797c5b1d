/*
 * Fills the gateway's settings from JSON files and the command line, through one option table that
 * both share. parseGatewayCommand rewrites the arguments so that list options can take several
 * values, parses them, reads the --config files in turn and then applies the command line: its
 * single values replace those of the files, while variables from all sources add up. Checks that
 * involve two settings come last, when every source is in. Most readers report a problem as a
 * phrase without a subject, and their callers put the file and key, or the option name, in front.
 */
#include "gatewayoptions.h"

#include "brokeraddress.h"
#include "exitstatus.h"
#include "jsonkeys.h"
#include "lineoptions.h"
#include "optionhint.h"
#include "optiontable.h"
#include "simulatoroptions.h"

#include "topics.h"
#include "variables.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLocale>

#include <algorithm>
#include <cmath>

namespace {

// Where an option's value goes once its row's rule has read it; null for
// the switches, the lists, --config and the line's options, handled apart.
typedef bool (*Apply)(GatewaySettings *settings, const OptionValue &value, QString *error);

// A row of the gateway's option table and the setting it fills.
struct GatewayOption
{
    // The table fills these fields by position, so their order is part of its notation.
    OptionRow row;
    Apply apply = nullptr;
    // Points into kLineOptions for the options taken from there. For them readLineOption both
    // reads and stores the value, and `apply` stays null.
    const LineOptionRow *line = nullptr;
};

bool isList(const GatewayOption &option)
{
    return option.row.rule == ValueRule::List;
}

// A switch stands alone on the command line but takes true or false in a file, so both paths test
// for it before they look for a value.
bool isSwitch(const GatewayOption &option)
{
    return option.row.rule == ValueRule::Switch;
}

// Callers must have dealt with switches, lists and --config before, as those rows have neither
// `line` nor `apply` to call. The && keeps a value that the row's rule refused from reaching the
// setting.
bool applyValue(const GatewayOption &option, GatewaySettings *settings, const QString &text, QString *problem)
{
    if (option.line)
        return readLineOption(*option.line, text, &settings->session, problem);
    OptionValue value;
    return readOptionValue(option.row, text, &value, problem) && option.apply(settings, value, problem);
}

// The text check comes first, so the address parser sees only what passed it. Host and port are
// written straight into the settings.
bool readBroker(GatewaySettings *s, const OptionValue &value, QString *error)
{
    return checkMqttText(value.text, error) && parseBrokerAddress(value.text, &s->brokerHost, &s->brokerPort, error);
}

bool readPrefix(GatewaySettings *s, const OptionValue &value, QString *error)
{
    // Topics are built as prefix, slash and the rest, so a slash left at the end would make an
    // empty level: plant/line// becomes plant/line. A prefix of slashes alone ends up empty and is
    // left to checkTopicName.
    QString prefix = value.text;
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    if (!checkTopicName(prefix, error))
        return false;
    s->prefix = prefix;
    return true;
}

// MQTT carries it as a string of at most 65535 bytes.
bool readClientId(GatewaySettings *s, const OptionValue &value, QString *error)
{
    const QString &text = value.text;
    if (text.isEmpty()) {
        *error = QStringLiteral("needs an identifier");
        return false;
    }
    if (!checkMqttText(text, error))
        return false;
    // The limit is on encoded bytes, not characters: 30000 characters of three bytes each make
    // 90000 bytes and are refused.
    if (text.toUtf8().size() > 65535) {
        *error = QStringLiteral("is longer than 65535 bytes");
        return false;
    }
    s->clientId = text;
    return true;
}

// Takes plain text rather than an OptionValue, so that the option and the object form in a file
// can share it. readPrimaryHost does so for the same reason.
bool readSparkplug(GatewaySettings *s, const QString &text, QString *error)
{
    return Sparkplug::parseIdentity(text, &s->sparkplug, error);
}

bool readPrimaryHost(GatewaySettings *s, const QString &text, QString *error)
{
    if (!Sparkplug::checkId(text, QStringLiteral("primary host id"), error))
        return false;
    s->sparkplugPrimaryHost = text;
    return true;
}

// The row keeps the `name` pointer as it is, so it has to outlive the table, as a string literal
// does. The bounds are data for the row's rule; the `apply` functions do not check them again.
GatewayOption number(const char *name, const char *valueName, const char *help, int lowest, int highest, Apply apply)
{
    return {{name, valueName, QLatin1String(help), ValueRule::WholeNumber, lowest, highest}, apply};
}

GatewayOption path(const char *name, const char *valueName, const char *help, Apply apply)
{
    return {{name, valueName, QLatin1String(help), ValueRule::Path}, apply};
}

GatewayOption text(const char *name, const char *valueName, const char *help, Apply apply)
{
    return {{name, valueName, QLatin1String(help), ValueRule::Text}, apply};
}

// The value arrives in `apply` as the index of the chosen text, so the order of `choices` carries
// meaning: reordering them changes what a setting becomes.
GatewayOption choice(const char *name, const char *valueName, const char *help, const QStringList &choices, Apply apply)
{
    return {{name, valueName, QLatin1String(help), ValueRule::Choice, 0, 0, choices}, apply};
}

// Leaves `apply` null, so an option made here needs handling of its own before applyValue is
// reached.
GatewayOption other(const char *name, const char *valueName, const char *help, ValueRule rule)
{
    return {{name, valueName, QLatin1String(help), rule}};
}

QVector<GatewayOption> simulatorEntries()
{
    // The two rows are taken by position: the first has to be the fault rate and the second the
    // seed. A change of order in simulatorOptionRows must be followed here, or each value lands in
    // the other's setting.
    const QVector<OptionRow> rows = simulatorOptionRows();
    return {
        {rows.at(0), [](GatewaySettings *s, const OptionValue &v, QString *) {
             // Noted apart from the value, because an option given with its default value has
             // still been given, and checkSimulatorOptions is told whether one was.
             s->simulatorOptionsGiven = true;
             s->simFaultRate = v.rate;
             return true;
         }},
        {rows.at(1), [](GatewaySettings *s, const OptionValue &v, QString *) {
             s->simulatorOptionsGiven = true;
             s->simSeed = quint32(v.number);
             return true;
         }},
    };
}

// Every option, for the command line and (by the same name) the
// configuration file. --config, --publish and --writable only make sense on
// the command line; the file lists its variables under "variables".
const QVector<GatewayOption> &options()
{
    // Built once, on the first call, and unchanged afterwards, so the pointers findOption hands
    // out stay valid for the whole run. The order of the rows is also the order in the help text.
    static const QVector<GatewayOption> table = [] {
        QVector<GatewayOption> list = {
            other("config", "file", "Read settings and variables from a JSON file; options given here win.",
                  ValueRule::Path),
            text("broker", "host:port", "The MQTT broker: HOST, HOST:PORT or [IPV6]:PORT (default localhost:1883).",
                 readBroker),
            text("prefix", "topic", "Topic prefix of every message (default kzm).", readPrefix),
            other("publish", "var...", "Variables to publish: D100, D100:10, X17, M0:8, 32CV200:2.", ValueRule::List),
            other("writable", "var...", "Variables to publish that also accept writes on PREFIX/ADDR/set.",
                  ValueRule::List),
            number("interval", "ms", "Pause between two reads of a variable (default 0: as fast as the line goes).", 0,
                   kLongestIntervalMs,
                   [](GatewaySettings *s, const OptionValue &v, QString *) { return s->intervalMs = int(v.number), true; }),
            number("heartbeat", "s", "Publish every value at least this often, changed or not (default 60).", 1, 86400,
                   [](GatewaySettings *s, const OptionValue &v, QString *) { return s->heartbeatS = int(v.number), true; }),
            number("qos", "0|1", "QoS of value messages (default 0; writes and results always use 1).", 0, 1,
                   [](GatewaySettings *s, const OptionValue &v, QString *) { return s->qos = int(v.number), true; }),
            number("keepalive", "s", "MQTT keepalive (default 30).", 5, 3600,
                   [](GatewaySettings *s, const OptionValue &v, QString *) { return s->keepaliveS = int(v.number), true; }),
            number("max-packet", "bytes", "MQTT 5: the largest message the broker may send the gateway (default 65536).",
                   1024, 268435455,
                   [](GatewaySettings *s, const OptionValue &v, QString *) {
                       // The comma operator stores the value and then yields true, as nothing is
                       // left to refuse. The row's upper bound fits an int, so the cast loses
                       // nothing; a wider bound would need a wider field.
                       return s->maxPacketBytes = int(v.number), true;
                   }),
            number("max-sets", "n",
                   "Set messages (Sparkplug: commands) taken per second; the rest are refused (default 50).", 1, 100000,
                   [](GatewaySettings *s, const OptionValue &v, QString *) { return s->maxSetsPerS = int(v.number), true; }),
            choice("mqtt-version", "5|3.1.1", "MQTT protocol version (default 5; 3.1.1 has no message expiry).",
                   {QStringLiteral("3.1.1"), QStringLiteral("5")},
                   [](GatewaySettings *s, const OptionValue &v, QString *) {
                       // Index 0 is "3.1.1" and index 1 is "5", after the list above.
                       s->mqttVersion = v.number == 0 ? MqttVersion::V311 : MqttVersion::V5;
                       return true;
                   }),
            text("client-id", "id", "MQTT client identifier (default kzm-gateway-HOST-PORT, stable across restarts).",
                 readClientId),
            path("credentials", "file", "File with the broker user name on its first line and the password on its second.",
                 [](GatewaySettings *s, const OptionValue &v, QString *) { return s->credentialsFile = v.text, true; }),
            path("ca-file", "file", "Use TLS, trusting the broker certificates this CA file signs.",
                 [](GatewaySettings *s, const OptionValue &v, QString *) { return s->caFile = v.text, true; }),
            path("cert-file", "file", "TLS client certificate (with --key-file).",
                 [](GatewaySettings *s, const OptionValue &v, QString *) { return s->certFile = v.text, true; }),
            path("key-file", "file", "TLS client key, not encrypted (with --cert-file).",
                 [](GatewaySettings *s, const OptionValue &v, QString *) { return s->keyFile = v.text, true; }),
            text("sparkplug", "group/node[/dev]", "Be a Sparkplug B edge node instead of publishing JSON topics.",
                 [](GatewaySettings *s, const OptionValue &v, QString *e) { return readSparkplug(s, v.text, e); }),
            text("sparkplug-primary-host", "id", "Sparkplug: give births only while this host's STATE says online.",
                 [](GatewaySettings *s, const OptionValue &v, QString *e) { return readPrimaryHost(s, v.text, e); }),
            path("state-dir", "folder",
                 "Sparkplug: the folder of the file that keeps bdSeq across restarts (default $STATE_DIRECTORY, else "
                 "~/.local/state/kzm-gateway).",
                 [](GatewaySettings *s, const OptionValue &v, QString *) { return s->stateFolder = v.text, true; }),
            path("journal", "file", "Keep what cannot be sent in this file and deliver it later, marked historical.",
                 [](GatewaySettings *s, const OptionValue &v, QString *) { return s->journalPath = v.text, true; }),
            number("journal-max-size", "MiB", "The journal's largest size; the oldest entries go first (default 64).", 1,
                   1048576,
                   [](GatewaySettings *s, const OptionValue &v, QString *) { return s->journalMaxMiB = int(v.number), true; }),
            number("journal-max-age", "s", "Journal entries older than this are dropped (default 604800, a week).", 60,
                   315360000,
                   [](GatewaySettings *s, const OptionValue &v, QString *) { return s->journalMaxAgeS = v.number, true; }),
            other("signed", nullptr, "Publish words and 32-bit values as signed numbers.", ValueRule::Switch),
            path("driver", "path", "The driver library (default: beside kzm-gateway, installed, or as built).",
                 [](GatewaySettings *s, const OptionValue &v, QString *) { return s->driverPath = v.text, true; }),
            choice("lang", "zh|en", "Language of the driver's address messages (default en).",
                   {QStringLiteral("zh"), QStringLiteral("en")},
                   [](GatewaySettings *s, const OptionValue &v, QString *) { return s->language = int(v.number), true; }),
            path("port", "path", "Serial port (default: a built-in simulated controller).",
                 [](GatewaySettings *s, const OptionValue &v, QString *) { return s->session.line.port = v.text, true; }),
        };
        // The line table's options after --port, as in kzm-host.
        for (const LineOptionRow &row : kLineOptions)
            list.append({lineOptionTableRow(row), nullptr, &row});
        list.append(other("trace", nullptr, "Print every frame sent and received to stderr.", ValueRule::Switch));
        list += simulatorEntries();
        return list;
    }();
    return table;
}

// Gives null for a name outside the table, such as a typing error, or help and version, whose rows
// are added separately. Callers have to test for it.
const GatewayOption *findOption(const QString &name)
{
    for (const GatewayOption &option : options()) {
        if (name == QLatin1String(option.row.name))
            return &option;
    }
    return nullptr;
}

// Each name other than trace ends up in signedValues, so a further switch in the table needs a
// branch of its own here.
void setSwitch(GatewaySettings *settings, const QString &name, bool on)
{
    if (name == QLatin1String("trace"))
        settings->session.trace = on;
    else
        settings->signedValues = on;
}

// ---------------------------------------------------------------- the file

QString keyText(const QString &file, const QString &key)
{
    // Gives the subject of a message, such as: kzm.json: "qos". The caller adds what is wrong with
    // it.
    return QStringLiteral("%1: \"%2\"").arg(file, key);
}

// JSON scalars as the text the option readers take: whole numbers without a
// fraction, strings as they are. Anything else (fractions, objects, true)
// is reported by the reader or here.
bool scalarText(const QJsonValue &value, QString *text)
{
    if (value.isString()) {
        *text = value.toString();
        return true;
    }
    if (value.isDouble()) {
        // A fraction is handed on as written, so that a rate is taken and a
        // whole-number setting refuses it with its own message.
        const double number = value.toDouble();
        // JSON does not tell 30 from 30.0, and both give "30", while 0.25 gives "0.25". Whole
        // numbers beyond 1e15 either way are refused: below that a double holds each whole number
        // exactly, and the cast to qint64 cannot overflow.
        if (std::floor(number) != number)
            *text = QString::number(number, 'g', QLocale::FloatingPointShortest);
        else if (std::fabs(number) <= 1e15)
            *text = QString::number(qint64(number));
        else
            return false;
        return true;
    }
    return false;
}

// Takes true and false alone: 1 or "true" is refused, and the field then keeps its value.
bool readBool(const QJsonValue &value, bool *field)
{
    if (!value.isBool())
        return false;
    *field = value.toBool();
    return true;
}

// Stricter than scalarText, which would also take a quoted number: 5 is accepted and "5" is not. A
// fraction such as 1.5 passes scalarText as text and fails in toLongLong, which does not take it.
bool readLimit(const QJsonValue &value, qint64 *field)
{
    QString text;
    bool ok = false;
    if (!value.isDouble() || !scalarText(value, &text))
        return false;
    *field = text.toLongLong(&ok);
    return ok;
}

// A variable's unit or description: a text of at most `most` characters
// and no control character (it goes into log lines and messages as it is).
bool readLabel(const QJsonValue &value, int most, QString *field, QString *problem)
{
    // The problem is filled in before the checks, so that each early return carries it. After a
    // success it is still set, and the caller looks at the return value first.
    const QString text = value.toString();
    *problem = QStringLiteral("needs a text of at most %1 characters without control characters").arg(most);
    // The size counts UTF-16 units, so a character outside the basic plane, such as most emoji,
    // counts as two.
    if (!value.isString() || text.size() > most)
        return false;
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    *field = text;
    return true;
}

// Turns an object back into the address notation of --publish, so that both forms go through the
// same parser later: address D100, type f32 and count 2 become D100:f32:2. QJsonObject hands out
// its keys sorted, not as written in the file, so checks that compare two keys wait until the loop
// is done.
bool readVariable(const QString &file, const QString &where, const QJsonValue &entry, ConfiguredVariable *configured, QString *error)
{
    // Set before anything can fail and kept with the variable, since buildModel puts it in front
    // of its own errors, long after the file has been closed.
    configured->origin = QStringLiteral("%1: %2").arg(file, where);
    if (entry.isString()) {
        configured->text = entry.toString();
        return true;
    }
    if (!entry.isObject()) {
        *error = QStringLiteral("%1 must be an address text or an object").arg(keyText(file, where));
        return false;
    }
    const QJsonObject object = entry.toObject();
    // Starts at 1, so a missing count and a count of 1 are treated alike further down.
    int count = 1;
    QString type;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = where + QLatin1Char('.') + it.key();
        QString text;
        QString problem;
        // Each known key sets `ok` and `problem`, and the single test after the chain makes the
        // message. Some branches fill `problem` even on success, which has no effect.
        bool ok = true;
        if (it.key() == QLatin1String("address")) {
            ok = it.value().isString() && !it.value().toString().isEmpty();
            configured->text = it.value().toString();
            problem = QStringLiteral("needs an address text such as \"D100\"");
        } else if (it.key() == QLatin1String("count")) {
            // Not a number leaves the text empty, which the reader refuses in its words.
            scalarText(it.value(), &text);
            ok = readWholeNumber(text, 1, kMaxElements, &count, &problem);
        } else if (it.key() == QLatin1String("topic")) {
            // checkTopicName explains a bad topic in its own words. It is not called for a value
            // that is no text, so that case gets its message separately.
            ok = it.value().isString() && checkTopicName(it.value().toString(), &problem);
            if (!it.value().isString())
                problem = QStringLiteral("needs a topic text");
            configured->topic = it.value().toString();
        } else if (it.key() == QLatin1String("interval")) {
            scalarText(it.value(), &text);
            ok = readWholeNumber(text, 0, kLongestIntervalMs, &configured->intervalMs, &problem);
        } else if (it.key() == QLatin1String("type")) {
            // The name is parsed and written back through typeName, so the address text gets the
            // table's own spelling. After a failed parse the Bit set here gives a meaningless
            // name, but the function returns before using it.
            ValueType parsed = ValueType::Bit;
            ok = it.value().isString() && typeFromName(it.value().toString(), &parsed);
            type = QLatin1String(typeName(parsed));
            problem = QStringLiteral("needs one of %1").arg(typeNameList());
        } else if (it.key() == QLatin1String("word_order")) {
            ok = it.value().isString() && wordOrderFromName(it.value().toString(), &configured->wordOrder);
            problem = QStringLiteral("needs \"%1\" or \"%2\"")
                          .arg(QLatin1String(wordOrderName(WordOrder::LowFirst)), QLatin1String(wordOrderName(WordOrder::HighFirst)));
        } else if (it.key() == QLatin1String("writable") || it.key() == QLatin1String("signed")) {
            ok = readBool(it.value(), it.key() == QLatin1String("writable") ? &configured->writable : &configured->isSigned);
            problem = QStringLiteral("needs true or false");
        } else if (it.key() == QLatin1String("min") || it.key() == QLatin1String("max")) {
            // The has flags are needed because 0 is a valid limit and could not be told from a
            // missing one. Without the flag, addVariable uses the bound of the variable's type.
            const bool isMin = it.key() == QLatin1String("min");
            ok = readLimit(it.value(), isMin ? &configured->min : &configured->max);
            (isMin ? configured->hasMin : configured->hasMax) = true;
            problem = QStringLiteral("needs a whole number");
        } else if (it.key() == QLatin1String("deadband")) {
            // Whatever is not a number reads as -1 and fails the lower bound, like a negative
            // number. 0 is accepted here for any variable; a deadband above 0 on bits is refused
            // in addVariable, where the type is known.
            const double deadband = it.value().toDouble(-1);
            ok = it.value().isDouble() && deadband >= 0 && deadband <= 1e15;
            configured->limits.deadband = deadband;
            problem = QStringLiteral("needs a number from 0 up (changes smaller than it are not published)");
        } else if (it.key() == QLatin1String("min_publish_interval")) {
            scalarText(it.value(), &text);
            ok = readWholeNumber(text, 0, kLongestIntervalMs, &configured->limits.minIntervalMs, &problem);
        } else if (it.key() == QLatin1String("unit") || it.key() == QLatin1String("description")) {
            const bool isUnit = it.key() == QLatin1String("unit");
            ok = readLabel(it.value(), isUnit ? 64 : 1000, isUnit ? &configured->unit : &configured->description, &problem);
        } else {
            // Repeats by hand the keys tested above, for the message and for the guess at a
            // misspelt one. A new key has to be added in both places.
            static const QStringList kVariableKeys = {
                QStringLiteral("address"), QStringLiteral("count"), QStringLiteral("type"), QStringLiteral("word_order"),
                QStringLiteral("topic"), QStringLiteral("interval"), QStringLiteral("writable"), QStringLiteral("signed"),
                QStringLiteral("min"), QStringLiteral("max"), QStringLiteral("deadband"),
                QStringLiteral("min_publish_interval"), QStringLiteral("unit"), QStringLiteral("description")};
            const QString guess = closestName(it.key(), kVariableKeys);
            *error = guess.isEmpty() ? QStringLiteral("%1 is not a key of a variable (%2)").arg(keyText(file, key), kVariableKeys.join(QStringLiteral(", ")))
                                     : QStringLiteral("%1 is not a key of a variable; did you mean \"%2\"?").arg(keyText(file, key), guess);
            return false;
        }
        if (!ok) {
            *error = QStringLiteral("%1 %2").arg(keyText(file, key), problem);
            return false;
        }
    }
    // The loop sees only keys that are present, so a missing address shows up here. An empty one
    // was already refused inside the loop.
    if (configured->text.isEmpty()) {
        *error = QStringLiteral("%1 needs an address").arg(keyText(file, where + QStringLiteral(".address")));
        return false;
    }
    // A colon means that the address carries a suffix of its own. "D100:10" with a count is
    // refused rather than one of them winning, and even "count": 1 is refused, because the test is
    // for the key and not its value.
    if (configured->text.contains(QLatin1Char(':')) && object.contains(QStringLiteral("count"))) {
        *error = QStringLiteral("%1 gives a count both in the address and in \"count\"").arg(keyText(file, where));
        return false;
    }
    if (!type.isEmpty() && configured->text.contains(QLatin1Char(':'))) {
        *error = QStringLiteral("%1 gives a type or count in the address and a \"type\" too").arg(keyText(file, where));
        return false;
    }
    // Here too the key's presence decides, so "signed": false beside a type is an error as well.
    if (!type.isEmpty() && object.contains(QStringLiteral("signed"))) {
        *error = QStringLiteral("%1 gives both \"type\" and \"signed\": the type says whether it is signed").arg(keyText(file, where));
        return false;
    }
    // The address notation's own order: the type, then the count.
    if (!type.isEmpty())
        configured->text += QLatin1Char(':') + type;
    // Comes after the type has been added, as the notation wants the count last.
    if (count > 1)
        configured->text += QStringLiteral(":%1").arg(count);
    // Equal limits pass and leave a single value that can be written. Whether limits fit the type
    // is checked in addVariable.
    if (configured->hasMin && configured->hasMax && configured->min > configured->max) {
        *error = QStringLiteral("%1 is above max").arg(keyText(file, where + QStringLiteral(".min")));
        return false;
    }
    return true;
}

// Appends to what is there, so several files and the command line add up, in the order they are
// read. Entries count from 0 in messages: variables[0] is the first.
bool readVariables(const QString &file, const QJsonValue &value, GatewaySettings *settings, QString *error)
{
    if (!value.isArray()) {
        *error = QStringLiteral("%1 must be a list").arg(keyText(file, QStringLiteral("variables")));
        return false;
    }
    const QJsonArray entries = value.toArray();
    for (int i = 0; i < entries.size(); ++i) {
        ConfiguredVariable configured;
        if (!readVariable(file, QStringLiteral("variables[%1]").arg(i), entries[i], &configured, error))
            return false;
        settings->variables.append(configured);
    }
    return true;
}

// "sparkplug": "GROUP/NODE[/DEVICE]" like the option, or an object with
// group, edge_node, device and primary_host.
bool readSparkplugObject(const QString &file, const QJsonObject &object, GatewaySettings *settings, QString *error)
{
    // The position of a key here is its slot in `texts`: group 0, edge_node 1, device 2,
    // primary_host 3. The code after the loop uses these numbers, so the order must not change
    // alone.
    const char *const keys[] = {"group", "edge_node", "device", "primary_host"};
    QString texts[4];
    for (auto it = object.begin(); it != object.end(); ++it) {
        const auto key = std::find_if(std::begin(keys), std::end(keys),
                                      [&](const char *k) { return it.key() == QLatin1String(k); });
        const QString where = keyText(file, QStringLiteral("sparkplug.") + it.key());
        if (key == std::end(keys)) {
            *error = QStringLiteral("%1 is not a key of sparkplug (group, edge_node, device, primary_host)").arg(where);
            return false;
        }
        if (!it.value().isString()) {
            *error = QStringLiteral("%1 needs a text").arg(where);
            return false;
        }
        texts[key - std::begin(keys)] = it.value().toString();
    }
    // A missing key and an empty text look the same here, and both are refused.
    if (texts[0].isEmpty() || texts[1].isEmpty()) {
        *error = QStringLiteral("%1 needs group and edge_node").arg(keyText(file, QStringLiteral("sparkplug")));
        return false;
    }
    QString problem;
    QString identity = texts[0] + QLatin1Char('/') + texts[1];
    // Tested by presence, so an empty device is not silently dropped: it gives "plant/line1/",
    // which parseIdentity then judges. With the device plc the text is "plant/line1/plc", as the
    // option would have it.
    if (object.contains(QStringLiteral("device")))
        identity += QLatin1Char('/') + texts[2];
    if (!readSparkplug(settings, identity, &problem)
        || (object.contains(QStringLiteral("primary_host")) && !readPrimaryHost(settings, texts[3], &problem))) {
        *error = QStringLiteral("%1: %2").arg(keyText(file, QStringLiteral("sparkplug")), problem);
        return false;
    }
    return true;
}

// Stores each setting as soon as it is read, so a failure leaves the earlier ones in place and the
// caller has to give up the whole command. A second file overrides the single values of the first.
bool readConfigFile(const QString &file, GatewaySettings *settings, QString *error)
{
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the configuration file %1: %2").arg(file, input.errorString());
        return false;
    }
    // Far above any real configuration; keeps a wrong path (a device, a
    // huge log) from being read whole. One byte more tells a file that is
    // too big from one that just fits.
    constexpr qint64 kMaxConfigBytes = 4 << 20;
    const QByteArray content = input.read(kMaxConfigBytes + 1);
    if (content.size() > kMaxConfigBytes) {
        *error = QStringLiteral("%1: larger than 4 MiB, too big for a configuration file").arg(file);
        return false;
    }
    QString key;
    // Has to look at the raw bytes, because a QJsonObject keeps one value per key and a repetition
    // can no longer be seen after parsing.
    if (duplicateKey(content, &key)) {
        *error = QStringLiteral("%1: the key \"%2\" is given twice in one object").arg(file, key);
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(content, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        *error = parseError.error != QJsonParseError::NoError
                     ? QStringLiteral("%1: not JSON at byte %2: %3").arg(file).arg(parseError.offset).arg(parseError.errorString())
                     : QStringLiteral("%1: must hold one JSON object").arg(file);
        return false;
    }
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == QLatin1String("variables")) {
            if (!readVariables(file, it.value(), settings, error))
                return false;
            continue;
        }
        // Only the object form branches off here. The text form goes on to the table's sparkplug
        // row, the same one the command line uses.
        if (it.key() == QLatin1String("sparkplug") && it.value().isObject()) {
            if (!readSparkplugObject(file, it.value().toObject(), settings, error))
                return false;
            continue;
        }
        const GatewayOption *option = findOption(it.key());
        // Lists and --config are in the table but have no meaning inside a file, so they are
        // refused like unknown names.
        if (!option || isList(*option) || it.key() == QLatin1String("config")) {
            QStringList settingNames = {QStringLiteral("variables"), QStringLiteral("sparkplug")};
            for (const GatewayOption &entry : options()) {
                // Leaves out the names refused above, so that the guess does not suggest one of
                // them.
                if (!isList(entry) && qstrcmp(entry.row.name, "config") != 0)
                    settingNames.append(QLatin1String(entry.row.name));
            }
            const QString guess = closestName(it.key(), settingNames);
            *error = guess.isEmpty()
                         ? QStringLiteral("%1 is not a setting (kzm-gateway --help lists them; variables go under \"variables\")")
                               .arg(keyText(file, it.key()))
                         : QStringLiteral("%1 is not a setting; did you mean \"%2\"?").arg(keyText(file, it.key()), guess);
            return false;
        }
        // Comes before scalarText, which does not take true or false. Unlike the command line, a
        // file can also turn a switch off.
        if (isSwitch(*option)) {
            bool on = false;
            if (!readBool(it.value(), &on)) {
                *error = QStringLiteral("%1 needs true or false").arg(keyText(file, it.key()));
                return false;
            }
            setSwitch(settings, it.key(), on);
            continue;
        }
        QString text;
        // Preset for the case that scalarText refuses the value; a reader that refuses it later
        // puts its own reason here.
        QString problem = QStringLiteral("needs a number or a text");
        if (!scalarText(it.value(), &text) || !applyValue(*option, settings, text, &problem)) {
            *error = QStringLiteral("%1 %2").arg(keyText(file, it.key()), problem);
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- the command line

bool isOptionText(const QString &argument)
{
    // A lone "-" is an ordinary argument, but "-5" counts as an option and so ends a list.
    return argument.startsWith(QLatin1Char('-')) && argument != QLatin1String("-");
}

// --publish and --writable take every argument up to the next option, which
// QCommandLineParser does not know: each one is handed over as one
// --publish=VAR of its own, in the order given. A value option's value is
// left as it is, whatever it looks like.
QStringList attachVariables(const QStringList &arguments)
{
    // The program name is passed through first; value(0) gives an empty text for an empty list
    // instead of failing. From there on, "--publish D100 X17 --qos 1" becomes "--publish=D100
    // --publish=X17 --qos 1".
    QStringList attached{arguments.value(0)};
    QString list;  // the list option that takes the bare arguments that follow
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (!isOptionText(argument)) {
            attached.append(list.isEmpty() ? argument : QStringLiteral("--%1=%2").arg(list, argument));
            continue;
        }
        // Any option ends the running list, a known one or not, so a bare word after it is no
        // longer taken as a variable.
        list.clear();
        const int equals = argument.indexOf(QLatin1Char('='));
        // The name ends at the equals sign: in "--qos=1" it stands at index 5, and three
        // characters from index 2 give "qos". Without one, -1 makes mid() take the rest.
        const GatewayOption *option = argument.startsWith(QLatin1String("--"))
                                       ? findOption(argument.mid(2, equals < 0 ? -1 : equals - 2))
                                       : nullptr;
        // A bare --publish is dropped, as each variable that follows carries the name itself.
        // "--publish=D100 X17" keeps its first part and turns X17 into a second one.
        if (option && isList(*option)) {
            list = QLatin1String(option->row.name);
            if (equals >= 0)
                attached.append(argument);
            continue;
        }
        attached.append(argument);
        // The value is copied along with its option and the index moves past it, so that the loop
        // does not take a value with a leading dash for an option. A switch has no value: in
        // "--trace D100" the D100 stays a bare argument, which parseGatewayCommand refuses.
        if (option && !isSwitch(*option) && equals < 0 && i + 1 < arguments.size())
            attached.append(arguments[++i]);
    }
    return attached;
}

QVector<OptionRow> optionRows()
{
    QVector<OptionRow> rows;
    for (const GatewayOption &option : options())
        rows.append(option.row);
    return rows;
}

// The options as given, in their order, so that variables keep theirs and
// a later value wins over an earlier one.
bool applyCommandLine(const QCommandLineParser &parser, GatewaySettings *settings, QString *error)
{
    // optionNames() repeats a name for each time it was given, while values(name) returns all its
    // values at once, so this counts which one is next. For --publish=D100 --writable=M0
    // --publish=X17 the second publish finds a count of 1 and takes X17.
    QHash<QString, int> seen;
    for (const QString &name : parser.optionNames()) {
        const GatewayOption *option = findOption(name);
        if (!option || name == QLatin1String("config"))
            continue;
        const QString value = isSwitch(*option) ? QString() : parser.values(name).value(seen[name]++);
        if (isSwitch(*option)) {
            setSwitch(settings, name, true);
        } else if (isList(*option)) {
            // The text is stored unchecked, since the driver that knows the registers comes in
            // with buildModel. The origin lets an error there name the option.
            ConfiguredVariable configured;
            configured.origin = QStringLiteral("--") + name;
            configured.text = value;
            configured.writable = name == QLatin1String("writable");
            settings->variables.append(configured);
        } else {
            QString problem;
            if (!applyValue(*option, settings, value, &problem)) {
                *error = QStringLiteral("--%1 %2").arg(name, problem);
                return false;
            }
        }
    }
    return true;
}

} // namespace

// Returns false with *error set at the first problem; the settings may be partly filled then. For
// help and version it returns true without having read any settings, so the caller has to look at
// those flags first.
bool parseGatewayCommand(const QStringList &arguments, GatewayCommand *command, QString *error)
{
    QCommandLineParser parser;
    addToolOptions(&parser, optionRows());
    if (!parser.parse(attachVariables(arguments))) {
        *error = parseErrorWithHint(parser, toolOptionNames(optionRows()), "kzm-gateway");
        return false;
    }
    // Reached by words that no list option took, for example a variable placed before --publish or
    // after the value of another option.
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unexpected argument \"%1\"; variables follow --publish or --writable")
                     .arg(parser.positionalArguments().first());
        return false;
    }
    command->help = parser.isSet(QStringLiteral("help"));
    command->version = parser.isSet(QStringLiteral("version"));
    // Returns before a file is opened or a check made, so that --help also works beside a broken
    // configuration.
    if (command->help || command->version)
        return true;
    // All files are read before any other option is applied, wherever --config stands: "--qos 1
    // --config a.json" keeps QoS 1 even if the file says 0.
    for (const QString &file : parser.values(QStringLiteral("config"))) {
        if (!readConfigFile(file, &command->settings, error))
            return false;
    }
    if (!applyCommandLine(parser, &command->settings, error))
        return false;
    const GatewaySettings &s = command->settings;
    if (s.variables.isEmpty()) {
        *error = QStringLiteral("no variables: name them with --publish or --writable, or under \"variables\" in --config");
        return false;
    }
    // True when exactly one of the two is empty. It runs before the next check, which can then let
    // the certificate stand for both.
    if (s.certFile.isEmpty() != s.keyFile.isEmpty()) {
        *error = QStringLiteral("--cert-file and --key-file go together");
        return false;
    }
    if (!s.certFile.isEmpty() && s.caFile.isEmpty()) {
        *error = QStringLiteral("--cert-file needs --ca-file: a client certificate is only sent over TLS");
        return false;
    }
    if (!s.sparkplugPrimaryHost.isEmpty() && !s.sparkplugMode()) {
        *error = QStringLiteral("--sparkplug-primary-host needs --sparkplug");
        return false;
    }
    // Done here because the port and the simulator options may come from different sources, one
    // from a file and one from the command line.
    if (!checkSimulatorOptions(s.session.line.port, s.simulatorOptionsGiven, error))
        return false;
    // An unusual speed does not stop the command: the text goes to the caller as a warning and the
    // result is still true.
    const QString warning = baudWarning(s.session.line.baud);
    if (!warning.isEmpty())
        command->warnings.append(warning);
    return true;
}

// The option lines come from the same table as the parser, so a new option appears by itself. The
// text above them is written by hand and has to follow changes in topics or behaviour.
QString gatewayHelpText()
{
    QStringList lines;
    lines << QStringLiteral("usage: kzm-gateway [options] --publish VAR... [--writable VAR...]")
          << QStringLiteral("       kzm-gateway --config FILE [options]") << QString()
          << wrappedText(QStringLiteral(
                 "Publishes the controller's registers on an MQTT broker: each element on PREFIX/ADDR as "
                 "{\"value\":...,\"status\":\"ok|stale|failed\",\"ts\":\"...\"}, retained, on change and every "
                 "--heartbeat seconds, expiring after two heartbeats without a refresh (MQTT 5). "
                 "PREFIX/+ holds values only; the gateway's own go below PREFIX/gateway: status, online or "
                 "offline (the will); link, up or down; diagnostics, the line's figures over the last heartbeat. "
                 "Writes are refused unless the variable is writable: PREFIX/ADDR/set takes a number "
                 "(or {\"value\":N}); the result comes on PREFIX/ADDR/result.\n"
                 "With --sparkplug GROUP/NODE[/DEVICE] it is a Sparkplug B edge node instead: births, "
                 "data and deaths on spBv1.0/GROUP/..., writes through DCMD (man kzm-gateway).\n"
                 "The broker user name and password come from --credentials FILE or from the "
                 "environment (KZM_MQTT_USERNAME, KZM_MQTT_PASSWORD), never from the command line."))
          << QString() << QStringLiteral("Options:");
    for (const OptionRow &row : optionRows() + helpAndVersionRows())
        lines << optionHelpLine(row);
    lines << QString() << exitStatusHelp();
    return lines.join(QLatin1Char('\n'));
}

QString defaultClientId(const GatewaySettings &settings, const QString &hostName)
{
    const QString port = settings.session.line.port;
    // Keeps what follows the last slash: on the host plant-pc, /dev/ttyUSB0 gives
    // kzm-gateway-plant-pc-ttyUSB0. A port without a slash is used whole, and an empty one, the
    // simulated controller, gives "sim".
    const QString line = port.isEmpty() ? QStringLiteral("sim") : port.section(QLatin1Char('/'), -1);
    QString id = QStringLiteral("kzm-gateway-%1-%2").arg(hostName, line);
    // Letters, digits, '-', '_' and '.' only: what every broker takes.
    for (QChar &c : id) {
        // The ASCII test is needed because isLetterOrNumber also accepts letters and digits of
        // other scripts; an ü, for instance, becomes an underscore.
        if (c.unicode() > 0x7F || !(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('.')))
            c = QLatin1Char('_');
    }
    return id;
}
