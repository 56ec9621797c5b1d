#include "mqttlink.h"

#include "brokeraddress.h"
#include "gatewaylog.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <QtCore/QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstring>
#include <utility>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

constexpr int kMaxBackoffS = 30;
// Set messages waiting for the serial loop; beyond this they are dropped
// (and counted in the log) rather than let a flood grow without bound.
constexpr int kMaxInbox = 1000;
// Messages waiting for the network thread; while it has this many the
// broker takes them slower than they come, and publish() says so.
constexpr int kMaxOutbox = 100000;
// How soon the network thread looks for more after sending some, unasked:
// while a fast line's exchanges keep publishing, about 20 of them (at 10 a
// millisecond) go to it per wake-up instead of one. A real line's exchange
// takes longer, so there every publish still wakes it at once.
constexpr int kLookAgainMs = 2;
// A batch of this many is worth a wake-up of its own even then (a block
// read's JSON messages): it goes at once.
constexpr int kWorthAWake = 16;
// The longest wait for the socket: keepalive pings are due about this often.
constexpr int kMiscEveryMs = 1000;
// Reads of the socket in one wake-up at most, so that a flood of incoming
// messages cannot keep the sending side waiting.
constexpr int kReadsPerWake = 64;
// A connection that lasted this long was a good one: the pause before the
// next starts again at a second. One that a broker ends sooner (a broker
// that sends something malformed right after accepting) keeps growing it.
constexpr int kStableConnectionS = kMaxBackoffS;
// Where a broker's fault ends a connection, in the operator's words.
struct BrokerFault
{
    int rc;
    const char *what;
};
const BrokerFault kBrokerFaults[] = {
    {MOSQ_ERR_MALFORMED_PACKET, "the broker sent a malformed packet"},
    {MOSQ_ERR_PROTOCOL, "the broker broke the MQTT protocol"},
    {MOSQ_ERR_MALFORMED_UTF8, "the broker sent text that is not valid UTF-8"},
    {MOSQ_ERR_DUPLICATE_PROPERTY, "the broker sent a property twice"},
    {MOSQ_ERR_OVERSIZE_PACKET, "the broker sent a packet larger than the gateway takes"},
    {MOSQ_ERR_KEEPALIVE, "the broker did not answer within the keepalive"},
    {MOSQ_ERR_CONN_LOST, "the connection was lost"},
};

// What the library says before a failure is kept up to this long.
constexpr int kLongestComplaint = 1000;

qint64 steadyS()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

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
    wake();
    if (m_thread.joinable())
        m_thread.join();
    if (m_client)
        mosquitto_destroy(m_client);
    mosquitto_property_free_all(&m_expiry);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

