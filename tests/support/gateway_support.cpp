/*
 * Runs an MQTT broker and other programs as child processes for tests, and talks to the broker
 * through a libmosquitto client. A broker writes its config, starts the process through the child
 * class, then polls its port until a connection succeeds. The client lets the library's own thread
 * fill a message list and counters under one mutex, while the test thread sleeps on a condition
 * variable until what it needs has arrived. So the order is: start the broker, connect, subscribe,
 * and then wait for messages. Small helpers supply ports, folders, files and JSON fields.
 */
#include "gateway_support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>
#include <QtCore/QElapsedTimer>

#include <mosquitto.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace GatewayTest {

// ---------------------------------------------------------------- processes

Child::~Child()
{
    stop(SIGKILL, 2000);
}

// Strings are encoded before the fork, leaving the child little to do before execv. The result
// tells only whether the fork worked: a program that cannot be executed shows up later as exit
// code 127. m_pid is overwritten, so a child held from an earlier start must be stopped first.
bool Child::start(const QString &program, const QStringList &arguments, const QString &logFile,
                  const QStringList &environment)
{
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(program));
    for (const QString &argument : arguments)
        storage.push_back(argument.toUtf8());
    // argv points into storage, so storage is filled first and must stay unchanged until execv.
    std::vector<char *> argv;
    for (QByteArray &text : storage)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envStorage;
    for (const QString &entry : environment)
        envStorage.push_back(entry.toUtf8());
    const QByteArray log = QFile::encodeName(logFile);
    const pid_t parent = ::getpid();

    m_ended = false;
    m_pid = ::fork();
    if (m_pid < 0)
        return false;
    if (m_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died between the fork and prctl, no death signal will come. The changed
        // parent pid reveals that, and the child leaves instead of running on as an orphan.
        if (::getppid() != parent)
            ::_exit(127);
        const int fd = ::open(log.constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
        }
        // putenv keeps the pointer rather than a copy; envStorage lives until execv replaces the
        // process image.
        for (QByteArray &entry : envStorage)
            ::putenv(entry.data());
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return true;
}

// Also reaps the child: the first call after its end stores the status and sets m_ended. Later
// calls then skip waitpid, which could not report that child again.
bool Child::running()
{
    if (m_pid <= 0 || m_ended)
        return false;
    if (::waitpid(m_pid, &m_status, WNOHANG) == m_pid)
        m_ended = true;
    return !m_ended;
}

// Returns the exit code, or -1 when there is no child, time runs out or a signal ended it. The pid
// and status are kept, so a later stop() still returns the same code.
int Child::waitForExit(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (running() && clock.elapsed() < ms)
        QThread::msleep(5);
    if (running() || m_pid <= 0)
        return -1;
    return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
}

// Sends the signal, waits up to ms, then falls back to SIGKILL. With SIGTERM and 5000, a program
// that exits with 0 after 300 ms gives 0; one still running after 5000 ms is killed and gives -1.
// A child ended by SIGKILL gives -1 too.
int Child::stop(int signal, int ms)
{
    if (m_pid <= 0)
        return -1;
    if (running())
        ::kill(m_pid, signal);
    int code = waitForExit(ms);
    if (running()) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &m_status, 0);
        m_ended = true;
        code = -1;
    }
    // Forgetting the pid makes a second stop(), or the destructor after it, do nothing.
    m_pid = -1;
    return code;
}

// ---------------------------------------------------------------- files and ports

QString workFolder(const QString &name)
{
    QDir folder(QStringLiteral(KZM_GATEWAY_TEST_DIR) + QLatin1Char('/') + name);
    // Files left by an earlier run go, so the returned folder is meant to start empty.
    folder.removeRecursively();
    folder.mkpath(QStringLiteral("."));
    return folder.absolutePath();
}

QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// Binding to port 0 lets the kernel choose, and getsockname reads the choice back. The port is
// released again before returning, so it is only likely to be free. 0 means failure.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

QString brokerProgram()
{
    const QString inPath = QStandardPaths::findExecutable(QStringLiteral("mosquitto"));
    // /usr/sbin is often not in an ordinary user's PATH, so it is searched second.
    return inPath.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("mosquitto"), {QStringLiteral("/usr/sbin")})
                            : inPath;
}

