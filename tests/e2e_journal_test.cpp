// Store and forward with a broker that really goes away: the controller's
// values change every 100 ms while mosquitto is stopped, the gateway is
// killed during the outage or during delivery, or the journal fills up;
// afterwards a subscriber must have every change, in order, with the time it
// was read, marked historical, and nothing twice beyond what the broker had
// not acknowledged.

#include "e2e_support.h"
#include "gateway_support.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace E2e;
using namespace GatewayTest;

namespace {

constexpr int kPatienceMs = 20000;
const QString kPrefix = QStringLiteral("plant/line1");
// Far beyond any outage here: the broker must not drop what a subscriber
// has yet to take.
const QByteArray kBrokerConfig = "allow_anonymous true\nmax_queued_messages 0\n";

qint64 wallMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// D0 to D(count-1) all set to 1, 2, 3, ... every `periodMs`, on a thread of
// its own; when each step was made is kept, to tell a change the gateway
// could not read (it was not running) from one it lost.
class Changer
{
public:
    Changer(SimController *controller, int count, int periodMs) : m_controller(controller), m_count(count)
    {
        m_thread = std::thread([this, periodMs] {
            auto next = std::chrono::steady_clock::now();
            while (!m_stop) {
                const int step = m_steps + 1;
                // Before the first value is set: a read may follow at once.
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_madeAt[step] = wallMs();
                }
                for (int i = 0; i < m_count; ++i)
                    setValueAt(m_controller, kD, i, quint32(step));
                m_steps = step;
                next += std::chrono::milliseconds(periodMs);
                std::this_thread::sleep_until(next);
            }
        });
    }
    ~Changer() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    int steps() const { return m_steps; }
    qint64 madeAt(int step)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_madeAt.count(step) ? m_madeAt[step] : 0;
    }

private:
    SimController *m_controller;
    int m_count;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_steps{0};
    std::mutex m_mutex;
    std::map<int, qint64> m_madeAt;
    std::thread m_thread;
};

struct Seen
{
    qint64 value;
    qint64 tsMs;
    bool historical;
};

// What the subscribers saw on each value topic, and its counts.
struct Tally
{
    int made = 0;         // changes made (steps times values)
    int delivered = 0;    // distinct values that arrived
    int duplicated = 0;   // arrivals of a value that had arrived already
    int republished = 0;  // the current value again, live, after a connect
    int lost = 0;         // made while the gateway ran, never arrived
    int unread = 0;       // made while no gateway ran: nothing could read them
    int historical = 0;   // arrived marked historical (first copies)
    int resentUnmarked = 0;  // made during the outage, first came unmarked (then marked)
    QStringList faults;   // out of order, unmarked history, a bad timestamp
};

