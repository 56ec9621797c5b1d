#include "driver/driver.h"
#include "frameformat.h"
#include "requestlimits.h"
#include "registers/registerkinds.h"

namespace {

// A "32CV" write of less than one whole value has nothing to send.
bool canBuildWrite(const RegisterKind *kind, const VarInfo &var)
{
    return kind && kind->writeForm != WriteForm::None && (kind->element != Element::DWord || var.count >= 2);
}

} // namespace

bool Tarvello_Kzm::BuildWriteRequest(const VarInfo &var, bool storedWhenQueued)
{
    const RegisterKind *kind = FindRegisterKind(var.regName);
    const bool buildable = canBuildWrite(kind, var);
    if (buildable && kind->writeForm == WriteForm::SingleBits)
        BuildBitWriteFrame(*kind, var);
    else if (buildable)
        BuildWordWriteFrame(*kind, var);
    // Stored once: here unless SetRegisterData did when it queued the write.
    if (!storedWhenQueued)
        UpdateLocalRegister(var);
    return buildable;
}

// E7 sets the bit when the first value byte is exactly 0x01; anything else,
// an empty value included, resets it with E8. count plays no part.
void Tarvello_Kzm::BuildBitWriteFrame(const RegisterKind &kind, const VarInfo &var)
{
    const bool set = !var.value.isEmpty() && var.value.at(0) == 0x01;
    queueWriteFrame(Frame::BitWrite(set, ProtocolAddress(kind.writeBase, var.address)), var);
}

// The value bytes go out in their order, each word low byte first. Only
// whole "32CV" values go out: an odd last half would overwrite the low half
// of the next value on the controller, which the image leaves alone.
void Tarvello_Kzm::BuildWordWriteFrame(const RegisterKind &kind, const VarInfo &var)
{
    const unsigned address = ProtocolAddress(kind.writeBase, qint64(kind.bytesPerElement()) * var.address);
    const int bytes = ClampRequestBytes(2 * kind.wholeUnits(var.count));
    queueWriteFrame(Frame::ByteWrite(address, var.value, bytes), var);
}

// Every write is answered by a single ACK.
void Tarvello_Kzm::queueWriteFrame(QByteArray &&frame, const VarInfo &var)
{
    ComFrame request;
    request.frame = std::move(frame);
    request.frameLen = request.frame.size();
    request.replyLen = 1;
    request.replyDataStart = 0;
    request.replyDataChars = 0;
    request.var = var;
    queueRequest(std::move(request));
}
