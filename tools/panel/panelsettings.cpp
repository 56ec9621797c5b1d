#include "panelsettings.h"

#include "addresscheck.h"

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

// The ranges kzm-host accepts for the same settings.
struct IntField
{
    const char *name;
    int lowest;
    int highest;
};

const IntField kBaud = {"baud", 50, 4000000};
const IntField kDataBits = {"dataBits", 5, 8};
const IntField kStopBits = {"stopBits", 1, 2};
const IntField kRetries = {"retries", 0, 100};
const IntField kMaxFrameCount = {"maxFrameCount", 2, 64};
const IntField kTimeoutMargin = {"timeoutMarginMs", 0, 60000};

bool readInt(const QJsonObject &object, const IntField &field, int *value, QString *error)
{
    const QJsonValue json = object.value(QLatin1String(field.name));
    const double number = json.toDouble(-1);
    if (!json.isDouble() || number != double(qint64(number)) || number < field.lowest || number > field.highest) {
        *error = Text::tr("\"%1\" must be a whole number from %2 to %3").arg(QLatin1String(field.name)).arg(field.lowest).arg(field.highest);
        return false;
    }
    *value = int(number);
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
    if (parity != QLatin1String("N") && parity != QLatin1String("E") && parity != QLatin1String("O")) {
        *error = Text::tr("\"parity\" must be \"N\", \"E\" or \"O\"");
        return false;
    }
    SessionSettings &session = connection->session;
    connection->builtInSimulator = port.toString().isEmpty();
    session.line.port = port.toString();
    session.line.parity = parity.at(0).toLatin1();
    return readInt(object, kBaud, &session.line.baud, error) && readInt(object, kDataBits, &session.line.dataBits, error)
           && readInt(object, kStopBits, &session.line.stopBits, error)
           && readInt(object, kRetries, &session.retryLimit, error)
           && readInt(object, kMaxFrameCount, &session.maxFrameCount, error)
           && readInt(object, kTimeoutMargin, &session.timeoutMarginMs, error);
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
    connection.insert(QLatin1String(kBaud.name), session.line.baud);
    connection.insert(QLatin1String(kDataBits.name), session.line.dataBits);
    connection.insert(QStringLiteral("parity"), QString(QLatin1Char(session.line.parity)));
    connection.insert(QLatin1String(kStopBits.name), session.line.stopBits);
    connection.insert(QLatin1String(kRetries.name), session.retryLimit);
    connection.insert(QLatin1String(kMaxFrameCount.name), session.maxFrameCount);
    connection.insert(QLatin1String(kTimeoutMargin.name), session.timeoutMarginMs);
    QJsonObject root;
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
