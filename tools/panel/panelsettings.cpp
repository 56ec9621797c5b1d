#include "panelsettings.h"

#include "addresscheck.h"
#include "lineoptions.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSaveFile>

namespace {

constexpr int kFormatVersion = 1;

// The messages' translation context.
struct Text
{
    Q_DECLARE_TR_FUNCTIONS(PanelSettings)
};

const char kPollIntervalKey[] = "pollIntervalMs";
const char kWordOrderKey[] = "wordOrder";

// A whole number under `key`. A key left out keeps *value, its default:
// files written before the key was added load as they were meant.
bool readWholeNumber(const QJsonObject &object, const char *key, int lowest, int highest, int *value, QString *error)
{
    const QJsonValue json = object.value(QLatin1String(key));
    if (json.isUndefined())
        return true;
    const double number = json.toDouble(-1);
    if (!json.isDouble() || number != double(qint64(number)) || number < lowest || number > highest) {
        *error = Text::tr("\"%1\" must be a whole number from %2 to %3").arg(QLatin1String(key)).arg(lowest).arg(highest);
        return false;
    }
    *value = int(number);
    return true;
}

// A number of the line's table, under its key in the panel's file.
bool readInt(const QJsonObject &object, const LineOptionSpec &row, SessionSettings *session, QString *error)
{
    int value = lineOptionValue(*session, row.option);
    if (!readWholeNumber(object, row.panelKey, row.lowest, row.highest, &value, error))
        return false;
    setLineOptionValue(session, row.option, value);
    return true;
}

bool readWordOrder(const QJsonObject &object, WordOrder *order, QString *error)
{
    const QJsonValue json = object.value(QLatin1String(kWordOrderKey));
    if (json.isUndefined())
        return true;
    if (!json.isString() || !wordOrderFromName(json.toString(), order)) {
        *error = Text::tr("\"%1\" must be \"%2\" or \"%3\"")
                     .arg(QLatin1String(kWordOrderKey), QLatin1String(wordOrderName(WordOrder::LowFirst)),
                          QLatin1String(wordOrderName(WordOrder::HighFirst)));
        return false;
    }
    return true;
}

bool readConnection(const QJsonObject &object, PanelConnection *connection, QString *error)
{
    const QJsonValue port = object.value(QLatin1String("port"));
    const QString parity = object.value(QLatin1String("parity")).toString();
    if (!port.isString()) {
        *error = Text::tr("\"port\" must be a text (empty for the built-in simulator)");
        return false;
    }
    const LineOptionSpec &paritySpec = lineOption(LineOption::Parity);
    if (parity.size() != 1 || !lineOptionAccepts(paritySpec, parity.at(0).unicode())) {
        *error = Text::tr("\"parity\" must be \"N\", \"E\" or \"O\"");
        return false;
    }
    SessionSettings &session = connection->session;
    connection->builtInSimulator = port.toString().isEmpty();
    session.line.port = port.toString();
    setLineOptionValue(&session, LineOption::Parity, parity.at(0).unicode());
    for (const LineOptionSpec &row : kLineOptions) {
        if (row.panelKey && !row.letters && !readInt(object, row, &session, error))
            return false;
    }
    return readWholeNumber(object, kPollIntervalKey, 0, PanelConnection::kMaxPollIntervalMs, &connection->pollIntervalMs,
                           error);
}

bool readVariables(const QJsonValue &json, const DriverApi &api, int language, QStringList *variables, QString *error)
{
    if (!json.isArray()) {
        *error = Text::tr("\"variables\" must be a list of addresses");
        return false;
    }
    for (const QJsonValue &entry : json.toArray()) {
        const QString text = entry.toString();
        const AddressCheck check = checkAddress(api, text, language);
        if (!entry.isString() || !check.ok) {
            *error = Text::tr("variable \"%1\": %2").arg(text, check.message);
            return false;
        }
        if (variables->contains(text)) {
            *error = Text::tr("variable \"%1\" is listed twice").arg(text);
            return false;
        }
        variables->append(text);
    }
    return true;
}

} // namespace

QByteArray settingsToJson(const PanelSettings &settings)
{
    const SessionSettings &session = settings.connection.session;
    QJsonObject connection;
    connection.insert(QStringLiteral("port"), settings.connection.builtInSimulator ? QString() : session.line.port);
    for (const LineOptionSpec &row : kLineOptions) {
        if (row.panelKey && !row.letters)
            connection.insert(QLatin1String(row.panelKey), lineOptionValue(session, row.option));
    }
    connection.insert(QLatin1String(lineOption(LineOption::Parity).panelKey), QString(QLatin1Char(session.line.parity)));
    connection.insert(QLatin1String(kPollIntervalKey), settings.connection.pollIntervalMs);
    QJsonObject root;
    root.insert(QLatin1String(kWordOrderKey), QLatin1String(wordOrderName(settings.wordOrder)));
    root.insert(QStringLiteral("version"), kFormatVersion);
    root.insert(QStringLiteral("connection"), connection);
    root.insert(QStringLiteral("variables"), QJsonArray::fromStringList(settings.variables));
    return QJsonDocument(root).toJson();
}

bool settingsFromJson(const QByteArray &json, const DriverApi &api, int language, PanelSettings *settings,
                      QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (document.isNull()) {
        *error = Text::tr("not a JSON file: %1 at byte %2").arg(parseError.errorString()).arg(parseError.offset);
        return false;
    }
    const QJsonObject root = document.object();
    if (!document.isObject() || root.value(QStringLiteral("version")).toInt(-1) != kFormatVersion) {
        *error = Text::tr("not a kzm-panel file of version %1").arg(kFormatVersion);
        return false;
    }
    if (!root.value(QStringLiteral("connection")).isObject()) {
        *error = Text::tr("\"connection\" is missing");
        return false;
    }
    PanelSettings read;
    if (!readConnection(root.value(QStringLiteral("connection")).toObject(), &read.connection, error)
        || !readWordOrder(root, &read.wordOrder, error)
        || !readVariables(root.value(QStringLiteral("variables")), api, language, &read.variables, error)) {
        return false;
    }
    *settings = read;
    return true;
}

bool saveSettingsFile(const QString &path, const PanelSettings &settings, QString *error)
{
    // Written beside and renamed over, so that a failed save leaves the old file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(settingsToJson(settings)) < 0 || !file.commit()) {
        *error = Text::tr("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool loadSettingsFile(const QString &path, const DriverApi &api, int language, PanelSettings *settings,
                      QString *error)
{
    // Far beyond any panel's file; refuses a wrong file picked by mistake
    // before reading it all.
    constexpr qint64 kLongestFile = 4 * 1024 * 1024;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = Text::tr("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    if (file.size() > kLongestFile) {
        *error = Text::tr("%1 is too large for a panel file").arg(path);
        return false;
    }
    if (!settingsFromJson(file.readAll(), api, language, settings, error)) {
        *error = path + QStringLiteral(": ") + *error;
        return false;
    }
    return true;
}
