#include "driver.h"

#include "registers/hostaccess.h"
#include "registers/imageupdate.h"

#include <algorithm>

namespace {

constexpr int kImageOnlyResult = 1;
constexpr qint32 kQueuedWriteMode = 2;

} // namespace

void Tarvello_Kzm::UpdateLocalRegister(const VarInfo &var)
{
    const RegisterKind *kind = FindRegisterKind(var.regName);
    if (!kind)
        return;
    DriverLock lock(RegisterMutex);
    StoreVariable(localRegister, *kind, var);
}

int Tarvello_Kzm::GetRegisterData(const QString &regName, int start, int /*station*/, QByteArray *buffer, int count)
{
    const RegisterKind *kind = FindRegisterKind(regName);
    if (!kind)
        return 1;
    DriverLock lock(RegisterMutex);
    ReadImage(localRegister, *kind, start, count, buffer);
    return 1;
}

int Tarvello_Kzm::SetRegisterData(const QString &regName, int start, int station, const QByteArray &value, int count)
{
    if (!comInfo)
        return 0;
    VarInfo var = MakeWriteVariable(*comInfo, regName, start, station);

    if (comInfo->writeMode != kQueuedWriteMode) {
        var.address = start;
        var.count = count;
        var.value = value;
        UpdateLocalRegister(var);
        return kImageOnlyResult;
    }

    const RegisterKind *kind = FindRegisterKind(regName);
    if (!kind || kind->writeForm == WriteForm::None)
        return 0;
    const WritePlan plan = PlanWrite(*kind, count, comInfo->maxFrameCount);
    return queueWrites(&var, plan, start, value, LocalRegister::ElementCount(kind->area));
}

// Queues the pieces in order and returns the write list's length after the
// last one. Once the list refuses a piece it is full, and the pieces after it
// are refused too; while the link is down each piece still reaches the image,
// so those pieces are stored there without being offered to the list.
int Tarvello_Kzm::queueWrites(VarInfo *var, const WritePlan &plan, qint32 start, const QByteArray &value, int areaElements)
{
    int result = 0;
    for (qint64 k = 0; k < plan.pieces(); ++k) {
        plan.fillPiece(var, start, value, k);
        // The piece remembers whether it is stored here, so that the builder
        // stores it when it is not, whatever the link's state by then.
        const bool storeNow = linkFailed;
        if (!appendWrite(*var, storeNow, &result)) {
            if (storeNow)
                storePieces(var, plan, start, value, std::max(k, plan.firstInArea(start)), areaElements);
            break;
        }
        if (storeNow)
            UpdateLocalRegister(*var);
    }
    return result;
}

void Tarvello_Kzm::storePieces(VarInfo *var, const WritePlan &plan, qint32 start, const QByteArray &value, qint64 first, int areaElements)
{
    const qint64 end = plan.endInArea(start, areaElements);
    for (qint64 k = first; k < end; ++k) {
        plan.fillPiece(var, start, value, k);
        UpdateLocalRegister(*var);
    }
}