class JournalE2e : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!brokerInstalled())
            GTEST_SKIP() << "mosquitto is not installed and scripts/install-deps could not install it";
        m_folder = workFolder(QLatin1String(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        m_broker.reset(new Broker(m_folder, kBrokerConfig));
    }

    QString journalFile() const { return m_folder + QStringLiteral("/journal.db"); }
    QString gatewayLog() const { return readFile(m_folder + QStringLiteral("/gateway.log")); }

    QStringList gatewayArguments(int values, const QString &prefix = kPrefix) const
    {
        return {QStringLiteral("--driver"), QStringLiteral(KZM_DRIVER_LIBRARY), QStringLiteral("--port"), m_line.port,
                QStringLiteral("--prefix"), prefix, QStringLiteral("--client-id"), QStringLiteral("test-gateway"),
                QStringLiteral("--broker"),
                QStringLiteral("127.0.0.1:%1").arg(m_gatewayBrokerPort ? m_gatewayBrokerPort : m_broker->port()),
                QStringLiteral("--heartbeat"), QStringLiteral("3600"), QStringLiteral("--journal"), journalFile(),
                QStringLiteral("--publish"), QStringLiteral("D0:%1").arg(values)};
    }

    // Each run's log apart, appended to one file.
    bool startGateway(int values, const QStringList &extra = QStringList())
    {
        return m_gateway.start(QStringLiteral(KZM_GATEWAY_BINARY), gatewayArguments(values) + extra,
                               m_folder + QStringLiteral("/gateway.log"));
    }

    bool subscribe(Client *client)
    {
        return client->connect(m_broker->port()) && client->subscribe(kPrefix + QStringLiteral("/+"));
    }

    // Waits until `text` is in the gateway's log `times` times.
    bool logShows(const QString &text, int times = 1, int ms = kPatienceMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (gatewayLog().count(text) < times) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // Takes every message on D0..D(values-1) from `clients` (in order: each
    // one's in arrival order) until each topic's latest value `last` has come.
    std::map<int, QVector<Seen>> collect(const QVector<Client *> &clients, int values, int last)
    {
        std::map<int, QVector<Seen>> seen;
        for (int i = 0; i < values; ++i) {
            const QString topic = kPrefix + QStringLiteral("/D%1").arg(i);
            for (int c = 0; c < clients.size(); ++c) {
                const bool newest = c == clients.size() - 1;
                Message message;
                while (clients[c]->waitFor(topic, &message, newest ? kPatienceMs : 0)) {
                    const QJsonObject object = QJsonDocument::fromJson(message.payload).object();
                    const Seen entry = {qint64(object.value(QStringLiteral("value")).toDouble()),
                                        QDateTime::fromString(object.value(QStringLiteral("ts")).toString(), Qt::ISODateWithMs)
                                            .toMSecsSinceEpoch(),
                                        object.value(QStringLiteral("historical")).toBool()};
                    seen[i].append(entry);
                    if (newest && entry.value >= last && !entry.historical)
                        break;
                }
            }
        }
        return seen;
    }

    // `down` lists the spans (wall ms) in which no gateway ran.
    Tally tally(const std::map<int, QVector<Seen>> &seen, Changer *changer, int values, int first, int last,
                const QVector<QPair<qint64, qint64>> &down, qint64 outageFrom, qint64 outageTo)
    {
        Tally t;
        const auto unreadable = [&](int step) {
            // A value made in a span without a gateway, or replaced before
            // the next one read it.
            const qint64 made = changer->madeAt(step);
            const qint64 replaced = changer->madeAt(step + 1);
            for (const auto &span : down) {
                if ((made >= span.first && made <= span.second) || (replaced >= span.first && replaced <= span.second))
                    return true;
            }
            return false;
        };
        for (int i = 0; i < values; ++i) {
            std::set<qint64> arrived;
            std::set<qint64> arrivedHistorical;
            qint64 previous = 0;
            qint64 previousTs = 0;
            const auto found = seen.find(i);
            const QVector<Seen> none;
            const QVector<Seen> &entries = found == seen.end() ? none : found->second;
            for (const Seen &entry : entries) {
                if (entry.historical)
                    arrivedHistorical.insert(entry.value);
            }
            for (const Seen &entry : entries) {
                if (entry.value < first)
                    continue;  // from before the test's changes
                if (!arrived.insert(entry.value).second) {
                    // The current value published again after a connect,
                    // live, is no repeat of the journal's.
                    if (entry.value == previous && !entry.historical)
                        ++t.republished;
                    else
                        ++t.duplicated;
                    continue;
                }
                if (entry.value < previous || entry.tsMs < previousTs)
                    t.faults << QStringLiteral("D%1: %2 after %3").arg(i).arg(entry.value).arg(previous);
                previous = entry.value;
                previousTs = entry.tsMs;
                const qint64 made = changer->madeAt(int(entry.value));
                if (entry.tsMs < made || entry.tsMs > made + 5000)
                    t.faults << QStringLiteral("D%1 = %2: read at %3, made at %4").arg(i).arg(entry.value).arg(entry.tsMs).arg(made);
                // Made well inside the outage: it comes from the journal,
                // marked. A live message that was in flight when the
                // connection went is sent again as it was by the MQTT
                // library on the next one, before the journal's copy.
                if (made > outageFrom + 1000 && made + 1000 < outageTo && !arrivedHistorical.count(entry.value))
                    t.faults << QStringLiteral("D%1 = %2 made during the outage, not marked historical").arg(i).arg(entry.value);
                t.resentUnmarked += made > outageFrom + 1000 && made + 1000 < outageTo && !entry.historical ? 1 : 0;
                t.historical += entry.historical ? 1 : 0;
            }
            for (int step = first; step <= last; ++step) {
                ++t.made;
                if (arrived.count(step))
                    ++t.delivered;
                else if (unreadable(step))
                    ++t.unread;
                else
                    ++t.lost;
            }
        }
        return t;
    }

    void report(const char *variant, const Tally &t)
    {
        std::printf("outage %s: %d changes made, %d delivered (%d of them historical, %d first unmarked), %d duplicated, "
                    "%d lost, %d made while no gateway ran, %d current values published again after a connect\n", variant, t.made,
                    t.delivered, t.historical, t.resentUnmarked, t.duplicated, t.lost, t.unread, t.republished);
        RecordProperty("counts", QStringLiteral("made %1 delivered %2 historical %3 duplicated %4 lost %5 unread %6")
                                     .arg(t.made).arg(t.delivered).arg(t.historical).arg(t.duplicated).arg(t.lost)
                                     .arg(t.unread).toStdString());
    }

    QString m_folder;
    SimLine m_line;
    std::unique_ptr<Broker> m_broker;
    int m_gatewayBrokerPort = 0;  // the broker's listener for the gateway; 0: the subscribers' one
    Child m_gateway;
};

enum class Kill { None, DuringOutage, DuringDelivery };

struct OutageCase
{
    const char *name;
    int values;
    int outageS;
    Kill kill;
};

} // namespace

