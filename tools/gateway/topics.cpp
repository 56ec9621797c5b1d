/*
 * Checks text and topic names before they go to an MQTT broker, and takes the "/set" level off a
 * topic. checkTopicName runs checkMqttText as one of its steps, and the first rule broken decides
 * the message. The messages have no subject, so the caller puts the name of the offending setting
 * or text before them.
 */
#include "topics.h"

#include <QtCore/QStringList>

namespace {

// Well below the protocol's 65535 bytes, so that a topic with the
// "/result" level added still fits.
constexpr int kMaxTopicBytes = 1024;

} // namespace

bool checkMqttText(const QString &text, QString *error)
{
    for (int i = 0; i < text.size(); ++i) {
        const uint code = text.at(i).unicode();
        const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
        // The position is reported counting from 1: a tab at index 2 reads "U+0009 at character
        // 3".
        if (control || text.at(i).isNonCharacter()) {
            *error = QStringLiteral("must not hold %1 (U+%2 at character %3)")
                         .arg(control ? QStringLiteral("a control character") : QStringLiteral("a non-character"))
                         .arg(code, 4, 16, QLatin1Char('0')).arg(i + 1);
            return false;
        }
    }
    return true;
}

bool checkTopicName(const QString &topic, QString *error)
{
    if (topic.isEmpty()) {
        *error = QStringLiteral("needs a topic");
        return false;
    }
    if (topic.contains(QLatin1Char('+')) || topic.contains(QLatin1Char('#'))) {
        *error = QStringLiteral("must not hold '+' or '#'");
        return false;
    }
    if (!checkMqttText(topic, error))
        return false;
    if (topic.startsWith(QLatin1Char('$'))) {
        *error = QStringLiteral("must not start with '$' (the broker's own topics)");
        return false;
    }
    // A null QString equals an empty one, so this finds the middle part of "a//b".
    if (topic.split(QLatin1Char('/')).contains(QString())) {
        *error = QStringLiteral("must not have empty levels (a leading, trailing or double '/')");
        return false;
    }
    if (topic.toUtf8().size() > kMaxTopicBytes) {
        *error = QStringLiteral("is longer than %1 bytes").arg(kMaxTopicBytes);
        return false;
    }
    return true;
}

QString setTargetOf(const QString &topic)
{
    // "a/b/set" gives "a/b"; "a/b/reset" gives an empty string, since the slash belongs to the
    // suffix.
    const QLatin1String suffix("/set");
    return topic.endsWith(suffix) ? topic.left(topic.size() - suffix.size()) : QString();
}
