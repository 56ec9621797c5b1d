/*
 * Builds the Sparkplug B payloads of one edge node and its single device, and reads the commands
 * and host states that come back, without sending anything itself. A session starts with
 * nodeBirth, which restarts the sequence, then deviceBirth, which defines the aliases and
 * datatypes that later data leaves out. From there each sequenced message takes the next number as
 * it is built, so the caller must publish them in that order. Two baselines per element, m_sent
 * for live data and m_kept for the journal, decide what counts as a change. Commands are resolved
 * against the same model positions that gave the aliases and come back as checked writes and
 * refusals, for the caller to queue and log.
 */
#include "sparkplugnode.h"

#include "sparkplug_b.pb.h"
#include "publishrule.h"
#include "values.h"
#include "writelimit.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <limits>

namespace Sparkplug {

namespace {

using Payload = sparkplug_b::Payload;
using Metric = sparkplug_b::Payload_Metric;

const QString kBdSeq = QStringLiteral("bdSeq");
const QString kRebirth = QStringLiteral("Node Control/Rebirth");
// The sequence runs from 0 to 255 and wraps, so the message after 255 carries 0 again.
constexpr quint64 kSeqModulo = 256;

std::string utf8(const QString &text)
{
    // Length and data are passed on explicitly, so a NUL inside the text does not cut it short;
    // fromUtf8 and serialized do the same, and for payload bytes it is essential, as binary
    // protobuf is full of zeros.
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), int(text.size()));
}

QByteArray serialized(const Payload &payload)
{
    const std::string bytes = payload.SerializeAsString();
    return QByteArray(bytes.data(), int(bytes.size()));
}

Payload payloadAt(qint64 nowMs)
{
    Payload payload;
    payload.set_timestamp(quint64(nowMs));
    return payload;
}

// The element's value as the payload definition carries its datatype: the
// signed types in two's complement of 32 bits, UInt32 in long_value as
// the reference implementations put it.
void setElementValue(Metric *metric, DataType type, quint32 raw)
{
    switch (type) {
    case DataType::Boolean:
        metric->set_boolean_value(raw != 0);
        return;
    case DataType::UInt16:
        // The raw word is 32 bits wide whatever the type, so only the low 16 bits are taken here.
        metric->set_int_value(raw & 0xFFFFu);
        return;
    case DataType::Int16:
        // The sign must be spread over all 32 bits: raw 0xFFFF becomes qint16 -1 and goes out as
        // 0xFFFFFFFF. Without the narrowing to 16 bits first it would go out as 65535.
        metric->set_int_value(quint32(qint32(qint16(quint16(raw)))));
        return;
    case DataType::Int32:
        metric->set_int_value(raw);
        return;
    case DataType::Float:
        // NaN and the infinities as they are: a Float metric carries them.
        metric->set_float_value(floatFromBits(raw));
        return;
    default:
        // Of the types dataTypeOf returns, only UInt32 gets here.
        metric->set_long_value(raw);
        return;
    }
}

// A null metric carries is_null and no value at all. The types without a case of their own take
// their number from unsignedValue.
void setNodeMetricValue(Metric *metric, const NodeMetric &value)
{
    if (value.isNull) {
        metric->set_is_null(true);
        return;
    }
    switch (value.type) {
    case DataType::Boolean:
        metric->set_boolean_value(value.boolValue);
        return;
    case DataType::Double:
        metric->set_double_value(value.doubleValue);
        return;
    case DataType::String:
        metric->set_string_value(utf8(value.stringValue));
        return;
    default:
        metric->set_long_value(value.unsignedValue);
        return;
    }
}

// Tells nodeData whether a diagnostic needs sending again. Two nulls are equal whatever their
// value fields hold, and a null never equals a value. Otherwise all value fields are compared,
// whichever of them the type uses, while name, type and unit are left out because the birth gave
// them.
bool sameValue(const NodeMetric &a, const NodeMetric &b)
{
    if (a.isNull || b.isNull)
        return a.isNull == b.isNull;
    return a.isNull == b.isNull && a.unsignedValue == b.unsignedValue && a.doubleValue == b.doubleValue
           && a.boolValue == b.boolValue && a.stringValue == b.stringValue;
}

struct TypeRange
{
    qint64 lowest;
    qint64 highest;
};

