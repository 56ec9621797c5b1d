#include "requests.h"

#include "address/registerkinds.h"
#include "frameformat.h"
#include "requestlimits.h"

namespace {

ComFrame readFrame(unsigned byteAddress, qint64 byteCount, const VarInfo &var)
{
    const int bytes = ClampRequestBytes(byteCount);
    ComFrame request;
    request.frame = Frame::ByteRead(byteAddress, bytes);
    request.frameLen = request.frame.size();
    request.replyLen = 2 * bytes + 4;
    request.replyDataStart = 1;
    request.replyDataChars = 2 * bytes;
    request.var = var;
    return request;
}

// Bit registers are read as whole bytes, from the byte that holds bit n;
// count is in bytes.
ComFrame BuildBitReadFrame(const RegisterKind &kind, const VarInfo &var)
{
    return readFrame(ProtocolAddress(kind.readBase, var.address / 8), var.count, var);
}

// A "32CV" count is in 16-bit halves and a block's last value needs only its
// own four bytes, hence 4 x count - 4 bytes.
ComFrame BuildWordReadFrame(const RegisterKind &kind, const VarInfo &var)
{
    const qint64 width = kind.bytesPerElement();
    const qint64 bytes = kind.element == Element::DWord ? 4 * qint64(var.count) - 4 : 2 * qint64(var.count);
    return readFrame(ProtocolAddress(kind.readBase, width * var.address), bytes, var);
}

} // namespace

std::optional<ComFrame> BuildReadRequest(const VarInfo &var)
{
    const RegisterKind *kind = FindRegisterKind(var.regName);
    if (!kind)
        return std::nullopt;
    return kind->isBit() ? BuildBitReadFrame(*kind, var) : BuildWordReadFrame(*kind, var);
}
