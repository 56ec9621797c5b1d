// A fleet on one broker: 32 gateways, each a Sparkplug B edge node on its
// own built-in simulated controller, against one mosquitto, watched by one
// independent Sparkplug host (tests/sparkplug_host, Eclipse Tahu's codec)
// for all of them; the broker restarted once. The host judges every
// message of every node (sequence numbers, births, data by alias) and
// prints each one decoded; the test reads that record and finds every
// count of each simulator's D0 (one more every animation step) in it.
// It prints what the fleet costs: CPU and memory per gateway, the
// broker's message rate, and the time from a register's change in a
// simulator to the host.

#include "gateway_support.h"
#include "simanimation.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include <unistd.h>

using namespace GatewayTest;

namespace {

// Each gateway's journal and bdSeq state in files of its own below
// `folder`, so that what the restart would lose reaches the host afterwards
// (as historical metrics) and no line takes another's.
QStringList ownFileArguments(const QString &folder, const QString &node)
{
    return {QStringLiteral("--journal"), folder + QLatin1Char('/') + node + QStringLiteral(".journal"),
            QStringLiteral("--state-dir"), folder};
}

constexpr int kGateways = 32;
// Births and reconnects of the whole fleet on a loaded machine; a healthy
// run needs a few seconds.
constexpr int kPatienceMs = 60000;
// How long the fleet runs before and after the broker's restart.
constexpr int kSteadyMs = 10000;
constexpr int kAfterRestartMs = 5000;
const QString kGroup = QStringLiteral("fleet");

QString nodeId(int gateway)
{
    return QStringLiteral("line%1").arg(gateway + 1, 2, 10, QLatin1Char('0'));
}

// One message of one node as the host decoded it, with D0 when it held it.
struct Received
{
    QString node;
    QString type;
    qint64 receivedMs = 0;
    bool hasCount = false;
    bool countNull = false;
    bool historical = false;
    qint64 count = 0;
    qint64 readMs = 0;  // the metric's timestamp: when the gateway read it
};

// The host's record of decoded messages (one JSON object a line, among its
// other lines), read as it grows.
class HostRecord
{
public:
    explicit HostRecord(const QString &path) : m_file(path) {}

    // What the host printed since the last call.
    void update()
    {
        if (!m_file.isOpen() && !m_file.open(QIODevice::ReadOnly))
            return;
        m_pending += m_file.readAll();
        int end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QByteArray line = m_pending.left(end);
            m_pending.remove(0, end + 1);
            if (line.startsWith('{'))
                add(QJsonDocument::fromJson(line).object());
        }
    }

    const std::vector<Received> &all() const { return m_all; }

    // How many nodes had a DBIRTH at or after message `from`.
    int nodesBornSince(size_t from) const
    {
        std::set<QString> born;
        for (size_t i = from; i < m_all.size(); ++i) {
            if (m_all[i].type == QLatin1String("DBIRTH"))
                born.insert(m_all[i].node);
        }
        return int(born.size());
    }

private:
    void add(const QJsonObject &object)
    {
        Received received;
        received.node = object.value(QStringLiteral("node")).toString();
        received.type = object.value(QStringLiteral("type")).toString();
        received.receivedMs = qint64(object.value(QStringLiteral("received")).toDouble());
        for (const QJsonValue &value : object.value(QStringLiteral("metrics")).toArray()) {
            const QJsonObject metric = value.toObject();
            if (metric.value(QStringLiteral("name")).toString() != QLatin1String("D0"))
                continue;
            received.hasCount = true;
            received.countNull = metric.value(QStringLiteral("isNull")).toBool();
            received.historical = metric.value(QStringLiteral("historical")).toBool();
            received.count = qint64(metric.value(QStringLiteral("value")).toDouble());
            received.readMs = qint64(metric.value(QStringLiteral("timestamp")).toDouble());
        }
        m_all.push_back(received);
    }

    QFile m_file;
    QByteArray m_pending;
    std::vector<Received> m_all;
};

// A process's CPU time (user and system) in seconds, and its resident memory.
double cpuSeconds(int pid)
{
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid)).toLatin1();
    // After the command's closing parenthesis: state is field 3, utime 14, stime 15.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