// The inclusive limits that commandValue holds whole numbers to. Every type without a case gets
// the UInt32 range, 0 to 4294967295.
TypeRange rangeOfType(DataType type)
{
    switch (type) {
    case DataType::Boolean:
        return {0, 1};
    case DataType::Int16:
        return {std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max()};
    case DataType::UInt16:
        return {0, std::numeric_limits<quint16>::max()};
    case DataType::Int32:
        return {std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()};
    default:
        return {0, std::numeric_limits<quint32>::max()};
    }
}

bool isSignedType(DataType type)
{
    return type == DataType::Int16 || type == DataType::Int32;
}

// The number a command metric holds, in the terms of the metric's datatype;
// false with *why when it holds none that fits.
bool commandValue(const Metric &metric, DataType type, double *value, QString *why)
{
    if (metric.is_null()) {
        *why = QStringLiteral("a null value is not written");
        return false;
    }
    if (type == DataType::Float) {
        if (metric.value_case() != Metric::kFloatValue) {
            *why = QStringLiteral("a Float metric takes float_value");
            return false;
        }
        *value = double(metric.float_value());
        return true;
    }
    if (type == DataType::Boolean) {
        if (metric.value_case() != Metric::kBooleanValue) {
            *why = QStringLiteral("a Boolean metric takes boolean_value");
            return false;
        }
        *value = metric.boolean_value() ? 1 : 0;
        return true;
    }
    qint64 number = 0;
    if (metric.value_case() == Metric::kIntValue) {
        // int_value is unsigned on the wire, so a signed type reads it back as two's complement:
        // 0xFFFFFFFF is -1 for Int16 and Int32. For UInt16 the same bits stay 4294967295 and fail
        // the range check below.
        number = isSignedType(type) ? qint64(qint32(metric.int_value())) : qint64(metric.int_value());
    } else if (metric.value_case() == Metric::kLongValue) {
        const quint64 raw = metric.long_value();
        // Above the qint64 maximum the conversion below would turn an unsigned number negative,
        // and the refusal would name a number the host never sent. For signed types that
        // conversion is wanted: a 64-bit -1 comes back as -1.
        if (!isSignedType(type) && raw > quint64(std::numeric_limits<qint64>::max())) {
            *why = QStringLiteral("%1 is outside %2").arg(raw).arg(QLatin1String(dataTypeName(type)));
            return false;
        }
        number = qint64(raw);
    } else {
        *why = QStringLiteral("a %1 metric takes int_value or long_value").arg(QLatin1String(dataTypeName(type)));
        return false;
    }
    // Nothing is truncated to fit: 70000 for a UInt16 is refused, not written as 4464. The same
    // goes for 0xFFFFFFFF in the long_value of an Int32, which counts as 4294967295 there and not
    // as -1.
    const TypeRange range = rangeOfType(type);
    if (number < range.lowest || number > range.highest) {
        *why = QStringLiteral("%1 is outside %2 (%3 to %4)")
                   .arg(number).arg(QLatin1String(dataTypeName(type))).arg(range.lowest).arg(range.highest);
        return false;
    }
    *value = double(number);
    return true;
}

// How a refusal names a metric that may not match any element: its own name first, then its alias.
QString metricLabel(const Metric &metric)
{
    if (metric.has_name())
        return fromUtf8(metric.name());
    if (metric.has_alias())
        return QStringLiteral("alias %1").arg(metric.alias());
    return QStringLiteral("a metric without name or alias");
}

// The unit and description a host shows with the value, as the metric's
// properties, those that are given.
void setProperties(Metric *metric, const QString &unit, const QString &description)
{
    // The text members are references to the arguments, so the array is good only within this
    // call.
    const struct
    {
        const char *key;
        const QString &text;
    } properties[] = {{"engUnit", unit}, {"description", description}};
    for (const auto &property : properties) {
        if (property.text.isEmpty())
            continue;
        // mutable_properties creates the set on first use, so a metric with neither text carries
        // no property set. Keys and values are parallel lists matched by position: each key added
        // needs exactly one value added with it.
        sparkplug_b::Payload_PropertySet *set = metric->mutable_properties();
        set->add_keys(property.key);
        sparkplug_b::Payload_PropertyValue *value = set->add_values();
        value->set_type(quint32(DataType::String));
        value->set_string_value(utf8(property.text));
    }
}

} // namespace

// Closes a list of refusals that was cut at kMostRefusals with the number left out; with nothing
// left out the list stays as it is.
void noteUnlisted(QStringList *refusals, int notListed)
{
    if (notListed > 0)
        refusals->append(QStringLiteral("%1 more metrics refused, not listed").arg(notListed));
}

