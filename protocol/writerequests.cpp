#include "requests.h"

#include "address/registerkinds.h"
#include "frameformat.h"
#include "requestlimits.h"

namespace {

// A "32CV" write of less than one whole value has nothing to send.
bool canBuildWrite(const RegisterKind *kind, const VarInfo &var)
{
    return kind && kind->writeForm != WriteForm::None && (kind->element != Element::DWord || var.count >= 2);
}

// Every write is answered by a single ACK.
ComFrame writeFrame(QByteArray &&frame, const VarInfo &var)
{
    ComFrame request;
    request.frame = std::move(frame);
    request.frameLen = request.frame.size();
    request.replyLen = 1;
    request.replyDataStart = 0;
    request.replyDataChars = 0;
    request.var = var;
    return request;
}

// E7 sets the bit when the first value byte is exactly 0x01; anything else,
// an empty value included, resets it with E8. count plays no part.
ComFrame BuildBitWriteFrame(const RegisterKind &kind, const VarInfo &var)
{
    const bool set = !var.value.isEmpty() && var.value.at(0) == 0x01;
    return writeFrame(Frame::BitWrite(set, ProtocolAddress(kind.writeBase, var.address)), var);
}

// The value bytes go out in their order, each word low byte first. Only
// whole "32CV" values go out: an odd last half would overwrite the low half
// of the next value on the controller, which the image leaves alone.
ComFrame BuildWordWriteFrame(const RegisterKind &kind, const VarInfo &var)
{
    const unsigned address = ProtocolAddress(kind.writeBase, qint64(kind.bytesPerElement()) * var.address);
    const int bytes = ClampRequestBytes(2 * kind.wholeUnits(var.count));
    return writeFrame(Frame::ByteWrite(address, var.value, bytes), var);
}

} // namespace

std::optional<ComFrame> BuildWriteRequest(const VarInfo &var)
{
    const RegisterKind *kind = FindRegisterKind(var.regName);
    if (!canBuildWrite(kind, var))
        return std::nullopt;
    return kind->writeForm == WriteForm::SingleBits ? BuildBitWriteFrame(*kind, var) : BuildWordWriteFrame(*kind, var);
}
