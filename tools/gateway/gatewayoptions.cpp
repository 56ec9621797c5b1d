#include "gatewayoptions.h"

#include "exitstatus.h"

#include "topics.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

typedef bool (*Apply)(GatewaySettings *settings, const QString &value, QString *error);

enum class Kind { Value, Switch, List };

struct OptionSpec
{
    const char *name;
    Kind kind;
    const char *valueName;
    const char *description;
    Apply apply;            // null for the switches and lists handled apart
};

bool readInt(const QString &text, int lowest, int highest, int *field, QString *error)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || value < lowest || value > highest) {
        *error = QStringLiteral("needs a whole number from %1 to %2").arg(lowest).arg(highest);
        return false;
    }
    *field = value;
    return true;
}

bool readChoice(const QString &text, const char *const *choices, int *index, QString *error)
{
    QStringList names;
    for (int i = 0; choices[i]; ++i) {
        if (text.compare(QLatin1String(choices[i]), Qt::CaseInsensitive) == 0) {
            *index = i;
            return true;
        }
        names << QLatin1String(choices[i]);
    }
    *error = QStringLiteral("must be %1").arg(names.join(QStringLiteral(" or ")));
    return false;
}

bool readBroker(GatewaySettings *s, const QString &text, QString *error)
{
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    const QString host = colon < 0 ? text : text.left(colon);
    if (host.isEmpty() || host.contains(QLatin1Char(' '))) {
        *error = QStringLiteral("needs HOST or HOST:PORT");
        return false;
    }
    if (!checkMqttText(host, error))
        return false;
    if (colon >= 0 && !readInt(text.mid(colon + 1), 1, 65535, &s->brokerPort, error)) {
        *error = QStringLiteral("needs HOST:PORT with a port from 1 to 65535");
        return false;
    }
    s->brokerHost = host;
    return true;
}

bool readPrefix(GatewaySettings *s, const QString &text, QString *error)
{
    QString prefix = text;
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    if (!checkTopicName(prefix, error))
        return false;
    s->prefix = prefix;
    return true;
}

bool readPath(const QString &text, QString *field, QString *error)
{
    if (text.isEmpty()) {
        *error = QStringLiteral("needs a path");
        return false;
    }
    *field = text;
    return true;
}

// MQTT carries it as a string of at most 65535 bytes.
bool readClientId(GatewaySettings *s, const QString &text, QString *error)
{
    if (text.isEmpty()) {
        *error = QStringLiteral("needs an identifier");
        return false;
    }
    if (!checkMqttText(text, error))
        return false;
    if (text.toUtf8().size() > 65535) {
        *error = QStringLiteral("is longer than 65535 bytes");
        return false;
    }
    s->clientId = text;
    return true;
}

bool readParity(GatewaySettings *s, const QString &text, QString *error)
{
    static const char *const kParities[] = {"N", "E", "O", nullptr};
    int index = 0;
    if (!readChoice(text, kParities, &index, error))
        return false;
    s->session.line.parity = kParities[index][0];
    return true;
}

bool readLanguage(GatewaySettings *s, const QString &text, QString *error)
{
    static const char *const kLanguages[] = {"zh", "en", nullptr};
    return readChoice(text, kLanguages, &s->language, error);
}

bool readMqttVersion(GatewaySettings *s, const QString &text, QString *error)
{
    static const char *const kVersions[] = {"3.1.1", "5", nullptr};
    int index = 0;
    if (!readChoice(text, kVersions, &index, error))
        return false;
    s->mqttVersion = index == 0 ? MqttVersion::V311 : MqttVersion::V5;
    return true;
}

bool readSimFaults(GatewaySettings *s, const QString &text, QString *error)
{
    bool ok = false;
    const double rate = text.toDouble(&ok);
    if (!ok || !(rate >= 0 && rate <= 1)) {
        *error = QStringLiteral("needs a number from 0 to 1");
        return false;
    }
    s->simFaultRate = rate;
    return true;
}

bool readSimSeed(GatewaySettings *s, const QString &text, QString *error)
{
    bool ok = false;
    s->simSeed = text.toUInt(&ok);
    if (!ok)
        *error = QStringLiteral("needs a number from 0 to 4294967295");
    return ok;
}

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

