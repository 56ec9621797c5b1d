/*
 * Turns the configured variables into the tables the gateway works from: elements with a topic
 * each, and the variables they belong to, linked by index rather than by pointer. buildModel names
 * the gateway's own topics, lets addVariable check and append one variable after another, and
 * derives the set filters and the metadata message from the finished elements. A false return can
 * leave the model partly filled, so it is not to be used then. The payload functions keep no state
 * and build their JSON from what the caller passes.
 */
#include "gatewaymodel.h"

#include "topics.h"
#include "values.h"
#include "writelimit.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSet>

#include <algorithm>

namespace {

// Drops the last level with its slash: kzm/line/D100 gives kzm/line. Siblings thus share a parent,
// and with it one set filter.
QString parentOf(const QString &topic)
{
    return topic.section(QLatin1Char('/'), 0, -2);
}

// Compares the whole last level, so kzm/setpoint stays free. A value on kzm/a/set would match the
// filter kzm/+/set and come back as a write.
bool reservedLevel(const QString &topic)
{
    const QString last = topic.section(QLatin1Char('/'), -1);
    return last == QLatin1String("set") || last == QLatin1String("result");
}

// The gateway's own messages (status, link, diagnostics) go below one level
// of their own, so that PREFIX/+ holds values, all of them JSON, and nothing
// else; a value may not go there.
const char kOwnLevel[] = "gateway";

// The slash belongs to the prefix test: kzm/gateway and kzm/gateway/x are refused, while
// kzm/gateway2 remains usable.
bool inOwnBranch(const GatewaySettings &settings, const QString &topic)
{
    const QString own = settings.prefix + QLatin1Char('/') + QLatin1String(kOwnLevel);
    return topic == own || topic.startsWith(own + QLatin1Char('/'));
}

// The type has to be settled before the deadband and range checks, which depend on it. The
// variable itself is appended last, once all its elements have passed.
bool addVariable(const DriverApi &api, const GatewaySettings &settings, const ConfiguredVariable &configured, GatewayModel *model,
                 QString *error)
{
    PublishedVariable published;
    QString problem;
    if (!parseVariable(api, configured.text, settings.language, &published.variable, &problem, configured.wordOrder)) {
        *error = QStringLiteral("%1: %2").arg(configured.origin, problem);
        return false;
    }
    Variable &variable = published.variable;
    variable.type = variable.shownType(configured.isSigned || settings.signedValues);
    // A negative interval stands for "not given" and takes the general one; 0 is a real choice and
    // must not fall back.
    published.intervalMs = configured.intervalMs >= 0 ? configured.intervalMs : settings.intervalMs;
    published.writable = configured.writable;
    published.limits = configured.limits;
    published.unit = configured.unit;
    published.description = configured.description;
    if (variable.type == ValueType::Bit && configured.limits.deadband > 0) {
        *error = QStringLiteral("%1: \"%2\": a deadband needs numbers; %3 registers are bits")
                     .arg(configured.origin, configured.text, variable.regName());
        return false;
    }
    if (configured.writable && !variable.reg->writable) {
        *error = QStringLiteral("%1: \"%2\": %3 registers are inputs and cannot be written")
                     .arg(configured.origin, configured.text, variable.regName());
        return false;
    }
    // Without a limit of its own a variable accepts the full range of its type. The comparison
    // comes after signedness is applied, since that may change which range holds.
    const ValueRange range = rangeOfType(variable.type);
    published.writeMin = configured.hasMin ? configured.min : range.lowest;
    published.writeMax = configured.hasMax ? configured.max : range.highest;
    if (published.writeMin < range.lowest || published.writeMax > range.highest) {
        *error = QStringLiteral("%1: \"%2\": min and max must lie within %3 to %4")
                     .arg(configured.origin, configured.text).arg(range.lowest).arg(range.highest);
        return false;
    }
    // Taken before the loop, so that the elements of a variable lie side by side: element i is at
    // firstElement + i.
    published.firstElement = model->elements.size();
    const int variableIndex = model->variables.size();
    for (int i = 0; i < variable.elements; ++i) {
        Element element;
        element.variable = variableIndex;
        element.index = i;
        element.address = variable.elementAddress(i);
        QString below = element.address;
        // With the topic "tank", a single D100 goes to kzm/tank, while D100 and D101 go to
        // kzm/tank/D100 and kzm/tank/D101. Without a topic the address is the level.
        if (!configured.topic.isEmpty())
            below = variable.elements == 1 ? configured.topic : configured.topic + QLatin1Char('/') + element.address;
        element.topic = settings.prefix + QLatin1Char('/') + below;
        element.topicUtf8 = element.topic.toUtf8();
        if (reservedLevel(element.topic) || inOwnBranch(settings, element.topic)) {
            *error = QStringLiteral("%1: the topic %2 is kept for the gateway's status, link and diagnostics (below %3/%4), "
                                    "or for set or result messages")
                         .arg(configured.origin, element.topic, settings.prefix, QLatin1String(kOwnLevel));
            return false;
        }
        // Quoting the other variable's text needs that variable in the list already. The current
        // one is not there yet, so this relies on its own elements having different addresses.
        if (model->elementByTopic.contains(element.topic)) {
            const Element &other = model->elements[model->elementByTopic.value(element.topic)];
            *error = QStringLiteral("%1: %2 is published twice on %3 (also by \"%4\")")
                         .arg(configured.origin, element.address, element.topic, model->variables[other.variable].variable.text);
            return false;
        }
        model->elementByTopic.insert(element.topic, model->elements.size());
        model->elements.append(element);
    }
    model->variables.append(published);
    return true;
}

} // namespace

