#include "oncereads.h"

#include "address/registerkinds.h"

#include <QtCore/QSet>

#include <algorithm>
#include <limits>

namespace {

// Two one-time reads are the same request when typeCode, varId, station,
// regName, address and count are equal. The pieces of one variable share all
// but the last two, which this key holds.
quint64 pieceKey(const VarInfo &var) { return quint64(quint32(var.address)) << 32 | quint32(var.count); }

// The keys of the waiting entries that may be pieces of `var`, collected in
// one pass so that each piece is looked up instead of searched for. The
// pieces' addresses lie in [first, last] unless the last one wraps around
// the 32-bit field; entries outside that span are left out.
QSet<quint64> waitingPieces(const QList<VarInfo> &list, const VarInfo &var, qint64 first, qint64 last)
{
    const bool wraps = last > std::numeric_limits<qint32>::max();
    QSet<quint64> keys;
    for (const VarInfo &queued : list) {
        if (queued.typeCode == var.typeCode && queued.varId == var.varId && queued.station == var.station
            && (wraps || (queued.address >= first && queued.address <= last)) && queued.regName == var.regName)
            keys.insert(pieceKey(queued));
    }
    return keys;
}

} // namespace

// Bit pieces are counted in bytes but addressed in bits; a variable within
// the limit is one piece.
OnceReadPlan PlanOnceRead(VarInfo *var, const ComInfo &info)
{
    var->hostSpare3 = 0;
    var->hostSpare4 = 0;
    if (info.stationFromCaller == 0)
        var->station = info.defaultStation;

    const RegisterKind *kind = FindRegisterKind(var->regName);
    const bool bits = kind && kind->isBit();
    if (bits) {
        const qint64 offset = var->address % 8;
        var->address -= qint32(offset);
        var->count = ToField(CeilDiv(offset + qint64(var->count), 8));
    }

    const qint64 limit = std::max(info.maxFrameCount, 1);
    const qint64 count = var->count;
    const Cut cut = bits || count <= limit ? Cut{count, limit, bits ? 8 * limit : limit}
                                           : WordCut(count, limit, kind && kind->element == ElementKind::DWord);
    return {var->address, cut};
}

void QueueOnceReadPieces(QList<VarInfo> *list, VarInfo *var, const OnceReadPlan &plan, int maxEntries)
{
    const Cut &cut = plan.cut;
    const qint64 base = plan.base;
    const qint64 pieces = cut.pieces();
    QSet<quint64> waiting = waitingPieces(*list, *var, base, base + (pieces - 1) * cut.step);
    for (qint64 k = 0; k < pieces; ++k) {
        // A full list takes nothing more: only the record's final state is
        // left to set.
        if (list->size() >= maxEntries)
            k = pieces - 1;
        var->address = ToField(base + k * cut.step);
        var->count = ToField(cut.lengthOf(k));
        const quint64 key = pieceKey(*var);
        if (!waiting.contains(key) && list->size() < maxEntries) {
            list->append(*var);
            waiting.insert(key);
        }
    }
}