// Every option, for the command line and (by the same name) the
// configuration file. --config, --publish and --writable only make sense on
// the command line; the file lists its variables under "variables".
const OptionSpec kOptions[] = {
    {"config", Kind::Value, "file", "Read settings and variables from a JSON file; options given here win.", nullptr},
    {"broker", Kind::Value, "host:port", "The MQTT broker (default localhost:1883).",
     [](GatewaySettings *s, const QString &v, QString *e) { return readBroker(s, v, e); }},
    {"prefix", Kind::Value, "topic", "Topic prefix of every message (default kzm).",
     [](GatewaySettings *s, const QString &v, QString *e) { return readPrefix(s, v, e); }},
    {"publish", Kind::List, "var...", "Variables to publish: D100, D100:10, X17, M0:8, 32CV200:2.", nullptr},
    {"writable", Kind::List, "var...", "Variables to publish that also accept writes on PREFIX/ADDR/set.", nullptr},
    {"interval", Kind::Value, "ms", "Pause between two reads of a variable (default 0: as fast as the line goes).",
     [](GatewaySettings *s, const QString &v, QString *e) { return readInt(v, 0, 3600000, &s->intervalMs, e); }},
    {"heartbeat", Kind::Value, "s", "Publish every value at least this often, changed or not (default 60).",
     [](GatewaySettings *s, const QString &v, QString *e) { return readInt(v, 1, 86400, &s->heartbeatS, e); }},
    {"qos", Kind::Value, "0|1", "QoS of value messages (default 0; writes and results always use 1).",
     [](GatewaySettings *s, const QString &v, QString *e) { return readInt(v, 0, 1, &s->qos, e); }},
    {"keepalive", Kind::Value, "s", "MQTT keepalive (default 30).",
     [](GatewaySettings *s, const QString &v, QString *e) { return readInt(v, 5, 3600, &s->keepaliveS, e); }},
    {"mqtt-version", Kind::Value, "5|3.1.1", "MQTT protocol version (default 5; 3.1.1 has no message expiry).",
     [](GatewaySettings *s, const QString &v, QString *e) { return readMqttVersion(s, v, e); }},
    {"client-id", Kind::Value, "id", "MQTT client identifier (default kzm-gateway-PID).",
     [](GatewaySettings *s, const QString &v, QString *e) { return readClientId(s, v, e); }},
    {"credentials", Kind::Value, "file", "File with the broker user name on its first line and the password on its second.",
     [](GatewaySettings *s, const QString &v, QString *e) { return readPath(v, &s->credentialsFile, e); }},
    {"ca-file", Kind::Value, "file", "Use TLS, trusting the broker certificates this CA file signs.",
     [](GatewaySettings *s, const QString &v, QString *e) { return readPath(v, &s->caFile, e); }},
    {"cert-file", Kind::Value, "file", "TLS client certificate (with --key-file).",
     [](GatewaySettings *s, const QString &v, QString *e) { return readPath(v, &s->certFile, e); }},
    {"key-file", Kind::Value, "file", "TLS client key, not encrypted (with --cert-file).",
     [](GatewaySettings *s, const QString &v, QString *e) { return readPath(v, &s->keyFile, e); }},
    {"sparkplug", Kind::Value, "group/node[/dev]", "Be a Sparkplug B edge node instead of publishing JSON topics.",
     [](GatewaySettings *s, const QString &v, QString *e) { return readSparkplug(s, v, e); }},
    {"sparkplug-primary-host", Kind::Value, "id", "Sparkplug: give births only while this host's STATE says online.",
     [](GatewaySettings *s, const QString &v, QString *e) { return readPrimaryHost(s, v, e); }},
    {"signed", Kind::Switch, nullptr, "Publish words and 32-bit values as signed numbers.", nullptr},
    {"driver", Kind::Value, "path", "The driver library (default: beside kzm-gateway, installed, or as built).",
     [](GatewaySettings *s, const QString &v, QString *e) { return readPath(v, &s->driverPath, e); }},
    {"lang", Kind::Value, "zh|en", "Language of the driver's address messages (default en).",
     [](GatewaySettings *s, const QString &v, QString *e) { return readLanguage(s, v, e); }},
    {"port", Kind::Value, "path", "Serial port (default: a built-in simulated controller).",
     [](GatewaySettings *s, const QString &v, QString *e) { return readPath(v, &s->session.line.port, e); }},
    {"baud", Kind::Value, "n", "Baud rate (default 115200).",
     [](GatewaySettings *s, const QString &v, QString *e) { return readInt(v, 50, 4000000, &s->session.line.baud, e); }},
    {"data-bits", Kind::Value, "n", "Data bits, 5 to 8 (default 8).",
     [](GatewaySettings *s, const QString &v, QString *e) { return readInt(v, 5, 8, &s->session.line.dataBits, e); }},
    {"parity", Kind::Value, "N|E|O", "Parity (default N).",
     [](GatewaySettings *s, const QString &v, QString *e) { return readParity(s, v, e); }},
    {"stop-bits", Kind::Value, "n", "Stop bits, 1 or 2 (default 1).",
     [](GatewaySettings *s, const QString &v, QString *e) { return readInt(v, 1, 2, &s->session.line.stopBits, e); }},
    {"retries", Kind::Value, "n", "Failed replies tolerated before a request is given up (default 3).",
     [](GatewaySettings *s, const QString &v, QString *e) { return readInt(v, 0, 100, &s->session.retryLimit, e); }},
    // Two halves hold one 32-bit value; beyond 64 a request's byte count no
    // longer fits the frame's two count digits.
    {"max-frame", Kind::Value, "n", "Most words (or bytes of bits) per request, 2 to 64 (default 32).",
     [](GatewaySettings *s, const QString &v, QString *e) { return readInt(v, 2, 64, &s->session.maxFrameCount, e); }},
    {"timeout-margin", Kind::Value, "ms", "Least wait beyond the reply's time on the wire; the wait adapts above it (default 50).",
     [](GatewaySettings *s, const QString &v, QString *e) { return readInt(v, 0, 60000, &s->session.timeoutMarginMs, e); }},
    {"timeout", Kind::Value, "ms", "A fixed reply timeout instead of the adaptive one (default 0: adaptive).",
     [](GatewaySettings *s, const QString &v, QString *e) { return readInt(v, 0, 60000, &s->session.timeoutMs, e); }},
    {"trace", Kind::Switch, nullptr, "Print every frame sent and received to stderr.", nullptr},
    {"sim-faults", Kind::Value, "rate", "Built-in simulator: chance, 0 to 1, of each of drop, bad sum, wrong length.",
     [](GatewaySettings *s, const QString &v, QString *e) { return readSimFaults(s, v, e); }},
    {"sim-seed", Kind::Value, "n", "Built-in simulator: seed of its faults (default 1).",
     [](GatewaySettings *s, const QString &v, QString *e) { return readSimSeed(s, v, e); }},
};

