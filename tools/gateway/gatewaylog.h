#ifndef KZM_GATEWAY_GATEWAYLOG_H
#define KZM_GATEWAY_GATEWAYLOG_H

#include <QtCore/QString>

// "2026-12-24T10:00:00.000Z kzm-gateway: <message>" (UTC) as one line on
// stderr (the journal under systemd), from any thread. Never given
// credentials.
void logLine(const QString &message);

#endif
