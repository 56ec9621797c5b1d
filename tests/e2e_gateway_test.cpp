// kzm-gateway run as a service runs, between a real broker and a simulated
// controller on a pseudo-terminal, watched and driven by an MQTT client.

#include "e2e_support.h"
#include "gateway_support.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <algorithm>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace E2e;
using namespace GatewayTest;

namespace {

// Generous, so that a loaded machine does not fail a test; a healthy run
// sees each message within a fraction of a second.
constexpr int kPatienceMs = 10000;
// The gateway, the topics the tests build and the subscription in watch share this prefix. The log
// line expected in the refusal test and some messages in kBadConfigCases spell plant/line1 out, so
// a change here has to be made there as well.
const QString kPrefix = QStringLiteral("plant/line1");

// Takes whatever follows the prefix, not just a register address: "pump/speed/set" becomes
// plant/line1/pump/speed/set.
QString topicOf(const char *address)
{
    return kPrefix + QLatin1Char('/') + QLatin1String(address);
}

// Copies the whole memory, so that comparing two snapshots reveals a stray write at any address,
// not only in the register a set was aimed at.
QByteArray snapshot(const SimController &controller)
{
    return controller.bytes(0, SimController::kMemorySize);
}

class GatewayE2e : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp returns at once and the test body does not run, so the work folder and
        // the memory pattern below are not needed in that case.
        if (!brokerInstalled())
            GTEST_SKIP() << "mosquitto is not installed and scripts/install-deps could not install it";
        // Named after the running test, so each test keeps its own logs and configuration files.
        // Several gateways started within one test share the folder and the log file name.
        m_folder = workFolder(QLatin1String(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Gives the registers known contents before any gateway reads them. The tests mostly ask
        // valueAt for the expected number instead of spelling it out, so the pattern can change
        // without touching them.
        m_line.controller.setBytes(0, memoryPattern());
    }

    bool startBroker(const QByteArray &extraConfig = QByteArray())
    {
        // The new Broker is constructed before reset deletes the old one. A test that needs a
        // second, fresh broker therefore resets the pointer first, as the stop test does at the
        // end of each pass. The restart test calls start() on the existing object instead, since
        // the running gateway was given its port at launch.
        m_broker.reset(new Broker(m_folder, extraConfig));
        return m_broker->start();
    }

    // The gateway on the simulated line and the broker, with `arguments`.
    bool startGateway(const QStringList &arguments, const QStringList &environment = QStringList())
    {
        // The test's own arguments come first, so a list at their end, as in "--writable D200:2
        // M5:2 Y7", is closed by --driver. It also means that a bad --prefix, --client-id or
        // --broker from kBadConfigCases is followed by a good one from here, and the gateway is
        // still expected to report the bad one.
        QStringList all = arguments;
        all << QStringLiteral("--driver") << QStringLiteral(KZM_DRIVER_LIBRARY);
        // Without --port the gateway runs on its own simulator and m_line stays unused. A link,
        // when set, is passed in place of the terminal's name, so the device behind it can be
        // exchanged while the gateway runs.
        if (!m_builtInSimulator)
            all << QStringLiteral("--port") << (m_portLink.isEmpty() ? m_line.port : m_portLink);
        all << QStringLiteral("--prefix") << kPrefix << QStringLiteral("--client-id") << QStringLiteral("test-gateway")
            << QStringLiteral("--broker") << QStringLiteral("127.0.0.1:%1").arg(m_broker->port());
        // True means that the process was launched, not that it accepted its arguments: the bad
        // configuration test expects true here and exit code 2 afterwards.
        return m_gateway.start(QStringLiteral(KZM_GATEWAY_BINARY), all, gatewayLogFile(), environment);
    }

    QString gatewayLogFile() const { return m_folder + QStringLiteral("/gateway.log"); }
    QString gatewayLog() const { return readFile(gatewayLogFile()); }
    QString file(const char *name) const { return m_folder + QLatin1Char('/') + QLatin1String(name); }

    // A client subscribed to everything below the prefix.
    bool watch(Client *client, const ClientOptions &options = ClientOptions())
    {
        // The broker sends retained messages at the moment of subscribing, so a client that starts
        // watching after the gateway has published still gets the current values, status and link
        // state.
        return client->connect(m_broker->port(), options) && client->subscribe(kPrefix + QStringLiteral("/#"));
    }

    // The next value message on `topic` whose status is `status` (and whose
    // value is `value`, unless it is -2).
    ::testing::AssertionResult valueArrives(Client *client, const QString &topic, const char *status, qint64 value = -2)
    {
        Message message;
        qint64 got = 0;
        QString gotStatus;
        // The predicate turns down messages with another status or value, so an older value on the
        // topic does not end the wait. The wildcard is -2 because -1 is a value the tests really
        // expect: 65535 written to the signed "level" is published as -1. A published -2 could not
        // be told from "any value" here.
        const bool arrived = client->waitFor(topic, &message, kPatienceMs, [&](const Message &m) {
            return parseValueMessage(m.payload, &got, &gotStatus) && gotStatus == QLatin1String(status)
                   && (value == -2 || got == value);
        });
        if (arrived)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no " << status << " value " << value << " on " << qPrintable(topic)
                                             << "; gateway log:\n" << qPrintable(gatewayLog());
    }

    // The next message on PREFIX/`level` that is `payload`: the status
    // (online, offline) or the link (up, down).
    ::testing::AssertionResult stateArrives(Client *client, const char *level, const char *payload)
    {
        Message message;
        if (client->waitFor(kPrefix + QLatin1Char('/') + QLatin1String(level), &message, kPatienceMs,
                            [&](const Message &m) { return m.payload == payload; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no " << level << " \"" << payload << "\"; gateway log:\n"
                                             << qPrintable(gatewayLog());
    }
    ::testing::AssertionResult statusArrives(Client *client, const char *status) { return stateArrives(client, "gateway/status", status); }
    ::testing::AssertionResult linkArrives(Client *client, const char *state) { return stateArrives(client, "gateway/link", state); }

    // The next diagnostics message that `accept` takes.
    ::testing::AssertionResult diagnosticsArrive(Client *client, const std::function<bool(const QJsonObject &)> &accept,
                                                 QJsonObject *figures = nullptr)
    {
        Message message;
        QJsonObject object;
        if (client->waitFor(kPrefix + QStringLiteral("/gateway/diagnostics"), &message, kPatienceMs, [&](const Message &m) {
                object = QJsonDocument::fromJson(m.payload).object();
                return accept(object);
            })) {
            if (figures)
                *figures = object;
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "no such diagnostics; the last: "
                                             << QJsonDocument(object).toJson().constData();
    }

    // Whether a broker's subscriber that comes now is given a kept message
    // on `topic`.
    bool brokerKeeps(const QString &topic)
    {
        // A new client is needed because the broker hands out its kept messages when a
        // subscription is made. The answer "no" takes the full 300 ms, the answer "yes" only as
        // long as the delivery.
        Client late;
        Message message;
        return late.connect(m_broker->port()) && late.subscribe(topic) && late.waitFor(topic, &message, 300);
    }

    // The result of a set on `address` (below the prefix).
    Message resultOf(Client *client, const QString &address, const QByteArray &payload)
    {
        // The result is matched by topic alone, not by payload, so sets on one address have to be
        // sent one at a time and an earlier result has to be taken before the next call. EXPECT is
        // used since ASSERT cannot leave a function that returns a value; after a timeout the
        // caller gets an empty message and its own checks fail too.
        Message result;
        EXPECT_TRUE(client->publish(kPrefix + QLatin1Char('/') + address + QStringLiteral("/set"), payload));
        EXPECT_TRUE(client->waitFor(kPrefix + QLatin1Char('/') + address + QStringLiteral("/result"), &result, kPatienceMs))
            << "no result for " << qPrintable(address) << " = " << payload.constData() << "; gateway log:\n"
            << qPrintable(gatewayLog());
        return result;
    }

    QString m_folder;
    SimLine m_line;
    QString m_portLink;   // a link to the line, given as the port when set
    bool m_builtInSimulator = false;
    std::unique_ptr<Broker> m_broker;
    // Declared last and therefore destroyed first: the gateway's handle goes before the broker and
    // the line that the process is connected to.
    Child m_gateway;
};

// ---------------------------------------------------------------- publishing

struct PublishCase
{
    // The address is written as the gateway names it, while n counts the register's elements from
    // 0 in decimal. X17 is octal and gives 15, the next input is X20 with 16, SM8000 is the first
    // of its kind and gives 0, and 32CV201 gives 1.
    const char *address;   // an element's topic below the prefix
    const Register *reg;
    int n;
};

// Octal and offset numbering, runs cut into elements, 32-bit values, bits
// in and out of one byte.
const PublishCase kPublishCases[] = {
    {"D100", &kD, 100}, {"D101", &kD, 101}, {"D102", &kD, 102}, {"X17", &kX, 15}, {"X20", &kX, 16},
    {"M5", &kM, 5}, {"SM8000", &kSM, 0}, {"32CV200", &kCV32, 0}, {"32CV201", &kCV32, 1}, {"CV10", &kCV, 10},
    {"Y7", &kY, 7}, {"Y10", &kY, 8},
};

TEST_F(GatewayE2e, PublishesTheControllersValuesRetainedAndFollowsTheirChanges)
{
    ASSERT_TRUE(startBroker());
    ASSERT_TRUE(startGateway(QString::fromLatin1("--publish D100:3 X17:2 M5 SM8000 32CV200:2 CV10 Y7:2")
                                 .split(QLatin1Char(' '))));
    Client client;
    ASSERT_TRUE(watch(&client));
    EXPECT_TRUE(statusArrives(&client, "online"));
    EXPECT_TRUE(m_broker->log().contains(QStringLiteral("as test-gateway (p5"))) << qPrintable(m_broker->log());
    for (const PublishCase &entry : kPublishCases) {
        EXPECT_TRUE(valueArrives(&client, topicOf(entry.address), "ok", valueAt(m_line.controller, *entry.reg, entry.n)))
            << entry.address;
    }

    // One wildcard, PREFIX/+, gives every value, and only JSON values: the
    // gateway's own status and link are below PREFIX/gateway.
    Client values;
    ASSERT_TRUE(values.connect(m_broker->port()) && values.subscribe(kPrefix + QStringLiteral("/+")));
    for (const PublishCase &entry : kPublishCases) {
        Message value;
        qint64 number = 0;
        QString status;
        EXPECT_TRUE(values.waitFor(topicOf(entry.address), &value, kPatienceMs)) << entry.address;
        EXPECT_TRUE(parseValueMessage(value.payload, &number, &status)) << value.payload.constData();
    }
    Message own;
    EXPECT_FALSE(values.waitFor(kPrefix + QStringLiteral("/gateway/status"), &own, 0));
    EXPECT_TRUE(brokerKeeps(kPrefix + QStringLiteral("/gateway/status")));

    // A subscriber that comes later gets every value at once, kept by the broker.
    Client later;
    ASSERT_TRUE(watch(&later));
    Message kept;
    ASSERT_TRUE(later.waitFor(topicOf("32CV201"), &kept, kPatienceMs));
    EXPECT_TRUE(kept.retained);

    setValueAt(&m_line.controller, kD, 101, 4321);
    setValueAt(&m_line.controller, kCV32, 1, 0x89ABCDEF);
    EXPECT_TRUE(valueArrives(&client, topicOf("D101"), "ok", 4321));
    EXPECT_TRUE(valueArrives(&client, topicOf("32CV201"), "ok", 0x89ABCDEF));
}

// A controller that serves one request at a time and answers every tenth
// late: two blocks whose replies have one length are never published with
// each other's values.
TEST_F(GatewayE2e, ALateControllerNeverHasOneBlocksValuesPublishedForAnother)
{
    SimOptions late;
    late.pacing = true;
    late.lateEvery = 10;
    late.lateMs = 150;
    QString error;
    m_line.server.reset(new SimServer(&m_line.controller, late));
    ASSERT_TRUE(m_line.server->openPty(&m_line.port, &error) && m_line.server->start(&error)) << qPrintable(error);
    for (int i = 0; i < 4; ++i) {
        setValueAt(&m_line.controller, kD, i, 1000 + i);
        setValueAt(&m_line.controller, kD, 100 + i, 2000 + i);
    }
    ASSERT_TRUE(startBroker());
    ASSERT_TRUE(startGateway({QStringLiteral("--publish"), QStringLiteral("D0:4"), QStringLiteral("D100:4"),
                              QStringLiteral("--heartbeat"), QStringLiteral("1")}));
    Client client;
    ASSERT_TRUE(watch(&client));
    int good = 0;
    QStringList foreign;
    for (const char *address : {"D0", "D100"}) {
        const qint64 expected = address == QByteArray("D0") ? 1000 : 2000;
        Message message;
        client.waitFor(topicOf(address), &message, 2000, [&](const Message &m) {
            qint64 value = 0;
            QString status;
            if (parseValueMessage(m.payload, &value, &status) && status == QLatin1String("ok")) {
                ++good;
                if (value != expected)
                    foreign << QString::fromLatin1(m.payload);
            }
            return false;
        });
    }
    EXPECT_GE(good, 2);
    EXPECT_TRUE(foreign.isEmpty()) << qPrintable(foreign.join(QLatin1Char('\n')));
    // The first late answers come after their tries timed out: the
    // diagnostics call them late replies, not missing ones.
    QJsonObject figures;
    EXPECT_TRUE(diagnosticsArrive(
        &client, [](const QJsonObject &o) { return o.value(QStringLiteral("late_reply")).toDouble() > 0; }, &figures));
}

TEST_F(GatewayE2e, RepeatsUnchangedValuesAtTheHeartbeat)
{
    ASSERT_TRUE(startBroker());
    ASSERT_TRUE(startGateway({QStringLiteral("--publish"), QStringLiteral("D100"), QStringLiteral("--heartbeat"),
                              QStringLiteral("1")}));
    Client client;
    ASSERT_TRUE(watch(&client));
    const qint64 value = valueAt(m_line.controller, kD, 100);
    EXPECT_TRUE(valueArrives(&client, topicOf("D100"), "ok", value));
    // The register is not touched, so only the heartbeat can cause a second message. The clock
    // starts when the test has taken the first message, which is later than the gateway sent it,
    // so the bound below is less than the full second.
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(valueArrives(&client, topicOf("D100"), "ok", value));
    // Not a second copy of the first message, but the repeat.
    EXPECT_GE(clock.elapsed(), 500);
}

TEST_F(GatewayE2e, ReadsEachVariableAtItsOwnInterval)
{
    ASSERT_TRUE(startBroker());
    // The interval is given in milliseconds: 60000 is one minute, far longer than the test runs
    // after its first values have arrived.
    ASSERT_TRUE(writeFile(file("gateway.json"), R"({"variables": [
        {"address": "D100", "interval": 0}, {"address": "D200", "interval": 60000}]})"));
    ASSERT_TRUE(startGateway({QStringLiteral("--config"), file("gateway.json")}));
    Client client;
    ASSERT_TRUE(watch(&client));
    ASSERT_TRUE(valueArrives(&client, topicOf("D100"), "ok", valueAt(m_line.controller, kD, 100)));
    ASSERT_TRUE(valueArrives(&client, topicOf("D200"), "ok", valueAt(m_line.controller, kD, 200)));

    setValueAt(&m_line.controller, kD, 100, 1);
    setValueAt(&m_line.controller, kD, 200, 2);
    EXPECT_TRUE(valueArrives(&client, topicOf("D100"), "ok", 1));
    // D200 waits for its minute; many reads of D100 have gone by meanwhile.
    setValueAt(&m_line.controller, kD, 100, 3);
    // D200 was changed just after D100, so the 1 might have been read before the change to D200
    // was made. The 3 was set later than both, and its arrival proves that the gateway has read
    // again since D200 changed.
    EXPECT_TRUE(valueArrives(&client, topicOf("D100"), "ok", 3));
    Message message;
    // Success here means that the time runs out, so the wait is kept short instead of using
    // kPatienceMs.
    EXPECT_FALSE(client.waitFor(topicOf("D200"), &message, 300)) << message.payload.constData();
}

// A gateway that hangs (its connection half open) and the one started in
// its place on the same line: with the same client id the broker hands the
// session over at once, so the old one's will comes before the new one's
// "online", and the status kept is "online" while the new one runs.
TEST_F(GatewayE2e, ARestartWhileTheOldConnectionIsHalfOpenEndsOnline)
{
    m_builtInSimulator = true;
    ASSERT_TRUE(startBroker());
    const QStringList arguments = {QStringLiteral("--publish"), QStringLiteral("D0"), QStringLiteral("--keepalive"),
                                   QStringLiteral("5")};
    // The first one as startGateway would start it: the same id and line.
    Child hung;
    ASSERT_TRUE(hung.start(QStringLiteral(KZM_GATEWAY_BINARY),
                           arguments + QStringList{QStringLiteral("--driver"), QStringLiteral(KZM_DRIVER_LIBRARY),
                                                   QStringLiteral("--prefix"), kPrefix, QStringLiteral("--client-id"),
                                                   QStringLiteral("test-gateway"), QStringLiteral("--broker"),
                                                   QStringLiteral("127.0.0.1:%1").arg(m_broker->port())},
                           file("hung.log")));
    Client client;
    ASSERT_TRUE(watch(&client));
    ASSERT_TRUE(statusArrives(&client, "online"));
    ASSERT_EQ(::kill(pid_t(hung.pid()), SIGSTOP), 0);
    ASSERT_TRUE(startGateway(arguments));
    // The old session's will, then the new session's online, in that order.
    ASSERT_TRUE(statusArrives(&client, "offline"));
    ASSERT_TRUE(statusArrives(&client, "online"));
    EXPECT_TRUE(valueArrives(&client, topicOf("D0"), "ok"));
    Message status;
    EXPECT_FALSE(client.waitFor(kPrefix + QStringLiteral("/gateway/status"), &status, 0));
    Client later;
    ASSERT_TRUE(later.connect(m_broker->port()) && later.subscribe(kPrefix + QStringLiteral("/gateway/status")));
    ASSERT_TRUE(later.waitFor(kPrefix + QStringLiteral("/gateway/status"), &status, kPatienceMs));
    EXPECT_EQ(status.payload, QByteArray("online"));
    ::kill(pid_t(hung.pid()), SIGCONT);
    hung.stop(SIGKILL, kPatienceMs);
}

// Units and descriptions on one retained message below the gateway's own
// level, for every subscriber to come; PREFIX/+ still holds values only.
TEST_F(GatewayE2e, TheMetadataIsRetainedBesideTheStatus)
{
    ASSERT_TRUE(startBroker());
    ASSERT_TRUE(writeFile(file("gateway.json"), R"({"variables": [
        {"address": "D100", "unit": "mm", "description": "Tank 1 level", "deadband": 2}, "M5"]})"));
    ASSERT_TRUE(startGateway({QStringLiteral("--config"), file("gateway.json")}));
    Client client;
    ASSERT_TRUE(watch(&client));
    ASSERT_TRUE(valueArrives(&client, topicOf("D100"), "ok"));
    Client later;
    ASSERT_TRUE(later.connect(m_broker->port()) && later.subscribe(kPrefix + QStringLiteral("/gateway/metadata")));
    Message message;
    ASSERT_TRUE(later.waitFor(kPrefix + QStringLiteral("/gateway/metadata"), &message, kPatienceMs)) << qPrintable(gatewayLog());
    EXPECT_TRUE(message.retained);
    EXPECT_EQ(QJsonDocument::fromJson(message.payload).object(),
              QJsonDocument::fromJson(R"({"plant/line1/D100": {"address": "D100", "type": "u16", "unit": "mm",
                  "description": "Tank 1 level"}, "plant/line1/M5": {"address": "M5", "type": "bit"}})").object())
        << message.payload.constData();
}

TEST_F(GatewayE2e, RunsOutOfTheBoxOnTheBuiltInSimulator)
{
    // Has to be set before startGateway, which then leaves --port out.
    m_builtInSimulator = true;
    ASSERT_TRUE(startBroker());
    ASSERT_TRUE(startGateway({QStringLiteral("--publish"), QStringLiteral("D0")}));
    Client client;
    ASSERT_TRUE(watch(&client));
    // Its counter in D0 moves on by itself.
    Message message;
    qint64 first = -1;
    QString status;
    ASSERT_TRUE(client.waitFor(topicOf("D0"), &message, kPatienceMs));
    ASSERT_TRUE(parseValueMessage(message.payload, &first, &status));
    EXPECT_EQ(status, QStringLiteral("ok"));
    // Asks for a value above the first one seen, since the count at the time of subscribing is not
    // known and a repeat of the first value would prove nothing.
    EXPECT_TRUE(client.waitFor(topicOf("D0"), &message, kPatienceMs, [&](const Message &m) {
        qint64 value = 0;
        return parseValueMessage(m.payload, &value, &status) && value > first;
    }));
}

// ---------------------------------------------------------------- writing

struct WriteCase
{
    // The address can be a configured topic: "level" stands for D400 and "pump/speed" for D300,
    // which is why reg and n are given separately. The expected and published numbers differ where
    // the sign does: -300 on the signed D400 is stored as 65536 - 300 = 65236 = 0xFED4 and
    // published as -300, while -2 on the unsigned D201 is stored as 0xFFFE and published as 65534.
    const char *address;
    const char *payload;
    const Register *reg;
    int n;
    quint32 expected;      // in the controller
    qint64 published;      // in the result and on the value topic alike
};

// Every form of payload, on words, bits and 32-bit values, through the
// element's own topic and through a configured one; negative numbers on
// unsigned and signed words.
const WriteCase kWriteCases[] = {
    {"D200", "4660", &kD, 200, 4660, 4660},
    {"D201", "{\"value\": -2}", &kD, 201, 0xFFFE, 65534},
    {"D201", "0x00FF", &kD, 201, 0xFF, 255},
    {"D200", "-1", &kD, 200, 0xFFFF, 65535},
    {"level", "65535", &kD, 400, 0xFFFF, -1},
    {"level", "-300", &kD, 400, 0xFED4, -300},
    {"M5", "1", &kM, 5, 1, 1},
    {"M6", "false", &kM, 6, 0, 0},
    {"M6", "{\"value\": true}", &kM, 6, 1, 1},
    {"Y7", "true", &kY, 7, 1, 1},
    {"32CV201", "305419896", &kCV32, 1, 305419896, 305419896},
    {"32CV201", "-1", &kCV32, 1, 0xFFFFFFFF, 4294967295},
    {"pump/speed", " 42 ", &kD, 300, 42, 42},
};

TEST_F(GatewayE2e, WritesToWritableVariablesReachTheControllerAndTheirResultIsPublished)
{
    ASSERT_TRUE(startBroker());
    ASSERT_TRUE(writeFile(file("gateway.json"), R"({
        "heartbeat": 30,
        "variables": [
            {"address": "D300", "topic": "pump/speed", "writable": true, "min": 0, "max": 100},
            {"address": "D400", "topic": "level", "writable": true, "signed": true},
            {"address": "32CV200", "count": 2, "writable": true},
            {"address": "D500", "type": "f32", "writable": true},
            {"address": "D502", "type": "i32", "writable": true, "word_order": "high-first"}
        ]})"));
    ASSERT_TRUE(startGateway(QString::fromLatin1("--config %1 --writable D200:2 M5:2 Y7").arg(file("gateway.json"))
                                 .split(QLatin1Char(' '))));
    Client client;
    ASSERT_TRUE(watch(&client));
    ASSERT_TRUE(statusArrives(&client, "online"));
    // 32-bit values in two registers: both words in one write, the words in
    // the variable's order, the result and the value topic alike.
    const struct
    {
        const char *address;
        QByteArray payload;
        quint16 first;
        quint16 second;
        const char *published;
    } pairs[] = {
        {"D500", "21.5", 0x0000, 0x41AC, "21.5"},
        {"D500", "{\"value\": -0.1}", 0xCCCD, 0xBDCC, "-0.1"},
        {"D502", "-100000", 0xFFFE, 0x7960, "-100000"},
    };
    for (const auto &pair : pairs) {
        const Message result = resultOf(&client, QLatin1String(pair.address), pair.payload);
        EXPECT_EQ(jsonField(result.payload, "result"), QStringLiteral("acknowledged")) << result.payload.constData();
        EXPECT_TRUE(result.payload.contains("\"value\":" + QByteArray(pair.published) + "}")) << result.payload.constData();
        const int n = QByteArray(pair.address).mid(1).toInt();
        EXPECT_EQ(valueAt(m_line.controller, kD, n), pair.first) << pair.payload.constData();
        EXPECT_EQ(valueAt(m_line.controller, kD, n + 1), pair.second) << pair.payload.constData();
        Message value;
        EXPECT_TRUE(client.waitFor(topicOf(pair.address), &value, kPatienceMs, [&](const Message &m) {
            return m.payload.startsWith("{\"value\":" + QByteArray(pair.published) + ",\"status\":\"ok\"");
        })) << pair.address << " = " << pair.payload.constData();
    }
    EXPECT_EQ(jsonField(resultOf(&client, QStringLiteral("D500"), "nan").payload, "reason"),
              QStringLiteral("nan is not written: a float takes finite numbers only"));
    for (const WriteCase &write : kWriteCases) {
        const Message result = resultOf(&client, QLatin1String(write.address), write.payload);
        EXPECT_EQ(jsonField(result.payload, "result"), QStringLiteral("acknowledged"))
            << write.address << " = " << write.payload << ": " << result.payload.constData();
        EXPECT_EQ(jsonField(result.payload, "value"), QString::number(write.published))
            << write.address << " = " << write.payload << ": " << result.payload.constData();
        EXPECT_FALSE(result.retained);
        EXPECT_EQ(valueAt(m_line.controller, *write.reg, write.n), write.expected) << write.address << " = " << write.payload;
        EXPECT_TRUE(valueArrives(&client, topicOf(write.address), "ok", write.published)) << write.address;
    }
}

struct RefusalCase
{
    // The payload is a QByteArray because some rows hold a NUL byte, where a plain C string would
    // end. Those rows state their length, such as 9 for "5", the NUL and the seven letters of
    // "garbage".
    const char *address;
    QByteArray payload;
    const char *reason;    // part of the result's reason
};

const RefusalCase kRefusalCases[] = {
    {"D100", "5", "D100 is not writable"},
    {"D9999", "5", "no published variable"},
    {"status", "online", "no published variable"},
    {"pump/speed", "hello", "whole number"},
    {"pump/speed", "", "whole number"},
    {"pump/speed", "1.5", "whole number"},
    {"pump/speed", "5 5", "whole number"},
    {"pump/speed", "+5", "whole number"},
    {"pump/speed", "{\"value\": \"x\"}", "whole number"},
    {"pump/speed", "{\"value\": 5, \"extra\": 1}", "whole number"},
    {"pump/speed", "{", "whole number"},
    {"pump/speed", QByteArray("\x00\xff\x01", 3), "control character (byte 0 is 0x00)"},
    {"pump/speed", "\xff" "5", "whole number"},
    {"pump/speed", QByteArray(300, '1'), "longer than 256"},
    // The whole message, not what trimming or a NUL would leave of it.
    {"pump/speed", QByteArray("5\0garbage", 9), "control character (byte 1 is 0x00)"},
    // Under --max-packet: the broker keeps larger ones back.
    {"pump/speed", QByteArray(60000, ' ') + "5", "60001 bytes, longer than 256"},
    {"pump/speed", QByteArray(256, ' ') + "5", "longer than 256"},
    {"pump/speed", "5\x1b[2J", "control character (byte 1 is 0x1b)"},
    {"pump/speed", "{\"value\": 5}\x7f", "control character"},
    {"pump/speed", "101", "outside 0 to 100"},
    {"pump/speed", "-1", "outside 0 to 100"},
    {"M5", "2", "outside 0 to 1"},
    {"M5", "true1", "0, 1, true, false"},
    {"D200", "65536", "outside -32768 to 65535"},
    {"D200", "true", "whole number"},
};

TEST_F(GatewayE2e, RefusesSetsThatAreNotAllowedOrMalformedAndWritesNothing)
{
    ASSERT_TRUE(startBroker());
    const QByteArray before = snapshot(m_line.controller);
    Client client;
    ASSERT_TRUE(watch(&client));
    // A retained set is replayed by the broker at every connect; the
    // gateway must not apply it again and again.
    ASSERT_TRUE(client.publish(topicOf("pump/speed/set"), "5", true));
    ASSERT_TRUE(writeFile(file("gateway.json"), R"({"variables": [
        {"address": "D300", "topic": "pump/speed", "writable": true, "min": 0, "max": 100}, "D100"]})"));
    ASSERT_TRUE(startGateway(QString::fromLatin1("--config %1 --writable M5 D200").arg(file("gateway.json"))
                                 .split(QLatin1Char(' '))));
    Message replayed;
    ASSERT_TRUE(client.waitFor(topicOf("pump/speed/result"), &replayed, kPatienceMs));
    EXPECT_TRUE(jsonField(replayed.payload, "reason").contains(QStringLiteral("retained"))) << replayed.payload.constData();
    // Clearing it is an empty set to the gateway, refused like any other.
    ASSERT_TRUE(client.publish(topicOf("pump/speed/set"), "", true));
    ASSERT_TRUE(client.waitFor(topicOf("pump/speed/result"), &replayed, kPatienceMs));
    ASSERT_TRUE(statusArrives(&client, "online"));
    for (const RefusalCase &refusal : kRefusalCases) {
        const Message result = resultOf(&client, QLatin1String(refusal.address), refusal.payload);
        EXPECT_EQ(jsonField(result.payload, "result"), QStringLiteral("refused")) << refusal.address << ": " << result.payload.constData();
        EXPECT_TRUE(jsonField(result.payload, "reason").contains(QLatin1String(refusal.reason)))
            << refusal.address << ": " << result.payload.constData();
    }
    EXPECT_TRUE(snapshot(m_line.controller) == before) << "a refused set changed the controller";
    EXPECT_TRUE(gatewayLog().contains(QStringLiteral("refused a set on plant/line1/D100/set: D100 is not writable")));

    // Still serving: an allowed set goes through.
    EXPECT_EQ(jsonField(resultOf(&client, QStringLiteral("pump/speed"), "7").payload, "result"), QStringLiteral("acknowledged"));
    EXPECT_EQ(valueAt(m_line.controller, kD, 300), 7u);

    // A retained set sent while the gateway is connected is refused too:
    // under MQTT 5 the gateway sees the flag the broker would clear.
    Message live;
    ASSERT_TRUE(client.publish(topicOf("pump/speed/set"), "9", true));
    ASSERT_TRUE(client.waitFor(topicOf("pump/speed/result"), &live, kPatienceMs));
    EXPECT_EQ(jsonField(live.payload, "result"), QStringLiteral("refused")) << live.payload.constData();
    EXPECT_TRUE(jsonField(live.payload, "reason").contains(QStringLiteral("retained"))) << live.payload.constData();
    ASSERT_TRUE(client.publish(topicOf("pump/speed/set"), "", true));
    ASSERT_TRUE(client.waitFor(topicOf("pump/speed/result"), &live, kPatienceMs));
    EXPECT_EQ(valueAt(m_line.controller, kD, 300), 7u);
}

// A broker told the largest packet the gateway takes keeps larger ones to
// itself: a 4 KiB set never reaches the gateway, and the next one does.
TEST_F(GatewayE2e, TheBrokerKeepsMessagesLargerThanTheMaximumPacketSizeToItself)
{
    ASSERT_TRUE(startBroker());
    ASSERT_TRUE(startGateway(QString::fromLatin1("--publish D100 --writable D200 --max-packet 2048").split(QLatin1Char(' '))));
    Client client;
    ASSERT_TRUE(watch(&client));
    ASSERT_TRUE(statusArrives(&client, "online"));
    ASSERT_TRUE(client.publish(topicOf("D200/set"), QByteArray(4096, ' ') + "5"));
    const Message result = resultOf(&client, QStringLiteral("D200"), "7");
    EXPECT_EQ(jsonField(result.payload, "result"), QStringLiteral("acknowledged")) << result.payload.constData();
    EXPECT_EQ(valueAt(m_line.controller, kD, 200), 7u);
    EXPECT_FALSE(gatewayLog().contains(QStringLiteral("lost the broker"))) << qPrintable(gatewayLog());
}

struct SubscriptionCase
{
    const char *arguments;
    const char *config;        // the --config file's variables, or null
    QStringList subscribed;    // the set filters, below the prefix
};

const SubscriptionCase kSubscriptionCases[] = {
    {"--publish D100", nullptr, {}},
    {"--publish D100 --writable D200", nullptr, {QStringLiteral("+/set")}},
    {"--config %1", R"({"variables": [{"address": "D100", "topic": "tank/level"},
                                      {"address": "D300", "topic": "pump/speed", "writable": true}]})",
     {QStringLiteral("pump/+/set")}},
};