DataType dataTypeOf(const PublishedVariable &variable)
{
    switch (variable.variable.type) {
    case ValueType::Bit:
        return DataType::Boolean;
    case ValueType::UInt16:
        return DataType::UInt16;
    case ValueType::Int16:
        return DataType::Int16;
    case ValueType::UInt32:
        return DataType::UInt32;
    case ValueType::Int32:
        return DataType::Int32;
    case ValueType::Float32:
        return DataType::Float;
    }
    // Reached only if the type holds none of the enumerators above.
    return DataType::UInt16;
}

// Also called with a datatype cast straight from a command's number, so it must cope with values
// outside the enumeration; those give "Unknown", and deviceCommand prints the number beside it.
const char *dataTypeName(DataType type)
{
    switch (type) {
    case DataType::Int16:
        return "Int16";
    case DataType::Int32:
        return "Int32";
    case DataType::Int64:
        return "Int64";
    case DataType::UInt16:
        return "UInt16";
    case DataType::UInt32:
        return "UInt32";
    case DataType::UInt64:
        return "UInt64";
    case DataType::Float:
        return "Float";
    case DataType::Double:
        return "Double";
    case DataType::Boolean:
        return "Boolean";
    case DataType::String:
        return "String";
    }
    return "Unknown";
}

// Keeps the pointer to the model and one slot per element in m_sent and m_kept. The model must
// therefore outlive the node and keep its elements' number and order: slots, aliases and the name
// lookup all go by position.
Node::Node(const Identity &identity, const GatewayModel *model)
    : m_identity(identity), m_model(model), m_sent(model->elements.size()), m_kept(model->elements.size())
{
    for (int i = 0; i < model->elements.size(); ++i)
        m_elementByName.insert(model->elements[i].address, i);
}

// Called when a message is certain to be built, since a number taken for one that is never
// published leaves a gap. The NBIRTH does not call it but resets to 0, so the DBIRTH that follows
// gets 1.
quint64 Node::nextSeq()
{
    m_seq = (m_seq + 1) % kSeqModulo;
    return m_seq;
}

// With 10 elements the device holds aliases 1 to 10 and the first diagnostic gets 11. The index is
// the position in the diagnostics list, which must be the same in births and data.
quint64 Node::aliasOfDiagnostic(int index) const
{
    // After the device's aliases (1 to the element count), so that every
    // alias of the node is unique.
    return quint64(m_model->elements.size()) + 1 + quint64(index);
}

// Carries no seq and touches no node state, so it can be built for a connection that does not
// exist yet, as the will is. The bdSeq is what ties it to the NBIRTH of the same session.
QByteArray Node::deathPayload(quint64 bdSeq, qint64 nowMs)
{
    Payload payload = payloadAt(nowMs);
    Metric *metric = payload.add_metrics();
    metric->set_name(utf8(kBdSeq));
    metric->set_datatype(quint32(DataType::Int64));
    metric->set_long_value(bdSeq);
    return serialized(payload);
}

Outgoing Node::nodeBirth(quint64 bdSeq, const QVector<NodeMetric> &diagnostics, qint64 nowMs)
{
    m_seq = 0;
    // A node birth voids the device's: deviceData yields nothing until deviceBirth has run again.
    m_deviceBorn = false;
    Payload payload = payloadAt(nowMs);
    payload.set_seq(m_seq);
    // bdSeq and the rebirth command by name alone: the will names bdSeq
    // (it is registered before any alias exists) and never appears in
    // data, and a host must be able to ask for a rebirth without knowing
    // an alias.
    Metric *sequence = payload.add_metrics();
    sequence->set_name(utf8(kBdSeq));
    sequence->set_datatype(quint32(DataType::Int64));
    sequence->set_timestamp(quint64(nowMs));
    sequence->set_long_value(bdSeq);
    Metric *rebirth = payload.add_metrics();
    rebirth->set_name(utf8(kRebirth));
    rebirth->set_datatype(quint32(DataType::Boolean));
    rebirth->set_timestamp(quint64(nowMs));
    rebirth->set_boolean_value(false);
    for (int i = 0; i < diagnostics.size(); ++i) {
        Metric *metric = payload.add_metrics();
        metric->set_name(utf8(diagnostics[i].name));
        metric->set_alias(aliasOfDiagnostic(i));
        metric->set_datatype(quint32(diagnostics[i].type));
        metric->set_timestamp(quint64(nowMs));
        setProperties(metric, diagnostics[i].unit, QString());
        setNodeMetricValue(metric, diagnostics[i]);
    }
    // The baseline for nodeData, which from now on sends only what differs from this list.
    m_sentDiagnostics = diagnostics;
    return {topic(MessageType::NBirth), serialized(payload)};
}

