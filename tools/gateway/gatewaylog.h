#ifndef KZM_GATEWAY_GATEWAYLOG_H
#define KZM_GATEWAY_GATEWAYLOG_H

#include <QtCore/QString>

// "kzm-gateway: <message>" as one line on stderr (the journal under
// systemd), from any thread. Never given credentials.
void logLine(const QString &message);

#endif