// A set where nothing is writable could only be refused, and a flood of
// them would cost the line its share: nothing is subscribed there.
TEST_F(GatewayE2e, SubscribesToSetsOnlyWhereSomethingIsWritable)
{
    int number = 0;
    for (const SubscriptionCase &subscription : kSubscriptionCases) {
        // A broker log of its own for each case.
        const QString folder = m_folder + QStringLiteral("/case%1").arg(++number);
        ASSERT_TRUE(QDir().mkpath(folder));
        m_broker.reset(new Broker(folder));
        ASSERT_TRUE(m_broker->start());
        if (subscription.config) {
            ASSERT_TRUE(writeFile(file("gateway.json"), subscription.config));
        }
        ASSERT_TRUE(startGateway(QString::fromLatin1(subscription.arguments).arg(file("gateway.json")).split(QLatin1Char(' '))));
        Client client;
        ASSERT_TRUE(watch(&client));
        // Subscribed before "online" is published, on the same connection.
        ASSERT_TRUE(statusArrives(&client, "online"));
        QStringList filters;
        const QRegularExpression line(QStringLiteral("test-gateway 1 (\\S+)$"), QRegularExpression::MultilineOption);
        for (auto match = line.globalMatch(m_broker->log()); match.hasNext();)
            filters.append(match.next().captured(1).mid(kPrefix.size() + 1));
        EXPECT_EQ(filters, subscription.subscribed) << subscription.arguments << "\n" << qPrintable(m_broker->log());
        m_gateway.stop(SIGTERM, kPatienceMs);
        m_broker.reset();
    }
}

