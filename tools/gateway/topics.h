#ifndef KZM_GATEWAY_TOPICS_H
#define KZM_GATEWAY_TOPICS_H

#include <QtCore/QString>

// Text the broker takes: no control character (NUL, C0, DEL, C1) and no
// non-character, which the client library and brokers refuse as malformed
// UTF-8. False with *error saying which and where.
bool checkMqttText(const QString &text, QString *error);

// A topic the gateway publishes to or subscribes below: non-empty levels
// separated by '/', no wildcards, text the broker takes, not a broker topic
// ('$'), short enough for the wire. False with *error saying what is wrong.
bool checkTopicName(const QString &topic, QString *error);

// The last level of `topic` is "set": the rest before it, else empty.
QString setTargetOf(const QString &topic);

#endif