// Matches diagnostics with the last birth by position. Entries beyond those in the birth are
// skipped, as no host knows their aliases yet. Returns false, with *out untouched, when nothing
// changed.
bool Node::nodeData(const QVector<NodeMetric> &diagnostics, qint64 nowMs, Outgoing *out)
{
    Payload payload = payloadAt(nowMs);
    for (int i = 0; i < diagnostics.size() && i < m_sentDiagnostics.size(); ++i) {
        if (sameValue(diagnostics[i], m_sentDiagnostics[i]))
            continue;
        // By alias alone and without the datatype: the birth gave both.
        Metric *metric = payload.add_metrics();
        metric->set_alias(aliasOfDiagnostic(i));
        metric->set_timestamp(quint64(nowMs));
        setNodeMetricValue(metric, diagnostics[i]);
        // Noted as sent before the link has taken the message. That holds because SparkplugEdge
        // answers a failed send with new births, which rewrite the whole baseline.
        m_sentDiagnostics[i] = diagnostics[i];
    }
    // Checked before nextSeq, so that an empty message uses up no number.
    if (payload.metrics_size() == 0)
        return false;
    payload.set_seq(nextSeq());
    *out = {topic(MessageType::NData), serialized(payload)};
    return true;
}

// Puts every element in, with or without a good value, and so is the one place where a host learns
// the aliases and datatypes that the data messages rely on.
Outgoing Node::deviceBirth(qint64 nowMs)
{
    Payload payload = payloadAt(nowMs);
    for (int i = 0; i < m_model->elements.size(); ++i) {
        const Element &element = m_model->elements[i];
        Metric *metric = payload.add_metrics();
        metric->set_name(utf8(element.address));
        metric->set_alias(quint64(i) + 1);
        const PublishedVariable &variable = m_model->variables[element.variable];
        metric->set_datatype(quint32(dataTypeOf(variable)));
        setProperties(metric, variable.unit, variable.description);
        // The birth tells hosts the current values, so both baselines start from it: neither live
        // data nor the journal repeats a value until it changes again.
        m_sent[i] = m_kept[i] = setDeviceMetric(metric, i, nowMs);
    }
    payload.set_seq(nextSeq());
    m_deviceBorn = true;
    return {topic(MessageType::DBirth), serialized(payload)};
}

// The element's value when its last read was good, else null: a host never
// takes a stale value for a live one. Returns what the metric says.
Node::Sent Node::setDeviceMetric(Metric *metric, int index, qint64 nowMs)
{
    const Element &element = m_model->elements[index];
    const DataType type = dataTypeOf(m_model->variables[element.variable]);
    const bool live = element.haveValue && element.status == ValueStatus::Ok;
    if (live) {
        // A good value bears the time it was read; a null has no such time and bears the time of
        // this message.
        metric->set_timestamp(quint64(element.readAtMs));
        setElementValue(metric, type, element.value);
    } else {
        metric->set_timestamp(quint64(nowMs));
        metric->set_is_null(true);
    }
    // The time kept is that of this message, not of the reading, because the minimum interval and
    // the refresh count from the last publication. The value is noted for a null too but not
    // compared then: the return from null makes the metric due by itself.
    return {!live, element.value, nowMs};
}

// Takes a sequence number like any other message but holds no metric. After it deviceData stays
// silent until the next deviceBirth.
Outgoing Node::deviceDeath(qint64 nowMs)
{
    Payload payload = payloadAt(nowMs);
    payload.set_seq(nextSeq());
    m_deviceBorn = false;
    return {topic(MessageType::DDeath), serialized(payload)};
}

bool Node::deviceData(qint64 nowMs, qint64 refreshMs, Outgoing *out)
{
    Payload payload = payloadAt(nowMs);
    // The test for the birth must come first: changedMetrics updates the baselines as it goes, and
    // changes it noted for a message that is not sent would be lost to hosts.
    if (!m_deviceBorn || !changedMetrics(nowMs, refreshMs, false, &payload))
        return false;
    payload.set_seq(nextSeq());
    *out = {topic(MessageType::DData), serialized(payload)};
    return true;
}

