// kzm-gateway as a Sparkplug B edge node between a real broker and a
// simulated controller on a pseudo-terminal, watched by an independent
// Sparkplug host application (tests/sparkplug_host: Eclipse Tahu's
// JavaScript payload library). The host decodes every message, checks the
// session's rules itself and passes each message on as JSON; these tests
// compare what it decoded with the controller's memory. Each test names
// the Sparkplug 3.0 edge-node statements (tck-ids) it shows the node
// keeps, in the test's "tck_ids" property of the test report; the host
// names a statement broken at any time in its violation, which fails the
// test.

#include "e2e_support.h"
#include "gateway_support.h"

#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <set>
#include <thread>

using namespace E2e;
using namespace GatewayTest;

namespace {

// An upper bound on a wait, in milliseconds. The polling loops below leave as soon as their
// condition holds, so a generous value costs time just when something fails.
constexpr int kPatienceMs = 10000;
const QString kGroup = QStringLiteral("plant");
const QString kEdgeNode = QStringLiteral("gw1");
const QString kDevice = QStringLiteral("plc");

// A message as the independent host decoded it.
struct Decoded
{
    QString type;
    qint64 seq = -1;
    qint64 timestamp = -1;   // the payload's: when the node built it
    QJsonArray metrics;
    bool ignored = false;    // an NDEATH of an earlier session than the host's current one

    // The metric named `name` (names of DDATA come from the birth's aliases).
    QJsonObject metric(const QString &name) const
    {
        // The first match wins. A name that isn't there gives an empty object, which callers tell
        // apart with isEmpty().
        for (const QJsonValue &m : metrics) {
            if (m.toObject().value(QStringLiteral("name")).toString() == name)
                return m.toObject();
        }
        return QJsonObject();
    }
    QJsonValue value(const QString &name) const { return metric(name).value(QStringLiteral("value")); }
    QStringList names() const
    {
        QStringList list;
        for (const QJsonValue &m : metrics)
            list << m.toObject().value(QStringLiteral("name")).toString();
        return list;
    }
};

Decoded decode(const QByteArray &json)
{
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    Decoded decoded;
    decoded.type = object.value(QStringLiteral("type")).toString();
    decoded.seq = object.value(QStringLiteral("seq")).isDouble() ? qint64(object.value(QStringLiteral("seq")).toDouble()) : -1;
    decoded.timestamp = qint64(object.value(QStringLiteral("timestamp")).toDouble(-1));
    decoded.metrics = object.value(QStringLiteral("metrics")).toArray();
    decoded.ignored = object.value(QStringLiteral("ignored")).toBool();
    return decoded;
}

// A metric's value as the controller holds it: booleans as 0 or 1, signed
// types in two's complement of their width.
qint64 rawValue(const QJsonObject &metric)
{
    const QJsonValue value = metric.value(QStringLiteral("value"));
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    // JSON numbers are doubles here, which hold each 32-bit integer exactly, so the way through a
    // double loses nothing for the types in kElements. A null value becomes 0.
    const qint64 number = qint64(value.toDouble());
    const QString type = metric.value(QStringLiteral("type")).toString();
    // The cast brings a negative number to the word in the controller's memory: -7 becomes 65529,
    // which is 0xFFF9. Without it a signed metric could not be compared with valueAt, which
    // returns unsigned values.
    if (type == QLatin1String("Int16"))
        return quint16(number);
    if (type == QLatin1String("Int32"))
        return quint32(number);
    return number;
}

// One metric expected in a DBIRTH: its name and Sparkplug type on one side, and on the other the
// register and element number that valueAt needs to find the same value in the simulated memory.
struct ElementCase
{
    const char *name;
    const Register *reg;
    int n;
    const char *type;
};

// Must list exactly what kConfig expands to, since the size is compared with the birth's: 2 + 2 +
// 1 + 2 + 1 and the three writable ones make 11. X is numbered in octal, so X17 is element 15 and
// the next one is X20, element 16. 32CV counts from 200, so 32CV201 is element 1.
const ElementCase kElements[] = {
    {"D100", &kD, 100, "UInt16"}, {"D101", &kD, 101, "UInt16"}, {"X17", &kX, 15, "Boolean"},
    {"X20", &kX, 16, "Boolean"}, {"M5", &kM, 5, "Boolean"}, {"32CV200", &kCV32, 0, "UInt32"},
    {"32CV201", &kCV32, 1, "UInt32"}, {"CV10", &kCV, 10, "UInt16"}, {"D200", &kD, 200, "UInt16"},
    {"D300", &kD, 300, "Int16"}, {"M6", &kM, 6, "Boolean"},
};

// D300 signed and writable with a range, D200 and M6 writable, the rest
// read only; all named in the register's notation.
const QByteArray kConfig = R"({
  "sparkplug": {"group": "plant", "edge_node": "gw1", "device": "plc"},
  "variables": ["D100:2", "X17:2", "M5", "32CV200:2", "CV10",
                {"address": "D200", "writable": true},
                {"address": "D300", "writable": true, "signed": true, "min": -100, "max": 100},
                {"address": "M6", "writable": true}]
})";

// The statements a test shows the node keeps, for the test report.
void keeps(std::initializer_list<const char *> tckIds)
{
    QStringList ids;
    for (const char *id : tckIds)
        ids << QStringLiteral("tck-id-") + QLatin1String(id);
    ::testing::Test::RecordProperty("tck_ids", ids.join(QLatin1Char(' ')).toStdString());
}

qint64 wallMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The gateway's line: the test's own simulated controller on a
// pseudo-terminal, or the gateway's built-in one (for its faults).
enum class Line { Pty, BuiltIn };