bool MqttLink::start(const MqttSettings &settings, QString *error)
{
    m_settings = settings;
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_client = m_wakeFd < 0 ? nullptr : mosquitto_new(utf8(settings.clientId).constData(), true, this);
    if (!m_client) {
        *error = QStringLiteral("cannot create the MQTT client: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    mosquitto_threaded_set(m_client, true);
    mosquitto_connect_callback_set(m_client, &MqttLink::onConnect);
    mosquitto_disconnect_callback_set(m_client, &MqttLink::onDisconnect);
    mosquitto_message_callback_set(m_client, &MqttLink::onMessage);
    mosquitto_publish_callback_set(m_client, &MqttLink::onPublish);

    int rc = mosquitto_int_option(m_client, MOSQ_OPT_PROTOCOL_VERSION,
                                  settings.version == MqttVersion::V5 ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
    // Each value goes out as it is read. Once the broker answers too (the
    // acknowledgements of QoS 1 messages and receipts), its acknowledgements
    // of our bytes wait to ride on its answers, and the system would hold
    // the next small message back for as long (40 ms).
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_int_option(m_client, MOSQ_OPT_TCP_NODELAY, 1);
    const MqttMessage &will = settings.will;
    if (rc == MOSQ_ERR_SUCCESS && !will.topic.isEmpty())
        rc = mosquitto_will_set(m_client, will.topic.constData(), will.payload.size(), will.payload.constData(), will.qos,
                                will.retain);
    if (rc == MOSQ_ERR_SUCCESS && !settings.credentials.username.isEmpty()) {
        rc = mosquitto_username_pw_set(m_client, settings.credentials.username.constData(),
                                       orNull(settings.credentials.password));
    }
    // The library keeps its own copies; ours go, and with them those the
    // caller shares.
    wipe(&m_settings.credentials.username);
    wipe(&m_settings.credentials.password);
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

// ---------------------------------------------------------------- the network thread

void MqttLink::run()
{
    // Stop signals belong to the caller's thread: one landing here would cut
    // the broker's socket wait short and look like a lost connection.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const QString broker = brokerAddressText(m_settings.host, m_settings.port);
    while (!m_stopping) {
        m_complaint.clear();
        int rc = connect();
        if (rc != MOSQ_ERR_SUCCESS) {
            report(QStringLiteral("cannot connect to the broker %1: %2; trying again").arg(broker, causeOf(rc)), false);
            pause(m_backoffS);
            m_backoffS = std::min(2 * m_backoffS, kMaxBackoffS);
            continue;
        }
        const qint64 startedS = steadyS();
        rc = serve();
        if ((m_stopping || m_leaving) && m_connected)
            disconnect();
        bool left = false;
        {
            // What was queued for this connection is not sent on the next:
            // the caller publishes everything again after each connect.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_connected = false;
            returnTickets(m_outbox, 0);
            m_outbox.clear();
            m_looksSoon = false;
            left = m_leaving.exchange(false);
            m_goodbye.clear();
            m_goodbyeSent = false;
            m_unacknowledged.clear();
        }
        const bool wasUp = m_sessionUp.exchange(false);
        if (m_stopping)
            break;
        // A session ended on purpose (the primary host went offline) is
        // followed by a new one at once.
        if (left)
            continue;
        const bool stable = steadyS() - startedS >= kStableConnectionS;
        if (stable)
            m_backoffS = 1;
        // Before the broker accepted the connection, a failure reads the
        // same wherever it surfaced: a TLS handshake fails in the connect
        // call or in the first reads after it, as the timing goes.
        report(wasUp ? QStringLiteral("lost the broker %1: %2; reconnecting in %3 s").arg(broker, causeOf(rc)).arg(m_backoffS)
                     : QStringLiteral("cannot connect to the broker %1: %2; trying again").arg(broker, causeOf(rc)),
               stable);
        pause(m_backoffS);
        m_backoffS = std::min(2 * m_backoffS, kMaxBackoffS);
    }
}

void MqttLink::disconnect()
{
    // DISCONNECT out: under MQTT 3.1.1 (and MQTT 5 with reason 0) the broker
    // then keeps the will to itself.
    if (m_settings.disconnectWithWill && m_settings.version == MqttVersion::V5)
        mosquitto_disconnect_v5(m_client, MQTT_RC_DISCONNECT_WITH_WILL_MSG, nullptr);
    else
        mosquitto_disconnect(m_client);
    mosquitto_loop_write(m_client, 1);
}

// MQTT 5 tells the broker the largest packet taken.
int MqttLink::connect()
{
    if (m_settings.willPayloadFor) {
        const MqttMessage &will = m_settings.will;
        const QByteArray payload = m_settings.willPayloadFor(m_nextSession);
        mosquitto_will_set(m_client, will.topic.constData(), payload.size(), payload.constData(), will.qos, will.retain);
    }
    // Heard only until the broker accepts: that is where OpenSSL's reasons
    // for a failed handshake come from, and while a log callback is set
    // the library formats a line for every packet, whatever its level.
    mosquitto_log_callback_set(m_client, &MqttLink::onLog);
    const QByteArray host = utf8(m_settings.host);
    mosquitto_property *properties = nullptr;
    if (m_settings.version == MqttVersion::V5 && m_settings.maxPacketBytes > 0)
        mosquitto_property_add_int32(&properties, MQTT_PROP_MAXIMUM_PACKET_SIZE, quint32(m_settings.maxPacketBytes));
    const int rc = mosquitto_connect_bind_v5(m_client, host.constData(), m_settings.port, m_settings.keepaliveS, nullptr,
                                             properties);
    mosquitto_property_free_all(&properties);
    return rc;
}

// Once per change: a broker that fails the same way at every retry is one
// line, unless `repeat` (the connection had been good for a while).
void MqttLink::report(const QString &problem, bool repeat)
{
    if (problem == m_lastProblem && !repeat)
        return;
    m_lastProblem = problem;
    logLine(problem);
}

// The library's words for `rc`, a broker's fault named as one, and what the
// library logged on the way (OpenSSL's reason for a TLS failure).
QString MqttLink::causeOf(int rc)
{
    QString cause = libraryError(rc);
    for (const BrokerFault &fault : kBrokerFaults) {
        if (fault.rc == rc)
            cause = QLatin1String(fault.what);
    }
    if (rc == MOSQ_ERR_OVERSIZE_PACKET && m_settings.maxPacketBytes > 0)
        cause += QStringLiteral(" (--max-packet %1 bytes)").arg(m_settings.maxPacketBytes);
    if (!m_complaint.isEmpty())
        cause += QStringLiteral(" (%1)").arg(m_complaint);
    return cause;
}

// One connection, until it ends (the library's code for why) or the
// goodbye is done: the socket and the doorbell watched together. What the
// library holds is written first, then what was queued: incoming QoS 1
// messages leave an acknowledgement to write at every read, and a queue
// sent only once the library had nothing left to write would wait for as
// long as a flood lasts. A socket the broker is slow to drain still holds
// the queue back.
int MqttLink::serve()
{
    const int socket = mosquitto_socket(m_client);
    for (;;) {
        // Read once a turn: a stop landing between the goodbye's two steps
        // would otherwise find nothing unacknowledged and end the connection
        // before the goodbye was ever sent.
        const bool stopping = m_stopping || m_leaving;
        int rc = MOSQ_ERR_SUCCESS;
        if (mosquitto_want_write(m_client) && (rc = mosquitto_loop_write(m_client, 1)) != MOSQ_ERR_SUCCESS)
            return rc;
        if (!mosquitto_want_write(m_client) && !sendQueued())
            return MOSQ_ERR_CONN_LOST;
        if (stopping && !m_goodbyeSent && !sendGoodbye())
            return MOSQ_ERR_CONN_LOST;
        if (mosquitto_want_write(m_client) && (rc = mosquitto_loop_write(m_client, 1)) != MOSQ_ERR_SUCCESS)
            return rc;
        if (stopping && goodbyeDone())
            return MOSQ_ERR_SUCCESS;
        pollfd watched[2] = {{socket, short(POLLIN | (mosquitto_want_write(m_client) ? POLLOUT : 0)), 0},
                             {m_wakeFd, POLLIN, 0}};
        bool looksSoon = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            looksSoon = m_looksSoon;
        }
        if (::poll(watched, 2, looksSoon ? kLookAgainMs : kMiscEveryMs) < 0 && errno != EINTR)
            return MOSQ_ERR_ERRNO;
        if (watched[1].revents & POLLIN) {
            quint64 rings = 0;
            if (::read(m_wakeFd, &rings, sizeof rings) < 0 && errno != EAGAIN)
                return MOSQ_ERR_ERRNO;
        }
        if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR)) && (rc = readAll()) != MOSQ_ERR_SUCCESS)
            return rc;
        if ((rc = mosquitto_loop_misc(m_client)) != MOSQ_ERR_SUCCESS)
            return rc;
    }
}

