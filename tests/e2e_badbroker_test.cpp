// kzm-gateway against a broker that sends malformed packets
// (tests/badbroker/badbroker.py): it names the broker's fault, tries again
// with a growing pause and never exits.

#include "gateway_support.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <csignal>

using namespace GatewayTest;

namespace {

constexpr int kPatienceMs = 20000;

struct BadBrokerCase
{
    const char *name;    // the script's case
    const char *fault;   // in the gateway's log
};

const BadBrokerCase kBadBrokerCases[] = {
    {"connack-unknown-property", "cannot connect to the broker 127.0.0.1:%1: the broker sent a malformed packet"},
    {"topic-not-utf8", "lost the broker 127.0.0.1:%1: the broker sent text that is not valid UTF-8"},
    {"five-byte-length", "lost the broker 127.0.0.1:%1: the broker broke the MQTT protocol"},
    {"claimed-body-never-sent", "the broker sent a packet larger than the gateway takes (--max-packet 65536 bytes)"},
    {"qos2-repeated-packet-id", "lost the broker 127.0.0.1:%1: the broker broke the MQTT protocol"},
};

void PrintTo(const BadBrokerCase &bad, std::ostream *os)
{
    *os << bad.name;
}

// The seconds since the broker started of each connection it took.
QVector<double> connectionTimes(const QString &log)
{
    QVector<double> times;
    const QRegularExpression line(QStringLiteral("^connection \\d+ at ([0-9.]+)$"), QRegularExpression::MultilineOption);
    for (auto match = line.globalMatch(log); match.hasNext();)
        times.append(match.next().captured(1).toDouble());
    return times;
}

class BadBroker : public ::testing::TestWithParam<BadBrokerCase>
{
};

TEST_P(BadBroker, TheGatewayNamesTheFaultTriesAgainLaterAndNeverExits)
{
    const BadBrokerCase &bad = GetParam();
    const QString folder = workFolder(QLatin1String(bad.name));
    const int port = freePort();
    Child broker;
    ASSERT_TRUE(broker.start(QStringLiteral(KZM_BAD_BROKER_SCRIPT), {QString::number(port), QLatin1String(bad.name)},
                             folder + QStringLiteral("/broker.log")));
    QElapsedTimer clock;
    clock.start();
    while (!readFile(folder + QStringLiteral("/broker.log")).contains(QStringLiteral("listening")) && broker.running()
           && clock.elapsed() < kPatienceMs)
        QThread::msleep(10);
    ASSERT_TRUE(broker.running()) << qPrintable(readFile(folder + QStringLiteral("/broker.log")));

    Child gateway;
    const QString gatewayLog = folder + QStringLiteral("/gateway.log");
    ASSERT_TRUE(gateway.start(QStringLiteral(KZM_GATEWAY_BINARY),
                              {QStringLiteral("--driver"), QStringLiteral(KZM_DRIVER_LIBRARY), QStringLiteral("--broker"),
                               QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--prefix"), QStringLiteral("plant/line1"),
                               QStringLiteral("--publish"), QStringLiteral("D0"), QStringLiteral("--writable"),
                               QStringLiteral("D200")},
                              gatewayLog));
    // Three connections: the pause before the third is the doubled one.
    QVector<double> times;
    clock.restart();
    while ((times = connectionTimes(readFile(folder + QStringLiteral("/broker.log")))).size() < 3 && gateway.running()
           && clock.elapsed() < kPatienceMs)
        QThread::msleep(20);
    ASSERT_TRUE(gateway.running()) << qPrintable(readFile(gatewayLog));
    ASSERT_GE(times.size(), 3) << qPrintable(readFile(gatewayLog));
    EXPECT_GE(times[2] - times[1], 1.9) << "no growing pause; gateway log:\n" << qPrintable(readFile(gatewayLog));

    const QString log = readFile(gatewayLog);
    const QString fault = QString::fromLatin1(bad.fault).arg(port);
    EXPECT_TRUE(log.contains(fault)) << qPrintable(fault) << "\nnot in:\n" << qPrintable(log);
    // Once for as long as the broker fails the same way.
    EXPECT_EQ(log.count(fault), bad.name == QLatin1String("connack-unknown-property") ? 1 : 3) << qPrintable(log);
    EXPECT_EQ(gateway.stop(SIGTERM, 5000), 128 + SIGTERM) << qPrintable(readFile(gatewayLog));
}

INSTANTIATE_TEST_SUITE_P(Cases, BadBroker, ::testing::ValuesIn(kBadBrokerCases),
                         [](const ::testing::TestParamInfo<BadBrokerCase> &named) {
                             return QString::fromLatin1(named.param.name).remove(QLatin1Char('-')).toStdString();
                         });

} // namespace
