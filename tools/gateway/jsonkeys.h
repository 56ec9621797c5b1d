#ifndef KZM_GATEWAY_JSONKEYS_H
#define KZM_GATEWAY_JSONKEYS_H

#include <QtCore/QByteArray>
#include <QtCore/QString>

// The first key that an object of the JSON text gives twice, at any depth,
// as the key reads once its escapes are decoded; false when none is.
// QJsonDocument keeps the last of two equal keys without a word, so a set
// {"value":8,"value":9} would write 9 and a file's second "max" would win
// unseen: both are refused instead, before the text is parsed. Text that is
// no JSON is left for the parser to refuse.
bool duplicateKey(const QByteArray &json, QString *key);

#endif
