#ifndef KZM_GATEWAY_GATEWAY_H
#define KZM_GATEWAY_GATEWAY_H

#include "gatewaymodel.h"
#include "linkadapter.h"
#include "mqttlink.h"
#include "sparkplugedge.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>

// The service: reads the variables when due through the driver's read list,
// publishes what changed (and everything at the heartbeat and after each
// connect), and turns set messages into queued writes or refusals. Runs on
// the one thread that drives the serial line; the broker's thread only hands
// messages over.
class Gateway
{
public:
    // `sparkplug`: the Sparkplug B mode's edge node, or null for the JSON
    // topics.
    Gateway(const GatewaySettings &settings, GatewayModel *model, const DriverApi &api, LinkAdapter *link,
            MqttLink *mqtt, SparkplugEdge *sparkplug = nullptr);

    // Until SIGTERM or SIGINT.
    void run();

private:
    struct PendingWrite
    {
        int element;
        qint64 value;
    };

    void serveBroker();
    void handleSet(const IncomingMessage &message);
    void refuse(const QString &target, const QString &reason);
    void logRefusal(const QString &line);
    bool queueElementWrite(int index, qint64 value, QString *reason);
    QVector<Sparkplug::NodeMetric> nodeDiagnostics() const;
    void publishResult(const QString &target, const char *result, const QString &reason, const qint64 *value);
    bool startRound(qint64 now);
    void endRound();
    void onExchange(const LinkEvent &event);
    void onRead(const LinkEvent &event);
    void onWriteDone(const LinkEvent &event);
    void followLinkState();
    void publishElements(qint64 now);
    void publishStatus();
    int msUntilNextDue(qint64 now) const;

    const GatewaySettings &m_settings;
    GatewayModel *const m_model;
    const DriverApi &m_api;
    LinkAdapter *const m_link;
    MqttLink *const m_mqtt;
    SparkplugEdge *const m_sparkplug;
    QElapsedTimer m_clock;

    QVector<int> m_listed;     // the variables on the driver's read list
    int m_blocks = 0;
    bool m_roundActive = false;
    int m_roundDone = 0;
    qint64 m_roundStart = 0;

    QHash<int, PendingWrite> m_pendingWrites;  // by the write's varId
    bool m_sessionStarted = false;  // the current broker connection's start was seen
    bool m_linkDown = false;
    bool m_roundGood = false;       // no read of the round has failed so far
    bool m_goodPassSinceDown = false;  // a round read everything since the link came up
    QString m_statusPublished;
    int m_refusalsLogged = 0;
    qint64 m_refusalWindowStart = 0;
};

#endif