// A client that may send sets floods them, QoS 1, at 1,000 a second:
// values and the heartbeat keep coming, a line that fails meanwhile turns
// the values stale at once, and the sets beyond --max-sets are refused and
// counted in the diagnostics.
TEST_F(GatewayE2e, AFloodOfSetsNeitherStopsPublishingNorHidesAFailingLine)
{
    ASSERT_TRUE(startBroker());
    ASSERT_TRUE(startGateway(QString::fromLatin1("--publish D100 --writable D200 --heartbeat 1 --retries 0 --timeout-margin 20 "
                                                 "--max-sets 50").split(QLatin1Char(' '))));
    Client watcher;
    ASSERT_TRUE(watcher.connect(m_broker->port()) && watcher.subscribe(topicOf("D100"))
                && watcher.subscribe(kPrefix + QStringLiteral("/gateway/diagnostics")));
    const qint64 d100 = valueAt(m_line.controller, kD, 100);
    ASSERT_TRUE(valueArrives(&watcher, topicOf("D100"), "ok", d100));

    Client flooder;
    ASSERT_TRUE(flooder.connect(m_broker->port()));
    constexpr int kSetsPerSecond = 1000;
    std::atomic<bool> flooding{true};
    std::atomic<qint64> sent{0};
    QElapsedTimer floodClock;
    floodClock.start();
    std::thread flood([&] {
        while (flooding) {
            const qint64 due = floodClock.elapsed() * kSetsPerSecond / 1000;
            for (; sent < due; ++sent)
                flooder.publish(topicOf("D200/set"), "5");
            QThread::usleep(500);
        }
    });
    // The heartbeat goes on, unchanged values and all: three in a row.
    for (int beat = 0; beat < 3; ++beat)
        EXPECT_TRUE(valueArrives(&watcher, topicOf("D100"), "ok", d100)) << "heartbeat " << beat;
    QJsonObject figures;
    EXPECT_TRUE(diagnosticsArrive(&watcher, [](const QJsonObject &o) {
        return o.value(QStringLiteral("commands_over_rate")).toDouble() > 0;
    }, &figures));
    m_line.server->stop();
    EXPECT_TRUE(valueArrives(&watcher, topicOf("D100"), "stale", d100));
    flooding = false;
    flood.join();
    const double seconds = floodClock.elapsed() / 1000.0;
    EXPECT_GE(sent / seconds, 0.9 * kSetsPerSecond) << "the flood itself fell short";
    // Within the rate, give or take a second's edge.
    EXPECT_LE(figures.value(QStringLiteral("commands_over_rate")).toDouble(), kSetsPerSecond * 2.0);
    EXPECT_TRUE(m_gateway.running());
}

