#include "mqttlink.h"

#include "gatewaylog.h"

#include <mosquitto.h>

#include <QtCore/QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstring>
#include <utility>

#include <pthread.h>

namespace {

constexpr int kMaxBackoffS = 30;
// Set messages waiting for the serial loop; beyond this they are dropped
// (and counted in the log) rather than let a flood grow without bound.
constexpr int kMaxInbox = 1000;

// The library asks for a key's passphrase on the terminal unless told
// otherwise; a service has none, so an encrypted key simply fails to load.
int noPassphrase(char *, int, int, void *)
{
    return 0;
}

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

const char *orNull(const QByteArray &text)
{
    return text.isEmpty() ? nullptr : text.constData();
}

QString libraryError(int rc)
{
    return rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(std::strerror(errno))
                                : QString::fromUtf8(mosquitto_strerror(rc));
}

struct LibraryInit
{
    LibraryInit() { mosquitto_lib_init(); }
    ~LibraryInit() { mosquitto_lib_cleanup(); }
};

} // namespace

MqttLink::MqttLink()
{
    static LibraryInit init;
}

MqttLink::~MqttLink()
{
    m_stopping = true;
    m_activity.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    if (m_client)
        mosquitto_destroy(m_client);
}

bool MqttLink::start(const MqttSettings &settings, QString *error)
{
    m_settings = settings;
    m_client = mosquitto_new(utf8(settings.clientId).constData(), true, this);
    if (!m_client) {
        *error = QStringLiteral("cannot create the MQTT client: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    mosquitto_connect_callback_set(m_client, &MqttLink::onConnect);
    mosquitto_disconnect_callback_set(m_client, &MqttLink::onDisconnect);
    mosquitto_message_callback_set(m_client, &MqttLink::onMessage);
    mosquitto_publish_callback_set(m_client, &MqttLink::onPublish);

    const QByteArray willTopic = utf8(settings.willTopic);
    int rc = mosquitto_will_set(m_client, willTopic.constData(), settings.willPayload.size(),
                                settings.willPayload.constData(), 1, settings.willRetain);
    if (rc == MOSQ_ERR_SUCCESS && !settings.credentials.username.isEmpty()) {
        rc = mosquitto_username_pw_set(m_client, settings.credentials.username.constData(),
                                       orNull(settings.credentials.password));
    }
    // The library keeps its own copies; ours go.
    m_settings.credentials = Credentials();
    if (rc != MOSQ_ERR_SUCCESS) {
        *error = QStringLiteral("cannot set up the MQTT client: %1").arg(libraryError(rc));
        return false;
    }
    if (!settings.caFile.isEmpty()) {
        rc = mosquitto_tls_set(m_client, QFile::encodeName(settings.caFile).constData(), nullptr,
                               orNull(QFile::encodeName(settings.certFile)), orNull(QFile::encodeName(settings.keyFile)),
                               &noPassphrase);
        if (rc != MOSQ_ERR_SUCCESS) {
            *error = QStringLiteral("cannot set up TLS (--ca-file %1%2): %3")
                         .arg(settings.caFile,
                              settings.certFile.isEmpty() ? QString() : QStringLiteral(", --cert-file ") + settings.certFile)
                         .arg(libraryError(rc));
            return false;
        }
    }
    m_thread = std::thread(&MqttLink::run, this);
    return true;
}

void MqttLink::run()
{
    // Stop signals belong to the serial loop's thread: one landing here would
    // cut the broker's socket wait short and look like a lost connection.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const QByteArray host = utf8(m_settings.host);
    bool reportedDown = false;
    while (!m_stopping) {
        if (m_settings.willPayloadFor) {
            const QByteArray will = m_settings.willPayloadFor(m_nextSession);
            mosquitto_will_set(m_client, utf8(m_settings.willTopic).constData(), will.size(), will.constData(), 1,
                               m_settings.willRetain);
        }
        const int rc = mosquitto_connect(m_client, host.constData(), m_settings.port, m_settings.keepaliveS);
        if (rc != MOSQ_ERR_SUCCESS) {
            if (!reportedDown)
                logLine(QStringLiteral("cannot reach the broker %1:%2: %3; trying again")
                            .arg(m_settings.host).arg(m_settings.port).arg(libraryError(rc)));
            reportedDown = true;
            pause(m_backoffS);
            m_backoffS = std::min(2 * m_backoffS, kMaxBackoffS);
            continue;
        }
        reportedDown = false;
        while (!m_stopping && mosquitto_loop(m_client, 100, 1) == MOSQ_ERR_SUCCESS) {
        }
        if (m_stopping && m_connected) {
            // DISCONNECT out, so that the broker keeps the will to itself.
            mosquitto_disconnect(m_client);
            mosquitto_loop(m_client, 100, 1);
        }
        m_connected = false;
        if (m_sessionUp.exchange(false) && !m_stopping)
            logLine(QStringLiteral("lost the broker %1:%2; reconnecting").arg(m_settings.host).arg(m_settings.port));
        if (m_stopping)
            break;
        pause(m_backoffS);
        m_backoffS = std::min(2 * m_backoffS, kMaxBackoffS);
    }
}

void MqttLink::pause(int seconds)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_activity.wait_for(lock, std::chrono::seconds(seconds), [this] { return bool(m_stopping); });
}

void MqttLink::onConnect(mosquitto *client, void *self, int rc)
{
    MqttLink *link = static_cast<MqttLink *>(self);
    if (rc != 0) {
        logLine(QStringLiteral("the broker refused the connection: %1").arg(QString::fromUtf8(mosquitto_connack_string(rc))));
        return;
    }
    for (const QString &filter : link->m_settings.filters)
        mosquitto_subscribe(client, nullptr, utf8(filter).constData(), 1);
    logLine(QStringLiteral("connected to the broker %1:%2").arg(link->m_settings.host).arg(link->m_settings.port));
    link->m_backoffS = 1;
    link->m_session = link->m_nextSession++;
    // The event before the state: the gateway then starts over (publishes
    // everything) before it publishes anything on this connection.
    {
        std::lock_guard<std::mutex> lock(link->m_mutex);
        link->m_connectedEvent = true;
    }
    link->m_sessionUp = true;
    link->m_connected = true;
    link->m_activity.notify_all();
}

void MqttLink::onDisconnect(mosquitto *, void *self, int)
{
    static_cast<MqttLink *>(self)->m_connected = false;
}

void MqttLink::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    MqttLink *link = static_cast<MqttLink *>(self);
    IncomingMessage incoming;
    incoming.topic = QString::fromUtf8(message->topic);
    incoming.payload = QByteArray(static_cast<const char *>(message->payload), message->payloadlen);
    incoming.retained = message->retain;
    std::lock_guard<std::mutex> lock(link->m_mutex);
    if (link->m_inbox.size() >= kMaxInbox) {
        if (link->m_dropped++ % kMaxInbox == 0)
            logLine(QStringLiteral("set messages arrive faster than the line takes them; dropped %1 so far").arg(link->m_dropped));
        return;
    }
    link->m_inbox.append(incoming);
    link->m_activity.notify_all();
}

