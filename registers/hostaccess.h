#ifndef TARVELLO_KZM_HOSTACCESS_H
#define TARVELLO_KZM_HOSTACCESS_H

#include "address/registerkinds.h"
#include "blockmath.h"

#include <tarvello_kzm/records.h>

// The host's writes through SetRegisterData, as write variables: what each
// carries and how a write is cut into them. Queueing them is the driver's.

// The write variable before its address, count and value: a write of the
// caller's name, station by the settings, typeCode 0 and varId -1.
VarInfo MakeWriteVariable(const ComInfo &info, const QString &regName, int start, int station);

// The pieces a queued write is cut into: bit writes one bit each, word
// writes in chunks of at most maxFrameCount count units by the same cut rule
// as the read lists. Piece k starts at start + k * step elements and takes
// its value bytes from k * length * bytesPerUnit on.
struct WritePlan
{
    Cut cut;
    int bytesPerUnit;

    qint64 pieces() const { return cut.total > 0 ? cut.pieces() : 0; }
    // Pieces [first, end) that touch an area of areaElements elements.
    qint64 firstInArea(qint64 start) const;
    qint64 endInArea(qint64 start, int areaElements) const;
    // Fills the variable with piece k: address, count and exactly the value
    // bytes the piece carries, 0x00 where the host's buffer has none.
    void fillPiece(VarInfo *var, qint32 start, const QByteArray &value, qint64 k) const;
};

// A kind that is not written ("X") is the caller's to refuse first.
WritePlan PlanWrite(const RegisterKind &kind, int count, int maxFrameCount);

#endif
