// The gateway's figures, end to end: one kzm-gateway process between a
// simulated controller on a pseudo-terminal and a real mosquitto broker,
// with 100 variables ("D" 0 to 99, one register each).
//
// - messages/s: every register changes all the time, so every read of it is
//   a message; counted at a subscriber over a few seconds.
// - latency: one register changed in the simulator's memory at a random
//   moment, timed until its new value arrives at a subscriber; many samples,
//   the median, 90th percentile and largest.
//
// - CPU per message and futex calls: the gateway's user and system time
//   over the messages counted in that phase, and its futex and all system
//   calls (perf's syscall tracepoints, when perf is installed); "beyond the
//   line" less what the same reads cost with no register changing. Then, in the
//   same run and at the same rate, a plain libmosquitto publisher (this
//   program again, as a child: the library's network thread, and batches of
//   100 messages of the same shape published from the main thread) for the
//   floor that the gateway's MQTT side is held to.
//
// Each is measured on an unpaced pseudo-terminal (what the gateway itself
// can do) and at 115200 baud with the simulator pacing every byte as on a
// wire (what a real line allows).
//
// Then the two modes side by side on the unpaced line in the same run: the
// JSON topics against Sparkplug B (--sparkplug), in messages/s, values/s,
// the bytes on the wire (topic and payload) per value change, and the
// gateway's CPU and context switches per message.
//
// Then the JSON gateway on the unpaced line and the plain publisher unpaced
// (as fast as the library writes), in turn for ROUNDS rounds: the ratios of
// their messages/s and CPU per message, median and spread.
//
// usage: bench_gateway [SECONDS] [SAMPLES] [GATEWAY] [ROUNDS]   (default 3, 200,
// the gateway as built (also for an empty GATEWAY) and 5; another binary, an
// older build, for a comparison)

#include "gateway_support.h"
#include "sparkplug_b.pb.h"
#include "simcontroller.h"
#include "simserver.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace GatewayTest;

