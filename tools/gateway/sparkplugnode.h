#ifndef KZM_GATEWAY_SPARKPLUGNODE_H
#define KZM_GATEWAY_SPARKPLUGNODE_H

#include "gatewaymodel.h"
#include "sparkplugtopics.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVector>

// The gateway as one Sparkplug B edge node with the controller as its one
// device, without any I/O: it builds the payloads of the session's
// messages from the gateway's model and reads the commands that hosts send.
// The caller publishes, in the order built, and says when the device's link
// goes down or comes back.
//
// Session rules kept here: NBIRTH carries seq 0 and the bdSeq of the will
// registered for that connection; every later message of the node (NDATA,
// DBIRTH, DDATA, DDEATH) carries the next seq, 0 to 255 and round again;
// NDEATH has no seq. Births give every metric its name, datatype and
// alias (that stays the same for the process's life), except bdSeq and
// Node Control/Rebirth, which go by name; NDATA and DDATA carry only the
// metrics whose value changed since the last message, by alias alone and
// without datatype.
namespace sparkplug_b {
class Payload;
class Payload_Metric;
}

namespace Sparkplug {

// bdSeq counts an edge node's connections, 0 to 255 and round again.
constexpr quint64 kBdSeqModulo = 256;

// The metric's datatype (the payload definition's DataType numbers).
enum class DataType : quint32 { Int16 = 2, Int32 = 3, Int64 = 4, UInt16 = 6, UInt32 = 7, UInt64 = 8, Float = 9, Double = 10, Boolean = 11, String = 12 };

// One of the node's own metrics (diagnostics), with its value now.
struct NodeMetric
{
    QString name;            // "Link/State", "Line/Scans per second"
    DataType type = DataType::UInt64;
    quint64 unsignedValue = 0;
    double doubleValue = 0;
    bool boolValue = false;
    QString stringValue;
    bool isNull = false;     // no value yet (no reply to time)
    QString unit;            // empty: none; in NBIRTH as the property engUnit
};

struct Outgoing
{
    QString topic;
    QByteArray payload;
};

// A write that a DCMD asks for and that passed every check (checkWrite's
// too: limits, and for floats NaN and infinities).
struct MetricWrite
{
    int element = 0;         // in GatewayModel::elements
    double value = 0;        // in the metric's own terms (signed for Int16 and Int32)
};

struct CommandResult
{
    QVector<MetricWrite> writes;
    QStringList refusals;    // one line each: which metric and why, at most kMostRefusals and a count
};

// The most refusals of one command kept and logged as lines; the rest are
// counted in one more, which noteUnlisted adds.
constexpr int kMostRefusals = 20;
void noteUnlisted(QStringList *refusals, int notListed);

// The datatype an element is published as.
DataType dataTypeOf(const PublishedVariable &variable);
const char *dataTypeName(DataType type);

class Node
{
public:
    Node(const Identity &identity, const GatewayModel *model);

    const GatewayModel *model() const { return m_model; }

    const Identity &identity() const { return m_identity; }
    QString topic(MessageType type) const { return Sparkplug::topic(m_identity, type); }

    // The will to register for a connection whose births will carry `bdSeq`.
    static QByteArray deathPayload(quint64 bdSeq, qint64 nowMs);

    // NBIRTH of a new session or a rebirth: seq starts over at 0.
    Outgoing nodeBirth(quint64 bdSeq, const QVector<NodeMetric> &diagnostics, qint64 nowMs);
    // NDATA with the diagnostics that changed since NBIRTH or the last NDATA;
    // false when none did.
    bool nodeData(const QVector<NodeMetric> &diagnostics, qint64 nowMs, Outgoing *out);

    // DBIRTH with every element: its value, or is_null when it has no good
    // read that is current, and its variable's unit and description as the
    // metric's properties "engUnit" and "description" (String) when given.
    Outgoing deviceBirth(qint64 nowMs);
    Outgoing deviceDeath(qint64 nowMs);
    // DDATA with the elements whose null-ness changed since the last DBIRTH
    // or DDATA (at once), or whose value changed as their variable's limits
    // allow (valueChangeDue), or changed at all when it was last sent
    // `refreshMs` ago (the heartbeat); false when there is none (or the
    // device is not born).
    bool deviceData(qint64 nowMs, qint64 refreshMs, Outgoing *out);
    // The same for the journal while nothing can be sent: the DDATA's
    // payload without its seq, every metric marked is_historical; false
    // when nothing changed. Born or not: aliases last the process's life.
    bool historicalDeviceData(qint64 nowMs, QByteArray *payload);
    // A payload that historicalDeviceData made, as this session's next DDATA.
    Outgoing sequencedDeviceData(const QByteArray &stored);
    // A live DDATA's payload as the journal keeps it: without its seq, every
    // metric marked is_historical.
    static QByteArray asHistory(const QByteArray &liveData);
    bool deviceBorn() const { return m_deviceBorn; }

    // A DCMD: every metric named (by name or alias) must be an element of a
    // writable variable, of its datatype, and pass checkWrite; the others
    // are refused one by one. Bad payloads are refused whole.
    CommandResult deviceCommand(const QByteArray &payload) const;
    // An NCMD: true when it sets Node Control/Rebirth to true; *refusals
    // lists what else it held that the node does not take.
    bool nodeCommandAsksRebirth(const QByteArray &payload, QStringList *refusals) const;

    // Whether a primary host's STATE payload says online; false with *error
    // for one that is not the JSON {"online": bool, "timestamp": ms}.
    // *timestamp is the message's, to tell a late message from a new one.
    static bool parseHostState(const QByteArray &payload, bool *online, qint64 *timestamp, QString *error);

private:
    struct Sent
    {
        bool isNull = true;
        quint32 value = 0;
        qint64 atMs = 0;
    };

    quint64 nextSeq();
    Sent setDeviceMetric(sparkplug_b::Payload_Metric *metric, int index, qint64 nowMs);
    // The elements due since the last message (see deviceData) into
    // `payload`, each metric marked is_historical when `historical`; false
    // when none is.
    bool changedMetrics(qint64 nowMs, qint64 refreshMs, bool historical, sparkplug_b::Payload *payload);
    // The element a metric names, -1 when none, kMetricsDisagree when its
    // name and alias name two.
    static constexpr int kMetricsDisagree = -2;
    int elementOfMetric(const QString &name, quint64 alias, bool hasName, bool hasAlias) const;
    quint64 aliasOfDiagnostic(int index) const;

    const Identity m_identity;
    const GatewayModel *const m_model;
    QHash<QString, int> m_elementByName;
    quint64 m_seq = 0;
    bool m_deviceBorn = false;
    QVector<Sent> m_sent;                 // by element, as the host was told (births, live data)
    QVector<Sent> m_kept;                 // by element, as last sent or journalled
    QVector<NodeMetric> m_sentDiagnostics;
};

} // namespace Sparkplug

#endif
