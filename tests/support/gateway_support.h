#ifndef KZM_TESTS_GATEWAY_SUPPORT_H
#define KZM_TESTS_GATEWAY_SUPPORT_H

// What the gateway's end-to-end tests and its benchmark need around it: a
// real broker on a free local port with its own configuration, the gateway
// as a child process, and an MQTT client to watch and send messages.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

struct mosquitto;
struct mosquitto_message;

namespace GatewayTest {

// A child process that dies with the test (PR_SET_PDEATHSIG), so that no
// broker or gateway outlives a crashed test. Output goes to `logFile`.
class Child
{
public:
    Child() = default;
    ~Child();
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    bool start(const QString &program, const QStringList &arguments, const QString &logFile,
               const QStringList &environment = QStringList());
    // Sends `signal` and waits up to `ms`; the exit code, or -1 when killed
    // by a signal or still running (then killed).
    int stop(int signal, int ms);
    // The exit code once it ended within `ms`, else -1.
    int waitForExit(int ms);
    bool running();
    int pid() const { return m_pid; }

private:
    int m_pid = -1;
    int m_status = 0;
    bool m_ended = false;
};

// The work folder of the running test under the build folder, made empty.
QString workFolder(const QString &name);
QString readFile(const QString &path);
bool writeFile(const QString &path, const QByteArray &content);
// A TCP port nobody listens on right now.
int freePort();
bool brokerInstalled();
// Why a test of the broker and the Sparkplug test host (node, the host's
// folder `hostDir` with its modules) cannot run here; empty when it can.
QString sparkplugTestMissing(const QString &nodeProgram, const QString &hostDir);
QString brokerProgram();

// mosquitto bound to 127.0.0.1 on its own port, with `extraConfig` (TLS,
// password file) added to its configuration.
class Broker
{
public:
    explicit Broker(const QString &folder, const QByteArray &extraConfig = QByteArray(), int port = 0);
    ~Broker();
    // Starts it (again, on the same port) and waits until it listens.
    bool start();
    void kill();
    // Stopped with SIGSTOP: connections stay open, nothing is read or sent.
    void freeze();
    int port() const { return m_port; }
    QString log() const;

private:
    bool startOnce();

    QString m_folder;
    QByteArray m_extraConfig;
    int m_port;
    Child m_process;
    int m_starts = 0;
};

struct Message
{
    QString topic;
    QByteArray payload;
    bool retained = false;
};

struct ClientOptions
{
    QByteArray username;
    QByteArray password;
    QString caFile;
    QString certFile;
    QString keyFile;
};

// A subscriber and publisher on its own network thread.
class Client
{
public:
    Client();
    ~Client();
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    // Waits for the broker's answer; false when it refused or was not there.
    bool connect(int port, const ClientOptions &options = ClientOptions(), int ms = 5000);
    bool subscribe(const QString &filter);
    bool publish(const QString &topic, const QByteArray &payload, bool retain = false);
    // The first message (kept or new) on `topic` that `accept` takes, within
    // `ms`; it and every earlier one on that topic are used up.
    bool waitFor(const QString &topic, Message *message, int ms,
                 const std::function<bool(const Message &)> &accept = nullptr);
    void forget();

private:
    static void onConnect(mosquitto *, void *self, int rc);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message);
    static void onSubscribe(mosquitto *, void *self, int mid, int, const int *);

    mosquitto *m_client = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Message> m_messages;
    int m_connack = -1;
    int m_subscribed = 0;
    bool m_looping = false;
};

// The value and status of a value message, or false if it is none.
bool parseValueMessage(const QByteArray &payload, qint64 *value, QString *status);
QString jsonField(const QByteArray &payload, const char *key);

} // namespace GatewayTest

#endif
