#include "driver/driver.h"
#include "protocol/requestlimits.h"
#include "registerkinds.h"

#include <algorithm>

// How a queued write is cut into write variables. Piece k starts at
// start + k * addressStep, carries `units` count units (the last piece
// `lastUnits`) and takes its value bytes from k * units * bytesPerUnit on.
// Pieces cover consecutive elements: each spans addressStep elements.
struct WritePlan
{
    qint64 pieces;
    qint64 addressStep;
    int units;
    int lastUnits;
    int bytesPerUnit;
};

namespace {

constexpr int kImageOnlyResult = 1;
constexpr qint32 kQueuedWriteMode = 2;

WritePlan bitPlan(int count) { return {std::max(count, 0), 1, 1, 1, 1}; }

// Chunks of at most chunkUnits 16-bit units; a count of zero or less queues
// nothing.
WritePlan chunkPlan(int count, int chunkUnits, int addressStep)
{
    if (count <= 0)
        return {0, addressStep, chunkUnits, chunkUnits, 2};
    qint64 pieces = count / chunkUnits;
    int rest = count % chunkUnits;
    if (rest != 0)
        ++pieces;
    else
        rest = chunkUnits;
    return {pieces, addressStep, chunkUnits, rest, 2};
}

// "32CV" counts are 16-bit halves while its numbers count 32-bit values, so
// only whole values are written, and a write longer than one chunk is cut
// into chunks of whole values.
WritePlan wordPlan(const RegisterKind &kind, int count, int maxFrameCount)
{
    const int limit = std::max(maxFrameCount, 1);
    const int units = int(kind.wholeUnits(count));
    if (kind.element != Element::DWord || units <= limit)
        return chunkPlan(units, limit, limit);
    const int halvesPerChunk = std::max(limit & ~1, 2);
    return chunkPlan(units, halvesPerChunk, halvesPerChunk / 2);
}

// The pieces that touch the image area once only the image is left to update.
struct PieceRange
{
    qint64 first;
    qint64 end;
};

PieceRange piecesInArea(const WritePlan &plan, qint64 start, int areaElements)
{
    const qint64 step = plan.addressStep;
    const qint64 first = start < 0 ? -start / step : 0;
    const qint64 span = areaElements - start;
    const qint64 end = span > 0 ? (span + step - 1) / step : 0;
    return {first, std::min(end, plan.pieces)};
}

void fillPiece(VarInfo *var, const WritePlan &plan, qint32 start, const QByteArray &value, qint64 k)
{
    const int units = k == plan.pieces - 1 ? plan.lastUnits : plan.units;
    const qint64 from = k * plan.units * plan.bytesPerUnit;
    // One request carries no more than this; the image holds less still.
    const int bytes = ClampRequestBytes(qint64(units) * plan.bytesPerUnit);
    var->address = qint32(quint32(start) + quint32(k * plan.addressStep));
    var->count = units;
    var->value = QByteArray(bytes, '\0');
    const qint64 available = std::clamp<qint64>(value.size() - from, 0, bytes);
    if (available > 0)
        std::copy_n(value.constData() + from, available, var->value.data());
}

} // namespace

int Tarvello_Kzm::GetRegisterData(const QString &regName, int start, int /*station*/, QByteArray *buffer, int count)
{
    const RegisterKind *kind = FindRegisterKind(regName);
    if (!kind)
        return 1;
    DriverLock lock(RegisterMutex);
    switch (kind->element) {
    case Element::Bit:
        localRegister.GetBits(kind->area, start, count, buffer);
        break;
    case Element::Word:
        localRegister.GetWords(kind->area, start, count, buffer);
        break;
    case Element::DWord:
        localRegister.GetDWords(kind->area, start, count, buffer);
        break;
    }
    return 1;
}

int Tarvello_Kzm::SetRegisterData(const QString &regName, int start, int station, const QByteArray &value, int count)
{
    if (!comInfo)
        return 0;
    VarInfo var;
    var.typeCode = 0;
    var.varId = -1;
    var.writeFlag = 1;
    var.comParamA = comInfo->comParamA;
    var.comParamB = comInfo->comParamB;
    var.regName = regName;
    var.auxText = QString(QChar(ushort(start & 0xFF)));
    var.station = comInfo->stationFromCaller != 0 ? station : comInfo->defaultStation;

    if (comInfo->writeMode != kQueuedWriteMode) {
        var.address = start;
        var.count = count;
        var.value = value;
        UpdateLocalRegister(var);
        return kImageOnlyResult;
    }

    const RegisterKind *kind = FindRegisterKind(regName);
    const WriteForm form = kind ? kind->writeForm : WriteForm::None;
    if (form == WriteForm::None)
        return 0;
    const WritePlan plan = form == WriteForm::SingleBits ? bitPlan(count) : wordPlan(*kind, count, comInfo->maxFrameCount);
    return queueWrites(&var, plan, start, value, LocalRegister::ElementCount(kind->area));
}

// Queues the pieces in order and returns the write list's length after the
// last one. Once the list refuses a piece it is full, and the pieces after it
// are refused too; while the link is down each piece still reaches the image,
// so those pieces are stored there without being offered to the list.
int Tarvello_Kzm::queueWrites(VarInfo *var, const WritePlan &plan, qint32 start, const QByteArray &value, int areaElements)
{
    int result = 0;
    for (qint64 k = 0; k < plan.pieces; ++k) {
        fillPiece(var, plan, start, value, k);
        // The piece remembers whether it is stored here, so that the builder
        // stores it when it is not, whatever the link's state by then.
        const bool storeNow = linkFailed;
        if (!appendWrite(*var, storeNow, &result)) {
            if (storeNow)
                storePieces(var, plan, start, value, std::max(k, piecesInArea(plan, start, areaElements).first), areaElements);
            break;
        }
        if (storeNow)
            UpdateLocalRegister(*var);
    }
    return result;
}

void Tarvello_Kzm::storePieces(VarInfo *var, const WritePlan &plan, qint32 start, const QByteArray &value, qint64 first, int areaElements)
{
    const qint64 end = piecesInArea(plan, start, areaElements).end;
    for (qint64 k = first; k < end; ++k) {
        fillPiece(var, plan, start, value, k);
        UpdateLocalRegister(*var);
    }
}
