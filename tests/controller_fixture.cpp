#include "controller_fixture.h"

#include "support/framesum.h"

#include <cstring>
#include <mutex>

namespace {

constexpr char kAck = 0x06;
constexpr char kNak = 0x15;

// Bit-addressed regions (E7/E8) and the byte address (E00/E10) of their
// first eight bits. The first match wins, so the wide "M" range comes last.
struct BitRegion
{
    unsigned bitBase;
    unsigned bits;
    unsigned byteBase;
};
// Each byteBase here is bitBase / 8, for example 0x0C00 / 8 = 0x0180, so bit commands and byte
// commands reach the same memory. All the other ranges lie within the 8000 bits of "M".
const BitRegion kBitRegions[] = {
    {0x0C00, 256, 0x0180},    // Y
    {0x0E00, 256, 0x01C0},    // SM
    {0x0F00, 256, 0x01E0},    // C
    {0x1000, 256, 0x0200},    // T
    {0x1400, 1000, 0x0280},   // S
    {0x0000, 8000, 0x0000},   // M
};

// A digit's index is its value, which serves both directions; lower-case digits are not found and
// make a field invalid.
const char kDigits[] = "0123456789ABCDEF";

// Value of `count` upper-case hex digits at `pos`, or -1.
int hexField(const QByteArray &bytes, int pos, int count)
{
    int value = 0;
    for (int i = pos; i < pos + count; ++i) {
        // The bound is tested before the byte is read. Zero needs its own test because strchr also
        // finds the terminating zero, which would count as digit 16.
        const char *digit = i < bytes.size() && bytes[i] != 0 ? strchr(kDigits, bytes[i]) : nullptr;
        if (!digit)
            return -1;
        value = value * 16 + int(digit - kDigits);
    }
    return value;
}

void appendHexByte(QByteArray *out, unsigned byte)
{
    out->append(kDigits[(byte >> 4) & 0xF]);
    out->append(kDigits[byte & 0xF]);
}

// STX, 'E', command, ..., ETX, two sum digits over everything after STX.
bool wellFramed(const QByteArray &request)
{
    return request.size() >= 10 && request[1] == 'E' && FrameSum::holds(request);
}

// Guards callbackLog, since the thread that runs the driver need not be the one that collects the
// calls.
std::mutex logMutex;
std::vector<CallbackCall> callbackLog;

QByteArray spoiled(QByteArray reply, Fault fault)
{
    switch (fault) {
    case Fault::None:
        break;
    case Fault::Rejected:
        // A one-byte reply is an acknowledgement and turns into a refusal. In a data reply only
        // the last sum digit is replaced, by one that is sure to differ, so the length stays right
        // and the sum alone is wrong.
        if (reply.size() == 1)
            reply[0] = kNak;
        else if (!reply.isEmpty())
            reply[reply.size() - 1] = reply.endsWith('0') ? '1' : '0';
        break;
    case Fault::NoReply:
        reply.clear();
        break;
    case Fault::WrongLength:
        reply.append(kAck);
        break;
    }
    return reply;
}

} // namespace

QByteArray ControllerFixture::Answer(const QByteArray &request)
{
    QByteArray reply;
    if (wellFramed(request)) {
        // The literal is split because a hex escape takes every hex digit after it, and 'E' and
        // '0' would become part of it.
        if (request.startsWith("\x02" "E00"))
            reply = answerRead(request);
        else if (request.startsWith("\x02" "E10"))
            reply = answerWrite(request);
        else if (request.startsWith("\x02" "E7") || request.startsWith("\x02" "E8"))
            reply = answerBit(request, request[2] == '7');
    }
    // Counts bad framing, unknown commands and invalid fields alike, as all of them end in an
    // empty reply.
    if (reply.isEmpty())
        ++requestsIgnored;
    return reply;
}

QByteArray ControllerFixture::answerRead(const QByteArray &request)
{
    // Four address digits start at index 4 and two count digits at 8. In "E0040C802" the address
    // is 0x40C8 and the count 2 bytes; with STX, ETX and sum that makes 13.
    const int address = hexField(request, 4, 4);
    const int count = hexField(request, 8, 2);
    if (request.size() != 13 || address < 0 || count < 0)
        return {};
    QByteArray chars;
    for (int i = 0; i < count; ++i)
        appendHexByte(&chars, m_memory[(address + i) & 0xFFFF]);
    return DataReply(chars);
}

QByteArray ControllerFixture::answerWrite(const QByteArray &request)
{
    const int address = hexField(request, 4, 4);
    const int count = hexField(request, 8, 2);
    // The frame is as long as a read plus two digits for each byte announced, so count and data
    // must agree.
    if (address < 0 || count < 0 || request.size() != 13 + 2 * count)
        return {};
    for (int i = 0; i < count; ++i) {
        const int byte = hexField(request, 10 + 2 * i, 2);
        if (byte < 0)
            return {};
        m_memory[(address + i) & 0xFFFF] = quint8(byte);
    }
    return QByteArray(1, kAck);
}

