#include "driver/driver.h"
#include "frameformat.h"
#include "requestlimits.h"
#include "registers/registerkinds.h"

bool Tarvello_Kzm::BuildReadRequest(const VarInfo &var)
{
    const RegisterKind *kind = FindRegisterKind(var.regName);
    if (!kind)
        return false;
    if (kind->isBit())
        BuildBitReadFrame(*kind, var);
    else
        BuildWordReadFrame(*kind, var);
    return true;
}

// Bit registers are read as whole bytes, from the byte that holds bit n;
// count is in bytes.
void Tarvello_Kzm::BuildBitReadFrame(const RegisterKind &kind, const VarInfo &var)
{
    queueReadFrame(ProtocolAddress(kind.readBase, var.address / 8), var.count, var);
}

// A "32CV" count is in 16-bit halves and a block's last value needs only its
// own four bytes, hence 4 x count - 4 bytes.
void Tarvello_Kzm::BuildWordReadFrame(const RegisterKind &kind, const VarInfo &var)
{
    const qint64 width = kind.bytesPerElement();
    const qint64 bytes = kind.element == Element::DWord ? 4 * qint64(var.count) - 4 : 2 * qint64(var.count);
    queueReadFrame(ProtocolAddress(kind.readBase, width * var.address), bytes, var);
}

void Tarvello_Kzm::queueReadFrame(unsigned byteAddress, qint64 byteCount, const VarInfo &var)
{
    const int bytes = ClampRequestBytes(byteCount);
    ComFrame request;
    request.frame = Frame::ByteRead(byteAddress, bytes);
    request.frameLen = request.frame.size();
    request.replyLen = 2 * bytes + 4;
    request.replyDataStart = 1;
    request.replyDataChars = 2 * bytes;
    request.var = var;
    queueRequest(std::move(request));
}

void Tarvello_Kzm::queueRequest(ComFrame &&request)
{
    SendList.append(std::move(request));
    comInfo->repliesDone = 0;
    comInfo->repliesNeeded = 1;
}
