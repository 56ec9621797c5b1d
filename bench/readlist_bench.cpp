#include "driver/testaccess.h"
#include "address/registerkinds.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

// Random variables over every register kind, within each kind's range, of
// the sizes a screen shows (a few bits or words).
QList<AddrInfo> randomVariables(int n)
{
    std::mt19937 random(42);
    QList<AddrInfo> list;
    list.reserve(n);
    for (int i = 0; i < n; ++i) {
        const RegisterKind &kind = RegisterKinds()[random() % RegisterKindCount()];
        AddrInfo addr;
        addr.regName = QString::fromLatin1(kind.name);
        addr.address = int(random() % kind.storedCount);
        addr.count = 1 + int(random() % (kind.isBit() ? 32 : 8));
        if (kind.element == ElementKind::DWord)
            addr.count = 2 * (1 + int(random() % 4));
        addr.text = QString::number(i);
        list.append(addr);
    }
    return list;
}

void BM_ReCreatReadVarList(benchmark::State &state)
{
    const QList<AddrInfo> input = randomVariables(int(state.range(0)));
    ComInfo info{};
    info.maxFrameCount = 64;
    auto driver = std::make_unique<Tarvello_Kzm>();
    // Without a ComInfo the rebuild returns 0 at once and the loop would time nothing.
    driver->SetComInfo(&info);
    for (auto _ : state)
        benchmark::DoNotOptimize(driver->ReCreatReadVarList(&input));
    state.SetComplexityN(state.range(0));
    state.counters["blocks"] = double(KzmTestAccess(*driver).ReadVarList.size());
}

BENCHMARK(BM_ReCreatReadVarList)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

} // namespace
