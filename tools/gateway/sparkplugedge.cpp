#include "sparkplugedge.h"

#include "gatewaylog.h"

#include <QtCore/QDateTime>

using namespace Sparkplug;

namespace {

// bdSeq counts connections, 0 to 255 and round again.
constexpr quint64 kBdSeqModulo = 256;

qint64 wallMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

Identity withDevice(const GatewaySettings &settings)
{
    Identity identity = settings.sparkplug;
    if (identity.device.isEmpty())
        identity.device = deviceNameForPort(settings.session.line.port);
    return identity;
}

} // namespace

SparkplugEdge::SparkplugEdge(const GatewaySettings &settings, const GatewayModel *model, MqttLink *mqtt)
    : m_settings(settings), m_mqtt(mqtt), m_node(withDevice(settings), model),
      m_hostOnline(settings.sparkplugPrimaryHost.isEmpty())
{
}

void SparkplugEdge::configure(MqttSettings *mqtt) const
{
    mqtt->will = goodbye();
    mqtt->willPayloadFor = [](quint64 session) { return Node::deathPayload(session % kBdSeqModulo, wallMs()); };
    mqtt->filters = QStringList{m_node.topic(MessageType::NCmd), m_node.topic(MessageType::DCmd)};
    if (!m_settings.sparkplugPrimaryHost.isEmpty())
        mqtt->filters.append(stateTopic(m_settings.sparkplugPrimaryHost));
}

MqttMessage SparkplugEdge::goodbye() const
{
    // NDEATH is the one message of the node with QoS 1, and like all of
    // them never retained.
    MqttMessage death;
    death.topic = m_node.topic(MessageType::NDeath).toUtf8();
    death.payload = Node::deathPayload(m_bdSeq, wallMs());
    death.qos = 1;
    return death;
}

void SparkplugEdge::onConnected()
{
    m_bdSeq = m_mqtt->session() % kBdSeqModulo;
    m_sessionStarted = true;
    m_nodeBorn = false;
}

bool SparkplugEdge::send(const Outgoing &message)
{
    // Sparkplug's own messages are never retained: a host learns the
    // state from births, and a retained one would outlive its session.
    MqttMessage out;
    out.topic = message.topic.toUtf8();
    out.payload = message.payload;
    return m_mqtt->publish(out);
}

bool SparkplugEdge::sendBirths(bool deviceLive, const QVector<NodeMetric> &diagnostics)
{
    const qint64 now = wallMs();
    if (!send(m_node.nodeBirth(m_bdSeq, diagnostics, now)))
        return false;
    return !deviceLive || send(m_node.deviceBirth(now));
}

void SparkplugEdge::publish(bool deviceLive, const QVector<NodeMetric> &diagnostics)
{
    // Only once this connection's start is seen, so that its births go out
    // once, with its bdSeq.
    if (!m_mqtt->connected())
        m_sessionStarted = false;
    if (!m_sessionStarted || !m_hostOnline) {
        m_nodeBorn = false;
        return;
    }
    if (!m_nodeBorn) {
        m_nodeBorn = sendBirths(deviceLive, diagnostics);
        return;
    }
    const qint64 now = wallMs();
    Outgoing message;
    bool sent = true;
    // The diagnostics change at each heartbeat, the link's state when it
    // changes: NDATA then, with what changed.
    if (m_node.nodeData(diagnostics, now, &message))
        sent = send(message);
    if (sent && m_node.deviceBorn() && !deviceLive)
        sent = send(m_node.deviceDeath(now));
    else if (sent && !m_node.deviceBorn() && deviceLive)
        sent = send(m_node.deviceBirth(now));
    else if (sent && m_node.deviceData(now, &message))
        sent = send(message);
    // A message the link could not take breaks the sequence: the session
    // starts over with births.
    if (!sent)
        m_nodeBorn = false;
}

QStringList SparkplugEdge::handle(const IncomingMessage &message, const QueueWrite &queueWrite)
{
    const bool command = message.topic == m_node.topic(MessageType::NCmd) || message.topic == m_node.topic(MessageType::DCmd);
    if (command && message.retained)
        return {QStringLiteral("a retained command is never applied (the broker would replay it at every connect); "
                               "clear it and send commands without the retain flag")};
    if (message.topic == m_node.topic(MessageType::NCmd)) {
        QStringList refusals;
        if (m_node.nodeCommandAsksRebirth(message.payload, &refusals)) {
            logLine(QStringLiteral("a host asked for a rebirth"));
            m_nodeBorn = false;
        }
        return refusals;
    }
    if (message.topic == m_node.topic(MessageType::DCmd)) {
        CommandResult result = m_node.deviceCommand(message.payload);
        for (const MetricWrite &write : result.writes) {
            QString reason;
            if (!queueWrite(write.element, write.value, &reason))
                result.refusals.append(reason);
        }
        return result.refusals;
    }
    if (!m_settings.sparkplugPrimaryHost.isEmpty() && message.topic == stateTopic(m_settings.sparkplugPrimaryHost))
        return handleHostState(message.payload);
    return {};
}

QStringList SparkplugEdge::handleHostState(const QByteArray &payload)
{
    bool online = false;
    qint64 timestamp = 0;
    QString error;
    if (!Node::parseHostState(payload, &online, &timestamp, &error))
        return {QStringLiteral("%1: %2").arg(stateTopic(m_settings.sparkplugPrimaryHost), error)};
    // A late message of an older host session says nothing about this one.
    if (timestamp < m_hostStateTimestamp)
        return {};
    m_hostStateTimestamp = timestamp;
    if (online == m_hostOnline)
        return {};
    m_hostOnline = online;
    m_nodeBorn = false;
    logLine(online ? QStringLiteral("the primary host %1 is online; sending births").arg(m_settings.sparkplugPrimaryHost)
                   : QStringLiteral("the primary host %1 is offline; holding data until it is back")
                         .arg(m_settings.sparkplugPrimaryHost));
    return {};
}
