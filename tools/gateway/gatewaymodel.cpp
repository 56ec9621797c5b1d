#include "gatewaymodel.h"

#include "topics.h"

#include <QtCore/QSet>

namespace {

struct Range
{
    qint64 lowest;
    qint64 highest;
};

// What the register takes, as values.h parses it.
Range registerRange(ElementKind element)
{
    switch (element) {
    case ElementKind::Bit:
        return {0, 1};
    case ElementKind::Word:
        return {-0x8000, 0xFFFF};
    case ElementKind::DWord:
        return {-0x80000000LL, 0xFFFFFFFFLL};
    }
    return {0, 0};
}

QString parentOf(const QString &topic)
{
    return topic.section(QLatin1Char('/'), 0, -2);
}

bool reservedLevel(const QString &topic)
{
    const QString last = topic.section(QLatin1Char('/'), -1);
    return last == QLatin1String("set") || last == QLatin1String("result");
}

bool addVariable(const DriverApi &api, const GatewaySettings &settings, const VariableSpec &spec, GatewayModel *model,
                 QString *error)
{
    PublishedVariable published;
    QString problem;
    if (!parseVariable(api, spec.text, settings.language, &published.variable, &problem)) {
        *error = QStringLiteral("%1: %2").arg(spec.origin, problem);
        return false;
    }
    const Variable &variable = published.variable;
    published.intervalMs = spec.intervalMs >= 0 ? spec.intervalMs : settings.intervalMs;
    published.writable = spec.writable;
    published.isSigned = spec.isSigned || settings.signedValues;
    if (spec.writable && !variable.reg->writable) {
        *error = QStringLiteral("%1: \"%2\": %3 registers are inputs and cannot be written")
                     .arg(spec.origin, spec.text, variable.regName());
        return false;
    }
    const Range range = registerRange(variable.reg->element);
    published.writeMin = spec.hasMin ? spec.min : range.lowest;
    published.writeMax = spec.hasMax ? spec.max : range.highest;
    if (published.writeMin < range.lowest || published.writeMax > range.highest) {
        *error = QStringLiteral("%1: \"%2\": min and max must lie within %3 to %4")
                     .arg(spec.origin, spec.text).arg(range.lowest).arg(range.highest);
        return false;
    }
    published.firstElement = model->elements.size();
    const int variableIndex = model->variables.size();
    for (int i = 0; i < variable.elements; ++i) {
        Element element;
        element.variable = variableIndex;
        element.index = i;
        element.address = variable.elementAddress(i);
        QString below = element.address;
        if (!spec.topic.isEmpty())
            below = variable.elements == 1 ? spec.topic : spec.topic + QLatin1Char('/') + element.address;
        element.topic = settings.prefix + QLatin1Char('/') + below;
        if (reservedLevel(element.topic) || element.topic == model->statusTopic) {
            *error = QStringLiteral("%1: the topic %2 is kept for status, set or result messages").arg(spec.origin, element.topic);
            return false;
        }
        if (model->elementByTopic.contains(element.topic)) {
            const Element &other = model->elements[model->elementByTopic.value(element.topic)];
            *error = QStringLiteral("%1: %2 is published twice on %3 (also by \"%4\")")
                         .arg(spec.origin, element.address, element.topic, model->variables[other.variable].variable.text);
            return false;
        }
        model->elementByTopic.insert(element.topic, model->elements.size());
        model->elements.append(element);
    }
    model->variables.append(published);
    return true;
}

} // namespace

const char *valueStatusName(ValueStatus status)
{
    switch (status) {
    case ValueStatus::Ok:
        return "ok";
    case ValueStatus::Stale:
        return "stale";
    case ValueStatus::Failed:
    case ValueStatus::Unread:
        return "failed";
    }
    return "failed";
}

bool buildModel(const DriverApi &api, const GatewaySettings &settings, GatewayModel *model, QString *error)
{
    model->statusTopic = settings.prefix + QStringLiteral("/status");
    for (const VariableSpec &spec : settings.variables) {
        if (!addVariable(api, settings, spec, model, error))
            return false;
    }
    QSet<QString> parents;
    for (const Element &element : model->elements)
        parents.insert(parentOf(element.topic));
    for (const QString &parent : parents)
        model->setFilters.append(parent + QStringLiteral("/+/set"));
    model->setFilters.sort();
    return true;
}
