#ifndef KZM_GATEWAY_TOPICS_H
#define KZM_GATEWAY_TOPICS_H

#include <QtCore/QString>

// A topic the gateway publishes to or subscribes below: non-empty levels
// separated by '/', no wildcards, no NUL, not a broker topic ('$'), short
// enough for the wire. False with *error saying what is wrong.
bool checkTopicName(const QString &topic, QString *error);

// The last level of `topic` is "set": the rest before it, else empty.
QString setTargetOf(const QString &topic);

#endif
