// Queues requests of every kind and answers them with whatever the input
// holds: garbage, nothing, ACKs, well-formed data frames of any length, to
// requests whose reply fields the host may have overwritten. Whatever comes
// back, no area that no request named may change.

#include "fuzzdriver.h"
#include "fuzzinput.h"
#include "replyframes.h"

#include "driver/comresult.h"

namespace {

constexpr int kMostActions = 64;
constexpr size_t kLongestValue = 64;
constexpr size_t kLongestReply = 300;
// A request expects at most 2 x 65536 data characters; a little more tests
// the overlong reply too.
constexpr int kLongestDataChars = 2 * 0x10000 + 16;

VarInfo drawVar(FuzzedDataProvider &in)
{
    VarInfo var;
    var.typeCode = in.ConsumeIntegralInRange(-2, 13);
    var.varId = in.ConsumeIntegralInRange(-1, 3);
    var.regName = FuzzInput::RegisterName(in);
    var.address = FuzzInput::Number(in);
    var.station = in.ConsumeIntegralInRange(0, 3);
    var.count = FuzzInput::Number(in);
    var.value = FuzzInput::Bytes(in, kLongestValue);
    return var;
}

enum class Request { Read, Write, OnceRead, HostWrite };

// Queues one request and returns the area it names.
AreaSet queueRequest(Tarvello_Kzm &driver, FuzzedDataProvider &in)
{
    const Request request = in.PickValueInArray({Request::Read, Request::Write, Request::OnceRead, Request::HostWrite});
    VarInfo var = drawVar(in);
    switch (request) {
    case Request::Read:
        driver.AddListReadVar(&var);
        break;
    case Request::Write:
        driver.AddListWriteVar(&var);
        break;
    case Request::OnceRead:
        driver.AddListOnceReadVar(&var);
        break;
    case Request::HostWrite:
        driver.SetRegisterData(var.regName, var.address, var.station, var.value, var.count);
        break;
    }
    return AreasNamedBy(var.regName);
}

// The host owns nothing in the request it is handed, but may still write
// to it; the driver must survive any reply fields.
void tamper(ComFrame *frame, FuzzedDataProvider &in)
{
    switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0:
        frame->replyDataStart = FuzzInput::Number(in);
        break;
    case 1:
        frame->replyDataChars = FuzzInput::Number(in);
        break;
    case 2:
        frame->replyLen = in.ConsumeBool() ? kAnyReplyLength : FuzzInput::Number(in);
        break;
    case 3:
        frame->var.address = FuzzInput::Number(in);
        break;
    default:
        break;
    }
}

QByteArray drawReply(const ComFrame *frame, FuzzedDataProvider &in)
{
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        return QByteArray();
    case 1:
        return AckReply();
    case 2: {
        // As many data characters as the request expects, or any number.
        QByteArray chars = FuzzInput::Bytes(in, kLongestValue);
        if (frame && in.ConsumeBool())
            chars = chars.leftJustified(qBound(0, frame->replyDataChars, kLongestDataChars), '0', true);
        return DataReply(chars);
    }
    default:
        return FuzzInput::Bytes(in, kLongestReply);
    }
}

bool isComResult(int result)
{
    if (result == 0 || result == KzmResultGood)
        return true;
    for (int kind : {ResultRejected, ResultNoReply, ResultWrongLength}) {
        const int unshifted = MakeComResult(kind, 0);
        if (result >= unshifted && result <= unshifted + 11)
            return true;
    }
    return false;
}

void exchange(Tarvello_Kzm &driver, FuzzedDataProvider &in)
{
    ComFrame *frame = driver.ComCommunication();
    if (frame)
        tamper(frame, in);
    const QByteArray reply = drawReply(frame, in);
    Require(isComResult(driver.DataCom(&reply)), "DataCom returns 0, 1 or a failure code");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    FuzzDriver fuzz;
    fuzz.info->maxFrameCount = FuzzInput::Number(in);
    fuzz.info->retryLimit = in.ConsumeIntegralInRange(-1, 3);
    fuzz.info->writeMode = in.ConsumeBool() ? 2 : FuzzInput::Number(in);
    fuzz.info->stationFromCaller = in.ConsumeBool();

    Tarvello_Kzm &driver = *fuzz.driver;
    AreaSet addressed;
    for (int action = 0; action < kMostActions && in.remaining_bytes() > 0; ++action) {
        if (in.ConsumeBool())
            addressed |= queueRequest(driver, in);
        else
            exchange(driver, in);
    }
    fuzz.requireIntact(addressed);
    return 0;
}