class SparkplugE2e : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString missing = sparkplugTestMissing(QStringLiteral(KZM_NODE_PROGRAM), QStringLiteral(KZM_SPARKPLUG_HOST_DIR));
        if (!missing.isEmpty())
            GTEST_SKIP() << qPrintable(missing);
        m_folder = workFolder(QLatin1String(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        m_line.controller.setBytes(0, memoryPattern());
        ASSERT_TRUE(writeFile(file("gateway.json"), kConfig));
        m_broker.reset(new Broker(m_folder));
        ASSERT_TRUE(m_broker->start());
        ASSERT_TRUE(watch());
        ASSERT_TRUE(startHost());
    }

    // A new watcher: a client connects once.
    bool watch()
    {
        m_watcher.reset(new Client);
        return m_watcher->connect(m_broker->port()) && m_watcher->subscribe(QStringLiteral("kzmtest/#"));
    }

    void TearDown() override
    {
        // TearDown also runs after a skip or a failure in SetUp, when there may be no host and no
        // log to judge. Otherwise a violation noted by the host fails the test even if its own
        // checks passed.
        if (m_host.pid() > 0) {
            EXPECT_FALSE(hostLog().contains(QLatin1String("violation:"))) << qPrintable(hostLog());
        }
    }

    bool startHost()
    {
        // At the first call there is no host to stop; after a broker restart there is. Forgetting
        // earlier messages before the new host starts keeps an old ready message from ending the
        // wait below too soon.
        m_host.stop(SIGKILL, 2000);
        m_watcher->forget();
        Message ready;
        // Success means that the host has announced itself, not merely that its process runs. A
        // gateway started earlier could publish its births with nobody there to decode them.
        return m_host.start(QStringLiteral(KZM_NODE_PROGRAM),
                            {QStringLiteral(KZM_SPARKPLUG_HOST_DIR "/host.js"), QString::number(m_broker->port()), kGroup, kEdgeNode},
                            file("host.log"))
               && m_watcher->waitFor(QStringLiteral("kzmtest/ready"), &ready, kPatienceMs);
    }

    bool startGateway(const QStringList &extra = QStringList(), Line line = Line::Pty)
    {
        return startGatewayAs(&m_gateway, QStringLiteral("test-edge"), "gateway.log", extra, line);
    }

    // A gateway of the test's line (its bdSeq kept in the test's folder)
    // as `gateway`, with `clientId`, logging into the file `log`.
    bool startGatewayAs(Child *gateway, const QString &clientId, const char *log, const QStringList &extra = QStringList(),
                        Line line = Line::Pty)
    {
        QStringList all = {QStringLiteral("--config"), file("gateway.json"), QStringLiteral("--driver"),
                           QStringLiteral(KZM_DRIVER_LIBRARY), QStringLiteral("--client-id"), clientId,
                           QStringLiteral("--broker"),
                           QStringLiteral("127.0.0.1:%1").arg(m_broker->port()), QStringLiteral("--state-dir"), m_folder,
                           // Read periods that a loaded machine (a sanitizer's run) keeps,
                           // so that no value turns stale, and null, by the machine's fault.
                           QStringLiteral("--interval"), QStringLiteral("20")};
        if (line == Line::Pty)
            all << QStringLiteral("--port") << m_line.port;
        return gateway->start(QStringLiteral(KZM_GATEWAY_BINARY), all + extra, file(log));
    }

    QString file(const char *name) const { return m_folder + QLatin1Char('/') + QLatin1String(name); }
    QString hostLog() const { return readFile(file("host.log")); }
    QString gatewayLog() const { return readFile(file("gateway.log")); }

    enum class Log { Gateway, Broker };

    // Until the gateway's (or the broker's) log holds `text` `times` times.
    ::testing::AssertionResult logged(const char *text, int times = 1, Log which = Log::Gateway)
    {
        const auto count = [&] {
            return (which == Log::Gateway ? gatewayLog() : m_broker->log()).count(QLatin1String(text));
        };
        QElapsedTimer clock;
        clock.start();
        while (count() < times && clock.elapsed() < kPatienceMs)
            QThread::msleep(20);
        if (count() >= times)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << (which == Log::Gateway ? "the gateway" : "the broker") << " did not log \""
                                             << text << "\" " << times << " time(s)" << qPrintable(logs());
    }

    // The decoded messages of `type` that have arrived, used up.
    QVector<Decoded> arrived(const char *type)
    {
        QVector<Decoded> all;
        Decoded decoded;
        while (arrives(type, &decoded, nullptr, 0))
            all.append(decoded);
        return all;
    }
    QString logs() const
    {
        return QStringLiteral("\ngateway log:\n") + readFile(file("gateway.log")) + QStringLiteral("\nhost log (tail):\n")
               + hostLog().right(3000);
    }

    // The next decoded message of `type` that `accept` takes.
    ::testing::AssertionResult arrives(const char *type, Decoded *decoded,
                                       const std::function<bool(const Decoded &)> &accept = nullptr, int ms = kPatienceMs)
    {
        Message message;
        // `accept` sees the decoded form of each candidate, and a null `accept` takes the first
        // message of the type. `*decoded` is written on success only, so after a failure it keeps
        // its former content.
        const bool found = m_watcher->waitFor(QStringLiteral("kzmtest/decoded/") + QLatin1String(type), &message, ms,
                                             [&](const Message &m) { return !accept || accept(decode(m.payload)); });
        if (!found)
            return ::testing::AssertionFailure() << "no " << type << " arrived" << qPrintable(logs());
        *decoded = decode(message.payload);
        return ::testing::AssertionSuccess();
    }

    // NBIRTH, then DBIRTH.
    ::testing::AssertionResult births(Decoded *node, Decoded *device)
    {
        // If the NBIRTH is missing, its failure is returned without a second wait. Both pointers
        // may name the same object; it then ends up holding the DBIRTH, which suits tests that
        // need just the arrival.
        const ::testing::AssertionResult nodeBorn = arrives("NBIRTH", node);
        return nodeBorn ? arrives("DBIRTH", device) : nodeBorn;
    }

    // The ASSERT leaves this function, not the test that called it: a failed publish is recorded,
    // and the test goes on to its next wait.
    void command(const QByteArray &json) { ASSERT_TRUE(m_watcher->publish(QStringLiteral("kzmtest/command"), json)); }

    // The DDATA that carries `name` with `value`.
    ::testing::AssertionResult valueArrives(const char *name, qint64 value, Decoded *data = nullptr)
    {
        Decoded decoded;
        const auto result = arrives("DDATA", &decoded, [&](const Decoded &d) {
            // Without the isEmpty() check a DDATA that lacks the metric would count as a match for
            // the value 0, because rawValue gives 0 for an empty object.
            const QJsonObject m = d.metric(QLatin1String(name));
            return !m.isEmpty() && rawValue(m) == value;
        });
        if (data)
            *data = decoded;
        return result;
    }

    // Compares with the memory as it is now, so a test must not change a register between the
    // birth and this call.
    void expectBirthEqualsMemory(const Decoded &birth)
    {
        // The names in kElements are distinct, so the right size together with each name being
        // found below rules out both extra and repeated metrics.
        ASSERT_EQ(birth.metrics.size(), int(sizeof kElements / sizeof kElements[0])) << qPrintable(birth.names().join(QLatin1Char(' ')));
        for (const ElementCase &element : kElements) {
            const QJsonObject metric = birth.metric(QLatin1String(element.name));
            ASSERT_FALSE(metric.isEmpty()) << element.name;
            EXPECT_EQ(metric.value(QStringLiteral("type")).toString(), QLatin1String(element.type)) << element.name;
            EXPECT_EQ(rawValue(metric), qint64(valueAt(m_line.controller, *element.reg, element.n))) << element.name;
        }
    }

    // Members are destroyed in reverse order: the gateway and the host go first, then the watcher
    // and the broker, and the simulated line last. Keep that order when adding members, so that
    // nothing outlives what it talks to.
    QString m_folder;
    SimLine m_line;
    std::unique_ptr<Broker> m_broker;
    std::unique_ptr<Client> m_watcher;
    Child m_host;
    Child m_gateway;
};

} // namespace