// The library reads a few packets a call. Over TLS the rest of a record may
// wait in the TLS layer, where the socket shows nothing: read on until the
// socket itself has no more.
int MqttLink::readAll()
{
    const bool tls = !m_settings.caFile.isEmpty();
    for (int call = 0; call < kReadsPerWake; ++call) {
        errno = 0;
        const int rc = mosquitto_loop_read(m_client, 1);
        if (rc != MOSQ_ERR_SUCCESS)
            return rc;
        if (!tls || errno == EAGAIN || errno == EWOULDBLOCK)
            break;
    }
    return MOSQ_ERR_SUCCESS;
}

bool MqttLink::sendQueued()
{
    QVector<MqttMessage> queued;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        queued.swap(m_outbox);
        // Nothing came since the last look: the next publish rings.
        m_looksSoon = !queued.isEmpty();
    }
    // Read only: the caller may still share the messages' storage.
    for (int i = 0; i < queued.size(); ++i) {
        const MqttMessage &message = queued.at(i);
        int mid = 0;
        bool sent = false;
        if (!send(message, &mid, &sent)) {
            std::lock_guard<std::mutex> lock(m_mutex);
            returnTickets(queued, i);
            return false;
        }
        if (message.ticket == 0)
            continue;
        if (sent) {
            m_tickets.insert(mid, message.ticket);
        } else {
            // Refused for good: it is done with, as if acknowledged.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_acknowledged.append(message.ticket);
        }
    }
    return true;
}

