#ifndef KZM_GATEWAY_SPARKPLUGTOPICS_H
#define KZM_GATEWAY_SPARKPLUGTOPICS_H

#include <QtCore/QString>

// Where a Sparkplug B edge node talks: spBv1.0/GROUP/TYPE/EDGE_NODE[/DEVICE],
// and the primary host's spBv1.0/STATE/HOST.
namespace Sparkplug {

enum class MessageType { NBirth, NDeath, NData, NCmd, DBirth, DDeath, DData, DCmd };

struct Identity
{
    QString group;
    QString edgeNode;
    QString device;          // empty: named after the port
};

// "GROUP/EDGE_NODE" or "GROUP/EDGE_NODE/DEVICE"; false with *error naming
// the part that is wrong.
bool parseIdentity(const QString &text, Identity *identity, QString *error);

// A group, edge node, device or host id: not empty, none of '/', '+', '#',
// no control characters, at most a topic level's worth of bytes. `what`
// names it in *error.
bool checkId(const QString &id, const QString &what, QString *error);

// The device's id when none is given: the port's file name ("ttyUSB0" for
// /dev/ttyUSB0), "sim" for the built-in simulator, with characters an id
// cannot hold replaced by '_'.
QString deviceNameForPort(const QString &port);

QString topic(const Identity &identity, MessageType type);
QString stateTopic(const QString &hostId);

} // namespace Sparkplug

#endif
