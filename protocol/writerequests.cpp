#include "requests.h"

#include "address/registerkinds.h"
#include "frameformat.h"
#include "requestfields.h"
#include "requestlimits.h"

namespace {

// A "32CV" write of less than one whole value has nothing to send.
bool canBuildWrite(const RegisterKind *kind, const VarInfo &var)
{
    return kind && kind->writeForm != WriteForm::None && (kind->element != ElementKind::DWord || var.count >= 2);
}

// Every write is answered by a single ACK.
constexpr ReplyShape kAck = {1, 0, 0};

// E7 sets the bit when the first value byte is exactly 0x01; anything else,
// an empty value included, resets it with E8. count plays no part.
void buildBitWriteFrame(const RegisterKind &kind, const VarInfo &var, ComFrame *request)
{
    const bool set = !var.value.isEmpty() && var.value.at(0) == 0x01;
    Frame::BitWrite(&request->frame, set, ProtocolAddress(kind.writeBase, var.address));
    FillRequest(request, kAck, var);
}

// The value bytes go out in their order, each word low byte first. Only
// whole "32CV" values go out: an odd last half would overwrite the low half
// of the next value on the controller, which the image leaves alone.
void buildWordWriteFrame(const RegisterKind &kind, const VarInfo &var, ComFrame *request)
{
    const unsigned address = ProtocolAddress(kind.writeBase, qint64(kind.wireBytesPerNumber()) * var.address);
    const int bytes = ClampRequestBytes(2 * kind.wholeUnits(var.count));
    Frame::ByteWrite(&request->frame, address, var.value, bytes);
    FillRequest(request, kAck, var);
}

} // namespace

const RegisterKind *BuildWriteRequest(const VarInfo &var, ComFrame *request)
{
    const RegisterKind *kind = FindRegisterKind(var.regName);
    if (!canBuildWrite(kind, var))
        return nullptr;
    if (kind->writeForm == WriteForm::SingleBits)
        buildBitWriteFrame(*kind, var, request);
    else
        buildWordWriteFrame(*kind, var, request);
    return kind;
}