// Under m_mutex.
void MqttLink::returnTickets(const QVector<MqttMessage> &messages, int from)
{
    for (int i = from; i < messages.size(); ++i) {
        if (messages[i].ticket != 0)
            m_returned.append(messages[i].ticket);
    }
}

bool MqttLink::sendGoodbye()
{
    // What the caller queued before finish() goes first.
    if (!sendQueued())
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const MqttMessage &message : m_goodbye) {
        int mid = 0;
        if (!send(message, &mid))
            return false;
        if (message.qos > 0)
            m_unacknowledged.insert(mid);
    }
    m_goodbyeSent = true;
    return true;
}

bool MqttLink::goodbyeDone()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const qint64 nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch()).count();
    return m_unacknowledged.isEmpty() || nowMs >= m_goodbyeDeadlineMs;
}

bool MqttLink::send(const MqttMessage &message, int *mid, bool *queued)
{
    const bool expires = message.expiryS > 0 && m_settings.version == MqttVersion::V5;
    const int rc = mosquitto_publish_v5(m_client, mid, message.topic.constData(), message.payload.size(),
                                        message.payload.constData(), message.qos, message.retain,
                                        expires ? expiryProperty(message.expiryS) : nullptr);
    if (queued)
        *queued = rc == MOSQ_ERR_SUCCESS;
    // A message the broker would refuse (too long, a bad topic) is the
    // caller's mistake, not the connection's.
    return rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_PAYLOAD_SIZE || rc == MOSQ_ERR_INVAL
           || rc == MOSQ_ERR_MALFORMED_UTF8 || rc == MOSQ_ERR_OVERSIZE_PACKET;
}

// Nearly every message expires after the same time: its property is made
// once, not for each message.
const mosquitto_property *MqttLink::expiryProperty(int seconds)
{
    if (seconds != m_expiryS || !m_expiry) {
        mosquitto_property_free_all(&m_expiry);
        mosquitto_property_add_int32(&m_expiry, MQTT_PROP_MESSAGE_EXPIRY_INTERVAL, quint32(seconds));
        m_expiryS = seconds;
    }
    return m_expiry;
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
        const char *reason = link->m_settings.version == MqttVersion::V5 ? mosquitto_reason_string(rc)
                                                                        : mosquitto_connack_string(rc);
        // Logged with the connection's end, once per change.
        link->m_complaint = QStringLiteral("it refused the connection: %1").arg(QString::fromUtf8(reason));
        return;
    }
    // Brokers clear the retain flag of a message they pass on live; MQTT 5's
    // retain-as-published keeps it, so that a retained set is told apart
    // however it arrives. MQTT 3.1.1 has no such option.
    for (const QString &filter : link->m_settings.filters) {
        if (link->m_settings.version == MqttVersion::V5)
            mosquitto_subscribe_v5(client, nullptr, utf8(filter).constData(), 1, MQTT_SUB_OPT_RETAIN_AS_PUBLISHED, nullptr);
        else
            mosquitto_subscribe(client, nullptr, utf8(filter).constData(), 1);
    }
    mosquitto_log_callback_set(client, nullptr);
    link->m_lastProblem.clear();
    logLine(QStringLiteral("connected to the broker %1").arg(brokerAddressText(link->m_settings.host, link->m_settings.port)));
    link->m_session = link->m_nextSession++;
    // The event before the state: the caller then starts over (publishes
    // everything) before it publishes anything on this connection.
    {
        std::lock_guard<std::mutex> lock(link->m_mutex);
        link->m_connectedEvent = true;
    }
    link->m_sessionUp = true;
    link->m_connected = true;
    link->m_activity.notify_all();
}

