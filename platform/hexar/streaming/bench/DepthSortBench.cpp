// Depth ordering of splats: the radix sort against std::sort on the same keys, and the whole sort
// job (keys from positions, culling, sort) as the renderer runs it.
#include <hexar/streaming/DepthSort.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

using namespace hexar::streaming;

namespace {

const std::vector<uint64_t>& depthKeys(std::size_t n)
{
    // The keys are cached across benchmarks and rebuilt outside the timed loop only when a
    // different count is asked for. The fixed seed makes every rebuild produce the same keys.
    static std::vector<uint64_t> keys;
    if (keys.size() != n) {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> z(-200.0f, -0.1f);
        keys.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            keys[i] = (uint64_t(orderedKey(z(rng))) << 32) | uint32_t(i);
    }
    return keys;
}

void BM_RadixSort(benchmark::State& state)
{
    const auto n = std::size_t(state.range(0));
    // The second argument picks the shared worker pool (1) or a single-threaded sort (nullptr, 0).
    WorkerPool* pool = state.range(1) ? &WorkerPool::shared() : nullptr;
    const auto& keys = depthKeys(n);
    std::vector<uint64_t> work(n), scratch(n);
    for (auto _ : state) {
        // The sort leaves its input reordered, so each iteration starts again from a fresh copy of
        // the keys. The copy time is counted in the measurement.
        std::copy(keys.begin(), keys.end(), work.begin());
        // The result sits in either `work` or `scratch`, so the returned pointer is what is kept
        // alive.
        benchmark::DoNotOptimize(radixSortByKey(work.data(), scratch.data(), n, pool));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
    state.counters["threads"] = pool ? pool->concurrency() : 1;
}

void BM_StdSort(benchmark::State& state)
{
    const auto n = std::size_t(state.range(0));
    const auto& keys = depthKeys(n);
    std::vector<uint64_t> work(n);
    for (auto _ : state) {
        std::copy(keys.begin(), keys.end(), work.begin());
        // Equal depths are ordered by the index in the low bits, which matches the radix sort's
        // stable order.
        std::sort(work.begin(), work.end());
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}

void BM_SortSplatJob(benchmark::State& state)
{
    const auto n = uint32_t(state.range(0));
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> d(-20.0f, 20.0f);
    std::vector<float> pts(3 * std::size_t(n));
    for (float& v : pts)
        v = d(rng);
    SortJob job;
    SortChunk c;
    c.positions = pts.data();
    c.count = n;
    // The camera sits 35 units back from a cube of points spanning ±20. Culling is on by default,
    // so some splats fall outside the view and the "kept" counter reports how many remain.
    c.modelView = lookAt({0, -5, 35}, {0, 0, 0}, {0, 1, 0});
    c.projection = perspective(1.05f, 16.0f / 9.0f, 0.05f, 1e8f);
    job.chunks = {c};
    SortResult result;
    std::vector<uint64_t> keys, scratch;
    // `keys` and `scratch` keep their capacity between iterations, so only the first sort
    // allocates them.
    for (auto _ : state)
        sortSplats(job, result, keys, scratch, &WorkerPool::shared());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
    state.counters["kept"] = double(result.order.size());
}

} // namespace

// Each Args pair is {splat count, use pool}.
BENCHMARK(BM_RadixSort)->Args({1 << 20, 1})->Args({4 << 20, 1})->Args({1 << 20, 0})->Args({4 << 20, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StdSort)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SortSplatJob)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
