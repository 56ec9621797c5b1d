#include "hostaccess.h"
#include "drivervariable.h"

#include "protocol/requestlimits.h"

#include <algorithm>

VarInfo MakeWriteVariable(const ComInfo &info, const QString &regName, int start, int station)
{
    VarInfo var = DriverVariable(info, regName, 1);
    var.auxText = QString(QChar(ushort(start & 0xFF)));
    var.station = info.stationFromCaller != 0 ? station : info.defaultStation;
    return var;
}

// "32CV" counts are 16-bit halves while its numbers count 32-bit values, so
// only whole values are written, and a write longer than one chunk is cut
// into chunks of whole values (WordCut). A count of zero or less queues
// nothing.
WritePlan PlanWrite(const RegisterKind &kind, int count, int maxFrameCount)
{
    if (kind.writeForm == WriteForm::SingleBits)
        return {Cut{count, 1, 1}, 1};
    const qint64 limit = std::max(maxFrameCount, 1);
    return {WordCut(count, limit, kind.element == ElementKind::DWord), 2};
}

qint64 WritePlan::firstInArea(qint64 start) const
{
    return start < 0 ? -start / cut.step : 0;
}

qint64 WritePlan::endInArea(qint64 start, int areaElements) const
{
    const qint64 span = areaElements - start;
    const qint64 end = span > 0 ? (span + cut.step - 1) / cut.step : 0;
    return std::min(end, pieces());
}

void WritePlan::fillPiece(VarInfo *var, qint32 start, const QByteArray &value, qint64 k) const
{
    const int units = int(cut.lengthOf(k));
    const qint64 from = k * cut.length * bytesPerUnit;
    // One request carries no more than this; the image holds less still.
    const int bytes = ClampRequestBytes(qint64(units) * bytesPerUnit);
    var->address = qint32(quint32(start) + quint32(k * cut.step));
    var->count = units;
    var->value = QByteArray(bytes, '\0');
    const qint64 available = std::clamp<qint64>(value.size() - from, 0, bytes);
    if (available > 0)
        std::copy_n(value.constData() + from, available, var->value.data());
}
