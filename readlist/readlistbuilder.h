#ifndef TARVELLO_KZM_READLISTBUILDER_H
#define TARVELLO_KZM_READLISTBUILDER_H

#include <tarvello_kzm/records.h>

#include <QtCore/QList>

// The cyclic read list for the host's addresses: grouped by register kind,
// ordered by address, cut to the request limit (maxFrameCount) and merged
// into blocks whose span stays within it. All "X" blocks come first, then
// "Y" and so on to "32CV"; names outside the table are dropped.
QList<VarInfo> BuildReadBlocks(const QList<AddrInfo> &addrs, const ComInfo &info);

#endif
