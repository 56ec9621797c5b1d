#include "requests.h"

#include "address/registerkinds.h"
#include "frameformat.h"
#include "requestfields.h"
#include "requestlimits.h"

namespace {

void readFrame(unsigned byteAddress, qint64 byteCount, const VarInfo &var, ComFrame *request)
{
    const int bytes = ClampRequestBytes(byteCount);
    Frame::ByteRead(&request->frame, byteAddress, bytes);
    FillRequest(request, {2 * bytes + 4, 1, 2 * bytes}, var);
}

// Bit registers are read as whole bytes, from the byte that holds bit n;
// count is in bytes.
void buildBitReadFrame(const RegisterKind &kind, const VarInfo &var, ComFrame *request)
{
    readFrame(ProtocolAddress(kind.readBase, var.address / 8), var.count, var, request);
}

// A "32CV" count is in 16-bit halves and a block's last value needs only its
// own four bytes, hence 4 x count - 4 bytes.
void buildWordReadFrame(const RegisterKind &kind, const VarInfo &var, ComFrame *request)
{
    const qint64 width = kind.wireBytesPerNumber();
    const qint64 bytes = kind.element == ElementKind::DWord ? 4 * qint64(var.count) - 4 : 2 * qint64(var.count);
    readFrame(ProtocolAddress(kind.readBase, width * var.address), bytes, var, request);
}

} // namespace

void BuildReadRequest(const RegisterKind &kind, const VarInfo &var, ComFrame *request)
{
    if (kind.isBit())
        buildBitReadFrame(kind, var, request);
    else
        buildWordReadFrame(kind, var, request);
}

const RegisterKind *BuildReadRequest(const VarInfo &var, ComFrame *request)
{
    const RegisterKind *kind = FindRegisterKind(var.regName);
    if (kind)
        BuildReadRequest(*kind, var, request);
    return kind;
}
