/*
 * Turns panel settings into JSON and back, and moves that JSON to and from disk. Saving and
 * loading both walk kLineOptions for the numeric line settings, while the port, parity, poll
 * interval, word order and variables have code of their own. Loading fills a local PanelSettings
 * and assigns it to the caller's only once each part has passed, so a refused file changes nothing
 * there. Failures return false with a translated text in *error.
 */
#include "panelsettings.h"

#include "addresscheck.h"
#include "lineoptions.h"
#include "optiontable.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSaveFile>

namespace {

// Loading compares this for equality, so raising it turns away files saved before; a new key with
// a default needs no raise.
constexpr int kFormatVersion = 1;

// The messages' translation context.
struct Text
{
    Q_DECLARE_TR_FUNCTIONS(PanelSettings)
};

const char kPollIntervalKey[] = "pollIntervalMs";
const char kWordOrderKey[] = "wordOrder";

// A JSON number as the text the one whole-number rule takes; anything else,
// or a fraction, as no text, which it refuses.
QString wholeNumberText(const QJsonValue &json)
{
    // The cast to qint64 drops a fraction: 9.0 survives the round trip and becomes "9", while 9.5
    // comes back as 9, differs and gives no text.
    const double number = json.toDouble();
    return json.isDouble() && number == double(qint64(number)) ? QString::number(qint64(number)) : QString();
}

// A whole number under `key`. A key left out keeps *value, its default:
// files written before the key was added load as they were meant.
bool readFileNumber(const QJsonObject &object, const char *key, int lowest, int highest, int *value, QString *error)
{
    const QJsonValue json = object.value(QLatin1String(key));
    if (json.isUndefined())
        return true;
    // Read into a local, so that a refused number leaves the default in *value.
    int number = 0;
    QString problem;
    if (!readWholeNumber(wholeNumberText(json), lowest, highest, &number, &problem)) {
        *error = Text::tr("\"%1\" must be a whole number from %2 to %3").arg(QLatin1String(key)).arg(lowest).arg(highest);
        return false;
    }
    *value = number;
    return true;
}

// A number of the line's table, under its key in the panel's file.
bool readNumber(const QJsonObject &object, const LineOptionRow &row, SessionSettings *session, QString *error)
{
    // Starts from the session's present value, so that a key left out just writes the same value
    // back.
    int value = lineOptionValue(*session, row.option);
    if (!readFileNumber(object, row.panelKey, row.lowest, row.highest, &value, error))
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
    // The port has no default: a missing key is undefined rather than a string, and is refused
    // here.
    const QJsonValue port = object.value(QLatin1String("port"));
    if (!port.isString()) {
        *error = Text::tr("\"port\" must be a text (empty for the built-in simulator)");
        return false;
    }
    const LineOptionRow &parityRow = lineOption(LineOption::Parity);
    const QJsonValue parityJson = object.value(QLatin1String(parityRow.panelKey));
    int parity = 0;
    QString problem;
    // Only the capital letter the panel writes, not the command line's either case.
    if (parityJson.toString() != parityJson.toString().toUpper()
        || !readLineOptionValue(parityRow, parityJson.toString(), &parity, &problem)) {
        *error = Text::tr("\"parity\" must be \"N\", \"E\" or \"O\"");
        return false;
    }
    SessionSettings &session = connection->session;
    // An empty port is how the file says simulator. settingsToJson() writes one whenever
    // builtInSimulator is set, so a port name held at that time is not saved.
    connection->builtInSimulator = port.toString().isEmpty();
    session.line.port = port.toString();
    setLineOptionValue(&session, LineOption::Parity, parity);
    for (const LineOptionRow &row : kLineOptions) {
        // The same test picks the rows in settingsToJson(); change both together, or a number is
        // saved that loading ignores.
        if (row.panelKey && !row.letters && !readNumber(object, row, &session, error))
            return false;
    }
    return readFileNumber(object, kPollIntervalKey, 0, kLongestIntervalMs, &connection->pollIntervalMs, error);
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
        // An entry that is not a string reaches the address check as an empty text; isString()
        // refuses it whatever the check answers.
        if (!entry.isString() || !check.ok) {
            *error = Text::tr("variable \"%1\": %2").arg(text, check.message);
            return false;
        }
        // Compares the exact text, case included, so two spellings of one address do not count as
        // a repeat.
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
    for (const LineOptionRow &row : kLineOptions) {
        if (row.panelKey && !row.letters)
            connection.insert(QLatin1String(row.panelKey), lineOptionValue(session, row.option));
    }
    // The session holds parity as a character; wrapped in a QString it is saved as the letter
    // readConnection() takes, not as a number.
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
    // For a document that holds an array this is an empty object, and isObject() below then
    // refuses it. A missing or non-numeric version reads as -1, which never matches.
    const QJsonObject root = document.object();
    if (!document.isObject() || root.value(QStringLiteral("version")).toInt(-1) != kFormatVersion) {
        *error = Text::tr("not a kzm-panel file of version %1").arg(kFormatVersion);
        return false;
    }
    if (!root.value(QStringLiteral("connection")).isObject()) {
        *error = Text::tr("\"connection\" is missing");
        return false;
    }
    // Begins with the defaults, not the caller's present settings, so a key left out means the
    // same whatever the panel showed before.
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
    // The order matters: commit() renames the new file into place and also reports write errors
    // met on the way. When an earlier step fails it is not reached, and the old file stays.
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
    // The texts from settingsFromJson() do not know the path, so it is put in front here; the two
    // messages above already name it.
    if (!settingsFromJson(file.readAll(), api, language, settings, error)) {
        *error = path + QStringLiteral(": ") + *error;
        return false;
    }
    return true;
}