const OptionSpec *findOption(const QString &name)
{
    for (const OptionSpec &option : kOptions) {
        if (name == QLatin1String(option.name))
            return &option;
    }
    return nullptr;
}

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
        const double number = value.toDouble();
        if (std::floor(number) != number || std::fabs(number) > 1e15)
            return false;
        *text = QString::number(qint64(number));
        return true;
    }
    return false;
}

bool readBool(const QJsonValue &value, bool *field)
{
    if (!value.isBool())
        return false;
    *field = value.toBool();
    return true;
}

bool readLimit(const QJsonValue &value, qint64 *field)
{
    QString text;
    bool ok = false;
    if (!value.isDouble() || !scalarText(value, &text))
        return false;
    *field = text.toLongLong(&ok);
    return ok;
}

bool readVariable(const QString &file, const QString &where, const QJsonValue &entry, VariableSpec *configured, QString *error)
{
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
    int count = 1;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = where + QLatin1Char('.') + it.key();
        QString text;
        QString problem;
        bool ok = true;
        if (it.key() == QLatin1String("address")) {
            ok = it.value().isString() && !it.value().toString().isEmpty();
            configured->text = it.value().toString();
            problem = QStringLiteral("needs an address text such as \"D100\"");
        } else if (it.key() == QLatin1String("count")) {
            ok = scalarText(it.value(), &text) && readInt(text, 1, 8000, &count, &problem);
            if (problem.isEmpty())
                problem = QStringLiteral("needs a whole number from 1 to 8000");
        } else if (it.key() == QLatin1String("topic")) {
            ok = it.value().isString() && checkTopicName(it.value().toString(), &problem);
            if (!it.value().isString())
                problem = QStringLiteral("needs a topic text");
            configured->topic = it.value().toString();
        } else if (it.key() == QLatin1String("interval")) {
            ok = scalarText(it.value(), &text) && readInt(text, 0, 3600000, &configured->intervalMs, &problem);
            if (problem.isEmpty())
                problem = QStringLiteral("needs a whole number from 0 to 3600000");
        } else if (it.key() == QLatin1String("writable") || it.key() == QLatin1String("signed")) {
            ok = readBool(it.value(), it.key() == QLatin1String("writable") ? &configured->writable : &configured->isSigned);
            problem = QStringLiteral("needs true or false");
        } else if (it.key() == QLatin1String("min") || it.key() == QLatin1String("max")) {
            const bool isMin = it.key() == QLatin1String("min");
            ok = readLimit(it.value(), isMin ? &configured->min : &configured->max);
            (isMin ? configured->hasMin : configured->hasMax) = true;
            problem = QStringLiteral("needs a whole number");
        } else {
            *error = QStringLiteral("%1 is not a key of a variable (address, count, topic, interval, writable, "
                                    "signed, min, max)").arg(keyText(file, key));
            return false;
        }
        if (!ok) {
            *error = QStringLiteral("%1 %2").arg(keyText(file, key), problem);
            return false;
        }
    }
    if (configured->text.isEmpty()) {
        *error = QStringLiteral("%1 needs an address").arg(keyText(file, where + QStringLiteral(".address")));
        return false;
    }
    if (configured->text.contains(QLatin1Char(':')) && object.contains(QStringLiteral("count"))) {
        *error = QStringLiteral("%1 gives a count both in the address and in \"count\"").arg(keyText(file, where));
        return false;
    }
    if (count > 1)
        configured->text += QStringLiteral(":%1").arg(count);
    if (configured->hasMin && configured->hasMax && configured->min > configured->max) {
        *error = QStringLiteral("%1 is above max").arg(keyText(file, where + QStringLiteral(".min")));
        return false;
    }
    return true;
}

