// Cost of one streaming scheduler cycle and of the draw selection over a large loaded tree.
#include "../tests/TreeFixture.h"

#include <hexar/streaming/StreamingScheduler.h>

#include <benchmark/benchmark.h>

using namespace hexar::streaming;

namespace {

std::shared_ptr<LodTree> bigTree(const std::shared_ptr<CacheAccount>& account)
{
    auto tree = std::make_shared<LodTree>(1, Topology::Splats, account);
    test::buildQuadTree(*tree, 7, 64);  // 5461 voxels
    return tree;
}

void BM_SchedulerCycle(benchmark::State& state)
{
    StreamingScheduler scheduler;
    auto tree = bigTree(scheduler.account());
    scheduler.setViews({{tree, test::cameraView({3, 2, 2}, {3, 6, 0})}});
    for (auto _ : state)
        scheduler.runCycle();
    state.counters["voxels"] = double(tree->voxels().size());
}

void BM_DrawSelection(benchmark::State& state)
{
    auto tree = bigTree(std::make_shared<CacheAccount>());
    const auto views = test::prepared({test::cameraView({3, 2, 2}, {3, 6, 0})});
    Selection s;
    for (auto _ : state)
        selectLod(*tree, views, s);
    state.counters["visited"] = double(s.entries.size());
    state.counters["drawn"] = double(s.draw.size());
}

} // namespace

BENCHMARK(BM_SchedulerCycle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawSelection)->Unit(benchmark::kMicrosecond);