TEST_F(SparkplugE2e, BirthsEqualTheControllerAndDataCarriesOnlyWhatChanged)
{
    keeps({"payloads-nbirth-qos", "payloads-nbirth-retain", "payloads-nbirth-seq", "payloads-nbirth-bdseq",
           "payloads-nbirth-rebirth-req", "operational-behavior-data-commands-rebirth-name",
           "operational-behavior-data-commands-rebirth-datatype", "operational-behavior-data-commands-rebirth-value",
           "operational-behavior-data-commands-rebirth-name-aliases", "payloads-dbirth-qos", "payloads-dbirth-retain",
           "payloads-dbirth-order", "payloads-metric-datatype-req", "payloads-metric-datatype-not-req",
           "payloads-alias-birth-requirement", "payloads-alias-data-cmd-requirement", "payloads-alias-uniqueness",
           "payloads-name-birth-data-requirement", "operational-behavior-data-publish-dbirth-values",
           "payloads-ndata-qos", "payloads-ndata-retain", "payloads-ddata-qos", "payloads-ddata-retain",
           "message-flow-edge-node-ncmd-subscribe", "message-flow-device-dcmd-subscribe"});
    ASSERT_TRUE(startGateway({QStringLiteral("--heartbeat"), QStringLiteral("1")}));
    Decoded nbirth;
    ASSERT_TRUE(arrives("NBIRTH", &nbirth));
    EXPECT_EQ(nbirth.seq, 0);
    // The commands' subscriptions, at QoS 1, before the birth (as the
    // broker logged them).
    const QString brokerLog = m_broker->log();
    const int born = brokerLog.indexOf(QLatin1String("Received PUBLISH from test-edge (d0, q0, r0, m0, 'spBv1.0/plant/NBIRTH/gw1'"));
    ASSERT_GE(born, 0) << qPrintable(brokerLog);
    for (const char *subscription : {"test-edge 1 spBv1.0/plant/NCMD/gw1", "test-edge 1 spBv1.0/plant/DCMD/gw1/plc"}) {
        const int at = brokerLog.indexOf(QLatin1String(subscription));
        EXPECT_TRUE(at >= 0 && at < born) << subscription << qPrintable(brokerLog.left(3000));
    }
    EXPECT_EQ(nbirth.value(QStringLiteral("Node Control/Rebirth")), QJsonValue(false));
    EXPECT_EQ(nbirth.value(QStringLiteral("Link/State")).toString(), QStringLiteral("up"));
    // The line's figures: none before the first heartbeat, then in NDATA.
    EXPECT_EQ(nbirth.metric(QStringLiteral("Diagnostics/scan_rate")).value(QStringLiteral("type")).toString(),
              QStringLiteral("Double"));
    EXPECT_TRUE(nbirth.metric(QStringLiteral("Diagnostics/scan_rate")).value(QStringLiteral("isNull")).toBool());
    // Counts are whole numbers.
    for (const char *count : {"Diagnostics/requests", "Diagnostics/retries", "Diagnostics/no_reply", "Diagnostics/messages_dropped"})
        EXPECT_EQ(nbirth.metric(QLatin1String(count)).value(QStringLiteral("type")).toString(), QStringLiteral("UInt64")) << count;
    Decoded figures;
    EXPECT_TRUE(arrives("NDATA", &figures, [](const Decoded &d) {
        return d.value(QStringLiteral("Diagnostics/scan_rate")).toDouble() > 0
               && d.value(QStringLiteral("Diagnostics/requests")).toDouble() > 0;
    }));
    Decoded dbirth;
    ASSERT_TRUE(arrives("DBIRTH", &dbirth));
    EXPECT_EQ(dbirth.seq, 1);
    expectBirthEqualsMemory(dbirth);

    setValueAt(&m_line.controller, kD, 101, 4321);
    setValueAt(&m_line.controller, kCV32, 1, 0x89ABCDEF);
    setValueAt(&m_line.controller, kM, 6, 1 - valueAt(m_line.controller, kM, 6));
    // Every DDATA holds only changed metrics (the host checks each one);
    // together they hold exactly the three that changed.
    QSet<QString> changed;
    QElapsedTimer clock;
    clock.start();
    while (changed.size() < 3 && clock.elapsed() < kPatienceMs) {
        Decoded data;
        ASSERT_TRUE(arrives("DDATA", &data));
        for (const QString &name : data.names())
            changed.insert(name);
    }
    EXPECT_EQ(changed, (QSet<QString>{QStringLiteral("D101"), QStringLiteral("32CV201"), QStringLiteral("M6")}));
}

