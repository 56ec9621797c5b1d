#ifndef KZM_GATEWAY_MQTTLINK_H
#define KZM_GATEWAY_MQTTLINK_H

#include "credentials.h"

#include <QtCore/QByteArray>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

struct mosquitto;
struct mosquitto_message;

struct MqttSettings
{
    QString host;
    int port = 1883;
    QString clientId;
    int keepaliveS = 30;
    Credentials credentials;
    QString caFile;          // empty: no TLS
    QString certFile;
    QString keyFile;
    QString willTopic;       // QoS 1
    QByteArray willPayload;
    bool willRetain = true;
    // When set, the will's payload of each connection, by its number (0 for
    // the first accepted connection, then one more each): a Sparkplug node
    // names its session in the will.
    std::function<QByteArray(quint64 session)> willPayloadFor;
    QStringList filters;     // subscribed with QoS 1 after every connect
};

struct IncomingMessage
{
    QString topic;
    QByteArray payload;
    bool retained = false;
};

// The broker connection, on a network thread of its own so that a broker
// that is slow, down or restarting never holds up the serial loop: it
// connects, reconnects with a growing pause (1 s doubling to 30 s), and
// hands incoming messages over to the gateway's thread. Publishing is safe
// from that thread.
class MqttLink
{
public:
    MqttLink();
    ~MqttLink();

    MqttLink(const MqttLink &) = delete;
    MqttLink &operator=(const MqttLink &) = delete;

    // Sets the client up (last will, credentials, TLS) and starts the network
    // thread; false with *error for settings the library refuses.
    bool start(const MqttSettings &settings, QString *error);

    bool connected() const { return m_connected; }
    // False when not connected: the gateway publishes everything again after
    // the next connect instead of letting messages pile up.
    bool publish(const QString &topic, const QByteArray &payload, int qos, bool retain);

    // True once after each successful connect.
    bool takeConnected();
    // The number of the connection that is up (or was the last one).
    quint64 session() const { return m_session; }
    QVector<IncomingMessage> takeMessages();
    // Returns early when a message or a connect arrives.
    void waitForActivity(int ms);

    // A clean goodbye: `payload` on the will topic (so the broker need not
    // fire the will), waiting up to `ms` for the broker to take it, then a
    // disconnect.
    void finish(const QByteArray &payload, int ms);

private:
    static void onConnect(mosquitto *client, void *self, int rc);
    static void onDisconnect(mosquitto *client, void *self, int rc);
    static void onMessage(mosquitto *client, void *self, const mosquitto_message *message);
    static void onPublish(mosquitto *client, void *self, int mid);

    void run();
    void pause(int seconds);

    mosquitto *m_client = nullptr;
    MqttSettings m_settings;
    std::thread m_thread;
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_sessionUp{false};   // a connect was accepted; its loss is logged once
    std::atomic<bool> m_stopping{false};
    std::atomic<quint64> m_session{0};
    quint64 m_nextSession = 0;               // network thread only
    std::mutex m_mutex;
    std::condition_variable m_activity;
    QVector<IncomingMessage> m_inbox;
    quint64 m_dropped = 0;
    bool m_connectedEvent = false;
    bool m_finishing = false;
    QSet<int> m_acknowledged;
    int m_backoffS = 1;
};

#endif
