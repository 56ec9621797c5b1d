#include "driver/driver.h"
#include "blockmath.h"
#include "registers/registerkinds.h"

#include <algorithm>

namespace {

// The fields that make two one-time reads the same request.
bool sameRequest(const VarInfo &a, const VarInfo &b)
{
    return a.typeCode == b.typeCode && a.varId == b.varId && a.station == b.station && a.address == b.address
        && a.count == b.count && a.regName == b.regName;
}

} // namespace

// Normalises the host's variable like a read-list block (bit registers as
// whole bytes), cuts it to the request limit and queues every piece that is
// not already waiting. The host's record is left holding the last piece.
int Tarvello_Kzm::AddListOnceReadVar(VarInfo *var)
{
    if (var->address < 0 || !comInfo)
        return 0;
    var->hostSpare3 = 0;
    var->hostSpare4 = 0;
    if (comInfo->stationFromCaller == 0)
        var->station = comInfo->defaultStation;

    const RegisterKind *kind = FindRegisterKind(var->regName);
    const bool bits = kind && kind->isBit();
    if (bits) {
        const qint64 offset = var->address % 8;
        var->address -= qint32(offset);
        var->count = ToField(CeilDiv(offset + qint64(var->count), 8));
    }

    // Bit pieces are counted in bytes but addressed in bits; a variable
    // within the limit is one piece.
    const qint64 limit = std::max(comInfo->maxFrameCount, 1);
    const qint64 base = var->address;
    const qint64 count = var->count;
    const Cut cut = bits || count <= limit ? Cut{count, limit, bits ? 8 * limit : limit}
                                           : WordCut(count, limit, kind && kind->element == Element::DWord);
    const qint64 pieces = cut.pieces();

    DriverLock lock(ListMutex);
    for (qint64 k = 0; k < pieces; ++k) {
        // A full list takes nothing more: only the record's final state is
        // left to set.
        if (OnceReadVarList.size() >= kMaxQueuedVars)
            k = pieces - 1;
        var->address = ToField(base + k * cut.step);
        var->count = ToField(cut.lengthOf(k));
        const bool waiting = std::any_of(OnceReadVarList.constBegin(), OnceReadVarList.constEnd(),
                                         [var](const VarInfo &queued) { return sameRequest(queued, *var); });
        if (!waiting && OnceReadVarList.size() < kMaxQueuedVars)
            OnceReadVarList.append(*var);
    }
    return OnceReadVarList.size();
}