TEST_F(SparkplugE2e, SeqRunsFrom0To255AndRoundWithoutGaps)
{
    keeps({"payloads-sequence-num-always-included", "payloads-sequence-num-zero-nbirth", "payloads-sequence-num-incrementing"});
    ASSERT_TRUE(startGateway());
    Decoded message;
    ASSERT_TRUE(arrives("DBIRTH", &message));
    qint64 last = message.seq;
    bool wrapped = false;
    for (int i = 1; i <= 300; ++i) {
        setValueAt(&m_line.controller, kD, 100, quint32(i));
        ASSERT_TRUE(valueArrives("D100", i, &message)) << "change " << i;
        wrapped = wrapped || message.seq < last;
        last = message.seq;
    }
    EXPECT_TRUE(wrapped) << "seq never went from 255 to 0";
    // Gaps and repeats are the host's to see: TearDown finds no violation.
}

TEST_F(SparkplugE2e, DcmdWritesWritableMetricsOnlyWithinTheirTypeAndRange)
{
    ASSERT_TRUE(startGateway());
    Decoded birth;
    ASSERT_TRUE(arrives("DBIRTH", &birth));
    const qint64 aliasOfM6 = qint64(birth.metric(QStringLiteral("M6")).value(QStringLiteral("alias")).toDouble());
    const QByteArray before = m_line.controller.bytes(0, SimController::kMemorySize);

    // Refused: read only, an input, out of UInt16, out of the configured
    // range, the wrong type, unknown. Nothing reaches the controller.
    command(R"({"do":"dcmd","metrics":[{"name":"D100","type":"UInt16","value":1},
                                       {"name":"X17","type":"Boolean","value":true},
                                       {"name":"D200","type":"UInt16","value":70000},
                                       {"name":"D300","type":"Int16","value":101},
                                       {"name":"M6","type":"UInt16","value":1},
                                       {"name":"D9","type":"UInt16","value":1}]})");
    QElapsedTimer clock;
    clock.start();
    while (readFile(file("gateway.log")).count(QStringLiteral("refused a command")) < 6 && clock.elapsed() < kPatienceMs)
        QThread::msleep(20);
    const QString log = readFile(file("gateway.log"));
    for (const char *reason : {"D100 is not writable", "X17 is not writable", "70000 is outside UInt16",
                               "D300: 101 is outside -100 to 100", "M6 is Boolean", "D9: no such metric"})
        EXPECT_TRUE(log.contains(QLatin1String(reason))) << reason << qPrintable(logs());

    // Accepted: by name, negative within the signed range, and by alias.
    const quint32 m6 = 1 - valueAt(m_line.controller, kM, 6);
    command(QByteArray(R"({"do":"dcmd","metrics":[{"name":"D200","type":"UInt16","value":4660},
                                                  {"name":"D300","type":"Int16","value":-7},
                                                  {"alias":)") + QByteArray::number(aliasOfM6)
            + R"(,"type":"Boolean","value":)" + (m6 ? "true" : "false") + "}]}");
    EXPECT_TRUE(valueArrives("D200", 4660));
    EXPECT_EQ(valueAt(m_line.controller, kD, 200), 4660u);
    EXPECT_EQ(valueAt(m_line.controller, kD, 300), 0xFFF9u);
    EXPECT_EQ(valueAt(m_line.controller, kM, 6), m6);

    // Only the three written registers differ from before.
    SimController check;
    check.setBytes(0, before);
    setValueAt(&check, kD, 200, 4660);
    setValueAt(&check, kD, 300, 0xFFF9);
    setValueAt(&check, kM, 6, m6);
    EXPECT_TRUE(check.bytes(0, SimController::kMemorySize) == m_line.controller.bytes(0, SimController::kMemorySize))
        << "a DCMD changed another register";

    // A retained DCMD is never applied: not when it is sent (under MQTT 5
    // the subscription keeps its flag), nor when the broker replays it at
    // the next connect.
    const auto retainedRefusals = [this] { return readFile(file("gateway.log")).count(QLatin1String("a retained command is never applied")); };
    command(R"({"do":"dcmd","retain":true,"metrics":[{"name":"D200","type":"UInt16","value":1}]})");
    clock.restart();
    while (retainedRefusals() < 1 && clock.elapsed() < kPatienceMs)
        QThread::msleep(20);
    EXPECT_EQ(retainedRefusals(), 1) << qPrintable(logs());
    EXPECT_EQ(valueAt(m_line.controller, kD, 200), 4660u);
    m_gateway.stop(SIGTERM, kPatienceMs);
    ASSERT_TRUE(startGateway());
    ASSERT_TRUE(births(&birth, &birth));
    clock.restart();
    while (retainedRefusals() < 2 && clock.elapsed() < kPatienceMs)
        QThread::msleep(20);
    EXPECT_EQ(retainedRefusals(), 2) << qPrintable(logs());  // the log runs on across the restart
    EXPECT_EQ(valueAt(m_line.controller, kD, 200), 4660u);
}

TEST_F(SparkplugE2e, NcmdRebirthGivesNewBirthsOfTheSameSession)
{
    keeps({"operational-behavior-data-commands-rebirth-action-2", "operational-behavior-data-commands-rebirth-action-3"});
    ASSERT_TRUE(startGateway());
    Decoded first;
    Decoded message;
    ASSERT_TRUE(births(&first, &message));
    command(R"({"do":"ncmd","metrics":[{"name":"Node Control/Rebirth","type":"Boolean","value":true}]})");
    Decoded again;
    ASSERT_TRUE(arrives("NBIRTH", &again));
    EXPECT_EQ(again.seq, 0);
    EXPECT_EQ(again.value(QStringLiteral("bdSeq")),
              first.value(QStringLiteral("bdSeq")));
    ASSERT_TRUE(arrives("DBIRTH", &message));
    expectBirthEqualsMemory(message);
}

TEST_F(SparkplugE2e, KilledGatewaysNdeathCarriesItsNbirthsBdSeq)
{
    keeps({"payloads-ndeath-will-message", "payloads-ndeath-will-message-qos", "payloads-ndeath-will-message-retain",
           "payloads-ndeath-seq", "payloads-ndeath-bdseq", "topics-ndeath-payload"});
    ASSERT_TRUE(startGateway());
    Decoded birth;
    Decoded message;
    ASSERT_TRUE(births(&birth, &message));
    m_gateway.stop(SIGKILL, 5000);
    Decoded death;
    ASSERT_TRUE(arrives("NDEATH", &death));
    EXPECT_EQ(death.value(QStringLiteral("bdSeq")),
              birth.value(QStringLiteral("bdSeq")));

    // A clean stop says the same without the broker's help.
    ASSERT_TRUE(startGateway());
    ASSERT_TRUE(arrives("NBIRTH", &birth));
    EXPECT_EQ(m_gateway.stop(SIGTERM, 5000), 128 + SIGTERM);
    ASSERT_TRUE(arrives("NDEATH", &death));
    EXPECT_EQ(death.value(QStringLiteral("bdSeq")),
              birth.value(QStringLiteral("bdSeq")));
}