// ---------------------------------------------------------------- faults

TEST_F(GatewayE2e, ReconnectsAndPublishesAgainAfterTheBrokerRestarts)
{
    ASSERT_TRUE(startBroker());
    ASSERT_TRUE(startGateway({QStringLiteral("--publish"), QStringLiteral("D100:2"), QStringLiteral("--writable"),
                              QStringLiteral("D200")}));
    {
        // The block ends this client's life before the broker is killed, so the checks after the
        // restart start from a client with no messages from before.
        Client client;
        ASSERT_TRUE(watch(&client));
        ASSERT_TRUE(valueArrives(&client, topicOf("D100"), "ok"));
    }
    m_broker->kill();
    // The serial loop goes on while the broker is away.
    setValueAt(&m_line.controller, kD, 101, 777);
    ASSERT_TRUE(m_broker->start());

    // The restarted broker kept nothing: all it has comes from the gateway.
    Client client;
    ASSERT_TRUE(watch(&client));
    EXPECT_TRUE(statusArrives(&client, "online"));
    // D101 changed while no broker was there, so 777 can only come from a read made in the
    // meantime or afterwards, published over the new connection.
    EXPECT_TRUE(valueArrives(&client, topicOf("D101"), "ok", 777));
    // Subscriptions are lost with the old broker. An answered set shows that the gateway has
    // subscribed to its set topics again, not merely resumed publishing.
    EXPECT_EQ(jsonField(resultOf(&client, QStringLiteral("D200"), "9").payload, "result"), QStringLiteral("acknowledged"));
    EXPECT_TRUE(gatewayLog().contains(QStringLiteral("lost the broker"))) << qPrintable(gatewayLog());
}