namespace {

constexpr int kVariables = 100;
constexpr int kCounterBase = 0x4000;   // "D" 0 in the simulator's memory
// The unpaced plain publisher's messages in the library at most: two rounds.
constexpr int kInFlight = 2 * kVariables;
const QString kPrefix = QStringLiteral("bench");

struct Line
{
    const char *name;
    bool pacing;
};

const Line kLines[] = {{"unpaced pty", false}, {"115200 baud, paced", true}};

// Counts messages without keeping them.
class Counter
{
public:
    Counter() : m_client(mosquitto_new(nullptr, true, this))
    {
        mosquitto_message_callback_set(m_client, [](mosquitto *, void *self, const mosquitto_message *) {
            ++static_cast<Counter *>(self)->m_count;
        });
    }
    ~Counter()
    {
        mosquitto_disconnect(m_client);
        mosquitto_loop_stop(m_client, true);
        mosquitto_destroy(m_client);
    }
    bool start(int port)
    {
        if (mosquitto_connect(m_client, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS)
            return false;
        mosquitto_subscribe(m_client, nullptr, "bench/+", 0);
        return mosquitto_loop_start(m_client) == MOSQ_ERR_SUCCESS;
    }
    quint64 count() const { return m_count; }

private:
    mosquitto *m_client;
    std::atomic<quint64> m_count{0};
};

// User and system time of a process so far, from /proc (fields 14 and 15
// of its stat line, in clock ticks), or of one of its threads.
double cpuSeconds(int pid, const QString &thread = QString())
{
    const QString stat = readFile(thread.isEmpty() ? QStringLiteral("/proc/%1/stat").arg(pid)
                                                   : QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(thread));
    const QStringList fields = stat.mid(stat.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
    if (fields.size() < 13)
        return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(::sysconf(_SC_CLK_TCK));
}

// The CPU time so far of a process's threads other than its main one: the
// gateway's network thread, its MQTT side.
double sideThreadsCpuSeconds(int pid)
{
    double seconds = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (task != QString::number(pid))
            seconds += cpuSeconds(pid, task);
    }
    return seconds;
}

// Voluntary and involuntary context switches so far of a process's threads
// other than its main one: the gateway's network thread, which the loop
// wakes to hand messages off (the main thread's own come from the line).
qint64 contextSwitches(int pid)
{
    qint64 switches = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (task == QString::number(pid))
            continue;
        for (const QString &line : readFile(tasks.filePath(task) + QStringLiteral("/status")).split(QLatin1Char('\n'))) {
            if (line.contains(QLatin1String("ctxt_switches:")))
                switches += line.section(QLatin1Char(':'), 1).trimmed().toLongLong();
        }
    }
    return switches;
}

struct Cost
{
    double messagesPerSecond = 0;
    double cpuUsPerMessage = 0;
    double beyondLineUsPerMessage = -1;  // the gateway: less what its reads cost with no message to send
    qint64 futexCalls = -1;     // -1: perf is not installed
    qint64 syscalls = -1;
    double switchesPerMessage = 0;
    double sideCpuUsPerMessage = 0;  // threads other than the main one
};

// One phase of `seconds` in which `pid` publishes and `counter` counts: the
// rate, the CPU per message and (through perf, attached for the phase) the
// process's futex and system calls.
template <typename Counter>
Cost measure(int pid, const Counter &counter, double seconds, const QString &folder)
{
    Cost cost;
    const QString perf = QStandardPaths::findExecutable(QStringLiteral("perf"));
    const QString perfOut = folder + QStringLiteral("/perf-%1.csv").arg(pid);
    const quint64 first = counter.count();
    const double cpuFirst = cpuSeconds(pid);
    const qint64 switchesFirst = contextSwitches(pid);
    const double sideCpuFirst = sideThreadsCpuSeconds(pid);
    QElapsedTimer clock;
    clock.start();
    if (!perf.isEmpty()) {
        Child counting;
        counting.start(perf, {QStringLiteral("stat"), QStringLiteral("-x"), QStringLiteral(","), QStringLiteral("-o"), perfOut,
                              QStringLiteral("-e"), QStringLiteral("syscalls:sys_enter_futex,raw_syscalls:sys_enter"),
                              QStringLiteral("-p"), QString::number(pid), QStringLiteral("--"), QStringLiteral("sleep"),
                              QString::number(seconds)},
                       folder + QStringLiteral("/perf.log"));
        counting.waitForExit(int(seconds * 1000) + 10000);
    } else {
        QThread::msleep(qint64(seconds * 1000));
    }
    const quint64 counted = counter.count() - first;
    const double cpu = cpuSeconds(pid) - cpuFirst;
    cost.switchesPerMessage = counted ? double(contextSwitches(pid) - switchesFirst) / counted : 0;
    cost.sideCpuUsPerMessage = counted ? (sideThreadsCpuSeconds(pid) - sideCpuFirst) * 1e6 / counted : 0;
    cost.messagesPerSecond = counted / (clock.nsecsElapsed() / 1e9);
    cost.cpuUsPerMessage = counted ? cpu * 1e6 / counted : 0;
    for (const QString &line : readFile(perfOut).split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char(','));
        if (fields.size() < 3)
            continue;
        if (fields[2] == QLatin1String("syscalls:sys_enter_futex"))
            cost.futexCalls = fields[0].toLongLong();
        else if (fields[2] == QLatin1String("raw_syscalls:sys_enter"))
            cost.syscalls = fields[0].toLongLong();
    }
    return cost;
}

// ---------------------------------------------------------------- the plain publisher

std::atomic<bool> g_stopPublishing{false};

// Messages handed to the library and not yet written to its socket, for
// the unpaced publisher's flow control (the library calls back for each
// QoS 0 message once written).
struct Outstanding
{
    std::mutex mutex;
    std::condition_variable written;
    int count = 0;
};

