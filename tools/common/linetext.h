#ifndef KZM_TOOLS_LINETEXT_H
#define KZM_TOOLS_LINETEXT_H

#include <QtCore/QByteArray>

// Bytes of the line as text for traces and logs: printable ASCII as it is,
// the protocol's control bytes by name (<STX>, <ETX>, <ACK>, <NAK>), any
// other byte as two hex digits (<1F>). The simulator's log and the hosts'
// traces use it, so both sides of a session read alike.
QByteArray lineText(const QByteArray &bytes);

#endif