TEST_F(GatewayE2e, ALinkThatFailsMarksEveryValueStaleAtOnceAndTheLinkDown)
{
    ASSERT_TRUE(startBroker());
    ASSERT_TRUE(startGateway(QString::fromLatin1("--publish D100 --writable M5 --retries 0 --timeout-margin 20").split(QLatin1Char(' '))));
    Client client;
    ASSERT_TRUE(watch(&client));
    const qint64 d100 = valueAt(m_line.controller, kD, 100);
    ASSERT_TRUE(valueArrives(&client, topicOf("D100"), "ok", d100));

    ASSERT_TRUE(linkArrives(&client, "up"));
    m_line.server->stop();
    EXPECT_TRUE(linkArrives(&client, "down"));
    EXPECT_TRUE(valueArrives(&client, topicOf("D100"), "stale", d100));
    EXPECT_TRUE(valueArrives(&client, topicOf("M5"), "stale", valueAt(m_line.controller, kM, 5)));
    const Message failed = resultOf(&client, QStringLiteral("M5"), "1");
    EXPECT_EQ(jsonField(failed.payload, "result"), QStringLiteral("failed")) << failed.payload.constData();
    EXPECT_EQ(jsonField(failed.payload, "reason"), QStringLiteral("no reply")) << failed.payload.constData();

    QString error;
    ASSERT_TRUE(m_line.server->start(&error)) << qPrintable(error);
    EXPECT_TRUE(linkArrives(&client, "up"));
    EXPECT_TRUE(valueArrives(&client, topicOf("D100"), "ok", d100));
    // The gateway was there all along: its status never left online.
    Message status;
    EXPECT_FALSE(client.waitFor(kPrefix + QStringLiteral("/gateway/status"), &status, 0,
                                [](const Message &m) { return m.payload != "online"; }))
        << status.payload.constData();
}

// A device unplugged and plugged in again, or a simulator restarted on the
// same link: the gateway opens the path afresh.
TEST_F(GatewayE2e, ReopensAPortThatWentAwayAndCameBack)
{
    // The gateway is given this link instead of the terminal's own name, because the terminal
    // opened later in the test may have another name.
    m_portLink = file("plc");
    ASSERT_TRUE(QFile::link(m_line.port, m_portLink));
    ASSERT_TRUE(startBroker());
    ASSERT_TRUE(startGateway({QStringLiteral("--writable"), QStringLiteral("D100")}));
    Client client;
    ASSERT_TRUE(watch(&client));
    const qint64 d100 = valueAt(m_line.controller, kD, 100);
    ASSERT_TRUE(valueArrives(&client, topicOf("D100"), "ok", d100));

    // Destroying the server takes the terminal away, unlike stop(), and removing the link makes
    // every attempt to open the path fail until the link is back.
    m_line.server.reset();
    ASSERT_TRUE(QFile::remove(m_portLink));
    EXPECT_TRUE(linkArrives(&client, "down"));
    EXPECT_TRUE(valueArrives(&client, topicOf("D100"), "stale", d100));
    // While the device is away a write is refused, not kept for its return.
    QElapsedTimer clock;
    clock.start();
    // Waits until the gateway has tried in vain to reopen the port, so that the set below meets a
    // port known to be closed and not a request that is merely unanswered. If the line never
    // appears, the loop ends after kPatienceMs and the check on the reason reports it.
    while (!gatewayLog().contains(QStringLiteral("cannot open the serial port")) && clock.elapsed() < kPatienceMs)
        QThread::msleep(20);
    const Message refused = resultOf(&client, QStringLiteral("D100"), "5");
    EXPECT_TRUE(jsonField(refused.payload, "reason").contains(QStringLiteral("not open"))) << refused.payload.constData();

    QString error;
    m_line.server.reset(new SimServer(&m_line.controller, SimOptions()));
    ASSERT_TRUE(m_line.server->openPty(&m_line.port, &error) && m_line.server->start(&error)) << qPrintable(error);
    // The link can be made only after openPty, which puts the new terminal's name into
    // m_line.port. From then on the gateway's next attempt to open the path succeeds.
    ASSERT_TRUE(QFile::link(m_line.port, m_portLink));
    EXPECT_TRUE(linkArrives(&client, "up"));
    EXPECT_TRUE(valueArrives(&client, topicOf("D100"), "ok", d100));
    EXPECT_TRUE(gatewayLog().contains(QStringLiteral("reopened the serial port"))) << qPrintable(gatewayLog());
    // The refused 5 must not have been queued and written once the port was back. The value read
    // after the reopening has already arrived at this point.
    EXPECT_NE(valueAt(m_line.controller, kD, 100), 5u);
}

// A gateway started before its adapter is plugged in (a service that comes
// up before the USB bus is ready) runs on, the link down, and serves the
// port once it is there, as it does for one that went away.
TEST_F(GatewayE2e, StartsWithItsPortAwayAndServesItOnceItIsThere)
{
    m_portLink = file("plc");
    ASSERT_TRUE(startBroker());
    Client client;
    ASSERT_TRUE(watch(&client));
    ASSERT_TRUE(startGateway({QStringLiteral("--publish"), QStringLiteral("D100")}));
    EXPECT_TRUE(statusArrives(&client, "online"));
    EXPECT_TRUE(linkArrives(&client, "down"));
    EXPECT_TRUE(valueArrives(&client, topicOf("D100"), "failed"));
    EXPECT_TRUE(m_gateway.running());

    ASSERT_TRUE(QFile::link(m_line.port, m_portLink));
    EXPECT_TRUE(linkArrives(&client, "up"));
    EXPECT_TRUE(valueArrives(&client, topicOf("D100"), "ok", valueAt(m_line.controller, kD, 100)));
    // The cause once at the start, and the port's coming once.
    const QString log = gatewayLog();
    EXPECT_EQ(log.count(QStringLiteral("cannot open the serial port")), 1) << qPrintable(log);
    EXPECT_TRUE(log.contains(QStringLiteral("trying again every 3 s"))) << qPrintable(log);
    EXPECT_EQ(log.count(QStringLiteral("reopened the serial port")), 1) << qPrintable(log);
}

