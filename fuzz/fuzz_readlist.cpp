// Rebuilds the cyclic read list from any address records, adds any one-time
// reads, and runs the request cycle against the simulated controller. The
// list keeps its shape, covers every variable, and every request the
// controller can answer is answered well and lands in the image exactly
// where the controller holds it; nothing else in the image changes.

#include "fuzzdriver.h"
#include "fuzzinput.h"

#include "simcontroller.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kMostRecords = 48;
constexpr int kMostOnceReads = 6;
constexpr int kMostExchanges = 512;
// The byte count field holds 8 bits, so longer reads cannot be answered.
constexpr int kLongestAnswerable = 255;
// Inputs within these bounds get the layout checks; larger ones need only
// survive, since their numbers wrap in the 32-bit fields.
constexpr int kSaneMagnitude = 1 << 20;

struct Kind
{
    const char *name;
    Area area;
    int unitBits;        // bits per counted unit of a block: 8 for bit kinds
    int imageBytesPerNumber; // image bytes per stored number the reply fills
    int storedCount;     // valid stored numbers
};

// Dispatch order, which is also the order of the blocks in the list.
const Kind kKinds[] = {
    {"X", Area::X, 8, 1, 256}, {"Y", Area::Y, 8, 1, 256}, {"M", Area::M, 8, 1, 8000},
    {"SM", Area::SM, 8, 1, 256}, {"S", Area::S, 8, 1, 1000}, {"T", Area::T, 8, 1, 256},
    {"C", Area::C, 8, 1, 256}, {"D", Area::D, 1, 2, 8000}, {"SD", Area::SD, 1, 2, 256},
    {"TV", Area::TV, 1, 2, 256}, {"CV", Area::CV, 1, 2, 200}, {"32CV", Area::CV32, 1, 4, 56},
};
constexpr int kKindCount = int(sizeof(kKinds) / sizeof(kKinds[0]));

int kindIndex(const QString &regName)
{
    for (int k = 0; k < kKindCount; ++k) {
        if (regName == QLatin1String(kKinds[k].name))
            return k;
    }
    return -1;
}

bool isBitKind(int kind) { return kKinds[kind].unitBits == 8; }

// "32CV" counts 16-bit halves, two per value, while its numbers count values.
bool countsHalves(int kind) { return kKinds[kind].imageBytesPerNumber == 4; }

// The register numbers (bit numbers for bit kinds) a variable needs read. A
// variable longer than its register's whole range is cut to that length; an
// odd last "32CV" half holds no value.
qint64 neededEnd(int kind, qint64 address, qint64 count)
{
    const qint64 longest = qint64(kKinds[kind].storedCount) * (countsHalves(kind) ? 2 : 1);
    const qint64 length = std::min(count, longest);
    return address + (countsHalves(kind) ? length / 2 : length);
}

// The register numbers a block's request reads: whole bytes for bit kinds,
// and for "32CV" one value less than its count, as its 4 x count - 4 bytes.
qint64 readEnd(int kind, const VarInfo &block)
{
    const qint64 units = qint64(kKinds[kind].unitBits) * block.count;
    return block.address + (countsHalves(kind) ? units - 1 : units);
}

bool isSane(qint64 value) { return value > -kSaneMagnitude && value < kSaneMagnitude; }

QList<AddrInfo> drawRecords(FuzzedDataProvider &in)
{
    QList<AddrInfo> records;
    const int n = in.ConsumeIntegralInRange(0, kMostRecords);
    for (int i = 0; i < n && in.remaining_bytes() > 0; ++i) {
        AddrInfo record;
        record.regName = FuzzInput::RegisterName(in);
        record.address = FuzzInput::Number(in);
        record.count = FuzzInput::Number(in);
        record.text = QString::number(i);
        records.append(record);
    }
    return records;
}

// Positive counts and moderate, non-negative numbers: the inputs whose
// blocks can be checked for shape without 32-bit wrap getting in the way.
bool isModerate(qint64 address, qint64 count)
{
    return count >= 1 && isSane(count) && address >= 0 && isSane(address);
}

bool layoutCheckable(const QList<AddrInfo> &records, qint64 limit)
{
    if (limit < 1 || !isSane(limit))
        return false;
    return std::all_of(records.cbegin(), records.cend(), [](const AddrInfo &record) {
        return kindIndex(record.regName) < 0 || isModerate(record.address, record.count);
    });
}

