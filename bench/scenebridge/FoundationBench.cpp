// Costs paid on hot paths by every later part of the scene bridge: drawing ids, recording timings,
// and a scoped timer that neither logs nor records.
#include <SceneBridge/IdManager.h>
#include <SceneBridge/Timing.h>

#include <benchmark/benchmark.h>

namespace {

using namespace mervik::SceneBridge;

void BM_GetId(benchmark::State& state)
{
    IdManager& ids = IdManager::getInstance();
    for (auto _ : state)
        benchmark::DoNotOptimize(ids.getId());
}
BENCHMARK(BM_GetId)->Threads(1)->Threads(8)->UseRealTime();

void BM_TimingRecord(benchmark::State& state)
{
    TimingRegistry& registry = TimingRegistry::instance();
    for (auto _ : state)
        registry.record("frame", 1.5);
}
BENCHMARK(BM_TimingRecord)->Threads(1)->Threads(8)->UseRealTime();

void BM_ScopedTimingMeasureOnly(benchmark::State& state)
{
    for (auto _ : state) {
        ScopedTiming timing("section", ScopedTiming::Options{false, false, nullptr});
        benchmark::DoNotOptimize(timing.stop());
    }
}
BENCHMARK(BM_ScopedTimingMeasureOnly);

} // namespace