class OutageTest : public JournalE2e
{
public:
    // The broker stopped for `outageS` while `values` values change every
    // 100 ms; the gateway SIGKILLed and started again where the case says.
    void run(const OutageCase &c)
    {
        ASSERT_TRUE(m_broker->start());
        Client before;
        ASSERT_TRUE(subscribe(&before));
        ASSERT_TRUE(startGateway(c.values));
        ASSERT_TRUE(logShows(QStringLiteral("connected to the broker"))) << qPrintable(gatewayLog());
        Changer changer(&m_line.controller, c.values, 100);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const int first = 1;

        const qint64 outageFrom = wallMs();
        m_broker->kill();
        QVector<QPair<qint64, qint64>> down;
        int runs = 1;
        if (c.kill == Kill::DuringOutage) {
            std::this_thread::sleep_for(std::chrono::milliseconds(c.outageS * 1000 / 3));
            const qint64 killed = wallMs();
            m_gateway.stop(SIGKILL, 5000);
            ASSERT_TRUE(startGateway(c.values));
            ++runs;
            ASSERT_TRUE(logShows(QStringLiteral("entries from before"))) << qPrintable(gatewayLog());
            down.append({killed, wallMs() + 1000});
        }
        const auto outageLeft = std::chrono::milliseconds(qint64(c.outageS) * 1000 - (wallMs() - outageFrom));
        std::this_thread::sleep_for(outageLeft);
        const qint64 outageTo = wallMs();
        ASSERT_TRUE(m_broker->start());
        Client after;
        Client probe;
        ASSERT_TRUE(subscribe(&after) && subscribe(&probe));
        const int connectsBefore = gatewayLog().count(QStringLiteral("connected to the broker"));
        if (c.kill == Kill::DuringDelivery) {
            // The first history to arrive: the journal is being delivered.
            Message message;
            ASSERT_TRUE(probe.waitFor(kPrefix + QStringLiteral("/D0"), &message, 60000, [](const Message &m) {
                return m.payload.contains("\"historical\":true");
            })) << qPrintable(gatewayLog());
            const qint64 killed = wallMs();
            m_gateway.stop(SIGKILL, 5000);
            ASSERT_TRUE(startGateway(c.values));
            ++runs;
            ASSERT_TRUE(logShows(QStringLiteral("entries from before"))) << "killed after delivery had ended\n"
                                                                        << qPrintable(gatewayLog());
            down.append({killed, wallMs() + 1000});
        }
        ASSERT_TRUE(logShows(QStringLiteral("connected to the broker"), connectsBefore + 1, 60000))
            << qPrintable(gatewayLog());
        std::this_thread::sleep_for(std::chrono::seconds(2));
        changer.stop();
        const int last = changer.steps();
        const auto seen = collect({&before, &after}, c.values, last);
        const Tally t = tally(seen, &changer, c.values, first, last, down, outageFrom, outageTo);
        report(c.name, t);
        EXPECT_EQ(t.lost, 0) << qPrintable(gatewayLog());
        EXPECT_TRUE(t.faults.isEmpty()) << qPrintable(t.faults.mid(0, 10).join(QLatin1Char('\n')));
        EXPECT_GT(t.historical, c.values * c.outageS * 10 / 2);
        // Again only what was in flight: at most the delivery's window and
        // the broker link's own queue, per run.
        EXPECT_LE(t.duplicated, runs * 1100);
        EXPECT_EQ(m_gateway.stop(SIGTERM, 10000), 128 + SIGTERM) << qPrintable(gatewayLog());
    }
};

