#ifndef KZM_GATEWAY_GATEWAYOPTIONS_H
#define KZM_GATEWAY_GATEWAYOPTIONS_H

#include "gatewaysettings.h"

#include <QtCore/QStringList>

struct GatewayCommand
{
    bool help = false;
    bool version = false;
    GatewaySettings settings;
};

// The command line, and the configuration file it names with --config
// (read first, so that options given on the command line win). False with
// *error naming the option or the file's key for bad usage or a bad file.
bool parseGatewayCommand(const QStringList &arguments, GatewayCommand *command, QString *error);

QString gatewayHelpText();

#endif
