#ifndef KZM_GATEWAY_GATEWAYOPTIONS_H
#define KZM_GATEWAY_GATEWAYOPTIONS_H

#include "gatewaysettings.h"

#include <QtCore/QStringList>

struct GatewayCommand
{
    bool help = false;
    bool version = false;
    GatewaySettings settings;
    QStringList warnings;  // for the log before the gateway starts: a baud rate no adapter names
};

// The command line, and the configuration file it names with --config
// (read first, so that options given on the command line win). False with
// *error naming the option or the file's key for bad usage or a bad file.
bool parseGatewayCommand(const QStringList &arguments, GatewayCommand *command, QString *error);

QString gatewayHelpText();

// The client id when --client-id gives none: the same for one line on one
// machine across restarts, "kzm-gateway-HOST-ttyUSB0" ("-sim" for the
// built-in simulator), so that a new process takes over the broker session
// of an old one that hung or whose machine rebooted, and the old session's
// will comes before the new one's births instead of after them.
QString defaultClientId(const GatewaySettings &settings, const QString &hostName);

#endif