// What the gateway's MQTT side is held to: the library's own network thread
// (mosquitto_loop_start), MQTT 5, and every round's 100 value messages of
// the gateway's shape and expiry published from the main thread, until
// SIGTERM: `rate` messages a second, or with `rate` 0 unpaced, a round
// published as soon as the library has written all but one round, so that
// it always has one to write and its queue stays bounded.
int plainPublisher(int port, double rate)
{
    std::signal(SIGTERM, [](int) { g_stopPublishing = true; });
    mosquitto_lib_init();
    Outstanding outstanding;
    mosquitto *client = mosquitto_new(nullptr, true, &outstanding);
    mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_publish_callback_set(client, [](mosquitto *, void *self, int) {
        Outstanding *waiting = static_cast<Outstanding *>(self);
        std::lock_guard<std::mutex> lock(waiting->mutex);
        if (--waiting->count <= kInFlight - kVariables)
            waiting->written.notify_one();
    });
    if (mosquitto_connect(client, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS || mosquitto_loop_start(client) != MOSQ_ERR_SUCCESS)
        return 1;
    mosquitto_property *expiry = nullptr;
    mosquitto_property_add_int32(&expiry, MQTT_PROP_MESSAGE_EXPIRY_INTERVAL, 180);
    const qint64 roundNs = rate > 0 ? qint64(kVariables * 1e9 / rate) : 0;
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    char topic[32];
    char payload[96];
    for (unsigned round = 0; !g_stopPublishing; ++round) {
        if (roundNs == 0) {
            std::unique_lock<std::mutex> lock(outstanding.mutex);
            outstanding.written.wait_for(lock, std::chrono::milliseconds(100),
                                         [&] { return outstanding.count <= kInFlight - kVariables; });
            outstanding.count += kVariables;
        }
        for (int i = 0; i < kVariables; ++i) {
            std::snprintf(topic, sizeof topic, "%s/D%d", qPrintable(kPrefix), i);
            const int length = std::snprintf(payload, sizeof payload,
                                             "{\"value\":%u,\"status\":\"ok\",\"ts\":\"2026-12-24T10:00:00.000Z\"}",
                                             (round + unsigned(i)) & 0xFFFF);
            mosquitto_publish_v5(client, nullptr, topic, length, payload, 0, true, expiry);
        }
        if (roundNs == 0)
            continue;
        next.tv_nsec += roundNs;
        next.tv_sec += next.tv_nsec / 1000000000;
        next.tv_nsec %= 1000000000;
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    mosquitto_property_free_all(&expiry);
    mosquitto_disconnect(client);
    mosquitto_loop_stop(client, false);
    mosquitto_destroy(client);
    return 0;
}

struct Setup
{
    SimController controller;
    std::unique_ptr<SimServer> server;
    QString port;
    std::unique_ptr<Broker> broker;
    Child gateway;
};

// Every register changes all the time, for as long as it lives.
class ChangingRegisters
{
public:
    explicit ChangingRegisters(SimController *controller)
        : m_thread([this, controller] {
              quint16 step = 0;
              while (m_running) {
                  ++step;
                  for (int i = 0; i < kVariables; ++i)
                      controller->setWord(kCounterBase + 2 * i, quint16(step + i));
                  QThread::usleep(200);
              }
          })
    {
    }
    ~ChangingRegisters()
    {
        m_running = false;
        m_thread.join();
    }

private:
    std::atomic<bool> m_running{true};
    std::thread m_thread;
};

QString g_gatewayBinary = QStringLiteral(KZM_GATEWAY_BINARY);

bool start(Setup *setup, const Line &line, const QString &folder, const QStringList &extra = QStringList())
{
    SimOptions options;
    options.pacing = line.pacing;
    QString error;
    setup->server.reset(new SimServer(&setup->controller, options));
    if (!setup->server->openPty(&setup->port, &error) || !setup->server->start(&error)) {
        std::fprintf(stderr, "bench_gateway: %s\n", qPrintable(error));
        return false;
    }
    setup->broker.reset(new Broker(folder));
    if (!setup->broker->start()) {
        std::fprintf(stderr, "bench_gateway: the broker did not start\n");
        return false;
    }
    QStringList arguments = {QStringLiteral("--driver"), QStringLiteral(KZM_DRIVER_LIBRARY), QStringLiteral("--port"),
                             setup->port, QStringLiteral("--broker"),
                             QStringLiteral("127.0.0.1:%1").arg(setup->broker->port()), QStringLiteral("--prefix"), kPrefix,
                             QStringLiteral("--publish")};
    for (int i = 0; i < kVariables; ++i)
        arguments << QStringLiteral("D%1").arg(i);
    arguments << extra;
    return setup->gateway.start(g_gatewayBinary, arguments, folder + QStringLiteral("/gateway.log"));
}

Cost gatewayCost(Setup *setup, double seconds, const QString &folder)
{
    Counter counter;
    if (!counter.start(setup->broker->port()))
        return Cost();
    Cost cost;
    {
        const ChangingRegisters changing(&setup->controller);
        QThread::msleep(500);   // past the first connect and the retained burst
        cost = measure(setup->gateway.pid(), counter, seconds, folder);
    }
    // The same reads with nothing changing: what the serial line costs
    // without any message, taken off to leave the MQTT side's share.
    QThread::msleep(500);
    const double cpuFirst = cpuSeconds(setup->gateway.pid());
    QThread::msleep(qint64(seconds * 1000));
    const double lineCpu = cpuSeconds(setup->gateway.pid()) - cpuFirst;
    const double messages = cost.messagesPerSecond * seconds;
    cost.beyondLineUsPerMessage = messages > 0 ? cost.cpuUsPerMessage - lineCpu * 1e6 / messages : 0;
    return cost;
}

// The plain publisher at `rate`, on the gateway's broker.
Cost plainCost(Setup *setup, double rate, double seconds, const QString &folder)
{
    Counter counter;
    Child publisher;
    if (rate < 0 || !counter.start(setup->broker->port())
        || !publisher.start(QCoreApplication::applicationFilePath(),
                            {QStringLiteral("--plain-publisher"), QString::number(setup->broker->port()), QString::number(rate)},
                            folder + QStringLiteral("/publisher.log")))
        return Cost();
    QThread::msleep(500);
    const Cost cost = measure(publisher.pid(), counter, seconds, folder);
    publisher.stop(SIGTERM, 5000);
    return cost;
}

struct Latency
{
    double median = 0;
    double p90 = 0;
    double max = 0;
    int samples = 0;
};

Latency latency(Setup *setup, int samples)
{
    Latency result;
    Client client;
    if (!client.connect(setup->broker->port()) || !client.subscribe(kPrefix + QStringLiteral("/+")))
        return result;
    QThread::msleep(300);
    std::vector<double> ms;
    quint32 jitter = 12345;
    for (int i = 0; i < samples; ++i) {
        const int reg = (i * 37) % kVariables;
        const quint16 value = quint16(10000 + i);
        // A change comes at any moment of the gateway's pass over the line,
        // not just after the last message: wait 0 to 60 ms first.
        jitter = jitter * 1103515245u + 12345u;
        QThread::usleep((jitter >> 8) % 60000);
        client.forget();
        QElapsedTimer clock;
        clock.start();
        setup->controller.setWord(kCounterBase + 2 * reg, value);
        Message message;
        const QByteArray expected = "{\"value\":" + QByteArray::number(value) + ",";
        if (!client.waitFor(kPrefix + QStringLiteral("/D%1").arg(reg), &message, 5000,
                            [&](const Message &m) { return m.payload.startsWith(expected); }))
            continue;
        ms.push_back(clock.nsecsElapsed() / 1e6);
    }
    if (ms.empty())
        return result;
    std::sort(ms.begin(), ms.end());
    result.samples = int(ms.size());
    result.median = ms[ms.size() / 2];
    result.p90 = ms[ms.size() * 9 / 10];
    result.max = ms.back();
    return result;
}

// The JSON gateway on the unpaced line against the plain publisher unpaced,
// round after round in turn on one broker (the gateway stopped with SIGSTOP
// while the publisher runs), so that the machine's load falls on both
// alike: messages/s and CPU per message of each, and their ratios.
bool compareWithPlain(int rounds, double seconds)
{
    Setup setup;
    const QString folder = workFolder(QStringLiteral("plain"));
    if (!start(&setup, kLines[0], folder))
        return false;
    Counter counter;
    if (!counter.start(setup.broker->port()))
        return false;
    const ChangingRegisters changing(&setup.controller);
    QThread::msleep(500);
    std::printf("\nunpaced, in turn   gateway msg/s  us/msg (network thread)   plain msg/s  us/msg   rate ratio  CPU ratio"
                " (network thread)\n");
    std::vector<double> rateRatios;
    std::vector<double> cpuRatios;
    std::vector<double> sideRatios;
    for (int round = 1; round <= rounds; ++round) {
        ::kill(setup.gateway.pid(), SIGCONT);
        QThread::msleep(200);
        const Cost gateway = measure(setup.gateway.pid(), counter, seconds, folder);
        ::kill(setup.gateway.pid(), SIGSTOP);
        const Cost plain = plainCost(&setup, 0, seconds, folder);
        if (plain.messagesPerSecond <= 0 || gateway.cpuUsPerMessage <= 0)
            return false;
        rateRatios.push_back(gateway.messagesPerSecond / plain.messagesPerSecond);
        cpuRatios.push_back(gateway.cpuUsPerMessage / plain.cpuUsPerMessage);
        sideRatios.push_back(gateway.sideCpuUsPerMessage / plain.cpuUsPerMessage);
        std::printf("  round %d          %13.0f  %6.2f (%6.2f)          %12.0f  %6.2f  %11.3f  %9.3f (%6.3f)\n", round,
                    gateway.messagesPerSecond, gateway.cpuUsPerMessage, gateway.sideCpuUsPerMessage,
                    plain.messagesPerSecond, plain.cpuUsPerMessage, rateRatios.back(), cpuRatios.back(),
                    sideRatios.back());
        std::fflush(stdout);
    }
    ::kill(setup.gateway.pid(), SIGCONT);
    setup.gateway.stop(SIGTERM, 5000);
    std::sort(rateRatios.begin(), rateRatios.end());
    std::sort(cpuRatios.begin(), cpuRatios.end());
    std::sort(sideRatios.begin(), sideRatios.end());
    std::printf("  gateway / plain: messages/s median %.3f (%.3f to %.3f), CPU per message median %.3f (%.3f to %.3f),"
                " the network thread's median %.3f (%.3f to %.3f)\n",
                rateRatios[rateRatios.size() / 2], rateRatios.front(), rateRatios.back(), cpuRatios[cpuRatios.size() / 2],
                cpuRatios.front(), cpuRatios.back(), sideRatios[sideRatios.size() / 2], sideRatios.front(),
                sideRatios.back());
    return true;
}

// Messages, values and bytes of one mode: a JSON message is one value, a
// Sparkplug DDATA as many as it has metrics.
class ModeCounter
{
public:
    ModeCounter(const char *filter, bool sparkplug)
        : m_client(mosquitto_new(nullptr, true, this)), m_filter(filter), m_sparkplug(sparkplug)
    {
        mosquitto_message_callback_set(m_client, [](mosquitto *, void *self, const mosquitto_message *message) {
            static_cast<ModeCounter *>(self)->count(message);
        });
    }
    ~ModeCounter()
    {
        mosquitto_disconnect(m_client);
        mosquitto_loop_stop(m_client, true);
        mosquitto_destroy(m_client);
    }
    bool start(int port)
    {
        return mosquitto_connect(m_client, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS
               && mosquitto_subscribe(m_client, nullptr, m_filter, 0) == MOSQ_ERR_SUCCESS
               && mosquitto_loop_start(m_client) == MOSQ_ERR_SUCCESS;
    }
    struct Totals
    {
        quint64 messages = 0;
        quint64 values = 0;
        quint64 bytes = 0;
    };
    Totals totals()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_totals;
    }

private:
    void count(const mosquitto_message *message)
    {
        quint64 values = 1;
        if (m_sparkplug) {
            if (!QByteArray(message->topic).contains("/DDATA/"))
                return;
            sparkplug_b::Payload payload;
            payload.ParseFromArray(message->payload, message->payloadlen);
            values = quint64(payload.metrics_size());
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_totals.messages;
        m_totals.values += values;
        m_totals.bytes += qstrlen(message->topic) + quint64(message->payloadlen);
    }

    mosquitto *m_client;
    const char *m_filter;
    const bool m_sparkplug;
    std::mutex m_mutex;
    Totals m_totals;
};

struct Mode
{
    const char *name;
    const char *filter;
    bool sparkplug;
};

const Mode kModes[] = {{"JSON topics", "bench/+", false}, {"Sparkplug B", "spBv1.0/#", true}};

bool compareModes(double seconds)
{
    std::printf("\nmode                 messages/s    values/s  bytes/value  CPU us/message  hand-off switches/message\n");
    for (const Mode &mode : kModes) {
        Setup setup;
        const QStringList extra = mode.sparkplug ? QStringList{QStringLiteral("--sparkplug"), QStringLiteral("bench/edge/plc")}
                                                 : QStringList();
        if (!start(&setup, kLines[0], workFolder(QString::fromLatin1(mode.name).section(QLatin1Char(' '), 0, 0)), extra))
            return false;
        ModeCounter counter(mode.filter, mode.sparkplug);
        if (!counter.start(setup.broker->port()))
            return false;
        const ChangingRegisters changing(&setup.controller);
        QThread::msleep(500);
        const ModeCounter::Totals first = counter.totals();
        const double cpuFirst = cpuSeconds(setup.gateway.pid());
        const qint64 switchesFirst = contextSwitches(setup.gateway.pid());
        QElapsedTimer clock;
        clock.start();
        QThread::msleep(qint64(seconds * 1000));
        const ModeCounter::Totals last = counter.totals();
        const double elapsed = clock.nsecsElapsed() / 1e9;
        const double cpu = cpuSeconds(setup.gateway.pid()) - cpuFirst;
        const qint64 switches = contextSwitches(setup.gateway.pid()) - switchesFirst;
        const quint64 values = last.values - first.values;
        const quint64 messages = std::max<quint64>(last.messages - first.messages, 1);
        std::printf("%-20s %10.0f  %10.0f  %11.1f  %14.2f  %25.3f\n", mode.name, messages / elapsed,
                    values / elapsed, values ? double(last.bytes - first.bytes) / double(values) : 0.0,
                    cpu * 1e6 / messages, double(switches) / messages);
        std::fflush(stdout);
        setup.gateway.stop(SIGTERM, 5000);
    }
    return true;
}

} // namespace

void printCost(const char *who, const Cost &cost)
{
    const QByteArray futex = cost.futexCalls < 0 ? QByteArray("-") : QByteArray::number(cost.futexCalls);
    const QByteArray syscalls = cost.syscalls < 0 ? QByteArray("-") : QByteArray::number(cost.syscalls);
    const QByteArray beyondLine =
        cost.beyondLineUsPerMessage < 0 ? QByteArray("-") : QByteArray::number(cost.beyondLineUsPerMessage, 'f', 2);
    std::printf("  %-18s %10.0f  %15.2f  %15s  %11s  %12s\n", who, cost.messagesPerSecond, cost.cpuUsPerMessage,
                beyondLine.constData(), futex.constData(), syscalls.constData());
}

int main(int argc, char *argv[])
{
    if (argc == 4 && qstrcmp(argv[1], "--plain-publisher") == 0)
        return plainPublisher(std::atoi(argv[2]), std::atof(argv[3]));
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 3.0;
    const int samples = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 200;
    if (argc > 3 && argv[3][0] != '\0')
        g_gatewayBinary = QString::fromLocal8Bit(argv[3]);
    const int rounds = argc > 4 ? std::max(1, QString::fromLocal8Bit(argv[4]).toInt()) : 5;
    if (!brokerInstalled()) {
        std::fprintf(stderr, "bench_gateway: mosquitto is not installed (scripts/install-deps installs it)\n");
        return 1;
    }
    mosquitto_lib_init();
    for (const Line &line : kLines) {
        Setup setup;
        const QString folder = workFolder(QString::fromLatin1(line.name).section(QLatin1Char(' '), 0, 0));
        if (!start(&setup, line, folder))
            return 1;
        const Latency timing = latency(&setup, samples);
        const Cost gateway = gatewayCost(&setup, seconds, folder);
        setup.gateway.stop(SIGTERM, 5000);
        const Cost plain = plainCost(&setup, gateway.messagesPerSecond, seconds, folder);
        std::printf("%s: latency median %.2f ms, p90 %.2f ms, max %.2f ms (%d samples)\n", line.name, timing.median,
                    timing.p90, timing.max, timing.samples);
        std::printf("  %-18s %10s  %15s  %15s  %11s  %12s\n", "", "messages/s", "CPU us/message", "beyond the line",
                    "futex calls", "system calls");
        printCost("gateway", gateway);
        printCost("plain publisher", plain);
        std::fflush(stdout);
    }
    return compareWithPlain(rounds, seconds) && compareModes(seconds) ? 0 : 1;
}