// An empty result means the test can run; otherwise the text is the reason it cannot.
QString sparkplugTestMissing(const QString &nodeProgram, const QString &hostDir)
{
    if (!brokerInstalled())
        return QStringLiteral("mosquitto is not installed and scripts/install-deps could not install it");
    if (!QFileInfo::exists(nodeProgram) || !QFileInfo::exists(hostDir + QStringLiteral("/node_modules/sparkplug-payload")))
        return QStringLiteral("node or the Sparkplug test host is not installed (scripts/install-deps installs both)");
    return QString();
}

bool brokerInstalled()
{
    return !brokerProgram().isEmpty();
}

namespace {

bool listening(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

} // namespace

// ---------------------------------------------------------------- broker

Broker::Broker(const QString &folder, const QByteArray &extraConfig, int port)
    : m_folder(folder), m_extraConfig(extraConfig), m_port(port > 0 ? port : freePort())
{
}

Broker::~Broker()
{
    kill();
}

bool Broker::start()
{
    // A free port may be taken by someone else before the broker binds it;
    // a first start then tries another one. A restart keeps its port.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (startOnce())
            return true;
        m_process.stop(SIGKILL, 2000);
        // m_starts counts launches since the last reset. A failed first launch leaves 1, so it is
        // reset and a new port is drawn, even if the constructor was given one. A failed restart
        // leaves 2 or more and gives up at once, since clients know the old port.
        if (m_starts > 1)
            return false;
        m_starts = 0;
        m_port = freePort();
    }
    return false;
}

bool Broker::startOnce()
{
    QByteArray config = "listener " + QByteArray::number(m_port) + " 127.0.0.1\n"
                        "persistence false\n"
                        "log_dest stderr\n"
                        "log_type all\n";
    // As root the broker would drop to its own user, which may not read the
    // test's files.
    if (::geteuid() == 0)
        config += "user root\n";
    // Extra config replaces the anonymous access line rather than adding to it, so it has to
    // settle access itself.
    config += m_extraConfig.isEmpty() ? QByteArray("allow_anonymous true\n") : m_extraConfig;
    const QString configFile = m_folder + QStringLiteral("/mosquitto.conf");
    if (!writeFile(configFile, config))
        return false;
    ++m_starts;
    // The child opens the log for appending, so log() covers restarts as well.
    if (!m_process.start(brokerProgram(), {QStringLiteral("-c"), configFile}, m_folder + QStringLiteral("/broker.log")))
        return false;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        if (listening(m_port))
            return true;
        // A broker that exits early, for instance because its port is taken, ends the wait without
        // using up the 10 seconds.
        if (!m_process.running())
            return false;
        QThread::msleep(10);
    }
    return false;
}

void Broker::kill()
{
    m_process.stop(SIGKILL, 2000);
}

// The stopped broker keeps its sockets open, so clients meet silence instead of a closed
// connection. kill() still works, as SIGKILL also ends a stopped process.
void Broker::freeze()
{
    ::kill(m_process.pid(), SIGSTOP);
}

QString Broker::log() const
{
    return readFile(m_folder + QStringLiteral("/broker.log"));
}

// ---------------------------------------------------------------- client

Client::Client()
{
    static const int initialised = mosquitto_lib_init();
    (void)initialised;
    // With no id given the library makes one up. The clean session means the broker keeps no
    // subscriptions across a reconnect. `this` comes back as self in the callbacks, so the object
    // must stay at its address.
    m_client = mosquitto_new(nullptr, true, this);
    mosquitto_connect_callback_set(m_client, &Client::onConnect);
    mosquitto_message_callback_set(m_client, &Client::onMessage);
    mosquitto_subscribe_callback_set(m_client, &Client::onSubscribe);
}

Client::~Client()
{
    if (m_looping) {
        mosquitto_disconnect(m_client);
        // The network thread has to end before the client is destroyed, because its callbacks use
        // this object's members.
        mosquitto_loop_stop(m_client, true);
    }
    mosquitto_destroy(m_client);
}

void Client::onConnect(mosquitto *, void *self, int rc)
{
    Client *client = static_cast<Client *>(self);
    std::lock_guard<std::mutex> lock(client->m_mutex);
    client->m_connack = rc;
    client->m_changed.notify_all();
}

