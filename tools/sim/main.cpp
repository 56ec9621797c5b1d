// kzm-sim: a simulated controller on a serial device or a new
// pseudo-terminal, for trying the driver and its host without hardware.

#include "simcontroller.h"
#include "simserver.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>

#include <csignal>
#include <cstdio>
#include <ctime>

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct IntOption
{
    const char *name;
    int SimOptions::*field;
};

const IntOption kIntOptions[] = {
    {"baud", &SimOptions::baud},
    {"data-bits", &SimOptions::dataBits},
    {"stop-bits", &SimOptions::stopBits},
    {"delay-ms", &SimOptions::delayMs},
};

struct RateOption
{
    const char *name;
    double SimOptions::*field;
};

const RateOption kRateOptions[] = {
    {"drop", &SimOptions::dropRate},
    {"bad-sum", &SimOptions::badSumRate},
    {"wrong-length", &SimOptions::wrongLengthRate},
    {"nak", &SimOptions::nakRate},
    {"delay", &SimOptions::delayRate},
};

void addOptions(QCommandLineParser *parser)
{
    parser->setApplicationDescription(QStringLiteral(
        "Simulated controller. Without --device it creates a pseudo-terminal and prints its path.\n"
        "With --animate, D0 counts up and a running light moves through M0 to M7 every 100 ms."));
    parser->addHelpOption();
    parser->addVersionOption();
    parser->addOptions({
        {QStringLiteral("device"), QStringLiteral("Serve the serial device at <path>."), QStringLiteral("path")},
        {QStringLiteral("baud"), QStringLiteral("Baud rate (default 115200)."), QStringLiteral("n")},
        {QStringLiteral("data-bits"), QStringLiteral("Data bits, 5 to 8 (default 8)."), QStringLiteral("n")},
        {QStringLiteral("parity"), QStringLiteral("Parity: N, E or O (default N)."), QStringLiteral("p")},
        {QStringLiteral("stop-bits"), QStringLiteral("Stop bits, 1 or 2 (default 1)."), QStringLiteral("n")},
        {QStringLiteral("pacing"), QStringLiteral("Take every request and reply byte as crossing a wire at the set baud (for pseudo-terminals, which carry bytes at once).")},
        {QStringLiteral("seed"), QStringLiteral("Seed of the fault injection (default 1)."), QStringLiteral("n")},
        {QStringLiteral("drop"), QStringLiteral("Chance, 0 to 1, of sending no reply."), QStringLiteral("r")},
        {QStringLiteral("bad-sum"), QStringLiteral("Chance of a reply whose check fails."), QStringLiteral("r")},
        {QStringLiteral("wrong-length"), QStringLiteral("Chance of a reply a byte short or long."), QStringLiteral("r")},
        {QStringLiteral("nak"), QStringLiteral("Chance of a NAK instead of the reply."), QStringLiteral("r")},
        {QStringLiteral("delay"), QStringLiteral("Chance of a reply delayed by --delay-ms."), QStringLiteral("r")},
        {QStringLiteral("delay-ms"), QStringLiteral("Length of a delay fault in ms (default 0)."), QStringLiteral("ms")},
        {QStringLiteral("animate"), QStringLiteral("Move D0 and M0 to M7 on their own.")},
    });
}

bool readOptions(const QCommandLineParser &parser, SimOptions *options, QString *error)
{
    bool ok = true;
    for (const IntOption &option : kIntOptions) {
        const QString name = QLatin1String(option.name);
        if (!parser.isSet(name))
            continue;
        options->*option.field = parser.value(name).toInt(&ok);
        if (!ok) {
            *error = QStringLiteral("--%1 needs a whole number, got \"%2\"").arg(name, parser.value(name));
            return false;
        }
    }
    for (const RateOption &option : kRateOptions) {
        const QString name = QLatin1String(option.name);
        if (!parser.isSet(name))
            continue;
        options->*option.field = parser.value(name).toDouble(&ok);
        if (!ok) {
            *error = QStringLiteral("--%1 needs a number from 0 to 1, got \"%2\"").arg(name, parser.value(name));
            return false;
        }
    }
    if (parser.isSet(QStringLiteral("seed"))) {
        options->seed = parser.value(QStringLiteral("seed")).toUInt(&ok);
        if (!ok) {
            *error = QStringLiteral("--seed needs a number from 0 to 4294967295");
            return false;
        }
    }
    if (parser.isSet(QStringLiteral("parity"))) {
        const QString parity = parser.value(QStringLiteral("parity")).toUpper();
        if (parity.size() != 1) {
            *error = QStringLiteral("parity must be N, E or O");
            return false;
        }
        options->parity = parity.at(0).toLatin1();
    }
    options->pacing = parser.isSet(QStringLiteral("pacing"));
    options->animate = parser.isSet(QStringLiteral("animate"));
    return validateOptions(*options, error);
}

int failWith(const QString &message, int status)
{
    std::fprintf(stderr, "kzm-sim: %s\n", qPrintable(message));
    return status;
}

// Waits for SIGINT or SIGTERM (blocked in every thread), checking now and
// then that the server is still alive.
bool waitForStopSignal(const sigset_t &stopSignals, const SimServer &server)
{
    const timespec interval = {0, 200 * 1000 * 1000};
    while (server.isRunning()) {
        if (sigtimedwait(&stopSignals, nullptr, &interval) > 0)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kzm-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KZM_VERSION));

    QCommandLineParser parser;
    addOptions(&parser);
    if (!parser.parse(app.arguments()))
        return failWith(parser.errorText(), kExitUsage);
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty())
        return failWith(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()), kExitUsage);

    SimOptions options;
    QString error;
    if (!readOptions(parser, &options, &error))
        return failWith(error, kExitUsage);

    // Blocked before the server thread exists, so that only sigtimedwait
    // below ever takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    SimController controller;
    SimServer server(&controller, options);
    QString linePath = parser.value(QStringLiteral("device"));
    const bool opened = linePath.isEmpty() ? server.openPty(&linePath, &error) : server.openDevice(linePath, &error);
    if (!opened || !server.start(&error))
        return failWith(error, kExitFailure);
    std::printf("kzm-sim: serving on %s\n", qPrintable(linePath));
    std::fflush(stdout);

    const bool signalled = waitForStopSignal(stopSignals, server);
    const QString lineError = server.lastError();
    server.stop();
    std::fprintf(stderr, "kzm-sim: served %llu requests, rejected %llu, injected %llu faults\n",
                 static_cast<unsigned long long>(controller.requestsServed()),
                 static_cast<unsigned long long>(controller.requestsRejected()),
                 static_cast<unsigned long long>(server.faultsInjected()));
    if (!signalled)
        return failWith(lineError, kExitFailure);
    return 0;
}
