#ifndef KZM_GATEWAY_GATEWAYSETTINGS_H
#define KZM_GATEWAY_GATEWAYSETTINGS_H

#include "hostsession.h"
#include "mqttversion.h"
#include "simulatoroptions.h"
#include "sparkplugtopics.h"
#include "valuetype.h"

#include <QtCore/QString>
#include <QtCore/QVector>

// How often a change of a variable's value is published: a change smaller
// than the deadband is not (the heartbeat still refreshes the value), nor a
// change sooner than the minimum interval after the element's last
// publication (the latest value then goes out once it ends). A change of
// status (stale, failed, ok again) goes out at once, whatever they say.
struct PublishLimits
{
    double deadband = 0;     // absolute, in the value's own terms; 0: every change
    int minIntervalMs = 0;
};

// One variable as the command line or the configuration file names it,
// before the driver has judged its address.
struct ConfiguredVariable
{
    QString origin;          // where it was given, for error messages: "--publish", "variables[2]"
    QString text;            // "D100", "D100:10", "D100:f32", "D100:i32:4"
    QString topic;           // below the prefix; empty: each element on its own address
    int intervalMs = -1;     // -1: the gateway's --interval
    bool writable = false;
    bool isSigned = false;   // words and 32-bit values published as signed numbers (no type given)
    WordOrder wordOrder = WordOrder::LowFirst;  // of a 32-bit value in two word registers
    bool hasMin = false;
    bool hasMax = false;
    qint64 min = 0;          // accepted range of a write, within the register's own
    qint64 max = 0;
    PublishLimits limits;
    QString unit;            // engineering unit, "degC"; empty: none
    QString description;     // empty: none
};

struct GatewaySettings
{
    QString brokerHost = QStringLiteral("localhost");
    int brokerPort = 1883;
    QString prefix = QStringLiteral("kzm");
    QString clientId;        // empty: kzm-gateway-<pid>
    int keepaliveS = 30;
    // MQTT 5: the largest packet the broker may send (told on connect).
    // Sets hold one number; a DCMD of this size holds thousands of metrics.
    int maxPacketBytes = 65536;
    // Set messages (or Sparkplug commands) taken per second; the rest are
    // refused and counted, so that a flood cannot starve the line.
    int maxSetsPerS = 50;
    MqttVersion mqttVersion = MqttVersion::V5;
    int qos = 0;             // of value messages; writes and results always use 1
    int intervalMs = 0;      // pause between two reads of a variable; 0: as fast as the line goes
    int heartbeatS = 60;
    QString credentialsFile;
    QString caFile;
    QString certFile;
    QString keyFile;

    QString driverPath;      // empty: the default location
    SessionSettings session; // the line (no port: the built-in simulator) and the loop
    double simFaultRate = kDefaultSimFaultRate;
    quint32 simSeed = kDefaultSimSeed;
    bool simulatorOptionsGiven = false;  // sim-faults or sim-seed, on the command line or in the file
    int language = 1;        // of the driver's address messages: 0 Chinese, 1 English
    bool signedValues = false;

    // Sparkplug B instead of the JSON topics when the group is set; the
    // device's id defaults to one from the port.
    Sparkplug::Identity sparkplug;
    QString sparkplugPrimaryHost;  // empty: births at once, no host awaited
    QString stateFolder;     // of the bdSeq state file; empty: BdSeqState::defaultFolder()

    // Store and forward: what cannot be sent waits in this file (empty:
    // none), up to a size and an age, oldest dropped first.
    QString journalPath;
    int journalMaxMiB = 64;
    qint64 journalMaxAgeS = 7 * 24 * 3600;

    QVector<ConfiguredVariable> variables;

    bool sparkplugMode() const { return !sparkplug.group.isEmpty(); }
};

#endif