void Client::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    Client *client = static_cast<Client *>(self);
    std::lock_guard<std::mutex> lock(client->m_mutex);
    // The library frees the message after the callback, so topic and payload are copied.
    client->m_messages.push_back({QString::fromUtf8(message->topic),
                                  QByteArray(static_cast<const char *>(message->payload), message->payloadlen),
                                  message->retain});
    client->m_changed.notify_all();
}

void Client::onSubscribe(mosquitto *, void *self, int, int, const int *)
{
    Client *client = static_cast<Client *>(self);
    std::lock_guard<std::mutex> lock(client->m_mutex);
    ++client->m_subscribed;
    client->m_changed.notify_all();
}

// Credentials and TLS files must be set before connecting. A refusal gives a positive code and no
// answer leaves m_connack negative; both return false.
bool Client::connect(int port, const ClientOptions &options, int ms)
{
    if (!options.username.isEmpty())
        mosquitto_username_pw_set(m_client, options.username.constData(), options.password.constData());
    if (!options.caFile.isEmpty()) {
        const QByteArray ca = QFile::encodeName(options.caFile);
        const QByteArray cert = QFile::encodeName(options.certFile);
        const QByteArray key = QFile::encodeName(options.keyFile);
        mosquitto_tls_set(m_client, ca.constData(), nullptr, cert.isEmpty() ? nullptr : cert.constData(),
                          key.isEmpty() ? nullptr : key.constData(), nullptr);
    }
    if (mosquitto_connect(m_client, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS)
        return false;
    mosquitto_loop_start(m_client);
    m_looping = true;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_connack >= 0; });
    return m_connack == 0;
}

bool Client::subscribe(const QString &filter)
{
    int before = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The count is read before sending, so an answer that arrives at once is not missed.
        // Answers are not matched to requests, so subscribe from one thread at a time.
        before = m_subscribed;
    }
    if (mosquitto_subscribe(m_client, nullptr, filter.toUtf8().constData(), 1) != MOSQ_ERR_SUCCESS)
        return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_subscribed > before; });
}

// True means the library took the message at QoS 1, not that the broker has confirmed it.
bool Client::publish(const QString &topic, const QByteArray &payload, bool retain)
{
    return mosquitto_publish(m_client, nullptr, topic.toUtf8().constData(), payload.size(), payload.constData(), 1,
                             retain) == MOSQ_ERR_SUCCESS;
}

// Takes the first accepted message on exactly this topic. Rejected ones on the topic are dropped,
// while other topics stay queued. With 1, 2, 3 waiting and accept wanting 2, 1 is lost, 2 is
// returned and 3 remains. accept runs with the mutex held, so it must not call back into methods
// that lock it.
bool Client::waitFor(const QString &topic, Message *message, int ms, const std::function<bool(const Message &)> &accept)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A fixed deadline keeps unrelated messages, which also wake the wait, from prolonging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        for (auto it = m_messages.begin(); it != m_messages.end();) {
            if (it->topic != topic) {
                ++it;
                continue;
            }
            const Message next = *it;
            it = m_messages.erase(it);
            if (!accept || accept(next)) {
                *message = next;
                return true;
            }
        }
        if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout)
            return false;
    }
}

// Clears what has arrived so far; a message still on its way is queued afterwards.
void Client::forget()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.clear();
}

// ---------------------------------------------------------------- payloads

QString jsonField(const QByteArray &payload, const char *key)
{
    const QJsonValue value = QJsonDocument::fromJson(payload).object().value(QLatin1String(key));
    // Numbers lose their fraction, so 21.9 becomes "21". Broken JSON, a missing key or a boolean
    // gives an empty string.
    return value.isDouble() ? QString::number(qint64(value.toDouble())) : value.toString();
}

// Without status or ts it returns false and leaves both outputs untouched. A value that is missing
// or not a number becomes -1, the same as a real -1.
bool parseValueMessage(const QByteArray &payload, qint64 *value, QString *status)
{
    const QJsonObject object = QJsonDocument::fromJson(payload).object();
    if (!object.contains(QStringLiteral("status")) || !object.contains(QStringLiteral("ts")))
        return false;
    *status = object.value(QStringLiteral("status")).toString();
    *value = object.value(QStringLiteral("value")).isDouble() ? qint64(object.value(QStringLiteral("value")).toDouble()) : -1;
    return true;
}

} // namespace GatewayTest