// A running round counts as soon as it outlasts the previous one: interval 1000, last round 200
// and current round 1500 give 2500.
qint64 roundPeriodMs(const PublishedVariable &variable, qint64 currentRoundMs)
{
    return variable.intervalMs + std::max(variable.lastReadMs, currentRoundMs);
}

QByteArray valuePayload(const PublishedVariable &variable, const quint32 *value, ValueStatus status, const QByteArray &ts)
{
    // Each literal closes the quote its predecessor opened, so the pieces fit only in this order.
    // A NaN gives {"value":null,"status":"ok","reason":"nan","ts":"T"} when the status is ok.
    static const char kNull[] = "null";
    static const char kValueKey[] = "{\"value\":";
    static const char kStatusKey[] = ",\"status\":\"";
    static const char kReasonKey[] = "\",\"reason\":\"";
    static const char kTsKey[] = "\",\"ts\":\"";
    static const char kEnd[] = "\"}";
    const ValueType type = variable.variable.type;
    // A whole number is written in place; a float's shortest text only the
    // host core's float rule writes.
    char whole[kLongestWholeValue];
    // Declared outside the branches because `number` may point into it until the payload is put
    // together.
    QByteArray floatText;
    const char *number = kNull;
    int numberLength = int(sizeof kNull) - 1;
    QByteArray reason;
    if (value && type != ValueType::Float32) {
        number = whole;
        numberLength = wholeValueText(type, *value, whole);
    } else if (value) {
        floatText = formatTypedValue(type, *value, false).toLatin1();
        if (isFiniteValue(type, *value)) {
            number = floatText.constData();
            numberLength = floatText.size();
        } else {
            reason = floatText;
        }
    }
    const char *const statusName = valueStatusName(status);
    const int statusLength = int(qstrlen(statusName));
    QByteArray payload;
    // Here sizeof counts each literal's terminating zero, which the appends leave out. The sum is
    // therefore a few bytes too large, never too small, and one allocation is enough.
    payload.reserve(int(sizeof kValueKey) + numberLength + int(sizeof kStatusKey) + statusLength
                    + (reason.isEmpty() ? 0 : int(sizeof kReasonKey) + reason.size()) + int(sizeof kTsKey) + ts.size()
                    + int(sizeof kEnd));
    payload.append(kValueKey, int(sizeof kValueKey) - 1).append(number, numberLength);
    payload.append(kStatusKey, int(sizeof kStatusKey) - 1).append(statusName, statusLength);
    if (!reason.isEmpty())
        payload.append(kReasonKey, int(sizeof kReasonKey) - 1).append(reason);
    payload.append(kTsKey, int(sizeof kTsKey) - 1).append(ts).append(kEnd, int(sizeof kEnd) - 1);
    return payload;
}

QByteArray metadataPayload(const GatewayModel &model)
{
    QJsonObject all;
    for (const Element &element : model.elements) {
        const PublishedVariable &variable = model.variables[element.variable];
        QJsonObject entry;
        entry.insert(QStringLiteral("address"), element.address);
        entry.insert(QStringLiteral("type"), QLatin1String(typeName(variable.variable.type)));
        if (!variable.unit.isEmpty())
            entry.insert(QStringLiteral("unit"), variable.unit);
        if (!variable.description.isEmpty())
            entry.insert(QStringLiteral("description"), variable.description);
        all.insert(element.topic, entry);
    }
    return QJsonDocument(all).toJson(QJsonDocument::Compact);
}

// A null `value` leaves the key out, whereas a pointer to 0 writes it: a written zero still shows.
QByteArray resultPayload(const char *result, const QString &reason, const double *value, const QString &ts)
{
    QJsonObject object;
    object.insert(QStringLiteral("result"), QLatin1String(result));
    if (!reason.isEmpty())
        object.insert(QStringLiteral("reason"), reason);
    if (value)
        object.insert(QStringLiteral("value"), *value);
    object.insert(QStringLiteral("ts"), ts);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Appends without clearing, so the model passed in should be empty.
bool buildModel(const DriverApi &api, const GatewaySettings &settings, GatewayModel *model, QString *error)
{
    const QString own = settings.prefix + QLatin1Char('/') + QLatin1String(kOwnLevel);
    model->statusTopic = own + QStringLiteral("/status");
    model->linkTopic = own + QStringLiteral("/link");
    model->diagnosticsTopic = own + QStringLiteral("/diagnostics");
    model->metadataTopic = own + QStringLiteral("/metadata");
    for (const ConfiguredVariable &configured : settings.variables) {
        if (!addVariable(api, settings, configured, model, error))
            return false;
    }
    // Nothing is subscribed where nothing can be written: a set there could
    // only be refused, and a flood of them would cost the line its share.
    QSet<QString> parents;
    // The filter's + also matches read-only siblings of a writable element, so a message arriving
    // through it does not prove that its element is writable.
    for (const Element &element : model->elements) {
        if (model->variables[element.variable].writable)
            parents.insert(parentOf(element.topic));
    }
    for (const QString &parent : parents)
        model->setFilters.append(parent + QStringLiteral("/+/set"));
    // A QSet has no fixed order; sorting makes the list the same on each run.
    model->setFilters.sort();
    model->metadataPayload = metadataPayload(*model);
    return true;
}
