// Growing a LOD mesh's voxel tree on the real engine, as a flat tileset does: every tile a child of the
// root. The time to expand 100,000 children in one batch, the time of one pump batch (256 children)
// once the tree holds 900,000 voxels, and the heap the bridge and the engine keep per voxel.
#include "lod/LodFixtures.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace {

using namespace mervik::SceneBridge;

std::vector<LodVoxel> children(std::uint64_t first, std::uint64_t count)
{
    std::vector<LodVoxel> out;
    out.reserve(count);
    for (std::uint64_t id = first; id < first + count; ++id) {
        LodVoxel v = test::makeVoxel(id, 1, 2, true);
        v.key.clear(); // the executor's key is not what is measured
        out.push_back(std::move(v));
    }
    return out;
}

std::size_t heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd; // large vectors are mapped apart from the heap
}

void BM_ExpandChildrenInOneBatch(benchmark::State& state)
{
    const auto count = std::uint64_t(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto mesh = std::make_unique<test::BoundMesh>();
        if (!mesh->ready()) {
            state.SkipWithError("mesh not ready");
            return;
        }
        std::vector<LodVoxel> batch = children(2, count);
        state.ResumeTiming();
        mesh->apply({}, std::move(batch), {});
        state.PauseTiming();
        mesh.reset();
        state.ResumeTiming();
    }
    state.counters["voxels"] = double(count);
}

void BM_PumpBatchOnLargeTree(benchmark::State& state)
{
    const auto tiles = std::uint64_t(state.range(0));
    constexpr std::uint64_t kBatch = 256;
    const std::size_t before = heapInUse();
    test::BoundMesh mesh;
    if (!mesh.ready()) {
        state.SkipWithError("mesh not ready");
        return;
    }
    std::uint64_t next = 2;
    for (; next < 2 + tiles; next += 1024)
        mesh.apply({}, children(next, 1024), {});
    const std::size_t grown = heapInUse();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<LodVoxel> batch = children(next, kBatch);
        next += kBatch;
        state.ResumeTiming();
        mesh.apply({}, std::move(batch), {});
    }
    state.counters["voxels"] = double(next - 2);
    state.counters["heapBytesPerVoxel"] = double(grown - before) / double(tiles);
}

BENCHMARK(BM_ExpandChildrenInOneBatch)->Arg(100000)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PumpBatchOnLargeTree)->Arg(900000)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
