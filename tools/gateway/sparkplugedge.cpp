#include "sparkplugedge.h"

#include "gatewaylog.h"

#include <QtCore/QDateTime>

#include <algorithm>

using namespace Sparkplug;

namespace {

// How long the NDEATH of a session that the primary host's going offline
// ends may wait for the broker's acknowledgement before the disconnect.
constexpr int kSessionEndMs = 2000;
// Journal entries in one delivered batch, and batches awaiting their receipt.
constexpr int kHistoryBatch = 200;
constexpr int kHistoryBatchesInFlight = 5;
// How often live data is confirmed with a receipt: what a broker that dies
// may take unread, and the journal then repeats, is at most this much.
constexpr qint64 kLiveReceiptEveryMs = 100;
// Live DDATA held at most while a broker is slow to confirm; beyond, they
// go to the journal, whose bounds hold on disk.
constexpr int kMostUnconfirmed = 10000;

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

SparkplugEdge::SparkplugEdge(const GatewaySettings &settings, const GatewayModel *model, MqttLink *mqtt, BdSeqState *state,
                             Journal *journal)
    : m_settings(settings), m_mqtt(mqtt), m_node(withDevice(settings), model), m_state(state),
      m_firstBdSeq(state ? state->first() : 0), m_bdSeq(m_firstBdSeq), m_hostOnline(settings.sparkplugPrimaryHost.isEmpty()),
      m_journal(journal)
{
    const Identity &id = m_node.identity();
    m_receiptTopic = QStringLiteral("kzm-gateway/%1/%2/%3/journal-receipt").arg(id.group, id.edgeNode, id.device).toUtf8();
}

quint64 SparkplugEdge::bdSeqOf(quint64 session) const
{
    return (m_firstBdSeq + session) % kBdSeqModulo;
}

void SparkplugEdge::configure(MqttSettings *mqtt)
{
    mqtt->will = goodbye();
    // Kept before the broker holds the will: a gateway that dies from then
    // on must be followed by one that starts past this bdSeq. Called on the
    // broker link's thread, the only one that saves after the start.
    mqtt->willPayloadFor = [this](quint64 session) {
        const quint64 bdSeq = bdSeqOf(session);
        QString error;
        if (m_state && !m_state->save(bdSeq, &error) && error != m_stateProblem)
            logLine(error + QStringLiteral("; a gateway restarted on this line may reuse that bdSeq"));
        m_stateProblem = error;
        return Node::deathPayload(bdSeq, wallMs());
    };
    mqtt->disconnectWithWill = true;
    mqtt->filters = QStringList{m_node.topic(MessageType::NCmd)};
    // A device with nothing writable takes no DCMD: one could only be
    // refused, and a flood of them would cost the line its share.
    const QVector<PublishedVariable> &variables = m_node.model()->variables;
    if (std::any_of(variables.begin(), variables.end(), [](const PublishedVariable &v) { return v.writable; }))
        mqtt->filters.append(m_node.topic(MessageType::DCmd));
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
    keepUnconfirmed(wallMs());
    m_bdSeq = bdSeqOf(m_mqtt->session());
    m_sessionStarted = true;
    m_nodeBorn = false;
    // What the last session did not confirm goes again, from the oldest;
    // its receipts' late acknowledgements say nothing of this one.
    m_receipts.clear();
    m_deliveredUpTo = 0;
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

bool SparkplugEdge::sendBirths(Device device, const QVector<NodeMetric> &diagnostics)
{
    // The device's birth right after the node's, before any data, even for
    // a dead device (its values null, its death next): a host then knows
    // every metric of the node and of its device before the first NDATA.
    const qint64 now = wallMs();
    return send(m_node.nodeBirth(m_bdSeq, diagnostics, now)) && send(m_node.deviceBirth(now))
           && (device == Device::Live || send(m_node.deviceDeath(now)));
}

void SparkplugEdge::publish(Device device, const QVector<NodeMetric> &diagnostics)
{
    // Only once this connection's start is seen, so that its births go out
    // once, with its bdSeq.
    if (!m_mqtt->connected())
        m_sessionStarted = false;
    const qint64 now = wallMs();
    if (!m_sessionStarted || !m_hostOnline) {
        m_nodeBorn = false;
        keepUnconfirmed(now);
        keepHistory(now);
        return;
    }
    if (!m_nodeBorn) {
        // The first births wait for the line's first pass, so that they
        // say whether the device is there.
        if (device != Device::Unknown)
            m_nodeBorn = sendBirths(device, diagnostics);
        return;
    }
    const bool deviceLive = device == Device::Live;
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
    else if (sent && m_journal && m_journal->count() > 0) {
        // History after the births, before live data: while the journal
        // holds anything, changes join it.
        keepHistory(now);
        sent = deliverHistory();
    } else if (sent && m_node.deviceData(now, qint64(m_settings.heartbeatS) * 1000, &message))
        sent = sendLiveData(message, now);
    if (sent)
        confirmLiveData(now);
    // A message the link could not take breaks the sequence: the session
    // starts over with births.
    if (!sent)
        m_nodeBorn = false;
}

bool SparkplugEdge::sendLiveData(const Outgoing &message, qint64 nowMs)
{
    if (!send(message))
        return false;
    if (m_journal) {
        m_unconfirmed.append(Node::asHistory(message.payload));
        ++m_liveSent;
        if (m_unconfirmed.size() >= kMostUnconfirmed)
            keepUnconfirmed(nowMs);
    }
    return true;
}

void SparkplugEdge::confirmLiveData(qint64 nowMs)
{
    if (!m_journal)
        return;
    takeReceipts();
    if (m_liveAskedUpTo == m_liveSent || nowMs - m_liveReceiptAtMs < kLiveReceiptEveryMs)
        return;
    MqttMessage receipt;
    receipt.topic = m_receiptTopic;
    receipt.payload = QByteArrayLiteral("live ") + QByteArray::number(m_liveSent);
    receipt.qos = 1;
    receipt.ticket = ++m_receiptTickets;
    if (!m_mqtt->publish(receipt))
        return;
    m_liveReceipts.insert(receipt.ticket, m_liveSent);
    m_liveAskedUpTo = m_liveSent;
    m_liveReceiptAtMs = nowMs;
}

void SparkplugEdge::keepUnconfirmed(qint64 nowMs)
{
    if (!m_journal || m_unconfirmed.isEmpty())
        return;
    QVector<MqttMessage> kept;
    for (const QByteArray &payload : m_unconfirmed) {
        MqttMessage data;
        data.topic = m_node.topic(MessageType::DData).toUtf8();
        data.payload = payload;
        kept.append(data);
    }
    m_journal->append(kept, nowMs);
    m_unconfirmedFrom += m_unconfirmed.size();
    m_unconfirmed.clear();
    m_liveReceipts.clear();
    m_liveAskedUpTo = m_liveSent;
}

void SparkplugEdge::keepHistory(qint64 nowMs)
{
    QByteArray payload;
    if (!m_journal || !m_node.historicalDeviceData(nowMs, &payload))
        return;
    MqttMessage data;
    data.topic = m_node.topic(MessageType::DData).toUtf8();
    data.payload = payload;
    m_journal->append({data}, nowMs);
}

void SparkplugEdge::takeReceipts()
{
    for (qint64 ticket : m_mqtt->takeAcknowledged()) {
        const auto live = m_liveReceipts.find(ticket);
        if (live != m_liveReceipts.end()) {
            const int confirmed = int(std::min<qint64>(*live - m_unconfirmedFrom + 1, m_unconfirmed.size()));
            if (confirmed > 0) {
                m_unconfirmed.remove(0, confirmed);
                m_unconfirmedFrom += confirmed;
            }
            m_liveReceipts.erase(live);
            continue;
        }
        const auto receipt = m_receipts.find(ticket);
        if (receipt == m_receipts.end())
            continue;
        m_journal->removeUpTo(*receipt);
        m_receipts.erase(receipt);
    }
    m_mqtt->takeReturned();
}

// False when the link did not take a message: the sequence is broken.
bool SparkplugEdge::deliverHistory()
{
    takeReceipts();
    while (m_receipts.size() < kHistoryBatchesInFlight) {
        const QVector<JournalEntry> entries = m_journal->after(m_deliveredUpTo, kHistoryBatch);
        if (entries.isEmpty())
            return true;
        QVector<MqttMessage> batch;
        for (const JournalEntry &entry : entries) {
            const Outgoing data = m_node.sequencedDeviceData(entry.message.payload);
            MqttMessage out;
            out.topic = data.topic.toUtf8();
            out.payload = data.payload;
            batch.append(out);
        }
        MqttMessage receipt;
        receipt.topic = m_receiptTopic;
        receipt.payload = QByteArray::number(entries.last().id);
        receipt.qos = 1;
        receipt.ticket = ++m_receiptTickets;
        batch.append(receipt);
        if (!m_mqtt->publish(std::move(batch)))
            return false;
        m_receipts.insert(receipt.ticket, entries.last().id);
        m_deliveredUpTo = entries.last().id;
    }
    return true;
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
        int notListed = 0;
        for (const MetricWrite &write : result.writes) {
            QString reason;
            if (queueWrite(write.element, write.value, &reason))
                continue;
            if (result.refusals.size() < kMostRefusals)
                result.refusals.append(QStringLiteral("%1: %2").arg(m_node.model()->elements[write.element].address, reason));
            else
                ++notListed;
        }
        noteUnlisted(&result.refusals, notListed);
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
    if (online) {
        logLine(QStringLiteral("the primary host %1 is online; sending births").arg(m_settings.sparkplugPrimaryHost));
        return {};
    }
    // Hosts must not keep showing this node online with its data frozen:
    // the session ends with NDEATH and a disconnect, and the next one
    // (with the next bdSeq) waits for the host to be online again. What the
    // line reads meanwhile is not kept.
    logLine(QStringLiteral("the primary host %1 is offline; ending the session (NDEATH, disconnect) and connecting again")
                .arg(m_settings.sparkplugPrimaryHost));
    if (m_sessionStarted)
        m_mqtt->reconnect({goodbye()}, kSessionEndMs);
    m_sessionStarted = false;
    return {};
}