double residentMiB(int pid)
{
    for (const QString &line : readFile(QStringLiteral("/proc/%1/status").arg(pid)).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("VmRSS:")))
            return line.mid(6).trimmed().split(QLatin1Char(' ')).value(0).toDouble() / 1024.0;
    }
    return 0;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[size_t(fraction * double(values.size() - 1) + 0.5)];
}

struct Spread
{
    double mean = 0;
    double max = 0;
};

Spread spreadOf(const std::vector<double> &values)
{
    Spread spread;
    for (double value : values) {
        spread.mean += value / double(values.size());
        spread.max = std::max(spread.max, value);
    }
    return spread;
}

class FleetE2e : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString missing = sparkplugTestMissing(QStringLiteral(KZM_NODE_PROGRAM), QStringLiteral(KZM_SPARKPLUG_HOST_DIR));
        if (!missing.isEmpty())
            GTEST_SKIP() << qPrintable(missing);
        m_folder = workFolder(QStringLiteral("fleet"));
        // The broker's own counters every second, for its message rate; and
        // each message sent on at once, not held by the socket until the
        // last one is acknowledged (40 ms later, often) as by default.
        m_broker.reset(new Broker(m_folder, "allow_anonymous true\nsys_interval 1\nset_tcp_nodelay true\n"));
        ASSERT_TRUE(m_broker->start());
        m_record.reset(new HostRecord(file("host.log")));
    }

    QString file(const QString &name) const { return m_folder + QLatin1Char('/') + name; }

    bool startHost()
    {
        Client watcher;
        Message ready;
        return watcher.connect(m_broker->port()) && watcher.subscribe(QStringLiteral("kzmtest/ready"))
               && m_host.start(QStringLiteral(KZM_NODE_PROGRAM),
                               {QStringLiteral(KZM_SPARKPLUG_HOST_DIR "/host.js"), QString::number(m_broker->port()), kGroup,
                                QStringLiteral("+")},
                               file(QStringLiteral("host.log")))
               && watcher.waitFor(QStringLiteral("kzmtest/ready"), &ready, kPatienceMs);
    }

    bool startGateway(int gateway)
    {
        const QString id = nodeId(gateway);
        const QStringList arguments = QStringList{QStringLiteral("--sparkplug"), kGroup + QLatin1Char('/') + id + QStringLiteral("/plc"),
                                                  QStringLiteral("--publish"), QStringLiteral("D0"), QStringLiteral("M8:8"), QStringLiteral("--interval"), QStringLiteral("20"),
                                                  QStringLiteral("--driver"), QStringLiteral(KZM_DRIVER_LIBRARY),
                                                  QStringLiteral("--client-id"), QStringLiteral("fleet-") + id,
                                                  QStringLiteral("--broker"), QStringLiteral("127.0.0.1:%1").arg(m_broker->port())}
                                      + ownFileArguments(m_folder, id);
        return m_gateways[gateway].start(QStringLiteral(KZM_GATEWAY_BINARY), arguments, file(id + QStringLiteral(".log")));
    }

    // Until every node had a DBIRTH at or after message `from` of the record.
    ::testing::AssertionResult allBornSince(size_t from)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            m_record->update();
            const int born = m_record->nodesBornSince(from);
            if (born == kGateways)
                return ::testing::AssertionSuccess();
            if (clock.elapsed() > kPatienceMs)
                return ::testing::AssertionFailure() << born << " of " << kGateways << " nodes born; host log (tail):\n"
                                                     << qPrintable(readFile(file(QStringLiteral("host.log"))).right(3000));
            QThread::msleep(100);
        }
    }

    // The broker's counts of PUBLISH messages received and sent, as it
    // next reports them (every second).
    static bool brokerCounts(Client *sys, qint64 *received, qint64 *sent)
    {
        sys->forget();
        Message in;
        Message out;
        const QString topic = QStringLiteral("$SYS/broker/publish/messages/");
        if (!sys->waitFor(topic + QStringLiteral("received"), &in, 5000)
            || !sys->waitFor(topic + QStringLiteral("sent"), &out, 5000))
            return false;
        *received = in.payload.toLongLong();
        *sent = out.payload.toLongLong();
        return true;
    }

    QString m_folder;
    std::unique_ptr<Broker> m_broker;
    std::unique_ptr<HostRecord> m_record;
    Child m_host;
    Child m_gateways[kGateways];
};

