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
// Each is measured on an unpaced pseudo-terminal (what the gateway itself
// can do) and at 115200 baud with the simulator pacing every byte as on a
// wire (what a real line allows).
//
// Then the two modes side by side on the unpaced line in the same run: the
// JSON topics against Sparkplug B (--sparkplug), in messages/s, values/s and
// the bytes on the wire (topic and payload) per value change.
//
// usage: bench_gateway [SECONDS] [SAMPLES]   (default 3 and 200)

#include "gateway_support.h"
#include "sparkplug_b.pb.h"
#include "simcontroller.h"
#include "simserver.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

using namespace GatewayTest;

namespace {

constexpr int kVariables = 100;
constexpr int kCounterBase = 0x4000;   // "D" 0 in the simulator's memory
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

struct Setup
{
    SimController controller;
    std::unique_ptr<SimServer> server;
    QString port;
    std::unique_ptr<Broker> broker;
    Child gateway;
};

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
    return setup->gateway.start(QStringLiteral(KZM_GATEWAY_BINARY), arguments, folder + QStringLiteral("/gateway.log"));
}

double messagesPerSecond(Setup *setup, double seconds)
{
    Counter counter;
    if (!counter.start(setup->broker->port()))
        return 0;
    std::atomic<bool> running{true};
    // Every register changes all the time.
    std::thread changer([&] {
        quint16 step = 0;
        while (running) {
            ++step;
            for (int i = 0; i < kVariables; ++i)
                setup->controller.setWord(kCounterBase + 2 * i, quint16(step + i));
            QThread::usleep(200);
        }
    });
    QThread::msleep(500);   // past the first connect and the retained burst
    const quint64 first = counter.count();
    QElapsedTimer clock;
    clock.start();
    QThread::msleep(qint64(seconds * 1000));
    const quint64 counted = counter.count() - first;
    const double elapsed = clock.nsecsElapsed() / 1e9;
    running = false;
    changer.join();
    return counted / elapsed;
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
    std::printf("\nmode                 messages/s    values/s  bytes/value\n");
    for (const Mode &mode : kModes) {
        Setup setup;
        const QStringList extra = mode.sparkplug ? QStringList{QStringLiteral("--sparkplug"), QStringLiteral("bench/edge/plc")}
                                                 : QStringList();
        if (!start(&setup, kLines[0], workFolder(QString::fromLatin1(mode.name).section(QLatin1Char(' '), 0, 0)), extra))
            return false;
        ModeCounter counter(mode.filter, mode.sparkplug);
        if (!counter.start(setup.broker->port()))
            return false;
        std::atomic<bool> running{true};
        std::thread changer([&] {
            quint16 step = 0;
            while (running) {
                ++step;
                for (int i = 0; i < kVariables; ++i)
                    setup.controller.setWord(kCounterBase + 2 * i, quint16(step + i));
                QThread::usleep(200);
            }
        });
        QThread::msleep(500);
        const ModeCounter::Totals first = counter.totals();
        QElapsedTimer clock;
        clock.start();
        QThread::msleep(qint64(seconds * 1000));
        const ModeCounter::Totals last = counter.totals();
        const double elapsed = clock.nsecsElapsed() / 1e9;
        running = false;
        changer.join();
        const quint64 values = last.values - first.values;
        std::printf("%-20s %10.0f  %10.0f  %11.1f\n", mode.name, (last.messages - first.messages) / elapsed,
                    values / elapsed, values ? double(last.bytes - first.bytes) / double(values) : 0.0);
        std::fflush(stdout);
        setup.gateway.stop(SIGTERM, 5000);
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 3.0;
    const int samples = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 200;
    if (!brokerInstalled()) {
        std::fprintf(stderr, "bench_gateway: mosquitto is not installed (scripts/install-deps installs it)\n");
        return 1;
    }
    mosquitto_lib_init();
    std::printf("line                 messages/s  latency median ms  p90 ms  max ms  samples\n");
    for (const Line &line : kLines) {
        Setup setup;
        if (!start(&setup, line, workFolder(QString::fromLatin1(line.name).section(QLatin1Char(' '), 0, 0))))
            return 1;
        const Latency timing = latency(&setup, samples);
        const double rate = messagesPerSecond(&setup, seconds);
        std::printf("%-20s %10.0f  %17.2f  %6.2f  %6.2f  %7d\n", line.name, rate, timing.median, timing.p90, timing.max,
                    timing.samples);
        std::fflush(stdout);
        setup.gateway.stop(SIGTERM, 5000);
    }
    return compareModes(seconds) ? 0 : 1;
}
