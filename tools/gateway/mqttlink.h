#ifndef KZM_GATEWAY_MQTTLINK_H
#define KZM_GATEWAY_MQTTLINK_H

#include "credentials.h"
#include "mqttversion.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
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
struct mqtt5__property;

struct MqttMessage
{
    QByteArray topic;        // UTF-8
    QByteArray payload;
    int qos = 0;
    bool retain = false;
    // MQTT 5: the broker drops the message (a retained one too) once it is
    // this old; 0 keeps it until it is replaced. MQTT 3.1.1 has no expiry.
    int expiryS = 0;
    // Nonzero (QoS 1): takeAcknowledged() names it once the broker has
    // acknowledged the message, takeReturned() if it was never sent.
    qint64 ticket = 0;
};

struct MqttSettings
{
    QString host;
    int port = 1883;
    QString clientId;
    int keepaliveS = 30;
    MqttVersion version = MqttVersion::V5;
    Credentials credentials;
    QString caFile;          // empty: no TLS
    QString certFile;
    QString keyFile;
    MqttMessage will;        // empty topic: none
    // When set, the will's payload of each connection, by its number (0 for
    // the first accepted connection, then one more each): a Sparkplug node
    // names its session in the will.
    std::function<QByteArray(quint64 session)> willPayloadFor;
    // MQTT 5: a DISCONNECT of ours asks the broker to send the will as well
    // (reason 0x04), so that subscribers hear of the end from the broker
    // too. MQTT 3.1.1 has no such reason: its DISCONNECT drops the will.
    bool disconnectWithWill = false;
    QStringList filters;     // subscribed with QoS 1 after every connect
    // MQTT 5: the largest packet the gateway takes, told to the broker on
    // connect; a larger one from the broker ends the connection unread.
    int maxPacketBytes = 0;
};

struct IncomingMessage
{
    QString topic;
    QByteArray payload;
    bool retained = false;
};

// A broker connection on a network thread of its own, so that a broker that
// is slow, down or restarting never holds up the caller: it connects,
// reconnects with a growing pause (1 s doubling to 30 s), sends what the
// caller publishes and hands incoming messages to the caller's thread.
//
// Only the network thread calls into the client once it runs (the client is
// also marked threaded, as the library asks of a program that runs its own
// threads): publish() queues, and the network thread sends each queue at
// once, so that a burst of messages costs one wake-up, not one per message.
// Once it has sent a queue it looks again after kLookAgainMs without being
// woken, so that while a few messages at a time keep coming (a Sparkplug
// DDATA an exchange) it takes them several publishes at a time; a publish
// after a quiet spell, or of many messages, wakes it at once.
class MqttLink
{
public:
    MqttLink();
    ~MqttLink();

    MqttLink(const MqttLink &) = delete;
    MqttLink &operator=(const MqttLink &) = delete;

    // Sets the client up (protocol, last will, credentials, TLS) and starts
    // the network thread; false with *error for settings the library refuses.
    bool start(const MqttSettings &settings, QString *error);

    bool connected() const { return m_connected; }
    // Sent in this order. False, and nothing queued, when not connected or
    // when the broker is taking messages slower than they come: the caller
    // publishes again later (everything after the next connect) instead of
    // letting messages pile up.
    bool publish(QVector<MqttMessage> messages);
    bool publish(const MqttMessage &message) { return publish(QVector<MqttMessage>{message}); }

    // True once after each successful connect.
    bool takeConnected();
    // The number of the connection that is up (or was the last one).
    quint64 session() const { return m_session; }
    QVector<IncomingMessage> takeMessages();
    // Incoming messages dropped so far because the caller had too many
    // waiting (each is also logged, in a summary line).
    quint64 droppedMessages() const { return m_droppedCount; }
    // The tickets of messages the broker has acknowledged since the last
    // call. One in flight when a connection ends is sent again on the next
    // (the library keeps it) and named once that one acknowledges it.
    QVector<qint64> takeAcknowledged();
    // The tickets of messages dropped unsent with a connection's end.
    QVector<qint64> takeReturned();
    // Returns early when a message or a connect arrives.
    void waitForActivity(int ms);

    // A clean goodbye: `last` sent after everything queued (so that the
    // broker need not fire the will), waiting up to `ms` for the broker to
    // acknowledge those of QoS 1, then a disconnect; the thread ends.
    void finish(const QVector<MqttMessage> &last, int ms);
    // Ends the connection that is up as finish() does (`last`, then a
    // disconnect), then connects again at once as a new session; nothing
    // when no connection is up. Does not wait.
    void reconnect(const QVector<MqttMessage> &last, int ms);

private:
    static void onConnect(mosquitto *client, void *self, int rc);
    static void onDisconnect(mosquitto *client, void *self, int rc);
    static void onMessage(mosquitto *client, void *self, const mosquitto_message *message);
    static void onPublish(mosquitto *client, void *self, int mid);
    static void onLog(mosquitto *client, void *self, int level, const char *text);

    void run();
    int connect();
    int serve();
    void report(const QString &problem, bool repeat);
    QString causeOf(int rc);
    int readAll();
    bool sendQueued();
    bool sendGoodbye();
    bool send(const MqttMessage &message, int *mid, bool *queued = nullptr);
    void returnTickets(const QVector<MqttMessage> &messages, int from);
    const mqtt5__property *expiryProperty(int seconds);
    void wake();
    void pause(int seconds);
    bool goodbyeDone();
    void setGoodbye(const QVector<MqttMessage> &last, int ms);
    void disconnect();

    mosquitto *m_client = nullptr;
    MqttSettings m_settings;
    std::thread m_thread;
    int m_wakeFd = -1;                      // eventfd: the network thread's doorbell
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_sessionUp{false};   // a connect was accepted; its loss is logged once
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_leaving{false};     // reconnect(): this connection ends, the thread goes on
    std::atomic<quint64> m_session{0};
    quint64 m_nextSession = 0;               // network thread only
    std::mutex m_mutex;
    std::condition_variable m_activity;
    QVector<MqttMessage> m_outbox;
    // Under m_mutex: the network thread looks at the outbox again soon
    // without a ring (it has just sent some).
    bool m_looksSoon = false;
    QVector<IncomingMessage> m_inbox;
    std::atomic<quint64> m_droppedCount{0};
    quint64 m_droppedLogged = 0;             // under m_mutex
    bool m_connectedEvent = false;
    // The goodbye, on the network thread after finish(): sent, and which of
    // its messages the broker has yet to acknowledge.
    QVector<MqttMessage> m_goodbye;
    bool m_goodbyeSent = false;
    QSet<int> m_unacknowledged;
    QHash<int, qint64> m_tickets;            // network thread only: by message id
    QVector<qint64> m_acknowledged;          // under m_mutex
    QVector<qint64> m_returned;              // under m_mutex
    qint64 m_goodbyeDeadlineMs = 0;
    int m_backoffS = 1;
    // Network thread only: the expiry property of the latest message that had one.
    mqtt5__property *m_expiry = nullptr;
    int m_expiryS = 0;
    // Network thread only: what the library last complained of (OpenSSL's
    // words for a TLS failure), and the last problem logged, so that a
    // broker that fails the same way at every retry is logged once.
    QString m_complaint;
    QString m_lastProblem;
};

#endif