void MqttLink::onPublish(mosquitto *, void *self, int mid)
{
    MqttLink *link = static_cast<MqttLink *>(self);
    std::lock_guard<std::mutex> lock(link->m_mutex);
    // Only the goodbye is waited for; the acknowledgement may come before
    // finish() has the message's id, so it is kept.
    if (link->m_finishing) {
        link->m_acknowledged.insert(mid);
        link->m_activity.notify_all();
    }
}

bool MqttLink::publish(const QString &topic, const QByteArray &payload, int qos, bool retain)
{
    if (!m_connected)
        return false;
    return mosquitto_publish(m_client, nullptr, utf8(topic).constData(), payload.size(), payload.constData(), qos,
                             retain) == MOSQ_ERR_SUCCESS;
}

bool MqttLink::takeConnected()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_connectedEvent, false);
}

QVector<IncomingMessage> MqttLink::takeMessages()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_inbox, QVector<IncomingMessage>());
}

void MqttLink::waitForActivity(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_activity.wait_for(lock, std::chrono::milliseconds(ms),
                        [this] { return m_connectedEvent || !m_inbox.isEmpty() || m_stopping; });
}

void MqttLink::finish(const QByteArray &payload, int ms)
{
    if (m_connected) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finishing = true;
        }
        int mid = 0;
        if (mosquitto_publish(m_client, &mid, utf8(m_settings.willTopic).constData(), payload.size(),
                              payload.constData(), 1, m_settings.willRetain) == MOSQ_ERR_SUCCESS) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_activity.wait_for(lock, std::chrono::milliseconds(ms), [this, mid] { return m_acknowledged.contains(mid); });
        }
    }
    // The network thread says goodbye itself: the client is not to be used
    // from two threads while it may be connecting.
    m_stopping = true;
    m_activity.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}
