#ifndef KZM_GATEWAY_GATEWAYLOG_H
#define KZM_GATEWAY_GATEWAYLOG_H

#include <QtCore/QString>

// "2026-12-24T10:00:00.000Z kzm-gateway: <message>" (UTC) as one line on
// stderr (the journal under systemd), from any thread; control, format
// (bidirectional) and separator characters in it shown by their code, so
// that no text from a client or broker can forge or disguise a line. Never
// given credentials.
void logLine(const QString &message);

// The message as the line shows it: topics, payload texts and library
// messages come from others, so such characters are shown by their code,
// as the trace shows control bytes (<0A>, <U+202E>).
QString logText(const QString &message);

#endif