struct StopCase
{
    int signal;
    // An exit after a caught signal follows the shell's convention of 128 plus the signal's
    // number: 143 for SIGTERM (15) and 130 for SIGINT (2).
    int exitCode;          // -1: killed
    const char *brokerSays;
};

// SIGTERM is a clean goodbye (the broker logs a disconnect and need not fire
// the will); SIGKILL leaves it to the will. Both end in "offline".
const StopCase kStopCases[] = {
    {SIGTERM, 128 + SIGTERM, "Client test-gateway disconnected."},
    {SIGINT, 130, "Client test-gateway disconnected."},
    {SIGKILL, -1, "Client test-gateway closed its connection."},
};

TEST_F(GatewayE2e, StoppingLeavesTheStatusOffline)
{
    for (const StopCase &stop : kStopCases) {
        ASSERT_TRUE(startBroker());
        ASSERT_TRUE(startGateway({QStringLiteral("--publish"), QStringLiteral("D100")}));
        Client client;
        ASSERT_TRUE(watch(&client));
        ASSERT_TRUE(statusArrives(&client, "online"));
        ASSERT_TRUE(valueArrives(&client, topicOf("D100"), "ok"));
        ASSERT_TRUE(linkArrives(&client, "up"));
        EXPECT_EQ(m_gateway.stop(stop.signal, kPatienceMs), stop.exitCode) << qPrintable(gatewayLog());
        EXPECT_TRUE(statusArrives(&client, "offline"));
        if (stop.signal == SIGTERM) {
            // Said before "offline": nothing reads the value any more, and
            // the link state is taken away.
            EXPECT_TRUE(valueArrives(&client, topicOf("D100"), "stale"));
            EXPECT_FALSE(brokerKeeps(kPrefix + QStringLiteral("/gateway/link")));
        }
        EXPECT_TRUE(m_broker->log().contains(QLatin1String(stop.brokerSays))) << qPrintable(m_broker->log());
        if (stop.signal == SIGTERM) {
            EXPECT_FALSE(gatewayLog().contains(QStringLiteral("lost the broker"))) << qPrintable(gatewayLog());
            EXPECT_FALSE(gatewayLog().contains(QStringLiteral("serial"))) << qPrintable(gatewayLog());
        }
        m_broker.reset();
    }
}

// A gateway that dies leaves the broker its will ("offline") and retained
// values that still say "ok": they must go once they are no longer
// refreshed (MQTT 5 message expiry, two heartbeats).
TEST_F(GatewayE2e, RetainedValuesVanishOnceTheGatewayIsGone)
{
    ASSERT_TRUE(startBroker());
    ASSERT_TRUE(startGateway(QString::fromLatin1("--publish D100 --heartbeat 1").split(QLatin1Char(' '))));
    Client client;
    ASSERT_TRUE(watch(&client));
    ASSERT_TRUE(valueArrives(&client, topicOf("D100"), "ok"));
    QElapsedTimer sinceValue;
    sinceValue.start();
    ASSERT_TRUE(linkArrives(&client, "up"));
    // Kept past two heartbeats while the gateway refreshes them: checked at
    // the first heartbeat's diagnostics after they have passed.
    ASSERT_TRUE(diagnosticsArrive(&client, [&sinceValue](const QJsonObject &) { return sinceValue.elapsed() > 2500; }));
    EXPECT_TRUE(brokerKeeps(topicOf("D100")));

    m_gateway.stop(SIGKILL, kPatienceMs);
    EXPECT_TRUE(statusArrives(&client, "offline"));
    QElapsedTimer clock;
    clock.start();
    const QStringList expiring = {topicOf("D100"), kPrefix + QStringLiteral("/gateway/link"),
                                  kPrefix + QStringLiteral("/gateway/diagnostics")};
    for (const QString &topic : expiring) {
        while (brokerKeeps(topic) && clock.elapsed() < kPatienceMs)
            QThread::msleep(100);
        EXPECT_FALSE(brokerKeeps(topic)) << qPrintable(topic);
    }
    // The status is the one message that stays, saying why the rest went.
    EXPECT_TRUE(brokerKeeps(kPrefix + QStringLiteral("/gateway/status")));
}

TEST_F(GatewayE2e, SpeaksMqtt311WhenAsked)
{
    ASSERT_TRUE(startBroker());
    ASSERT_TRUE(startGateway(QString::fromLatin1("--publish D100 --mqtt-version 3.1.1").split(QLatin1Char(' '))));
    Client client;
    ASSERT_TRUE(watch(&client));
    // MQTT 3.1.1 has no message expiry, so publishing must also work without the property that the
    // MQTT 5 connection uses.
    EXPECT_TRUE(valueArrives(&client, topicOf("D100"), "ok", valueAt(m_line.controller, kD, 100)));
    // The broker's log names the protocol: p2 is 3.1.1, p5 is 5.
    EXPECT_TRUE(m_broker->log().contains(QStringLiteral("as test-gateway (p2"))) << qPrintable(m_broker->log());
}

// One request given up on a line that is otherwise good (here: the
// controller away for one long timeout) is no reason for alarms: the value
// stays "ok" and the link "up"; the diagnostics count it.
TEST_F(GatewayE2e, OneGivenUpReadLeavesValuesOkAndIsCountedInTheDiagnostics)
{
    ASSERT_TRUE(startBroker());
    ASSERT_TRUE(startGateway(QString::fromLatin1("--publish D100 --retries 0 --timeout-margin 4000 --heartbeat 1")
                                 .split(QLatin1Char(' '))));
    Client client;
    ASSERT_TRUE(watch(&client));
    const qint64 d100 = valueAt(m_line.controller, kD, 100);
    ASSERT_TRUE(valueArrives(&client, topicOf("D100"), "ok", d100));
    QJsonObject figures;
    ASSERT_TRUE(diagnosticsArrive(&client, [](const QJsonObject &o) { return o.value(QStringLiteral("good")).toDouble() > 0; },
                                  &figures));
    EXPECT_GT(figures.value(QStringLiteral("scan_rate")).toDouble(), 0);
    EXPECT_EQ(figures.value(QStringLiteral("loss")).toDouble(), 0);
    // A number after good replies (an unpaced line answers in no time).
    EXPECT_TRUE(figures.value(QStringLiteral("response_ms_avg")).isDouble());
    EXPECT_LE(figures.value(QStringLiteral("response_ms_min")).toDouble(),
              figures.value(QStringLiteral("response_ms_max")).toDouble());

    // The controller misses one request: it is given up after its timeout.
    m_line.server->stop();
    ASSERT_TRUE(diagnosticsArrive(&client, [](const QJsonObject &o) { return o.value(QStringLiteral("abandoned")).toDouble() > 0; },
                                  &figures));
    QString error;
    ASSERT_TRUE(m_line.server->start(&error)) << qPrintable(error);
    EXPECT_EQ(figures.value(QStringLiteral("abandoned")).toDouble(), 1);
    EXPECT_EQ(figures.value(QStringLiteral("no_reply")).toDouble(), 1);
    EXPECT_GT(figures.value(QStringLiteral("loss")).toDouble(), 0);

    // The next request is answered: a new value arrives, and nothing on the
    // way said anything but "ok" and "up".
    setValueAt(&m_line.controller, kD, 100, 4242);
    EXPECT_TRUE(valueArrives(&client, topicOf("D100"), "ok", 4242));
    Message message;
    QString status;
    qint64 value = 0;
    EXPECT_FALSE(client.waitFor(topicOf("D100"), &message, 0, [&](const Message &m) {
        return !parseValueMessage(m.payload, &value, &status) || status != QLatin1String("ok");
    })) << message.payload.constData();
    EXPECT_FALSE(client.waitFor(kPrefix + QStringLiteral("/gateway/link"), &message, 0,
                                [](const Message &m) { return m.payload != "up"; }));
}

// ---------------------------------------------------------------- security

struct CredentialCase
{
    const char *name;
    bool fromFile;         // else from the environment
    const char *variable;  // its own, so that no value kept from the case before counts
};

