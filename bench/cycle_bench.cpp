#include "allocation_counter.h"
#include "driver/testaccess.h"
#include "support/framesum.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// A data reply carrying `bytes` bytes of 0x5A, framed and summed.
QByteArray dataReply(int bytes)
{
    QByteArray data;
    for (int i = 0; i < bytes; ++i)
        data.append("5A");
    return FrameSum::framed(data);
}

VarInfo variable(const char *name, int address, int count, const QByteArray &value = QByteArray())
{
    VarInfo var;
    var.regName = QString::fromLatin1(name);
    var.address = address;
    var.count = count;
    var.value = value;
    return var;
}

struct Bench
{
    Bench()
    {
        info.maxFrameCount = 64;
        info.retryLimit = 3;
        info.writeMode = 2;
        driver->SetComInfo(&info);
    }

    ComInfo info{};
    std::unique_ptr<Tarvello_Kzm> driver = std::make_unique<Tarvello_Kzm>();
};

void reportAllocations(benchmark::State &state, std::size_t before)
{
    state.counters["allocs/iter"] = benchmark::Counter(double(AllocationCount() - before) / double(state.iterations()));
}

// One cyclic read: the frame is built, the reply checked and decoded into
// the image, the entry rotated.
void readCycle(benchmark::State &state, const VarInfo &var, int replyBytes)
{
    Bench bench;
    bench.driver->AddListReadVar(&var);
    const QByteArray reply = dataReply(replyBytes);
    const std::size_t before = AllocationCount();
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.driver->ComCommunication());
        benchmark::DoNotOptimize(bench.driver->DataCom(&reply));
    }
    reportAllocations(state, before);
}

void BM_ReadCycle10Words(benchmark::State &state) { readCycle(state, variable("D", 100, 10), 20); }

// Four blocks in turn, each with its own name and text, as a rebuilt read
// list holds them: every request copies another variable into the record.
void BM_ReadCycle10WordsOfFourBlocks(benchmark::State &state)
{
    Bench bench;
    for (int block = 0; block < 4; ++block) {
        VarInfo var = variable("D", 100 * block, 10);
        var.auxText = QStringLiteral("D%1").arg(100 * block);
        bench.driver->AddListReadVar(&var);
    }
    const QByteArray reply = dataReply(20);
    const std::size_t before = AllocationCount();
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.driver->ComCommunication());
        benchmark::DoNotOptimize(bench.driver->DataCom(&reply));
    }
    reportAllocations(state, before);
}
void BM_ReadCycle64BitBytes(benchmark::State &state) { readCycle(state, variable("M", 0, 64), 64); }

// The 10-word read cycle's work written out by hand, the floor the driver
// is measured against: the request record a host is handed filled (the E00
// frame for "D" 100 in its reused QByteArray, the lengths), the reply's
// length, framing and sum checked, its ten words decoded into an image. No
// lists, no scheduling, no locks.
namespace byhand {

char digit(unsigned v) { return "0123456789ABCDEF"[v & 0xF]; }

struct DigitValues
{
    quint8 of[256] = {};
    DigitValues()
    {
        for (int i = 0; i < 16; ++i)
            of[uchar(digit(unsigned(i)))] = quint8(i);
    }
};
const DigitValues kDigits;

unsigned digitValue(char c) { return kDigits.of[uchar(c)]; }

void buildRead(ComFrame *request, unsigned address, unsigned bytes)
{
    request->frame.resize(13);
    char *frame = request->frame.data();
    const char fields[] = {'\x02', 'E', '0', '0', digit(address >> 12), digit(address >> 8), digit(address >> 4),
                           digit(address), digit(bytes >> 4), digit(bytes), '\x03'};
    std::memcpy(frame, fields, sizeof fields);
    const unsigned total = FrameSum::over(frame, 1, 10);
    frame[11] = digit(total >> 4);
    frame[12] = digit(total);
    request->frameLen = 13;
    request->replyLen = int(2 * bytes + 4);
    request->replyDataStart = 1;
    request->replyDataChars = int(2 * bytes);
}

bool decodeWords(const ComFrame &request, const QByteArray &reply, quint16 *image)
{
    const char *bytes = reply.constData();
    const int etx = reply.size() - 3;
    if (reply.size() != request.replyLen || bytes[0] != '\x02' || bytes[etx] != '\x03')
        return false;
    const unsigned total = FrameSum::over(bytes, 1, etx);
    if (bytes[etx + 1] != digit(total >> 4) || bytes[etx + 2] != digit(total))
        return false;
    const int words = request.replyDataChars / 4;
    const char *data = bytes + request.replyDataStart;
    for (int w = 0; w < words; ++w) {
        const char *c = data + 4 * w;
        image[w] = quint16(digitValue(c[0]) << 4 | digitValue(c[1]) | digitValue(c[2]) << 12 | digitValue(c[3]) << 8);
    }
    return true;
}

} // namespace byhand