// Works without a session: it does not ask for a device birth and sets no seq, which
// sequencedDeviceData adds at delivery.
bool Node::historicalDeviceData(qint64 nowMs, QByteArray *stored)
{
    // The journal keeps changes, not the heartbeat's repeats.
    constexpr qint64 kNeverRefresh = std::numeric_limits<qint64>::max();
    Payload payload = payloadAt(nowMs);
    if (!changedMetrics(nowMs, kNeverRefresh, true, &payload))
        return false;
    *stored = serialized(payload);
    return true;
}

// Turns a live message into what the journal stores. The seq goes because it belongs to the
// session that sent it; the metrics keep their own timestamps, so a host can still place the
// values in time.
QByteArray Node::asHistory(const QByteArray &liveData)
{
    Payload payload;
    payload.ParseFromArray(liveData.constData(), liveData.size());
    payload.clear_seq();
    for (Metric &metric : *payload.mutable_metrics())
        metric.set_is_historical(true);
    return serialized(payload);
}

// Numbers a stored payload for the current session. Call it in the order of delivery and only for
// messages about to be sent, as each call uses up a number.
Outgoing Node::sequencedDeviceData(const QByteArray &stored)
{
    Payload payload;
    payload.ParseFromArray(stored.constData(), stored.size());
    payload.set_seq(nextSeq());
    return {topic(MessageType::DData), serialized(payload)};
}

// Adds each element that is due to the payload and moves its baseline on in the same step, so a
// caller must use the payload whenever this returns true.
bool Node::changedMetrics(qint64 nowMs, qint64 refreshMs, bool historical, Payload *payload)
{
    for (int i = 0; i < m_model->elements.size(); ++i) {
        const Element &element = m_model->elements[i];
        // A host's current value is what births and live data told it,
        // never history: live data is judged against that, the journal
        // against what it kept or was sent last.
        const Sent &sent = historical ? m_kept[i] : m_sent[i];
        const bool isNull = !element.haveValue || element.status != ValueStatus::Ok;
        // Milliseconds since the baseline's entry. A change that the variable's limits hold back
        // still goes out once this reaches refreshMs: with 60000, a change smaller than the
        // deadband is sent a minute after the last publication. An unchanged value is not
        // repeated, however long ago it went out. Values are compared as raw bits, so a NaN with
        // the same bits counts as unchanged.
        const qint64 since = nowMs - sent.atMs;
        // Null-ness at once: a host must never keep a value that is no
        // longer current, nor miss one that is again.
        const bool due = isNull != sent.isNull
                         || (!isNull && element.value != sent.value
                             && (since >= refreshMs
                                 || valueChangeDue(m_model->variables[element.variable], element.value, sent.value, since)));
        if (!due)
            continue;
        // By alias alone and without the datatype: the birth gave both.
        Metric *metric = payload->add_metrics();
        metric->set_alias(quint64(i) + 1);
        const Sent put = setDeviceMetric(metric, i, nowMs);
        // Live data moves the journal's baseline too, but history leaves m_sent alone. Say 7 went
        // out live and 8 went into the journal: the journal does not store 8 again, while the next
        // live check still finds 8 against 7 and can send it as the current value.
        m_kept[i] = put;
        if (historical)
            metric->set_is_historical(true);
        else
            m_sent[i] = put;
    }
    return payload->metrics_size() > 0;
}

// Returns the element's index, -1 when there is no such element, or kMetricsDisagree. A known name
// with an unknown alias counts as disagreement; when both are unknown they agree on -1.
int Node::elementOfMetric(const QString &name, quint64 alias, bool hasName, bool hasAlias) const
{
    // Alias 1 is element 0. Alias 0 and the diagnostics' aliases, which lie above the element
    // count, match no element.
    const int byAlias = hasAlias && alias >= 1 && alias <= quint64(m_model->elements.size()) ? int(alias - 1) : -1;
    if (!hasName)
        return byAlias;
    const int byName = m_elementByName.value(name, -1);
    // A name and an alias that name different metrics: neither is sure.
    return hasAlias && byName != byAlias ? kMetricsDisagree : byName;
}