// Per node, what the record shows: every D0 count from the first to the
// last, one more each time within a session, none null; across the
// restart the counts that never came.
struct NodeCounts
{
    int sessions = 0;
    qint64 first = -1;
    qint64 last = -1;
    std::set<qint64> seen;
    QStringList faults;
};

std::map<QString, NodeCounts> countsByNode(const std::vector<Received> &record)
{
    std::map<QString, NodeCounts> nodes;
    std::map<QString, qint64> previous;  // in the current session of each node
    for (const Received &received : record) {
        NodeCounts &node = nodes[received.node];
        if (received.type == QLatin1String("NBIRTH")) {
            ++node.sessions;
            previous.erase(received.node);
        }
        if (!received.hasCount)
            continue;
        if (received.countNull) {
            node.faults << QStringLiteral("D0 null in %1").arg(received.type);
            continue;
        }
        node.seen.insert(received.count);
        node.first = node.first < 0 ? received.count : std::min(node.first, received.count);
        node.last = std::max(node.last, received.count);
        if (received.historical)
            continue;
        // Live counts follow each other, but for those that came as history
        // first (journalled while the session began).
        const auto before = previous.find(received.node);
        if (before != previous.end()) {
            for (qint64 skipped = before->second + 1; skipped < received.count; ++skipped) {
                if (!node.seen.count(skipped)) {
                    node.faults << QStringLiteral("D0 %1 after %2 in one session").arg(received.count).arg(before->second);
                    break;
                }
            }
            if (received.count <= before->second)
                node.faults << QStringLiteral("D0 %1 after %2 in one session").arg(received.count).arg(before->second);
        }
        previous[received.node] = received.count;
    }
    return nodes;
}

} // namespace