// Bit addresses travel low byte first.
QByteArray ControllerFixture::answerBit(const QByteArray &request, bool set)
{
    const int low = hexField(request, 3, 2);
    const int high = hexField(request, 5, 2);
    if (request.size() != 10 || low < 0 || high < 0)
        return {};
    // Bit 0x0C05 arrives as "050C": low is 0x05, high is 0x0C.
    const unsigned bitAddress = unsigned(low | high << 8);
    for (const BitRegion &region : kBitRegions) {
        if (bitAddress < region.bitBase || bitAddress >= region.bitBase + region.bits)
            continue;
        // For 0x0C05 in the first region n is 5, which selects byte 0x0180 and mask 0x20; the
        // other seven bits keep their values.
        const unsigned n = bitAddress - region.bitBase;
        quint8 &byte = m_memory[region.byteBase + n / 8];
        const quint8 mask = quint8(1u << (n % 8));
        byte = set ? quint8(byte | mask) : quint8(byte & ~mask);
        return QByteArray(1, kAck);
    }
    return {};
}

QByteArray ControllerFixture::DataReply(const QByteArray &chars)
{
    return FrameSum::framed(chars);
}

quint32 ControllerFixture::value(unsigned address, int bytes) const
{
    quint32 result = 0;
    // The lowest address holds the lowest byte: 0x02 followed by 0x01 reads as 258. At most 4
    // bytes fit, as a further shift would reach the width of the type.
    for (int i = 0; i < bytes; ++i)
        result |= quint32(m_memory[(address + i) & 0xFFFF]) << (8 * i);
    return result;
}

void ControllerFixture::setValue(unsigned address, int bytes, quint32 value)
{
    for (int i = 0; i < bytes; ++i)
        m_memory[(address + i) & 0xFFFF] = quint8(value >> (8 * i));
}

bool operator==(const CallbackCall &a, const CallbackCall &b)
{
    return a.sink == b.sink && a.notifyTag == b.notifyTag && a.typeCode == b.typeCode && a.varId == b.varId
        && a.status == b.status;
}

std::ostream &operator<<(std::ostream &out, const CallbackCall &call)
{
    return out << "{sink " << call.sink << ", tag " << call.notifyTag << ", typeCode " << call.typeCode << ", varId "
               << call.varId << ", status " << call.status << "}";
}

void RecordCallbackCall(const CallbackCall &call)
{
    std::lock_guard<std::mutex> lock(logMutex);
    callbackLog.push_back(call);
}

std::vector<CallbackCall> TakeCallbacks()
{
    std::lock_guard<std::mutex> lock(logMutex);
    std::vector<CallbackCall> taken;
    // Swapping under the lock takes and empties the log in one step, so a call recorded meanwhile
    // lands in this batch or the next, never in both.
    taken.swap(callbackLog);
    return taken;
}

VarInfo MakeVar(const QString &regName, int address, int count, int typeCode, int varId, const QByteArray &value)
{
    VarInfo var;
    var.regName = regName;
    var.address = address;
    var.count = count;
    var.typeCode = typeCode;
    var.varId = varId;
    var.value = value;
    return var;
}

QByteArray Bytes(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (int b : bytes)
        out.append(char(b));
    return out;
}

HostSession::HostSession()
{
    info.maxFrameCount = 64;
    info.defaultStation = 1;
    info.retryLimit = 2;
    info.comParamA = 11;
    info.comParamB = 22;
    info.writeMode = 2;
    info.notifyTag = 77;
    // Comes before any other driver call, because reads and writes are refused until the driver
    // has its settings.
    driver.SetComInfo(&info);
    driver.RegistCallBackFuncIntf(&RecordCallback<1>, 0);
    // Drops what earlier tests left in the shared log.
    TakeCallbacks();
}

HostSession::Turn HostSession::Step(Fault fault)
{
    const ComFrame *request = driver.ComCommunication();
    if (!request)
        return {};
    // The controller acts before the reply is spoiled, so a write whose reply is lost has still
    // changed its memory, and a retry repeats it.
    const QByteArray reply = spoiled(plc.Answer(request->frame), fault);
    // The variable is copied before DataCom, so the turn does not depend on the frame once the
    // driver has processed the reply.
    Turn turn{true, 0, request->var};
    turn.result = driver.DataCom(&reply);
    return turn;
}

HostSession::Turn HostSession::StepWith(const QByteArray &reply)
{
    // The simulated controller is bypassed: its memory and its count of ignored requests stay as
    // they were.
    const ComFrame *request = driver.ComCommunication();
    if (!request)
        return {};
    Turn turn{true, 0, request->var};
    turn.result = driver.DataCom(&reply);
    return turn;
}

int HostSession::DrainQueues(int maxSteps)
{
    int steps = 0;
    // Cyclic reads are not waited for. The lists are read without ListMutex, so no other thread
    // may be using the driver. A result equal to maxSteps can mean that work is left.
    while (steps < maxSteps && !(state.WriteVarList.isEmpty() && state.OnceReadVarList.isEmpty())) {
        Step();
        ++steps;
    }
    return steps;
}

QByteArray HostSession::Get(const QString &regName, int start, int count)
{
    QByteArray buffer;
    driver.GetRegisterData(regName, start, 0, &buffer, count);
    return buffer;
}