// Judges each metric by itself: a refused one does not hold back the others, so the result may
// hold both writes and refusals. Nothing is written here; SparkplugEdge::handle queues the writes
// in the order of the metrics.
CommandResult Node::deviceCommand(const QByteArray &payload) const
{
    CommandResult result;
    int notListed = 0;
    Payload command;
    if (!command.ParseFromArray(payload.constData(), payload.size())) {
        result.refusals.append(QStringLiteral("the DCMD payload is not a Sparkplug B payload"));
        return result;
    }
    if (command.metrics_size() == 0)
        result.refusals.append(QStringLiteral("the DCMD holds no metric"));
    for (const Metric &metric : command.metrics()) {
        // The work a refused command costs stays bounded: past the first
        // refusals only their number is kept.
        if (result.refusals.size() >= kMostRefusals) {
            ++notListed;
            continue;
        }
        const QString label = metricLabel(metric);
        const int index = elementOfMetric(fromUtf8(metric.name()), metric.alias(), metric.has_name(), metric.has_alias());
        if (index == kMetricsDisagree) {
            result.refusals.append(QStringLiteral("%1: its name and alias %2 name different metrics").arg(label).arg(metric.alias()));
            continue;
        }
        if (index < 0) {
            result.refusals.append(QStringLiteral("%1: no such metric on device %2").arg(label, m_identity.device));
            continue;
        }
        const Element &element = m_model->elements[index];
        const PublishedVariable &variable = m_model->variables[element.variable];
        if (!variable.writable) {
            result.refusals.append(QStringLiteral("%1 is not writable").arg(element.address));
            continue;
        }
        const DataType type = dataTypeOf(variable);
        // The datatype may be left out, as the birth gave it; one that is given must match
        // exactly, even if the number would fit.
        if (metric.has_datatype() && metric.datatype() != quint32(type)) {
            result.refusals.append(QStringLiteral("%1 is %2, the command says %3 (datatype %4)")
                                       .arg(element.address, QLatin1String(dataTypeName(type)),
                                            QLatin1String(dataTypeName(DataType(metric.datatype()))))
                                       .arg(metric.datatype()));
            continue;
        }
        double value = 0;
        QString why;
        quint32 bits = 0;
        double held = 0;
        // commandValue fits the number to the datatype, then checkWrite holds it to the variable's
        // own rules. Only the verdict is used: the write carries the value itself, not bits or
        // held.
        if (!commandValue(metric, type, &value, &why) || !checkWrite(variable, value, &bits, &held, &why)) {
            result.refusals.append(QStringLiteral("%1: %2").arg(element.address, why));
            continue;
        }
        result.writes.append({index, value});
    }
    noteUnlisted(&result.refusals, notListed);
    return result;
}

// True when at least one rebirth metric says true; a false one is accepted and asks for nothing.
// Refusals of other metrics in the same command do not stop the rebirth. Entries already in
// *refusals count towards kMostRefusals.
bool Node::nodeCommandAsksRebirth(const QByteArray &payload, QStringList *refusals) const
{
    Payload command;
    if (!command.ParseFromArray(payload.constData(), payload.size())) {
        refusals->append(QStringLiteral("the NCMD payload is not a Sparkplug B payload"));
        return false;
    }
    bool rebirth = false;
    int notListed = 0;
    for (const Metric &metric : command.metrics()) {
        if (refusals->size() >= kMostRefusals) {
            ++notListed;
            continue;
        }
        // By name: the birth gives the rebirth command no alias.
        if (!metric.has_name() || fromUtf8(metric.name()) != kRebirth) {
            refusals->append(QStringLiteral("%1 is not a command of this node").arg(metricLabel(metric)));
            continue;
        }
        if (metric.value_case() != Metric::kBooleanValue) {
            refusals->append(QStringLiteral("%1 takes boolean_value").arg(kRebirth));
            continue;
        }
        rebirth = rebirth || metric.boolean_value();
    }
    noteUnlisted(refusals, notListed);
    return rebirth;
}

// Leaves *online and *timestamp untouched on failure. Text that is not JSON gives an empty object,
// whose missing values then fail the type checks. The timestamp passes through a double, which
// holds whole milliseconds exactly up to 2^53, far beyond present dates.
bool Node::parseHostState(const QByteArray &payload, bool *online, qint64 *timestamp, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &parseError);
    const QJsonObject object = document.object();
    const QJsonValue onlineValue = object.value(QStringLiteral("online"));
    const QJsonValue timestampValue = object.value(QStringLiteral("timestamp"));
    if (parseError.error != QJsonParseError::NoError || !document.isObject() || !onlineValue.isBool()
        || !timestampValue.isDouble()) {
        *error = QStringLiteral("a STATE message must be {\"online\": true or false, \"timestamp\": ms}");
        return false;
    }
    *online = onlineValue.toBool();
    *timestamp = qint64(timestampValue.toDouble());
    return true;
}

} // namespace Sparkplug