TEST_F(FleetE2e, ThirtyTwoGatewaysOnOneBrokerDeliverEveryChangeAndAllComeBackAfterItsRestart)
{
    ASSERT_TRUE(startHost());
    for (int gateway = 0; gateway < kGateways; ++gateway)
        ASSERT_TRUE(startGateway(gateway)) << qPrintable(nodeId(gateway));
    ASSERT_TRUE(allBornSince(0));

    // The steady fleet: what each gateway and the broker spend.
    Client sys;
    ASSERT_TRUE(sys.connect(m_broker->port()) && sys.subscribe(QStringLiteral("$SYS/broker/publish/messages/#")));
    qint64 inBefore = 0, outBefore = 0, inAfter = 0, outAfter = 0;
    ASSERT_TRUE(brokerCounts(&sys, &inBefore, &outBefore));
    QElapsedTimer steady;
    steady.start();
    const qint64 steadyFromMs = QDateTime::currentMSecsSinceEpoch();
    std::vector<double> cpuBefore;
    for (Child &gateway : m_gateways)
        cpuBefore.push_back(cpuSeconds(gateway.pid()));
    QThread::msleep(kSteadyMs);
    ASSERT_TRUE(brokerCounts(&sys, &inAfter, &outAfter));
    const double seconds = double(steady.elapsed()) / 1000.0;
    const qint64 steadyToMs = QDateTime::currentMSecsSinceEpoch();
    std::vector<double> cpu;
    std::vector<double> memory;
    for (int gateway = 0; gateway < kGateways; ++gateway) {
        ASSERT_TRUE(m_gateways[gateway].running()) << qPrintable(nodeId(gateway)) << " ended:\n"
                                                   << qPrintable(readFile(file(nodeId(gateway) + QStringLiteral(".log"))));
        cpu.push_back(100.0 * (cpuSeconds(m_gateways[gateway].pid()) - cpuBefore[gateway]) / seconds);
        memory.push_back(residentMiB(m_gateways[gateway].pid()));
    }

    // The broker restarted: every node is born again.
    m_record->update();
    const size_t beforeRestart = m_record->all().size();
    m_broker->kill();
    ASSERT_TRUE(m_broker->start());
    ASSERT_TRUE(allBornSince(beforeRestart));
    QThread::msleep(kAfterRestartMs);
    m_record->update();

    for (Child &gateway : m_gateways)
        ::kill(gateway.pid(), SIGTERM);
    for (int gateway = 0; gateway < kGateways; ++gateway)
        EXPECT_EQ(m_gateways[gateway].stop(SIGTERM, 10000), 128 + SIGTERM) << qPrintable(nodeId(gateway));
    m_host.stop(SIGTERM, 5000);
    m_record->update();

    const QString hostLog = readFile(file(QStringLiteral("host.log")));
    EXPECT_FALSE(hostLog.contains(QLatin1String("violation:"))) << qPrintable(hostLog.left(5000));

    // Every count each simulator made reaches the host, those of the
    // restart from the journals.
    const std::map<QString, NodeCounts> nodes = countsByNode(m_record->all());
    ASSERT_EQ(int(nodes.size()), kGateways);
    qint64 changes = 0;
    qint64 lost = 0;
    for (const auto &entry : nodes) {
        const NodeCounts &node = entry.second;
        SCOPED_TRACE(qPrintable(entry.first));
        // Two, or one more where the host asked for a birth it missed.
        EXPECT_GE(node.sessions, 2);
        EXPECT_TRUE(node.faults.isEmpty()) << qPrintable(node.faults.mid(0, 5).join(QStringLiteral("; ")));
        changes += node.last - node.first;
        const qint64 missing = node.last - node.first + 1 - qint64(node.seen.size());
        lost += missing;
        EXPECT_EQ(missing, 0) << "counts from " << node.first << " to " << node.last << " that never came";
    }

    // From a count's change in its simulator to the host: the changes
    // come every animation step from the simulator's start, so the
    // earliest read after one places that node's steps on the clock.
    std::map<QString, qint64> stepZeroMs;
    for (const Received &received : m_record->all()) {
        if (received.hasCount && !received.countNull) {
            const qint64 zero = received.readMs - received.count * SimAnimation::kPeriodMs;
            const auto known = stepZeroMs.find(received.node);
            stepZeroMs[received.node] = known == stepZeroMs.end() ? zero : std::min(known->second, zero);
        }
    }
    std::vector<double> fromChange;
    std::vector<double> fromRead;
    for (const Received &received : m_record->all()) {
        if (received.type != QLatin1String("DDATA") || !received.hasCount || received.countNull || received.historical)
            continue;
        fromChange.push_back(double(received.receivedMs - stepZeroMs[received.node] - received.count * SimAnimation::kPeriodMs));
        fromRead.push_back(double(received.receivedMs - received.readMs));
    }

    // What the gateways sent the broker, apart from the test host's own.
    const qint64 fromGateways = std::count_if(m_record->all().begin(), m_record->all().end(), [&](const Received &r) {
        return r.receivedMs >= steadyFromMs && r.receivedMs < steadyToMs;
    });

    const Spread cpuSpread = spreadOf(cpu);
    const Spread memorySpread = spreadOf(memory);
    std::printf("fleet of %d gateways over %.1f s:\n"
                "  CPU per gateway: mean %.1f %%, max %.1f %% of one core; resident memory: mean %.1f MiB, max %.1f MiB\n"
                "  broker: %.0f publishes/s from the gateways; %.0f in, %.0f out with the test host's own\n"
                "  D0 changes delivered: %lld; lost across the broker's restart: %lld\n"
                "  change in the simulator to the host: median %.0f ms, 99th percentile %.0f ms (%zu changes)\n"
                "  read by the gateway to the host: median %.0f ms, 99th percentile %.0f ms\n",
                kGateways, seconds, cpuSpread.mean, cpuSpread.max, memorySpread.mean, memorySpread.max,
                double(fromGateways) / seconds, double(inAfter - inBefore) / seconds, double(outAfter - outBefore) / seconds, (long long)(changes - lost),
                (long long)lost, percentile(fromChange, 0.5), percentile(fromChange, 0.99), fromChange.size(),
                percentile(fromRead, 0.5), percentile(fromRead, 0.99));
    RecordProperty("lost_across_restart", int(lost));
}