// Given blocks in ascending order, one pass tells whether the requests of
// those of a kind read all of [first, end).
bool covered(const QList<VarInfo> &list, int kind, qint64 first, qint64 end)
{
    qint64 reached = first;
    for (const VarInfo &block : list) {
        if (kindIndex(block.regName) == kind && block.address <= reached)
            reached = std::max(reached, readEnd(kind, block));
    }
    return reached >= end;
}

void checkLayout(const QList<VarInfo> &list, const QList<AddrInfo> &records, qint64 limit)
{
    for (int i = 0; i < list.size(); ++i) {
        const VarInfo &block = list[i];
        const int kind = kindIndex(block.regName);
        Require(kind >= 0, "only register names reach the list");
        const bool bits = isBitKind(kind);
        Require(!bits || block.address % 8 == 0, "bit blocks start on a byte");
        // A bit block opened inside a byte touches one byte more; a "32CV"
        // block holds at least one whole value, two halves.
        const qint64 most = bits ? limit + 1 : (countsHalves(kind) ? std::max<qint64>(limit, 2) : limit);
        Require(block.count <= most, "blocks stay within the request limit");
        Require(block.typeCode == 0 && block.varId == -1 && block.value.isEmpty(), "blocks carry the rebuild's fields");
        if (i > 0) {
            const int previous = kindIndex(list[i - 1].regName);
            Require(previous < kind || (previous == kind && list[i - 1].address <= block.address),
                    "blocks ordered by kind, then address");
        }
    }
    for (const AddrInfo &record : records) {
        const int kind = kindIndex(record.regName);
        if (kind < 0)
            continue;
        Require(covered(list, kind, record.address, neededEnd(kind, record.address, record.count)),
                "every variable is read");
    }
}

// The waiting one-time reads of a kind, in ascending order.
QList<VarInfo> onceReadsOf(Tarvello_Kzm &driver, int kind)
{
    QList<VarInfo> reads;
    for (const VarInfo &read : KzmTestAccess(driver).OnceReadVarList) {
        if (kindIndex(read.regName) == kind)
            reads.append(read);
    }
    std::stable_sort(reads.begin(), reads.end(), [](const VarInfo &a, const VarInfo &b) { return a.address < b.address; });
    return reads;
}

AreaSet queueOnceReads(Tarvello_Kzm &driver, FuzzedDataProvider &in)
{
    AreaSet named;
    const int n = in.ConsumeIntegralInRange(0, kMostOnceReads);
    const qint64 limit = KzmTestAccess(driver).comInfo->maxFrameCount;
    for (int i = 0; i < n && in.remaining_bytes() > 0; ++i) {
        VarInfo var;
        var.typeCode = in.ConsumeIntegralInRange(-1, 12);
        var.varId = in.ConsumeIntegralInRange(0, 3);
        var.regName = FuzzInput::RegisterName(in);
        var.address = FuzzInput::Number(in);
        var.count = FuzzInput::Number(in);
        named |= AreasNamedBy(var.regName);
        const int kind = kindIndex(var.regName);
        const qint64 first = var.address;
        const qint64 end = kind >= 0 ? neededEnd(kind, var.address, var.count) : 0;
        const bool checkable = kind >= 0 && isModerate(var.address, var.count) && limit >= 1 && isSane(limit);

        const int queued = driver.AddListOnceReadVar(&var);
        if (checkable && queued < Tarvello_Kzm::kMaxQueuedVars)
            Require(covered(onceReadsOf(driver, kind), kind, first, end), "every one-time variable is read");
    }
    return named;
}

// What the controller's memory holds: a window, chosen by the input, onto a
// fixed pseudo-random run twice the memory's size, so that every read brings
// values that differ from their neighbours' and one copy sets all memory.
class MemoryPattern
{
public:
    explicit MemoryPattern(int window) : m_window(window & (SimController::kMemorySize - 1)) {}

    char at(int byteAddress) const { return run()[m_window + (byteAddress & (SimController::kMemorySize - 1))]; }