bool readVariables(const QString &file, const QJsonValue &value, GatewaySettings *settings, QString *error)
{
    if (!value.isArray()) {
        *error = QStringLiteral("%1 must be a list").arg(keyText(file, QStringLiteral("variables")));
        return false;
    }
    const QJsonArray entries = value.toArray();
    for (int i = 0; i < entries.size(); ++i) {
        VariableSpec configured;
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
    if (texts[0].isEmpty() || texts[1].isEmpty()) {
        *error = QStringLiteral("%1 needs group and edge_node").arg(keyText(file, QStringLiteral("sparkplug")));
        return false;
    }
    QString problem;
    QString identity = texts[0] + QLatin1Char('/') + texts[1];
    if (object.contains(QStringLiteral("device")))
        identity += QLatin1Char('/') + texts[2];
    if (!readSparkplug(settings, identity, &problem)
        || (object.contains(QStringLiteral("primary_host")) && !readPrimaryHost(settings, texts[3], &problem))) {
        *error = QStringLiteral("%1: %2").arg(keyText(file, QStringLiteral("sparkplug")), problem);
        return false;
    }
    return true;
}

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
        if (it.key() == QLatin1String("sparkplug") && it.value().isObject()) {
            if (!readSparkplugObject(file, it.value().toObject(), settings, error))
                return false;
            continue;
        }
        const OptionSpec *option = findOption(it.key());
        if (!option || option->kind == Kind::List || it.key() == QLatin1String("config")) {
            *error = QStringLiteral("%1 is not a setting (kzm-gateway --help lists them; variables go under \"variables\")")
                         .arg(keyText(file, it.key()));
            return false;
        }
        if (option->kind == Kind::Switch) {
            bool on = false;
            if (!readBool(it.value(), &on)) {
                *error = QStringLiteral("%1 needs true or false").arg(keyText(file, it.key()));
                return false;
            }
            setSwitch(settings, it.key(), on);
            continue;
        }
        QString text;
        QString problem = QStringLiteral("needs a number or a text");
        if (!scalarText(it.value(), &text) || !option->apply(settings, text, &problem)) {
            *error = QStringLiteral("%1 %2").arg(keyText(file, it.key()), problem);
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- the command line

struct Given
{
    const OptionSpec *option;
    QString value;
};

bool splitArguments(const QStringList &arguments, GatewayCommand *command, QVector<Given> *given, QString *error)
{
    const OptionSpec *list = nullptr;  // the list option that takes the arguments that follow
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (!argument.startsWith(QLatin1String("--"))) {
            if (!list) {
                *error = QStringLiteral("unexpected argument \"%1\"; variables follow --publish or --writable").arg(argument);
                return false;
            }
            given->append({list, argument});
            continue;
        }
        list = nullptr;
        const int equals = argument.indexOf(QLatin1Char('='));
        const QString name = argument.mid(2, equals < 0 ? -1 : equals - 2);
        if (name == QLatin1String("help") || name == QLatin1String("version")) {
            (name == QLatin1String("help") ? command->help : command->version) = true;
            continue;
        }
        const OptionSpec *option = findOption(name);
        if (!option) {
            *error = QStringLiteral("unknown option --%1; kzm-gateway --help lists them").arg(name);
            return false;
        }
        if (option->kind == Kind::List) {
            list = option;
            if (equals >= 0)
                given->append({option, argument.mid(equals + 1)});
            continue;
        }
        if (option->kind == Kind::Switch) {
            if (equals >= 0) {
                *error = QStringLiteral("--%1 takes no value").arg(name);
                return false;
            }
            given->append({option, QString()});
            continue;
        }
        if (equals < 0 && i + 1 >= arguments.size()) {
            *error = QStringLiteral("--%1 needs a value").arg(name);
            return false;
        }
        given->append({option, equals >= 0 ? argument.mid(equals + 1) : arguments[++i]});
    }
    return true;
}

bool applyGiven(const QVector<Given> &given, GatewaySettings *settings, QString *error)
{
    for (const Given &entry : given) {
        const QString name = QLatin1String(entry.option->name);
        if (entry.option->kind == Kind::Switch) {
            setSwitch(settings, name, true);
        } else if (entry.option->kind == Kind::List) {
            VariableSpec configured;
            configured.origin = QStringLiteral("--") + name;
            configured.text = entry.value;
            configured.writable = name == QLatin1String("writable");
            settings->variables.append(configured);
        } else if (entry.option->apply) {
            QString problem;
            if (!entry.option->apply(settings, entry.value, &problem)) {
                *error = QStringLiteral("--%1 %2").arg(name, problem);
                return false;
            }
        }
    }
    return true;
}

QString optionLine(const char *name, const char *valueName, const char *description)
{
    QString left = QStringLiteral("  --") + QLatin1String(name);
    if (valueName)
        left += QLatin1Char(' ') + QLatin1String(valueName);
    return left.leftJustified(26) + QLatin1Char(' ') + QLatin1String(description);
}

} // namespace