// The ten-second variants; the 60-second outage is apart (label long).
TEST_F(OutageTest, AGatewayKilledDuringTheOutageDeliversWhatItJournalledOnItsNextStart)
{
    run({"gateway killed during the outage (10 s)", 10, 10, Kill::DuringOutage});
}

TEST_F(OutageTest, AGatewayKilledDuringDeliveryRepeatsOnlyWhatWasUnacknowledged)
{
    run({"gateway killed during delivery (10 s)", 50, 10, Kill::DuringDelivery});
}

TEST_F(OutageTest, SixtySecondOutageDeliversEveryChangeInOrderMarkedHistorical)
{
    run({"broker stopped 60 s", 10, 60, Kill::None});
}

// A journal at its limit drops its oldest entries, says so in the log, and
// delivers the newest it kept, in order.
TEST_F(JournalE2e, AFullJournalDropsItsOldestAndSaysSo)
{
    const int values = 100;
    ASSERT_TRUE(startGateway(values, {QStringLiteral("--journal-max-size"), QStringLiteral("1")}));
    Changer changer(&m_line.controller, values, 10);
    ASSERT_TRUE(logShows(QStringLiteral("oldest entries of the journal"), 2, 60000)) << qPrintable(gatewayLog());
    changer.stop();
    const int last = changer.steps();
    EXPECT_TRUE(gatewayLog().contains(QStringLiteral("the journal is full (--journal-max-size 1048576 bytes)")))
        << qPrintable(gatewayLog());
    // The limit, one append beyond it before the oldest go, and the
    // write-ahead log's share (a sixteenth).
    EXPECT_LE(QFile(journalFile()).size() + QFile(journalFile() + QStringLiteral("-wal")).size(), (qint64(12) << 20) / 10);

    ASSERT_TRUE(m_broker->start());
    Client after;
    ASSERT_TRUE(subscribe(&after));
    const auto seen = collect({&after}, values, last);
    for (int i = 0; i < values; i += 33) {
        const QVector<Seen> &topic = seen.at(i);
        ASSERT_GE(topic.size(), 2);
        // The oldest went; what is left runs on in order to the newest (a
        // change every 10 ms may come faster than the line reads: gaps are
        // the line's).
        EXPECT_GT(topic.first().value, 1);
        EXPECT_TRUE(topic.first().historical);
        // The newest once more at the end, live: the current values after
        // the journal, as after any connect.
        for (int k = 1; k < topic.size(); ++k) {
            EXPECT_TRUE(topic[k].value > topic[k - 1].value || (k == topic.size() - 1 && !topic[k].historical))
                << "D" << i << " at " << k << ": " << topic[k].value << " after " << topic[k - 1].value;
        }
        EXPECT_EQ(topic.last().value, last);
    }
    std::printf("full journal: %s\n", qPrintable(gatewayLog().section(QLatin1Char('\n'), -3)));
}