// Only its errors and warnings before the broker accepts: OpenSSL's
// reason for a failed handshake comes this way, and nothing else does.
void MqttLink::onLog(mosquitto *, void *self, int level, const char *text)
{
    QString &complaint = static_cast<MqttLink *>(self)->m_complaint;
    const QString line = QString::fromUtf8(text);
    if ((level & (MOSQ_LOG_ERR | MOSQ_LOG_WARNING)) && complaint.size() < kLongestComplaint && !complaint.contains(line)) {
        complaint = complaint.isEmpty() ? line : complaint + QStringLiteral("; ") + line;
    }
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
        // Counted one by one, logged in summaries: the first, then every
        // thousandth.
        const quint64 dropped = ++link->m_droppedCount;
        if (dropped == 1 || dropped - link->m_droppedLogged >= kMaxInbox) {
            link->m_droppedLogged = dropped;
            logLine(QStringLiteral("incoming messages arrive faster than the gateway takes them: dropped %1 so far, the "
                                   "latest on %2").arg(dropped).arg(incoming.topic));
        }
        return;
    }
    link->m_inbox.append(incoming);
    link->m_activity.notify_all();
}

void MqttLink::onPublish(mosquitto *, void *self, int mid)
{
    // The goodbye and the ticketed messages are waited for; the rest are
    // sent and forgotten.
    MqttLink *link = static_cast<MqttLink *>(self);
    const auto ticket = link->m_tickets.find(mid);
    if (ticket != link->m_tickets.end()) {
        std::lock_guard<std::mutex> lock(link->m_mutex);
        link->m_acknowledged.append(*ticket);
        link->m_tickets.erase(ticket);
    }
    if (!link->m_goodbyeSent)
        return;
    std::lock_guard<std::mutex> lock(link->m_mutex);
    link->m_unacknowledged.remove(mid);
}

// ---------------------------------------------------------------- the caller's thread

void MqttLink::wake()
{
    const quint64 ring = 1;
    if (m_wakeFd >= 0 && ::write(m_wakeFd, &ring, sizeof ring) < 0) {
        // Only a full counter fails, and that rings already.
    }
}

bool MqttLink::publish(QVector<MqttMessage> messages)
{
    if (!m_connected || messages.isEmpty())
        return m_connected;
    bool ring = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_outbox.size() >= kMaxOutbox)
            return false;
        // A queue that was not empty has rung already and not been taken
        // yet; a network thread that looks soon needs no ring for a few.
        ring = m_outbox.isEmpty() && (!m_looksSoon || messages.size() >= kWorthAWake);
        if (m_outbox.isEmpty())
            m_outbox.swap(messages);
        else
            m_outbox += messages;
    }
    if (ring)
        wake();
    return true;
}

bool MqttLink::takeConnected()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_connectedEvent, false);
}

QVector<qint64> MqttLink::takeAcknowledged()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_acknowledged, QVector<qint64>());
}

QVector<qint64> MqttLink::takeReturned()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_returned, QVector<qint64>());
}

QVector<IncomingMessage> MqttLink::takeMessages()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_inbox, QVector<IncomingMessage>());
}

void MqttLink::waitForActivity(int ms)
{
    // A wait of nothing would still cost a system call.
    if (ms <= 0)
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_activity.wait_for(lock, std::chrono::milliseconds(ms),
                        [this] { return m_connectedEvent || !m_inbox.isEmpty() || m_stopping; });
}

void MqttLink::setGoodbye(const QVector<MqttMessage> &last, int ms)
{
    m_goodbye = last;
    m_goodbyeDeadlineMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch()).count() + ms;
}

void MqttLink::reconnect(const QVector<MqttMessage> &last, int ms)
{
    {
        // Under the lock that the network thread ends a connection with: a
        // request for a connection already gone must not end the next one.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_connected || m_leaving)
            return;
        setGoodbye(last, ms);
        m_leaving = true;
    }
    wake();
}

void MqttLink::finish(const QVector<MqttMessage> &last, int ms)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        setGoodbye(last, ms);
    }
    m_stopping = true;
    m_activity.notify_all();
    wake();
    if (m_thread.joinable())
        m_thread.join();
}