// A gateway that hangs (its connection half open) and the one started in
// its place on the same line. With the same client id the broker hands the
// session over and the old will comes first; with another (an id given per
// process, a broker that does not hand sessions over) it comes when the old
// connection ends, after the new births. Either way the host keeps the new
// node online: its bdSeq goes on from the old one's (kept in the line's
// state file), so the old will names the old session, not the live one.
TEST_F(SparkplugE2e, ARestartWhileTheOldConnectionIsHalfOpenKeepsTheNewNodeOnline)
{
    keeps({"payloads-ndeath-bdseq", "topics-nbirth-bdseq-matching"});
    const struct
    {
        const char *name;
        const char *clientId;  // of the second gateway; the first is test-edge
        bool willFirst;        // the broker sends the old will as the new one connects
    } cases[] = {
        {"the same client id", "test-edge", true},
        {"another client id", "test-edge-2", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each its own built-in controller: the hung one keeps its port.
        Child hung;
        ASSERT_TRUE(startGatewayAs(&hung, QStringLiteral("test-edge"), "hung.log", {}, Line::BuiltIn));
        Decoded old;
        Decoded message;
        ASSERT_TRUE(births(&old, &message));
        const int oldBdSeq = old.value(QStringLiteral("bdSeq")).toInt();
        ASSERT_EQ(::kill(pid_t(hung.pid()), SIGSTOP), 0);
        ASSERT_TRUE(startGatewayAs(&m_gateway, QLatin1String(c.clientId), "gateway.log",
                                   {QStringLiteral("--heartbeat"), QStringLiteral("1")}, Line::BuiltIn));
        Decoded death;
        if (c.willFirst) {
            ASSERT_TRUE(arrives("NDEATH", &death));
            EXPECT_FALSE(death.ignored) << "the will came before the new session's birth";
        }
        Decoded birth;
        ASSERT_TRUE(births(&birth, &message));
        EXPECT_EQ(birth.value(QStringLiteral("bdSeq")).toInt(), (oldBdSeq + 1) % 256) << qPrintable(logs());
        if (!c.willFirst) {
            // The old connection ends now, as a half-open one ends at its
            // keep-alive: the broker sends its will.
            hung.stop(SIGKILL, kPatienceMs);
            ASSERT_TRUE(arrives("NDEATH", &death));
            EXPECT_TRUE(death.ignored) << "the host took the old session's will for the live node's" << qPrintable(logs());
        }
        EXPECT_EQ(death.value(QStringLiteral("bdSeq")).toInt(), oldBdSeq);
        // Still online for the host: data of the same session goes on, each
        // message judged (a node it had marked dead would break its seq).
        arrived("NDATA");
        ASSERT_TRUE(arrives("NDATA", &message));
        EXPECT_FALSE(hostLog().contains(QLatin1String("violation:"))) << qPrintable(hostLog());
        hung.stop(SIGKILL, kPatienceMs);  // stopped still, or gone
        m_gateway.stop(SIGKILL, kPatienceMs);
        ASSERT_TRUE(arrives("NDEATH", &death, [&](const Decoded &d) { return !d.ignored; }));
        arrived("NDEATH");
    }
}

// A unit and a description reach a host as the metric's properties, as
// Tahu decodes them (and the units of the node's figures in NBIRTH); a change smaller than the deadband stays back while
// a change of another value goes out, and one equal to it goes out.
TEST_F(SparkplugE2e, UnitsAndDescriptionsAreMetricPropertiesAndTheDeadbandHoldsSmallChanges)
{
    ASSERT_TRUE(writeFile(file("gateway.json"), R"({
      "sparkplug": {"group": "plant", "edge_node": "gw1", "device": "plc"},
      "variables": [{"address": "D100", "deadband": 5, "unit": "mm", "description": "Tank 1 level"},
                    {"address": "D101", "unit": "°C"}, "M5"]})"));
    setValueAt(&m_line.controller, kD, 100, 1000);
    ASSERT_TRUE(startGateway());
    Decoded node;
    Decoded device;
    ASSERT_TRUE(births(&node, &device));
    const auto property = [&](const char *metric, const char *key) {
        const QJsonObject entry = device.metric(QLatin1String(metric)).value(QStringLiteral("properties")).toObject()
                                      .value(QLatin1String(key)).toObject();
        return entry.value(QStringLiteral("type")).toString() + QLatin1Char(' ') + entry.value(QStringLiteral("value")).toString();
    };
    EXPECT_EQ(property("D100", "engUnit"), QStringLiteral("String mm"));
    EXPECT_EQ(property("D100", "description"), QStringLiteral("String Tank 1 level"));
    EXPECT_EQ(property("D101", "engUnit"), QStringLiteral("String °C"));
    EXPECT_TRUE(device.metric(QStringLiteral("D101")).value(QStringLiteral("properties")).toObject().value(QStringLiteral("description")).isUndefined());
    EXPECT_TRUE(device.metric(QStringLiteral("M5")).value(QStringLiteral("properties")).isUndefined());
    // The node's figures that have a unit carry it too.
    const QJsonObject responseUnit = node.metric(QStringLiteral("Diagnostics/response_ms_avg")).value(QStringLiteral("properties"))
                                         .toObject().value(QStringLiteral("engUnit")).toObject();
    EXPECT_EQ(responseUnit.value(QStringLiteral("value")).toString(), QStringLiteral("ms"));
    EXPECT_TRUE(node.metric(QStringLiteral("Diagnostics/requests")).value(QStringLiteral("properties")).isUndefined());

    // D100 and D101 come in one read: once D101's change is out, D100's
    // smaller one has been read and held back.
    setValueAt(&m_line.controller, kD, 100, 1004);
    setValueAt(&m_line.controller, kD, 101, 7);
    Decoded data;
    ASSERT_TRUE(valueArrives("D101", 7, &data));
    EXPECT_TRUE(data.metric(QStringLiteral("D100")).isEmpty()) << "a change of 4 with a deadband of 5";
    setValueAt(&m_line.controller, kD, 100, 1005);
    ASSERT_TRUE(valueArrives("D100", 1005, &data));
    EXPECT_TRUE(data.metric(QStringLiteral("D101")).isEmpty());
}

TEST_F(SparkplugE2e, DeadLinkGivesDdeathAndTheFirstGoodPassDbirth)
{
    keeps({"operational-behavior-device-ddeath", "payloads-ddeath-qos", "payloads-ddeath-retain"});
    ASSERT_TRUE(startGateway({QStringLiteral("--retries"), QStringLiteral("0"), QStringLiteral("--timeout-margin"),
                              QStringLiteral("20")}));
    Decoded message;
    ASSERT_TRUE(arrives("DBIRTH", &message));
    m_line.server->stop();
    ASSERT_TRUE(arrives("DDEATH", &message));
    ASSERT_TRUE(arrives("NDATA", &message, [](const Decoded &d) {
        return d.value(QStringLiteral("Link/State")).toString() == QLatin1String("down");
    }));
    setValueAt(&m_line.controller, kD, 101, 999);
    QString error;
    ASSERT_TRUE(m_line.server->start(&error)) << qPrintable(error);
    ASSERT_TRUE(arrives("DBIRTH", &message));
    expectBirthEqualsMemory(message);
}

TEST_F(SparkplugE2e, BrokerRestartGivesBirthsOfANewSession)
{
    keeps({"topics-nbirth-bdseq-matching", "message-flow-edge-node-birth-publish-connect"});
    ASSERT_TRUE(startGateway());
    Decoded first;
    Decoded message;
    ASSERT_TRUE(births(&first, &message));
    m_broker->kill();
    setValueAt(&m_line.controller, kD, 100, 1234);
    ASSERT_TRUE(m_broker->start());
    ASSERT_TRUE(watch());
    ASSERT_TRUE(startHost());
    Decoded again;
    ASSERT_TRUE(arrives("NBIRTH", &again));
    EXPECT_EQ(again.value(QStringLiteral("bdSeq")).toInt(),
              first.value(QStringLiteral("bdSeq")).toInt() + 1);
    ASSERT_TRUE(arrives("DBIRTH", &message));
    expectBirthEqualsMemory(message);
}

TEST_F(SparkplugE2e, PrimaryHostOfflineEndsTheSessionAndTheNextWaitsForItOnline)
{
    keeps({"message-flow-edge-node-birth-publish-phid-wait", "operational-behavior-edge-node-birth-sequence-wait",
           "message-flow-edge-node-birth-publish-phid-offline", "operational-behavior-edge-node-termination-host-offline",
           "operational-behavior-edge-node-termination-host-offline-reconnect",
           "operational-behavior-edge-node-termination-host-offline-timestamp"});
    ASSERT_TRUE(startGateway({QStringLiteral("--sparkplug-primary-host"), QStringLiteral("scada")}));
    Decoded message;
    EXPECT_FALSE(arrives("NBIRTH", &message, nullptr, 1500)) << "births before the primary host is online";
    const qint64 hostStart = wallMs();
    command(QByteArray(R"({"do":"state","host":"scada","online":true,"timestamp":)") + QByteArray::number(hostStart) + "}");
    Decoded birth;
    ASSERT_TRUE(births(&birth, &message));

    // An offline STATE older than the online one ends an earlier session of
    // the host, not this one: a rebirth asked after it comes in this
    // session (its bdSeq), with no NDEATH before it.
    command(QByteArray(R"({"do":"state","host":"scada","online":false,"timestamp":)") + QByteArray::number(hostStart - 1)
            + "}");
    command(R"({"do":"ncmd","metrics":[{"name":"Node Control/Rebirth","type":"Boolean","value":true}]})");
    ASSERT_TRUE(arrives("NBIRTH", &message));
    EXPECT_EQ(message.value(QStringLiteral("bdSeq")), birth.value(QStringLiteral("bdSeq")));
    EXPECT_TRUE(arrived("NDEATH").isEmpty());

    // Offline now: NDEATH of this session, a disconnect, a new connection.
    command(QByteArray(R"({"do":"state","host":"scada","online":false,"timestamp":)") + QByteArray::number(hostStart + 1000)
            + "}");
    Decoded death;
    ASSERT_TRUE(arrives("NDEATH", &death));
    EXPECT_EQ(death.value(QStringLiteral("bdSeq")), birth.value(QStringLiteral("bdSeq")));
    EXPECT_TRUE(logged("Received DISCONNECT from test-edge", 1, Log::Broker));
    // Subscribed again, the STATE topic last: the broker has handed the
    // gateway the host's offline STATE again.
    ASSERT_TRUE(logged("test-edge 1 spBv1.0/STATE/scada", 2, Log::Broker));

    // The new session waits for the host: once the gateway has taken a
    // command after that STATE, the births that come must be the answer to
    // the host's online STATE sent after it.
    command(R"({"do":"ncmd","metrics":[{"name":"Node Control/Reboot","type":"Boolean","value":true}]})");
    ASSERT_TRUE(logged("Node Control/Reboot is not a command"));
    const qint64 backOnline = wallMs();
    command(QByteArray(R"({"do":"state","host":"scada","online":true,"timestamp":)") + QByteArray::number(hostStart + 2000)
            + "}");
    Decoded again;
    ASSERT_TRUE(arrives("NBIRTH", &again));
    EXPECT_GE(again.timestamp, backOnline) << "births while the primary host was offline";
    EXPECT_EQ(again.value(QStringLiteral("bdSeq")).toInt(), birth.value(QStringLiteral("bdSeq")).toInt() + 1);
    ASSERT_TRUE(arrives("DBIRTH", &message));
    expectBirthEqualsMemory(message);
}

// Under MQTT 5 the node's DISCONNECT asks the broker for the will (reason
// 0x04), so that hosts get an NDEATH from the broker too; under MQTT 3.1.1
// the DISCONNECT drops the will and the node's own NDEATH is the one.
TEST_F(SparkplugE2e, CleanStopSendsNdeathThenDisconnectAndUnderMqtt5AsksForTheWill)
{
    keeps({"operational-behavior-edge-node-intentional-disconnect-ndeath",
           "operational-behavior-edge-node-intentional-disconnect-packet", "payloads-ndeath-will-message-publisher",
           "payloads-ndeath-will-message-publisher-disconnect-mqtt311",
           "payloads-ndeath-will-message-publisher-disconnect-mqtt50"});
    const struct
    {
        const char *version;
        int deaths;  // own NDEATH, and the will
    } cases[] = {{"5", 2}, {"3.1.1", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        const QStringList version = {QStringLiteral("--mqtt-version"), QLatin1String(c.version)};
        ASSERT_TRUE(startGateway(version));
        Decoded birth;
        Decoded message;
        ASSERT_TRUE(births(&birth, &message));
        const qint64 stopAt = wallMs();
        EXPECT_EQ(m_gateway.stop(SIGTERM, kPatienceMs), 128 + SIGTERM);
        // The broker sends a will at the disconnect, before the next
        // session's births.
        ASSERT_TRUE(startGateway(version));
        ASSERT_TRUE(arrives("NBIRTH", &message));
        const QVector<Decoded> deaths = arrived("NDEATH");
        ASSERT_EQ(deaths.size(), c.deaths) << qPrintable(logs());
        for (const Decoded &death : deaths)
            EXPECT_EQ(death.value(QStringLiteral("bdSeq")), birth.value(QStringLiteral("bdSeq")));
        EXPECT_GE(deaths[0].timestamp, stopAt) << "the node's own NDEATH comes first";
        if (c.deaths == 2) {
            EXPECT_LT(deaths[1].timestamp, stopAt) << "the second is the will, built at the connect";
        }
        m_gateway.stop(SIGKILL, kPatienceMs);
        ASSERT_TRUE(arrives("NDEATH", &message));
    }
}

// The gateway's built-in controller with faults on half its replies and one
// retry: the device is often dead when the node is born, and comes and
// goes. Every NBIRTH is followed by its DBIRTH (and DDEATH for a dead
// device) before any NDATA or DDATA, which the host checks on every message.
TEST_F(SparkplugE2e, OnAFaultyLineEachDbirthComesRightAfterItsNbirth)
{
    keeps({"payloads-dbirth-order", "message-flow-device-birth-publish-nbirth-wait",
           "message-flow-device-birth-publish-dbirth-payload-seq"});
    ASSERT_TRUE(startGateway({QStringLiteral("--sim-faults"), QStringLiteral("0.5"), QStringLiteral("--retries"),
                              QStringLiteral("1"), QStringLiteral("--heartbeat"), QStringLiteral("1")},
                             Line::BuiltIn));
    for (int rebirth = 0; rebirth < 3; ++rebirth) {
        Decoded node;
        Decoded device;
        ASSERT_TRUE(births(&node, &device));
        EXPECT_EQ(node.seq, 0);
        EXPECT_EQ(device.seq, 1);
        command(R"({"do":"ncmd","metrics":[{"name":"Node Control/Rebirth","type":"Boolean","value":true}]})");
    }
    // Heartbeats and link changes in NDATA after the births, all judged by
    // the host.
    Decoded data;
    EXPECT_TRUE(arrives("NDATA", &data));
}

struct BadSparkplugCase
{
    const char *arguments;  // %1: the configuration file
    const char *config;     // null: none written
    const char *message;
};

// The variable D0 is valid in every row, so the Sparkplug setting is what gets refused. In MQTT
// topics # and + are wildcards and / separates levels, which is why the ids may not hold them.
const BadSparkplugCase kBadSparkplugCases[] = {
    {"--sparkplug plant --publish D0", nullptr, "--sparkplug takes GROUP/EDGE_NODE"},
    {"--sparkplug plant/g#1 --publish D0", nullptr, "edge node must not hold"},
    {"--sparkplug plant/gw1/ --publish D0", nullptr, "device is empty"},
    {"--sparkplug-primary-host scada --publish D0", nullptr, "--sparkplug-primary-host needs --sparkplug"},
    {"--sparkplug plant/gw1 --sparkplug-primary-host a/b --publish D0", nullptr, "primary host id must not hold"},
    {"--config %1", R"({"sparkplug": {"group": "plant"}, "variables": ["D0"]})", "\"sparkplug\" needs group and edge_node"},
    {"--config %1", R"({"sparkplug": {"group": "plant", "node": "gw1"}, "variables": ["D0"]})",
     "\"sparkplug.node\" is not a key of sparkplug"},
    {"--config %1", R"({"sparkplug": {"group": "plant", "edge_node": 5}, "variables": ["D0"]})",
     "\"sparkplug.edge_node\" needs a text"},
    {"--config %1", R"({"sparkplug": "plant/gw1/a+b", "variables": ["D0"]})", "device must not hold"},
};

TEST_F(SparkplugE2e, BadSparkplugSettingsAreOneErrorAndStartNothing)
{
    for (const BadSparkplugCase &bad : kBadSparkplugCases) {
        const QString config = file("bad.json");
        if (bad.config) {
            ASSERT_TRUE(writeFile(config, bad.config));
        }
        // Each case gets a log of its own; lines left by the one before would upset the count of
        // one below.
        QFile::remove(file("bad.log"));
        Child gateway;
        // Splitting at spaces means that no argument in the table can hold one. The path replaces
        // %1 after the split, so a folder name with a space still stays a single argument.
        QStringList arguments = QString::fromUtf8(bad.arguments).split(QLatin1Char(' '));
        arguments.replaceInStrings(QStringLiteral("%1"), config);
        arguments << QStringLiteral("--driver") << QStringLiteral(KZM_DRIVER_LIBRARY) << QStringLiteral("--broker")
                  << QStringLiteral("127.0.0.1:%1").arg(m_broker->port());
        ASSERT_TRUE(gateway.start(QStringLiteral(KZM_GATEWAY_BINARY), arguments, file("bad.log")));
        // Exit status 2 together with exactly one line of log: the setting is reported once,
        // without follow-up errors.
        EXPECT_EQ(gateway.waitForExit(kPatienceMs), 2) << bad.arguments;
        const QString log = readFile(file("bad.log"));
        EXPECT_EQ(log.count(QLatin1Char('\n')), 1) << qPrintable(log);
        EXPECT_TRUE(log.contains(QLatin1String(bad.message))) << bad.arguments << ":\n" << qPrintable(log);
    }
    Decoded message;
    // Checked once after all the cases: none of the refused gateways may have published a birth
    // before it ended.
    EXPECT_FALSE(arrives("NBIRTH", &message, nullptr, 300));
}

// Store and forward: D0 and D1 change every 100 ms while the broker is
// down for 8 s; after the new session's births the host has every change
// as a historical metric with the time it was read, in order, as DDATA of
// QoS 0 in the session's sequence (the host checks both), then live data.
class SparkplugOutage : public SparkplugE2e
{
protected:
    // `killed`: the gateway SIGKILLed halfway through the outage and
    // started again on its journal.
    void run(bool killed)
    {
        keeps({"payloads-ddata-qos", "payloads-sequence-num-incrementing", "payloads-dbirth-order"});
        ASSERT_TRUE(writeFile(file("gateway.json"), R"({
  "sparkplug": {"group": "plant", "edge_node": "gw1", "device": "plc"},
  "variables": ["D0:2"]
})"));
        const QStringList journal = {QStringLiteral("--journal"), file("journal.db")};
        ASSERT_TRUE(startGateway(journal));
        Decoded message;
        ASSERT_TRUE(births(&message, &message));
        std::atomic<bool> stop{false};
        std::atomic<int> steps{0};
        std::thread changer([&] {
            while (!stop) {
                const int step = steps + 1;
                setValueAt(&m_line.controller, kD, 0, quint32(step));
                setValueAt(&m_line.controller, kD, 1, quint32(step));
                steps = step;
                QThread::msleep(100);
            }
        });
        QThread::msleep(1000);
        const qint64 outageFrom = wallMs();
        // The first step the host must see: it watches from the restart on,
        // so only what the journal keeps of the outage is seen.
        int mustSeeFrom = 0;
        if (!killed) {
            // A broker that first stops reading, then dies: what was sent
            // to it meanwhile was never read, though the connection held.
            m_broker->freeze();
            mustSeeFrom = steps + 1;
            QThread::msleep(2000);
        }
        m_broker->kill();
        // Steps made while no gateway ran (and a second after its start) are
        // no loss: nothing read them.
        int unreadFrom = 0;
        int unreadTo = -1;
        if (killed) {
            QThread::msleep(4000);
            unreadFrom = steps;
            m_gateway.stop(SIGKILL, 5000);
            ASSERT_TRUE(startGateway(journal));
            ASSERT_TRUE(logged("entries from before"));
            QThread::msleep(1000);
            unreadTo = steps;
            QThread::msleep(3000);
        } else {
            // The broker back after the gateway's third try (1, 3 and 7 s
            // after the loss): its fourth comes 15 s after, long after the
            // host is up.
            QThread::msleep(8000);
        }
        ASSERT_TRUE(m_broker->start());
        ASSERT_TRUE(watch());
        ASSERT_TRUE(startHost());
        Decoded nodeBirth;
        ASSERT_TRUE(births(&nodeBirth, &message));
        ASSERT_TRUE(logged("connected to the broker", 2));
        QThread::msleep(2000);
        stop = true;
        changer.join();
        const int last = steps;
        QVector<Decoded> data;
        for (Decoded d; data.isEmpty() || rawValue(data.last().metric(QStringLiteral("D1"))) != last;) {
            ASSERT_TRUE(arrives("DDATA", &d));
            data.append(d);
        }

        // Every value from the first after the outage began to the last, each
        // historical one in order, with its read time and marked.
        for (const char *name : {"D0", "D1"}) {
            std::set<qint64> seen;
            std::set<qint64> seenHistorical;
            std::set<qint64> seenLive;
            qint64 previous = 0;
            qint64 previousTs = 0;
            int historical = 0;
            int repeated = 0;
            for (const Decoded &d : data) {
                const QJsonObject m = d.metric(QLatin1String(name));
                if (m.isEmpty())
                    continue;
                const qint64 value = rawValue(m);
                const qint64 ts = qint64(m.value(QStringLiteral("timestamp")).toDouble());
                // History and live data are told apart: the value current when
                // the journal has been delivered goes out live once more, as
                // the value a host shows (history never changes that).
                const bool isHistorical = m.value(QStringLiteral("historical")).toBool();
                if (!(isHistorical ? seenHistorical : seenLive).insert(value).second)
                    ++repeated;
                seen.insert(value);
                if (!isHistorical)
                    continue;
                ++historical;
                EXPECT_GT(value, previous) << name;
                EXPECT_GE(ts, previousTs) << name;
                // From the outage on, until the journal has been delivered.
                EXPECT_GE(ts, outageFrom - 1000) << name;
                previous = value;
                previousTs = ts;
            }
            // The new DBIRTH's value may be the one change that no DDATA carries.
            const qint64 born = rawValue(message.metric(QLatin1String(name)));
            int lost = 0;
            int unread = 0;
            const qint64 first = mustSeeFrom > 0 ? mustSeeFrom
                                                 : *std::find_if(seen.begin(), seen.end(), [](qint64 v) { return v > 0; });
            for (qint64 step = first; step <= last; ++step) {
                if (seen.count(step) || step == born)
                    continue;
                (step > unreadFrom && step <= unreadTo ? unread : lost) += 1;
            }
            std::printf("sparkplug outage%s %s: %lld changes made, %d historical, %d repeated, %d lost, %d made while "
                        "no gateway ran\n", killed ? " (gateway killed during it)" : "", name,
                        static_cast<long long>(last - first + 1), historical, repeated, lost, unread);
            EXPECT_EQ(lost, 0) << name;
            EXPECT_GT(historical, 40) << name;
            EXPECT_EQ(repeated, 0) << name;
        }
    }
};

TEST_F(SparkplugOutage, ChangesDuringABrokerOutageArriveAfterTheBirthsAsHistoricalMetrics)
{
    run(false);
}

TEST_F(SparkplugOutage, AGatewayKilledDuringTheOutageDeliversItsJournalOnItsNextStart)
{
    run(true);
}
