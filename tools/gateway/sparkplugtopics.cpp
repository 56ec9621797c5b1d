/*
 * Builds the topic strings of a Sparkplug B edge node and checks the ids that go into them.
 * parseIdentity splits its text and passes each part through checkId, so that topic() can join the
 * parts without looking at them again. Where the text names no device, deviceNameForPort can
 * derive an id from the port. Nothing here keeps state between calls.
 */
#include "sparkplugtopics.h"

#include <QtCore/QFileInfo>
#include <QtCore/QStringList>

#include <algorithm>

namespace Sparkplug {

namespace {

const QLatin1String kNamespace("spBv1.0");
// Leaves room for the namespace, the message type and the other ids within
// the gateway's topic limit.
constexpr int kMaxIdBytes = 200;

const char *typeName(MessageType type)
{
    // There is no default label, so a compiler that warns about unhandled enum values can point at
    // a type added without a name here.
    switch (type) {
    case MessageType::NBirth:
        return "NBIRTH";
    case MessageType::NDeath:
        return "NDEATH";
    case MessageType::NData:
        return "NDATA";
    case MessageType::NCmd:
        return "NCMD";
    case MessageType::DBirth:
        return "DBIRTH";
    case MessageType::DDeath:
        return "DDEATH";
    case MessageType::DData:
        return "DDATA";
    case MessageType::DCmd:
        return "DCMD";
    }
    return "";
}

bool isDeviceMessage(MessageType type)
{
    return type == MessageType::DBirth || type == MessageType::DDeath || type == MessageType::DData
           || type == MessageType::DCmd;
}

bool unfitForId(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('+') || c == QLatin1Char('#') || c.category() == QChar::Other_Control;
}

} // namespace

bool checkId(const QString &id, const QString &what, QString *error)
{
    if (id.isEmpty()) {
        *error = QStringLiteral("the Sparkplug %1 is empty").arg(what);
        return false;
    }
    if (std::any_of(id.begin(), id.end(), unfitForId)) {
        // The id itself is left out: it may hold a line break.
        *error = QStringLiteral("the Sparkplug %1 must not hold '/', '+', '#' or control characters").arg(what);
        return false;
    }
    // The limit counts UTF-8 bytes, not characters: 101 letters "ü" take 202 bytes and are
    // refused.
    if (id.toUtf8().size() > kMaxIdBytes) {
        *error = QStringLiteral("the Sparkplug %1 is longer than %2 bytes").arg(what).arg(kMaxIdBytes);
        return false;
    }
    return true;
}

bool parseIdentity(const QString &text, Identity *identity, QString *error)
{
    // split keeps empty parts, so "G/E/" gives three parts and is refused for its empty device
    // instead of passing as "G/E".
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() < 2 || parts.size() > 3) {
        *error = QStringLiteral("--sparkplug takes GROUP/EDGE_NODE or GROUP/EDGE_NODE/DEVICE");
        return false;
    }
    Identity parsed;
    parsed.group = parts[0];
    parsed.edgeNode = parts[1];
    if (parts.size() == 3)
        parsed.device = parts[2];
    if (!checkId(parsed.group, QStringLiteral("group"), error)
        || !checkId(parsed.edgeNode, QStringLiteral("edge node"), error)
        || (parts.size() == 3 && !checkId(parsed.device, QStringLiteral("device"), error)))
        return false;
    *identity = parsed;
    return true;
}

QString deviceNameForPort(const QString &port)
{
    QString name = port.isEmpty() ? QStringLiteral("sim") : QFileInfo(port).fileName();
    // A port that ends in '/' has an empty file name.
    if (name.isEmpty())
        name = QStringLiteral("port");
    for (QChar &c : name) {
        if (unfitForId(c))
            c = QLatin1Char('_');
    }
    return name;
}

QString topic(const Identity &identity, MessageType type)
{
    QString topic = kNamespace + QLatin1Char('/') + identity.group + QLatin1Char('/') + QLatin1String(typeName(type))
                    + QLatin1Char('/') + identity.edgeNode;
    // For group G, edge node E and device D, DData gives spBv1.0/G/DDATA/E/D and NData gives
    // spBv1.0/G/NDATA/E. The device must be filled in by now, or the topic ends in '/'.
    if (isDeviceMessage(type))
        topic += QLatin1Char('/') + identity.device;
    return topic;
}

QString stateTopic(const QString &hostId)
{
    return kNamespace + QStringLiteral("/STATE/") + hostId;
}

} // namespace Sparkplug
