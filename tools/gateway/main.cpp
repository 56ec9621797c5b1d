// kzm-gateway: the controller's registers on an MQTT broker. It loads the
// driver by path, drives a serial port (or its built-in simulated
// controller) through the host core's loop, and publishes and writes
// registers through the broker.

#include "driverlibrary.h"
#include "exitstatus.h"
#include "driverlocation.h"
#include "embeddedsim.h"
#include "gateway.h"
#include "gatewaylog.h"
#include "gatewaymodel.h"
#include "gatewayoptions.h"
#include "bdseqstate.h"
#include "serialline.h"
#include "stopsignal.h"
#include "tlsfiles.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QSysInfo>

#include <cstdio>
#include <memory>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// How long a clean stop waits for the broker to take the "offline" status.
constexpr int kGoodbyeMs = 2000;

// The status the broker publishes as the will, and the gateway itself
// when it stops cleanly.
MqttMessage offline(const GatewayModel &model)
{
    MqttMessage message;
    message.topic = model.statusTopic.toUtf8();
    message.payload = QByteArrayLiteral("offline");
    message.qos = 1;
    message.retain = true;
    return message;
}

MqttSettings mqttSettings(const GatewaySettings &settings, const GatewayModel &model, const Credentials &credentials)
{
    MqttSettings mqtt;
    mqtt.host = settings.brokerHost;
    mqtt.port = settings.brokerPort;
    mqtt.clientId = settings.clientId.isEmpty() ? defaultClientId(settings, QSysInfo::machineHostName()) : settings.clientId;
    mqtt.keepaliveS = settings.keepaliveS;
    mqtt.maxPacketBytes = settings.maxPacketBytes;
    mqtt.credentials = credentials;
    mqtt.caFile = settings.caFile;
    mqtt.certFile = settings.certFile;
    mqtt.keyFile = settings.keyFile;
    mqtt.version = settings.mqttVersion;
    mqtt.will = offline(model);
    mqtt.filters = model.setFilters;
    return mqtt;
}

