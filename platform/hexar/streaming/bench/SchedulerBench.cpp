// Cost of one streaming scheduler cycle and of the draw selection over a large loaded tree.
#include "../tests/TreeFixture.h"

#include <hexar/streaming/StreamingScheduler.h>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace hexar::streaming;

namespace {

std::shared_ptr<LodTree> bigTree(const std::shared_ptr<CacheAccount>& account)
{
    // The tree charges its held bytes to the given account, which lets the scheduler benchmark
    // pass the scheduler's own account.
    auto tree = std::make_shared<LodTree>(1, Topology::Splats, account);
    test::buildQuadTree(*tree, 7, 64);  // 5461 voxels
    return tree;
}

void BM_SchedulerCycle(benchmark::State& state)
{
    StreamingScheduler scheduler;
    auto tree = bigTree(scheduler.account());
    scheduler.setViews({{tree, test::cameraView({3, 2, 2}, {3, 6, 0})}});
    // The tree and each voxel's scheduler bookkeeping carry over from one iteration to the next.
    // Cycles after the first run against the state that earlier cycles left behind.
    for (auto _ : state)
        scheduler.runCycle();
    state.counters["voxels"] = double(tree->voxels().size());
}

void BM_DrawSelection(benchmark::State& state)
{
    auto tree = bigTree(std::make_shared<CacheAccount>());
    // The views are prepared once outside the loop, so only the selection itself is timed.
    const auto views = test::prepared({test::cameraView({3, 2, 2}, {3, 6, 0})});
    // The Selection is reused so its vectors and scratch keep their capacity. The counters below
    // report the last iteration.
    Selection s;
    for (auto _ : state)
        selectLod(*tree, views, s);
    state.counters["visited"] = double(s.entries.size());
    state.counters["drawn"] = double(s.draw.size());
}

// A flat tileset: every tile a child of the root, one in a hundred drawing one splat.
std::shared_ptr<LodTree> flatTree(const std::shared_ptr<CacheAccount>& account, uint32_t tiles)
{
    auto tree = std::make_shared<LodTree>(1, Topology::Splats, account);
    test::setBox(*tree, tree->root(), {-1000, -1000, -1}, {1000, 1000, 1});
    // A root with geometric error 100 that is marked as a proxy may refine, so the selection walks
    // into its children.
    tree->setGeometryError(tree->root(), 100);
    tree->markAsProxy(tree->root());
    // For 900000 tiles the side is ceil(948.68) = 949 and the step is about 2.107. Tiles fill row
    // by row, and 949 × 949 = 900601 leaves the last row short.
    const uint32_t side = uint32_t(std::ceil(std::sqrt(double(tiles))));
    const float step = 2000.0f / float(side);
    for (uint32_t i = 0; i < tiles; ++i) {
        // Ids start at 2 because the root is id 1, and createChild answers null for id 0 or an id
        // already in the tree.
        Voxel* v = tree->createChild(tree->root(), 2 + i);
        const float x = -1000 + step * float(i % side), y = -1000 + step * float(i / side);
        test::setBox(*tree, v, {x, y, -1}, {x + step, y + step, 1});
        // Only every hundredth tile gets a payload: 9000 of the 900000.
        if (i % 100 == 0)
            test::uploadSplats(*tree, v, 1);
    }
    return tree;
}

void BM_FlatTreeDrawSelection(benchmark::State& state)
{
    auto tree = flatTree(std::make_shared<CacheAccount>(), uint32_t(state.range(0)));
    // The camera stands 1500 units out and 800 up, viewing the flat tileset obliquely from the
    // origin's side.
    const auto views = test::prepared({test::cameraView({0, -1500, 800}, {0, 0, 0})});
    Selection s;
    for (auto _ : state)
        selectLod(*tree, views, s);
    state.counters["visited"] = double(s.entries.size());
    state.counters["drawn"] = double(s.draw.size());
}

void BM_FlatTreeSchedulerCycle(benchmark::State& state)
{
    StreamingScheduler scheduler;
    auto tree = flatTree(scheduler.account(), uint32_t(state.range(0)));
    scheduler.setViews({{tree, test::cameraView({0, -1500, 800}, {0, 0, 0})}});
    for (auto _ : state)
        scheduler.runCycle();
}

} // namespace

// The run is fixed at five timed iterations instead of letting the library choose the count.
BENCHMARK(BM_FlatTreeDrawSelection)->Arg(900000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlatTreeSchedulerCycle)->Arg(900000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SchedulerCycle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawSelection)->Unit(benchmark::kMicrosecond);