// A journal the gateway must not use is refused before anything is sent,
// and left exactly as it was.
TEST_F(JournalE2e, ACorruptOrForeignJournalIsRefusedAndLeftAsItIs)
{
    // A journal of plant/line2, with entries in it.
    m_gateway.start(QStringLiteral(KZM_GATEWAY_BINARY), gatewayArguments(10, QStringLiteral("plant/line2")),
                    m_folder + QStringLiteral("/other.log"));
    Changer changer(&m_line.controller, 10, 50);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    changer.stop();
    ASSERT_EQ(m_gateway.stop(SIGTERM, 10000), 128 + SIGTERM) << qPrintable(readFile(m_folder + QStringLiteral("/other.log")));
    const QByteArray foreign = [&] {
        QFile file(journalFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ASSERT_GT(foreign.size(), 4096);
    QByteArray damaged = foreign;
    // The second page onwards overwritten: the tables' pages are gone.
    for (int i = 4096; i < damaged.size(); ++i)
        damaged[i] = char(0xA5);

    struct Case
    {
        const char *what;
        QByteArray content;
        const char *says;
    };
    const Case cases[] = {
        {"not a journal", QByteArray(8192, 'x'), "is not a kzm-gateway journal, or it is damaged"},
        {"another line's", foreign, "belongs to another line (plant/line2), not to this gateway's (plant/line1)"},
        {"damaged", damaged, "is damaged"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(journalFile());
        QFile::remove(journalFile() + QStringLiteral("-wal"));
        QFile::remove(journalFile() + QStringLiteral("-shm"));
        ASSERT_TRUE(writeFile(journalFile(), c.content));
        QFile::remove(m_folder + QStringLiteral("/gateway.log"));
        ASSERT_TRUE(startGateway(10));
        EXPECT_EQ(m_gateway.waitForExit(10000), 2);
        EXPECT_TRUE(gatewayLog().contains(QLatin1String(c.says))) << qPrintable(gatewayLog());
        EXPECT_TRUE(gatewayLog().contains(QStringLiteral("it is left as it is"))) << qPrintable(gatewayLog());
        QFile left(journalFile());
        ASSERT_TRUE(left.open(QIODevice::ReadOnly));
        EXPECT_TRUE(left.readAll() == c.content);
    }
}

// ---------------------------------------------------------------- a partition

// nft in the test's own network namespace (ctest runs this one under
// unshare --net): every packet between the gateway and the broker dropped,
// both ways, while the subscribers keep their connection on a listener of
// their own. The connection is not closed: the gateway sees only that
// nothing is acknowledged, then the keepalive ends it.
class PartitionTest : public JournalE2e
{
protected:
    void SetUp() override
    {
        if (qgetenv("KZM_TEST_NETNS") != "1")
            GTEST_SKIP() << "needs a network namespace of its own (the ctest test gateway_journal_partition)";
        JournalE2e::SetUp();
    }

    static bool nft(const QString &command)
    {
        return std::system(("nft " + command.toStdString()).c_str()) == 0;
    }
};

TEST_F(PartitionTest, ANetworkThatDropsEveryPacketLosesNothing)
{
    const int values = 10;
    m_gatewayBrokerPort = freePort();
    m_broker.reset(new Broker(m_folder, kBrokerConfig + "listener " + QByteArray::number(m_gatewayBrokerPort) + " 127.0.0.1\n"));
    ASSERT_TRUE(m_broker->start());
    Client subscriber;
    ASSERT_TRUE(subscribe(&subscriber));
    ASSERT_TRUE(startGateway(values, {QStringLiteral("--keepalive"), QStringLiteral("5")}));
    ASSERT_TRUE(logShows(QStringLiteral("connected to the broker"))) << qPrintable(gatewayLog());
    Changer changer(&m_line.controller, values, 100);
    std::this_thread::sleep_for(std::chrono::seconds(2));

    const QString port = QString::number(m_gatewayBrokerPort);
    ASSERT_TRUE(nft(QStringLiteral("add table inet partition")));
    ASSERT_TRUE(nft(QStringLiteral("'add chain inet partition out { type filter hook output priority 0; }'")));
    const qint64 outageFrom = wallMs();
    ASSERT_TRUE(nft(QStringLiteral("add rule inet partition out tcp dport %1 drop").arg(port)));
    ASSERT_TRUE(nft(QStringLiteral("add rule inet partition out tcp sport %1 drop").arg(port)));
    // Past the keepalive: the gateway has noticed twice, by the missing
    // acknowledgements and by the keepalive.
    ASSERT_TRUE(logShows(QStringLiteral("has not acknowledged messages"), 1, 30000)) << qPrintable(gatewayLog());
    ASSERT_TRUE(logShows(QStringLiteral("lost the broker"), 1, 30000)) << qPrintable(gatewayLog());
    ASSERT_TRUE(nft(QStringLiteral("delete table inet partition")));
    const qint64 outageTo = wallMs();
    ASSERT_TRUE(logShows(QStringLiteral("connected to the broker"), 2, 60000)) << qPrintable(gatewayLog());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    changer.stop();
    const int last = changer.steps();
    const auto seen = collect({&subscriber}, values, last);
    const Tally t = tally(seen, &changer, values, 1, last, {}, outageFrom, outageTo);
    report("network partition (nftables)", t);
    EXPECT_EQ(t.lost, 0) << qPrintable(gatewayLog());
    EXPECT_TRUE(t.faults.isEmpty()) << qPrintable(t.faults.mid(0, 10).join(QLatin1Char('\n')));
    EXPECT_GT(t.historical, 0);
    EXPECT_LE(t.duplicated, 1100);
    EXPECT_EQ(m_gateway.stop(SIGTERM, 10000), 128 + SIGTERM) << qPrintable(gatewayLog());
}