    QByteArray memory() const { return QByteArray::fromRawData(run() + m_window, SimController::kMemorySize); }

private:
    static const char *run()
    {
        static const QByteArray bytes = [] {
            QByteArray values(2 * SimController::kMemorySize, Qt::Uninitialized);
            quint32 state = 0x2545F491;
            for (char &byte : values) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                byte = char(state >> 24);
            }
            return values;
        }();
        return bytes.constData();
    }

    int m_window;
};

// One answered read as the wire showed it.
struct ServedRead
{
    int kind;
    qint64 firstElement;  // image byte of a bit area, else element
    int bytes;
    int byteAddress;
};

int hexField(const QByteArray &frame, int first, int digits)
{
    int value = 0;
    for (int i = first; i < first + digits && i < frame.size(); ++i) {
        const char c = frame.at(i);
        value = 16 * value + (c >= 'A' ? c - 'A' + 10 : c - '0');
    }
    return value;
}

ServedRead servedRead(const ComFrame &request, int kind)
{
    const qint64 address = request.var.address;
    return {kind, isBitKind(kind) ? address / 8 : address, request.replyDataChars / 2, hexField(request.frame, 4, 4)};
}

// The image holds, element by element, what the controller's memory held at
// the read's byte addresses; elements outside the area were not stored.
void checkServed(const LocalRegister &image, const MemoryPattern &memory, const ServedRead &read)
{
    const Kind &kind = kKinds[read.kind];
    const QByteArray area = LiveArea(image, kind.area);
    const int width = kind.imageBytesPerNumber;
    const qint64 elementsInArea = area.size() / width;
    for (int j = 0; j < read.bytes / width; ++j) {
        const qint64 element = read.firstElement + j;
        if (element < 0 || element >= elementsInArea)
            continue;
        for (int b = 0; b < width; ++b) {
            Require(area[int(element) * width + b] == memory.at(read.byteAddress + j * width + b),
                    "the image holds what the controller sent");
        }
    }
}

// Runs the request cycle; every request whose reply fits the byte count
// field must be answered well.
std::vector<ServedRead> runCycles(Tarvello_Kzm &driver, const MemoryPattern &memory)
{
    // One controller for the whole run: a complete frame leaves its framer
    // idle, and its memory is set anew for every input.
    static SimController sim;
    sim.setBytes(0, memory.memory());
    std::vector<ServedRead> served;
    const qint64 queued = KzmTestAccess(driver).ReadVarList.size() + KzmTestAccess(driver).OnceReadVarList.size();
    const int exchanges = int(std::min<qint64>(kMostExchanges, 2 * queued + 2));
    for (int i = 0; i < exchanges; ++i) {
        const ComFrame *frame = driver.ComCommunication();
        if (!frame) {
            if (KzmTestAccess(driver).ReadVarList.isEmpty() && KzmTestAccess(driver).OnceReadVarList.isEmpty())
                break;
            continue;
        }
        const ServedRead read = servedRead(*frame, kindIndex(frame->var.regName));
        const QByteArray reply = sim.feed(frame->frame);
        const int result = driver.DataCom(&reply);
        if (read.bytes < 1 || read.bytes > kLongestAnswerable)
            continue;
        Require(result == 1, "a request the controller can answer succeeds");
        served.push_back(read);
    }
    return served;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    FuzzDriver fuzz;
    Tarvello_Kzm &driver = *fuzz.driver;
    fuzz.info->maxFrameCount = FuzzInput::Number(in);
    fuzz.info->retryLimit = in.ConsumeIntegralInRange(0, 2);
    const MemoryPattern memory(in.ConsumeIntegral<quint16>());

    const QList<AddrInfo> records = drawRecords(in);
    const int result = driver.ReCreatReadVarList(&records);
    Require(result == KzmTestAccess(driver).ReadVarList.size(), "the result is the list's length");
    if (layoutCheckable(records, fuzz.info->maxFrameCount))
        checkLayout(KzmTestAccess(driver).ReadVarList, records, fuzz.info->maxFrameCount);

    AreaSet named = queueOnceReads(driver, in);
    for (const AddrInfo &record : records)
        named |= AreasNamedBy(record.regName);

    const std::vector<ServedRead> served = runCycles(driver, memory);
    for (const ServedRead &read : served)
        checkServed(KzmTestAccess(driver).localRegister, memory, read);
    fuzz.requireIntact(named);
    return 0;
}
