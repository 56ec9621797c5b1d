#ifndef TARVELLO_KZM_ONCEREADS_H
#define TARVELLO_KZM_ONCEREADS_H

#include "registers/blockmath.h"

#include <tarvello_kzm/records.h>

#include <QtCore/QList>

// How a one-time read is cut: pieces of `cut` from `base` on.
struct OnceReadPlan
{
    qint64 base;
    Cut cut;
};

// Normalises the host's record like a read-list block (bit registers as
// whole bytes, station by the settings, spare fields 0) and plans its
// pieces. Needs no lock.
OnceReadPlan PlanOnceRead(VarInfo *var, const ComInfo &info);

// Appends every piece that is not already waiting, while the list holds
// fewer than maxEntries; leaves the record holding the last piece. The
// caller holds the list's lock.
void QueueOnceReadPieces(QList<VarInfo> *list, VarInfo *var, const OnceReadPlan &plan, int maxEntries);

#endif