bool parseGatewayCommand(const QStringList &arguments, GatewayCommand *command, QString *error)
{
    QVector<Given> given;
    if (!splitArguments(arguments, command, &given, error))
        return false;
    if (command->help || command->version)
        return true;
    for (const Given &entry : given) {
        if (qstrcmp(entry.option->name, "config") == 0 && !readConfigFile(entry.value, &command->settings, error))
            return false;
    }
    if (!applyGiven(given, &command->settings, error))
        return false;
    const GatewaySettings &s = command->settings;
    if (s.variables.isEmpty()) {
        *error = QStringLiteral("no variables: name them with --publish or --writable, or under \"variables\" in --config");
        return false;
    }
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
    if (!s.session.line.port.isEmpty() && (s.simFaultRate > 0 || s.simSeed != 1)) {
        *error = QStringLiteral("--sim-faults and --sim-seed apply to the built-in simulator, not to --port");
        return false;
    }
    return true;
}

QString gatewayHelpText()
{
    QStringList lines;
    lines << QStringLiteral("usage: kzm-gateway [options] --publish VAR... [--writable VAR...]")
          << QStringLiteral("       kzm-gateway --config FILE [options]") << QString()
          << QStringLiteral("Publishes the controller's registers on an MQTT broker: each element on PREFIX/ADDR as")
          << QStringLiteral("{\"value\":...,\"status\":\"ok|stale|failed\",\"ts\":\"...\"}, retained, on change and every")
          << QStringLiteral("--heartbeat seconds, expiring after two heartbeats without a refresh (MQTT 5).")
          << QStringLiteral("PREFIX/status: online or offline (the will); PREFIX/link: up or down; PREFIX/diagnostics:")
          << QStringLiteral("the line's figures over the last heartbeat.")
          << QStringLiteral("Writes are refused unless the variable is writable: PREFIX/ADDR/set takes a number")
          << QStringLiteral("(or {\"value\":N}); the result comes on PREFIX/ADDR/result.")
          << QStringLiteral("With --sparkplug GROUP/NODE[/DEVICE] it is a Sparkplug B edge node instead: births,")
          << QStringLiteral("data and deaths on spBv1.0/GROUP/..., writes through DCMD (man kzm-gateway).")
          << QStringLiteral("With --sparkplug GROUP/NODE[/DEVICE] it is a Sparkplug B edge node instead: births,")
          << QStringLiteral("data and deaths on spBv1.0/GROUP/..., writes through DCMD (man kzm-gateway).")
          << QStringLiteral("The broker user name and password come from --credentials FILE or from the")
          << QStringLiteral("environment (KZM_MQTT_USERNAME, KZM_MQTT_PASSWORD), never from the command line.")
          << QString() << QStringLiteral("Options:");
    for (const OptionSpec &option : kOptions)
        lines << optionLine(option.name, option.valueName, option.description);
    lines << optionLine("help", nullptr, "This help.") << optionLine("version", nullptr, "The version.") << QString()
          << exitStatusHelp();
    return lines.join(QLatin1Char('\n'));
}