void BM_ReadCycle10WordsByHand(benchmark::State &state)
{
    const QByteArray reply = dataReply(20);
    std::vector<quint16> image(8000);
    ComFrame request;
    for (auto _ : state) {
        byhand::buildRead(&request, 0x4000 + 2 * 100, 20);
        benchmark::DoNotOptimize(&request);
        benchmark::DoNotOptimize(byhand::decodeWords(request, reply, image.data() + 100));
        benchmark::ClobberMemory();
    }
}

// One write: queued, built into its frame and stored into the image,
// acknowledged. After five write turns the scheduler gives one turn to the
// empty read lists and returns null; the host then asks again, as here, so
// that every iteration completes its write and the list stays short.
void writeCycle(benchmark::State &state, const VarInfo &var)
{
    Bench bench;
    const QByteArray ack(1, '\x06');
    const std::size_t before = AllocationCount();
    for (auto _ : state) {
        bench.driver->AddListWriteVar(&var);
        const ComFrame *request = bench.driver->ComCommunication();
        if (!request)
            request = bench.driver->ComCommunication();
        benchmark::DoNotOptimize(request);
        benchmark::DoNotOptimize(bench.driver->DataCom(&ack));
    }
    reportAllocations(state, before);
}

void BM_WriteCycle10Words(benchmark::State &state) { writeCycle(state, variable("D", 100, 10, QByteArray(20, '\x11'))); }
void BM_WriteCycleBit(benchmark::State &state) { writeCycle(state, variable("M", 5, 1, QByteArray(1, '\x01'))); }

void BM_AddListOnceReadVarWith1023Waiting(benchmark::State &state)
{
    Bench bench;
    for (int i = 0; i < 1023; ++i) {
        VarInfo var = variable("D", i, 1);
        var.varId = i;
        bench.driver->AddListOnceReadVar(&var);
    }
    const VarInfo fresh = variable("D", 5000, 1);
    for (auto _ : state) {
        VarInfo var = fresh;
        benchmark::DoNotOptimize(bench.driver->AddListOnceReadVar(&var));
        KzmTestAccess(*bench.driver).OnceReadVarList.removeLast();
    }
}

// A host asking again for a one-time read of 64 pieces that all still wait,
// behind 959 other waiting variables: every piece is found already queued.
void BM_AddListOnceReadVar64PiecesWith1023Waiting(benchmark::State &state)
{
    Bench bench;
    bench.info.maxFrameCount = 4;
    for (int i = 0; i < 959; ++i) {
        VarInfo var = variable("D", i, 1);
        var.varId = i;
        bench.driver->AddListOnceReadVar(&var);
    }
    VarInfo fresh = variable("D", 1000, 64 * 4);
    fresh.varId = 5000;
    VarInfo first = fresh;
    bench.driver->AddListOnceReadVar(&first);
    if (KzmTestAccess(*bench.driver).OnceReadVarList.size() != 1023)
        state.SkipWithError("the waiting list is not as planned");
    for (auto _ : state) {
        VarInfo var = fresh;
        benchmark::DoNotOptimize(bench.driver->AddListOnceReadVar(&var));
    }
}

void BM_GetRegisterData100Words(benchmark::State &state)
{
    Bench bench;
    const QString name = QStringLiteral("D");
    QByteArray buffer;
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.driver->GetRegisterData(name, 100, 0, &buffer, 100));
}

void BM_SetRegisterData100WordsToImage(benchmark::State &state)
{
    Bench bench;
    bench.info.writeMode = 0;
    const QString name = QStringLiteral("D");
    const QByteArray value(200, '\x22');
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.driver->SetRegisterData(name, 100, 0, value, 100));
}

void BM_SetRegisterData100WordsQueued(benchmark::State &state)
{
    Bench bench;
    const QString name = QStringLiteral("D");
    const QByteArray value(200, '\x22');
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.driver->SetRegisterData(name, 100, 0, value, 100));
        KzmTestAccess(*bench.driver).WriteVarList.clear();
        KzmTestAccess(*bench.driver).writeStoredWhenQueued.clear();
    }
}

BENCHMARK(BM_ReadCycle10Words);
BENCHMARK(BM_ReadCycle10WordsByHand);
BENCHMARK(BM_ReadCycle10WordsOfFourBlocks);
BENCHMARK(BM_ReadCycle64BitBytes);
BENCHMARK(BM_WriteCycle10Words);
BENCHMARK(BM_WriteCycleBit);
BENCHMARK(BM_AddListOnceReadVarWith1023Waiting);
BENCHMARK(BM_AddListOnceReadVar64PiecesWith1023Waiting);
BENCHMARK(BM_GetRegisterData100Words);
BENCHMARK(BM_SetRegisterData100WordsToImage);
BENCHMARK(BM_SetRegisterData100WordsQueued);

} // namespace
