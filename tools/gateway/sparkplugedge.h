#ifndef KZM_GATEWAY_SPARKPLUGEDGE_H
#define KZM_GATEWAY_SPARKPLUGEDGE_H

#include "bdseqstate.h"
#include "gatewaysettings.h"
#include "journal.h"
#include "mqttlink.h"
#include "sparkplugnode.h"

#include <QtCore/QMap>

#include <functional>

// The gateway's Sparkplug B mode on the broker: the session layer's
// messages published in order, and the hosts' commands turned into writes.
// Births go out after each connect, after a rebirth command and when the
// primary host (if one is awaited) comes online: NBIRTH and DBIRTH
// together, before any data, and DDEATH right after them while the device
// is dead. The device is born again once the line gives a good pass and
// dies when the link goes down. The primary host going offline ends the
// session: NDEATH, a disconnect and a new connection with the next bdSeq.
class SparkplugEdge
{
public:
    // Queues a checked write; false with *reason when the line cannot take it.
    using QueueWrite = std::function<bool(int element, double value, QString *reason)>;
    // What the line says of the device: nothing yet (no pass has ended since
    // the start), live (a good pass since the link came up) or dead.
    enum class Device { Unknown, Live, Dead };

    // `state`: where the bdSeq of each connection's will is kept, so that
    // the first one goes on from the last process's; null starts at 0.
    // `journal`: where data waits while no session is up, or null.
    SparkplugEdge(const GatewaySettings &settings, const GatewayModel *model, MqttLink *mqtt, BdSeqState *state = nullptr,
                  Journal *journal = nullptr);

    // The will (NDEATH with each connection's bdSeq) and the subscriptions.
    void configure(MqttSettings *mqtt);
    // The NDEATH of the current session, for a clean stop.
    MqttMessage goodbye() const;

    void onConnected();
    // NCMD, DCMD and the primary host's STATE; what was refused, one line each.
    QStringList handle(const IncomingMessage &message, const QueueWrite &queueWrite);
    // Births, deaths and data as the session and the device's link stand.
    void publish(Device device, const QVector<Sparkplug::NodeMetric> &diagnostics);

    const Sparkplug::Identity &identity() const { return m_node.identity(); }

private:
    bool send(const Sparkplug::Outgoing &message);
    bool sendBirths(Device device, const QVector<Sparkplug::NodeMetric> &diagnostics);
    QStringList handleHostState(const QByteArray &payload);
    quint64 bdSeqOf(quint64 session) const;
    void keepHistory(qint64 nowMs);
    bool deliverHistory();
    void takeReceipts();
    bool sendLiveData(const Sparkplug::Outgoing &message, qint64 nowMs);
    void confirmLiveData(qint64 nowMs);
    void keepUnconfirmed(qint64 nowMs);

    const GatewaySettings &m_settings;
    MqttLink *const m_mqtt;
    Sparkplug::Node m_node;
    BdSeqState *const m_state;
    QString m_stateProblem;  // the last failure to keep the bdSeq, logged once
    const quint64 m_firstBdSeq;
    quint64 m_bdSeq;
    bool m_sessionStarted = false;
    bool m_nodeBorn = false;
    bool m_hostOnline;
    qint64 m_hostStateTimestamp = 0;

    // Store and forward: the journal's DDATA go out with QoS 0, as all
    // data does, each batch followed by a receipt with QoS 1 outside the
    // Sparkplug namespace; the broker's acknowledgement of the receipt says
    // it has read the batch before it, which then leaves the journal.
    Journal *const m_journal;
    QByteArray m_receiptTopic;
    QMap<qint64, qint64> m_receipts;   // by ticket: the batch's last entry id
    qint64 m_receiptTickets = 0;
    qint64 m_deliveredUpTo = 0;        // entry ids handed over in this session
    // Live DDATA go with QoS 0 too: with a journal each stays here, as the
    // journal would keep it, until a receipt sent after it is acknowledged;
    // what a session that ends leaves unconfirmed goes into the journal.
    QVector<QByteArray> m_unconfirmed; // oldest first
    qint64 m_unconfirmedFrom = 1;      // the number of m_unconfirmed's first
    qint64 m_liveSent = 0;             // the number of the last live DDATA
    qint64 m_liveAskedUpTo = 0;        // the last one a receipt was sent after
    qint64 m_liveReceiptAtMs = 0;
    QMap<qint64, qint64> m_liveReceipts; // by ticket: the last live DDATA before it
};

#endif