const CredentialCase kCredentialCases[] = {{"file", true, "D200"}, {"environment", false, "D201"}};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// How often `needle` lies in the writable memory of process `pid` (root
// reads any process's memory).
int copiesInMemory(int pid, const QByteArray &needle)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    QFile memory(QStringLiteral("/proc/%1/mem").arg(pid));
    if (!maps.open(QIODevice::ReadOnly) || !memory.open(QIODevice::ReadOnly))
        return -1;
    int copies = 0;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2 || !fields[1].startsWith("rw"))
            continue;
        const QList<QByteArray> range = fields[0].split('-');
        const qint64 start = range.value(0).toLongLong(nullptr, 16);
        const qint64 end = range.value(1).toLongLong(nullptr, 16);
        if (!memory.seek(start))
            continue;
        const QByteArray bytes = memory.read(std::min<qint64>(end - start, std::numeric_limits<int>::max() - 64));
        for (int at = bytes.indexOf(needle); at >= 0; at = bytes.indexOf(needle, at + 1))
            ++copies;
    }
    return copies;
}

TEST_F(GatewayE2e, WithAPasswordFileOnlyClientsWithCredentialsGetIn)
{
    const QString passwords = file("passwords");
    ASSERT_EQ(QProcess::execute(QStringLiteral("mosquitto_passwd"),
                                {QStringLiteral("-b"), QStringLiteral("-c"), passwords, QStringLiteral("plant"),
                                 QStringLiteral("s3cret:pass")}), 0);
    ASSERT_TRUE(writeFile(file("credentials"), "plant\ns3cret:pass\n"));
    QFile::setPermissions(file("credentials"), QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_TRUE(startBroker("allow_anonymous false\npassword_file " + QFile::encodeName(passwords) + "\n"));

    ClientOptions user;
    user.username = "plant";
    user.password = "s3cret:pass";
    for (const CredentialCase &credentials : kCredentialCases) {
        const QString variable = QLatin1String(credentials.variable);
        ASSERT_TRUE(credentials.fromFile
                        ? startGateway({QStringLiteral("--writable"), variable, QStringLiteral("--credentials"),
                                        file("credentials")})
                        : startGateway({QStringLiteral("--writable"), variable},
                                       {QStringLiteral("KZM_MQTT_USERNAME=plant"), QStringLiteral("KZM_MQTT_PASSWORD=s3cret:pass")}));
        Client client;
        ASSERT_TRUE(watch(&client, user));
        EXPECT_TRUE(valueArrives(&client, topicOf(credentials.variable), "ok")) << credentials.name;
        // Connected: the password is in the environment no more, in memory
        // once (the library's, for reconnects), and never in a core dump.
        const QString proc = QStringLiteral("/proc/%1/").arg(m_gateway.pid());
        EXPECT_FALSE(readFile(proc + QStringLiteral("environ")).contains(QStringLiteral("s3cret"))) << credentials.name;
        EXPECT_TRUE(readFile(proc + QStringLiteral("limits")).contains(QRegularExpression(QStringLiteral("Max core file size +0 +0"))));
        // A sanitizer's allocator keeps freed memory as it was (the
        // library's CONNECT packet among it), so only a plain build counts.
        if (::geteuid() == 0 && !kSanitized) {
            EXPECT_EQ(copiesInMemory(m_gateway.pid(), "s3cret:pass"), 1) << credentials.name;
        }
        EXPECT_EQ(m_gateway.stop(SIGTERM, kPatienceMs), 128 + SIGTERM);
    }

    // Without credentials there is no way in, so no set can be sent.
    Client stranger;
    EXPECT_FALSE(stranger.connect(m_broker->port()));
    EXPECT_FALSE(gatewayLog().contains(QStringLiteral("s3cret"))) << qPrintable(gatewayLog());
}

bool run(const QString &folder, const QString &program, const QStringList &arguments)
{
    // Output and errors are merged so that a failing tool's own message appears in the test's
    // report. The exit status is checked as well as the code, since the code means nothing after a
    // crash. The result is also returned, which lets makeCertificate chain its steps.
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool ok = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    EXPECT_TRUE(ok) << qPrintable(program) << " " << qPrintable(arguments.join(QLatin1Char(' '))) << ":\n"
                    << process.readAll().constData();
    return ok;
}

// A CA, and a certificate it signs for `name` (the broker's with its
// address), made with openssl in `folder`.
bool makeCertificate(const QString &folder, const QString &name, const QString &subjectAltName)
{
    // Expects ca.crt and ca.key in the folder already. The steps are joined by && and stop at the
    // first failure: write the extensions, make a key and a signing request, then sign the request
    // with the CA. The extensions go in through a file at signing because openssl does not by
    // default copy them from the request.
    const QString openssl = QStringLiteral("openssl");
    const QString extensions = name + QStringLiteral(".ext");
    return writeFile(folder + QLatin1Char('/') + extensions, subjectAltName.toUtf8())
           && run(folder, openssl,
                  {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                   name + QStringLiteral(".key"), QStringLiteral("-out"), name + QStringLiteral(".csr"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=") + name})
           && run(folder, openssl,
                  {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), name + QStringLiteral(".csr"),
                   QStringLiteral("-CA"), QStringLiteral("ca.crt"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                   QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-out"),
                   name + QStringLiteral(".crt"), QStringLiteral("-extfile"), extensions});
}

TEST_F(GatewayE2e, TalksTlsWithATestCaAndAClientCertificate)
{
    ASSERT_TRUE(run(m_folder, QStringLiteral("openssl"),
                    {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                     QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                     QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"), QStringLiteral("ca.crt"),
                     QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=kzm test CA")}));
    ASSERT_TRUE(makeCertificate(m_folder, QStringLiteral("broker"), QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost\n")));
    ASSERT_TRUE(makeCertificate(m_folder, QStringLiteral("gateway"), QStringLiteral("extendedKeyUsage=clientAuth\n")));
    ASSERT_TRUE(startBroker("cafile " + QFile::encodeName(file("ca.crt")) + "\ncertfile " + QFile::encodeName(file("broker.crt"))
                            + "\nkeyfile " + QFile::encodeName(file("broker.key"))
                            + "\nrequire_certificate true\nallow_anonymous true\n"));
    ASSERT_TRUE(startGateway({QStringLiteral("--writable"), QStringLiteral("D100"), QStringLiteral("--ca-file"), file("ca.crt"),
                              QStringLiteral("--cert-file"), file("gateway.crt"), QStringLiteral("--key-file"),
                              file("gateway.key")}));
    ClientOptions tls;
    tls.caFile = file("ca.crt");
    // The broker demands a certificate from every client, so the watching client borrows the
    // gateway's.
    tls.certFile = file("gateway.crt");
    tls.keyFile = file("gateway.key");
    Client client;
    ASSERT_TRUE(watch(&client, tls));
    EXPECT_TRUE(valueArrives(&client, topicOf("D100"), "ok", valueAt(m_line.controller, kD, 100)));
    // Both ways: a set comes in over TLS too.
    EXPECT_EQ(jsonField(resultOf(&client, QStringLiteral("D100"), "77").payload, "result"), QStringLiteral("acknowledged"));
    EXPECT_EQ(valueAt(m_line.controller, kD, 100), 77u);

    // The broker wants a certificate from its CA: plain TLS is not enough.
    ClientOptions withoutCertificate;
    withoutCertificate.caFile = file("ca.crt");
    Client stranger;
    EXPECT_FALSE(stranger.connect(m_broker->port(), withoutCertificate, 3000));
}

struct TlsFailureCase
{
    const char *brokerCertificate;  // null: a plain listener
    const char *gatewayCa;
    const char *cause;              // in the one log line
};

const TlsFailureCase kTlsFailureCases[] = {
    {"broker", "other-ca.crt", "Certificate verification: "},
    {"elsewhere", "ca.crt", "host name verification failed"},
    {nullptr, "ca.crt", "A TLS error occurred"},
};

// A broker the gateway cannot trust, or one that speaks no TLS: the gateway
// says why, in OpenSSL's words, once while it keeps trying; a key that
// does not belong to its certificate is refused before anything starts.
// The connections a broker's log shows. Each is one line or the other: the
// broker says "New connection from" once it has accepted the connection,
// but only "Client connection from ... failed" when the handshake fails
// while it accepts, which depends on how fast each side runs.
int connectionTries(const QString &brokerLog)
{
    return brokerLog.count(QStringLiteral("New connection from 127.0.0.1"))
         + brokerLog.count(QStringLiteral("Client connection from 127.0.0.1 failed"));
}

TEST_F(GatewayE2e, TlsFailuresAreLoggedOnceWithTheirCauseAndAMismatchedKeyIsRefusedAtStart)
{
    const auto makeCa = [this](const char *name) {
        return run(m_folder, QStringLiteral("openssl"),
                   {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                    QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                    QStringLiteral("-keyout"), QLatin1String(name) + QStringLiteral(".key"), QStringLiteral("-out"),
                    QLatin1String(name) + QStringLiteral(".crt"), QStringLiteral("-days"), QStringLiteral("2"),
                    QStringLiteral("-subj"), QStringLiteral("/CN=") + QLatin1String(name)});
    };
    ASSERT_TRUE(makeCa("other-ca"));
    ASSERT_TRUE(makeCa("ca"));
    ASSERT_TRUE(makeCertificate(m_folder, QStringLiteral("broker"), QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost\n")));
    ASSERT_TRUE(makeCertificate(m_folder, QStringLiteral("elsewhere"), QStringLiteral("subjectAltName=DNS:elsewhere.test\n")));
    ASSERT_TRUE(makeCertificate(m_folder, QStringLiteral("gateway"), QStringLiteral("extendedKeyUsage=clientAuth\n")));
    for (const TlsFailureCase &failure : kTlsFailureCases) {
        const QByteArray certificate = failure.brokerCertificate ? QByteArray(failure.brokerCertificate) : QByteArray();
        // Each case's logs of its own.
        QFile::remove(gatewayLogFile());
        QFile::remove(file("broker.log"));
        ASSERT_TRUE(startBroker(failure.brokerCertificate
                                    ? "cafile " + QFile::encodeName(file("ca.crt")) + "\ncertfile "
                                          + QFile::encodeName(file(certificate + ".crt")) + "\nkeyfile "
                                          + QFile::encodeName(file(certificate + ".key")) + "\nallow_anonymous true\n"
                                    : QByteArray("allow_anonymous true\n")));
        ASSERT_TRUE(startGateway({QStringLiteral("--publish"), QStringLiteral("D100"), QStringLiteral("--ca-file"),
                                  file(failure.gatewayCa)}));
        // Three tries: the first, and two after it that fail the same way.
        QElapsedTimer clock;
        clock.start();
        while (connectionTries(m_broker->log()) < 3 && clock.elapsed() < kPatienceMs)
            QThread::msleep(50);
        EXPECT_GE(connectionTries(m_broker->log()), 3) << qPrintable(m_broker->log());
        EXPECT_EQ(gatewayLog().count(QStringLiteral("cannot connect to the broker")), 1) << qPrintable(gatewayLog());
        EXPECT_TRUE(gatewayLog().contains(QLatin1String(failure.cause))) << failure.cause << "\n" << qPrintable(gatewayLog());
        EXPECT_EQ(m_gateway.stop(SIGTERM, kPatienceMs), 128 + SIGTERM);
        m_broker.reset();
    }

    ASSERT_TRUE(startBroker());
    ASSERT_TRUE(startGateway({QStringLiteral("--publish"), QStringLiteral("D100"), QStringLiteral("--ca-file"), file("ca.crt"),
                              QStringLiteral("--cert-file"), file("gateway.crt"), QStringLiteral("--key-file"),
                              file("broker.key")}));
    EXPECT_EQ(m_gateway.waitForExit(kPatienceMs), 2);
    EXPECT_TRUE(gatewayLog().contains(QStringLiteral("does not belong to the certificate --cert-file"))) << qPrintable(gatewayLog());
}

// ---------------------------------------------------------------- configuration

struct BadConfigCase
{
    // The arguments are split at blanks only, so a row can carry a line feed or an escape
    // character inside one argument.
    const char *arguments;   // %1: the configuration file
    const char *config;      // null: no file
    const char *message;     // part of the one error line
    // Blanks after the closing brace are valid JSON, so 5 MiB of them leave the content correct
    // and only the size, above the limit of 4 MiB, can be the reason for the error.
    int padMiB = 0;          // blanks added to the file
};

const BadConfigCase kBadConfigCases[] = {
    {"", nullptr, "no variables"},
    {"D100", nullptr, "unexpected argument \"D100\""},
    {"--publish D100 --baud 12", nullptr, "--baud needs a whole number from 50 to 4000000"},
    {"--publish D100 --frobnicate", nullptr, "unknown option --frobnicate"},
    {"--publish D100 --password x", nullptr, "unknown option --password"},
    {"--publish Q100", nullptr, "\"Q100\": no register name"},
    {"--publish D8000", nullptr, "\"D8000\""},
    {"--publish D100:0", nullptr, "the count after ':'"},
    {"--writable X0", nullptr, "X registers are inputs"},
    {"--publish D100 --prefix plant/+/x", nullptr, "--prefix must not hold '+'"},
    {"--publish D100 --cert-file a.crt", nullptr, "--cert-file and --key-file go together"},
    {"--publish D100 --credentials /nonexistent/credentials", nullptr, "cannot read the credentials file"},
    {"--config %1", "{", "not JSON"},
    {"--config %1", "[]", "must hold one JSON object"},
    {"--config %1", R"({"variables": [{"address": "D100", "interval": "fast"}]})", "\"variables[0].interval\""},
    {"--config %1", R"({"variables": [{"address": "D100", "intervall": 5}]})", "\"variables[0].intervall\" is not a key"},
    {"--config %1", R"({"variables": ["D100", {"count": 2}]})", "\"variables[1].address\""},
    {"--config %1", R"({"baud": "x", "variables": ["D100"]})", "\"baud\" needs a whole number"},
    {"--config %1", R"({"baud": 9600.5, "variables": ["D100"]})", "\"baud\""},
    {"--config %1", R"({"password": "x", "variables": ["D100"]})", "\"password\" is not a setting"},
    {"--config %1", R"({"variables": [{"address": "D100", "topic": "a//b"}]})", "\"variables[0].topic\""},
    {"--config %1", R"({"variables": ["D100", {"address": "D99", "count": 2}]})", "D100 is published twice"},
    {"--config %1", R"({"variables": [{"address": "D100", "writable": true, "min": 5, "max": 1}]})", "\"variables[0].min\""},
    {"--config %1", R"({"variables": [{"address": "D100", "topic": "pump/set"}]})", "is kept for the gateway's status, link and diagnostics (below plant/line1/gateway), or for set or result messages"},
    {"--config %1", R"({"variables": [{"address": "D100", "topic": "gateway/link"}]})", "the topic plant/line1/gateway/link is kept"},
    {"--config %1", R"({"variables": [{"address": "D100", "topic": "gateway"}]})", "plant/line1/gateway is kept"},
    {"--config %1", R"({"variables": [{"address": "D100:2", "topic": "gateway"}]})", "plant/line1/gateway/D100 is kept"},
    {"--config %1", R"({"variables": [{"address": "M0", "writable": true, "max": 2}]})", "min and max must lie within 0 to 1"},
    {"--config %1", R"({"variables": "D100"})", "\"variables\" must be a list"},
    // Text the broker would refuse, or take and never deliver, names its key.
    {"--publish D100 --prefix plant\x1b[31m", nullptr, "--prefix must not hold a control character (U+001b at character 6)"},
    {"--publish D100 --client-id gw\nx", nullptr, "--client-id must not hold a control character (U+000a at character 3)"},
    {"--publish D100 --broker host\x01:1883", nullptr, "--broker must not hold a control character"},
    {"--config %1", R"({"client-id": "gw\u0000", "variables": ["D100"]})", "\"client-id\" must not hold a control character (U+0000"},
    {"--config %1", R"({"prefix": "a\u0085b", "variables": ["D100"]})", "\"prefix\" must not hold a control character (U+0085"},
    {"--config %1", R"({"variables": [{"address": "D100", "topic": "pump\u0007"}]})",
     "\"variables[0].topic\" must not hold a control character (U+0007 at character 5)"},
    {"--config %1", R"({"variables": [{"address": "D100", "topic": "pump\uFFFF"}]})", "\"variables[0].topic\" must not hold a non-character"},
    {"--config %1", R"({"variables": ["D100"]})", "larger than 4 MiB, too big", 5},
};

TEST_F(GatewayE2e, BadConfigurationIsOneErrorNamingTheKeyAndStartsNothing)
{
    ASSERT_TRUE(startBroker());
    for (const BadConfigCase &bad : kBadConfigCases) {
        const QString configFile = file("bad.json");
        if (bad.config) {
            ASSERT_TRUE(writeFile(configFile, QByteArray(bad.config) + QByteArray(bad.padMiB << 20, ' ')));
        }
        QFile::remove(gatewayLogFile());
        const QString arguments = QString::fromUtf8(bad.arguments).arg(configFile);
        ASSERT_TRUE(startGateway(arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts)));
        EXPECT_EQ(m_gateway.waitForExit(kPatienceMs), 2) << bad.arguments << " " << (bad.config ? bad.config : "");
        const QStringList lines = gatewayLog().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_EQ(lines.size(), 1) << qPrintable(gatewayLog());
        // A usage error as every tool writes one, not a log line with a time.
        EXPECT_TRUE(gatewayLog().startsWith(QStringLiteral("kzm-gateway: "))) << qPrintable(gatewayLog());
        EXPECT_TRUE(gatewayLog().contains(QLatin1String(bad.message)))
            << bad.arguments << " " << (bad.config ? bad.config : "") << ":\n" << qPrintable(gatewayLog());
        m_gateway.stop(SIGKILL, kPatienceMs);
    }
    // Nothing reached the line or the broker.
    EXPECT_EQ(m_line.controller.requestsServed(), 0u);
    Client client;
    ASSERT_TRUE(watch(&client));
    Message message;
    EXPECT_FALSE(client.waitFor(kPrefix + QStringLiteral("/gateway/status"), &message, 300));
}

} // namespace