// The broker's password lives in memory for as long as the gateway runs
// (the library needs it for every reconnect): no core dump may carry it
// away, and no other process of the same user may read the gateway's
// memory or environment.
void keepMemoryPrivate()
{
    const rlimit none = {0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

// Bad usage, before anything started: one line as every tool says it,
// without the log's time.
int usageError(const QString &message)
{
    std::fprintf(stderr, "kzm-gateway: %s\n", logText(message).toUtf8().constData());
    return kExitUsage;
}

QString counted(int n, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// "3 registers", or "2 values in 4 registers" where values take two registers each.
QString servedText(const GatewayModel &model)
{
    int registers = 0;
    for (const PublishedVariable &variable : model.variables)
        registers += variable.variable.elements * variable.variable.registersPerElement();
    const QString inRegisters = counted(registers, "register", "registers");
    return registers == model.elements.size()
               ? inRegisters
               : QStringLiteral("%1 in %2").arg(counted(model.elements.size(), "value", "values"), inRegisters);
}

// What a journal belongs to: the topics its entries go to. In Sparkplug B
// mode its data names metrics by alias, so the metrics too.
QString journalLine(const GatewaySettings &settings, const GatewayModel &model)
{
    if (!settings.sparkplugMode())
        return settings.prefix;
    Sparkplug::Identity identity = settings.sparkplug;
    if (identity.device.isEmpty())
        identity.device = Sparkplug::deviceNameForPort(settings.session.line.port);
    QStringList names;
    for (const Element &element : model.elements)
        names << element.address;
    const QByteArray metrics = QCryptographicHash::hash(names.join(QLatin1Char(',')).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("spBv1.0/%1/%2/%3, metrics %4")
        .arg(identity.group, identity.edgeNode, identity.device, QLatin1String(metrics.toHex().left(12)));
}

} // namespace

int main(int argc, char *argv[])
{
    keepMemoryPrivate();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kzm-gateway"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KZM_VERSION));

    GatewayCommand command;
    QString error;
    if (!parseGatewayCommand(app.arguments(), &command, &error))
        return usageError(error);
    for (const QString &warning : command.warnings)
        logLine(warning);
    if (command.help) {
        std::printf("%s\n", gatewayHelpText().toUtf8().constData());
        return kExitOk;
    }
    if (command.version) {
        std::printf("kzm-gateway %s\n", KZM_VERSION);
        return kExitOk;
    }
    GatewaySettings &settings = command.settings;

    // Everything is checked before the line or the broker is touched.
    DriverLibrary driver;
    if (!driver.load(settings.driverPath.isEmpty() ? defaultDriverPath() : settings.driverPath, &error)) {
        logLine(error);
        return kExitFailure;
    }
    GatewayModel model;
    Credentials credentials;
    if (!buildModel(driver.api(), settings, &model, &error) || !loadCredentials(settings.credentialsFile, &credentials, &error)
        || !checkClientKey(settings.certFile, settings.keyFile, &error)) {
        return usageError(error);
    }
    // Sparkplug's bdSeq goes on from the last run's on this line.
    BdSeqState bdSeqState;
    if (settings.sparkplugMode()) {
        const QString folder = settings.stateFolder.isEmpty() ? BdSeqState::defaultFolder() : settings.stateFolder;
        QString warning;
        if (!bdSeqState.open(folder + QLatin1Char('/') + BdSeqState::fileName(settings.sparkplug), &warning, &error)) {
            logLine(error + QStringLiteral("; name a folder the gateway may write with --state-dir"));
            return kExitFailure;
        }
        if (!warning.isEmpty())
            logLine(warning);
        logLine(QStringLiteral("the Sparkplug bdSeq is kept in %1; this run starts at %2").arg(bdSeqState.path()).arg(bdSeqState.first()));
    }

    std::unique_ptr<Journal> journal;
    if (!settings.journalPath.isEmpty()) {
        JournalLimits limits;
        limits.maxBytes = qint64(settings.journalMaxMiB) << 20;
        limits.maxAgeS = settings.journalMaxAgeS;
        journal = Journal::open(settings.journalPath, journalLine(settings, model), limits, &error);
        if (!journal) {
            logLine(error);
            return kExitUsage;
        }
        if (journal->count() > 0)
            logLine(QStringLiteral("the journal %1 holds %2 entries from before; they are delivered first")
                        .arg(settings.journalPath).arg(journal->count()));
    }

    StopSignal::install();
    EmbeddedSimulator simulator;
    SessionSettings session = settings.session;
    if (session.line.port.isEmpty() && !simulator.start(session.line, settings.simFaultRate, settings.simSeed,
                                                        &session.line.port, &error)) {
        logLine(error);
        return kExitFailure;
    }
    const QString portNote = portChoiceNote(session.line.port);
    if (!portNote.isEmpty())
        logLine(portNote);
    LinkService link(driver.api(), session, logLine);
    // An adapter that is not plugged in yet is served once it is, as one
    // that goes away while the gateway runs: the broker hears of the link
    // as down meanwhile.
    if (!link.open(&error))
        logLine(QStringLiteral("%1; trying again every %2 s").arg(error).arg(LinkService::kReopenEveryMs / 1000));
    MqttLink mqtt;
    MqttSettings broker = mqttSettings(settings, model, credentials);
    std::unique_ptr<SparkplugEdge> sparkplug;
    if (settings.sparkplugMode()) {
        sparkplug.reset(new SparkplugEdge(settings, &model, &mqtt, &bdSeqState, journal.get()));
        sparkplug->configure(&broker);
    }
    if (!mqtt.start(broker, &error)) {
        logLine(error);
        return kExitFailure;
    }
    logLine(QStringLiteral("serving %1 of %2 on %3 from %4")
                .arg(servedText(model), counted(model.variables.size(), "variable", "variables"))
                .arg(sparkplug ? Sparkplug::topic(sparkplug->identity(), Sparkplug::MessageType::DData)
                               : settings.prefix + QStringLiteral("/..."),
                     session.line.port));

    Gateway gateway(settings, &model, driver.api(), &link, &mqtt, sparkplug.get(), sparkplug ? nullptr : journal.get());
    gateway.run();

    mqtt.finish(gateway.goodbye(), kGoodbyeMs);
    logLine(QStringLiteral("stopped"));
    return StopSignal::requested() ? exitStatusAfterSignal(StopSignal::signalNumber()) : kExitOk;
}
