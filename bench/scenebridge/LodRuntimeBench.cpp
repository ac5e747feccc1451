// The LOD runtime on the real engine: dispatching engine requests to executors, pumping ready results
// into LOD meshes (10,000 small results over shared blocks; one full frame budget of 256 voxels and
// 16 MiB of splat payload, shared and local, against the 8 ms render-thread target), and the cost of
// one render-log record on the calling thread.
#include "lod/LodFixtures.h"
#include "lod/RecordingExecutor.h"

#include "LoggerState.h"
#include "Register/LodRuntimeRegistry.h"

#include <SceneBridge/LoggerConfig.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

namespace {

using namespace mervik::SceneBridge;

LodRuntimeRegistry& runtime()
{
    return LodRuntimeRegistry::instance();
}

// 1,048,576 handles (half loads, half expands) over 16 bound meshes, interleaved in runs of 64.
void BM_DispatchOneMillionHandlesOver16Meshes(benchmark::State& state)
{
    constexpr std::uint64_t kMeshes = 16, kPerMesh = 65536;
    auto executor = std::make_shared<test::RecordingExecutor>(test::splatInfo(0));
    executor->keepSubmissions = false; // accept and count only
    std::vector<std::shared_ptr<LodMesh>> meshes;
    std::vector<std::uint64_t> loads, expands;
    for (std::uint64_t m = 0; m < kMeshes; ++m) {
        meshes.push_back(std::make_shared<LodMesh>(IdManager::getInstance().getId(), PrimitiveTopology(3)));
        LodMeshInfo info;
        runtime().registerExecutor(executor, meshes.back(), info);
        std::vector<LodVoxel> keys(kPerMesh);
        for (std::uint64_t i = 0; i < kPerMesh; ++i)
            keys[i].id = (m + 1) * 1000000 + i;
        runtime().registerStreamKeys(meshes.back()->getId(), keys);
    }
    for (std::uint64_t run = 0; run < kPerMesh / 64; ++run)
        for (std::uint64_t m = 0; m < kMeshes; ++m)
            for (std::uint64_t i = 0; i < 64; ++i)
                ((i & 1) ? expands : loads).push_back((m + 1) * 1000000 + run * 64 + i);
    for (auto _ : state)
        runtime().handleGlobalStreamingRequests(loads.data(), loads.size(), nullptr, 0, expands.data(),
                                                expands.size());
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(loads.size() + expands.size()));
    for (const auto& mesh : meshes)
        runtime().unregisterBinding(mesh->getId());
}

// Splat payload of n splats: positions, colours and scale-rotations (56 bytes a splat), from a shared
// block at an offset or from local bytes.
LodVoxelPayload splatPayload(std::uint32_t n, const std::shared_ptr<LodSharedGeometryBuffer>& block,
                             std::uint64_t blockOffset)
{
    const LodMeshInfo info = test::splatInfo(1);
    const std::uint64_t offsets[3] = {0, n * 12ull, n * 28ull};
    const std::uint64_t sizes[3] = {n * 12ull, n * 16ull, n * 28ull};
    LodVoxelPayload p;
    for (int a = 0; a < 3; ++a) {
        if (block)
            p.attributes.push_back(test::attribute(info.attributes[std::size_t(a)], nullptr, block,
                                                   blockOffset + offsets[a], sizes[a]));
        else
            p.attributes.push_back(test::attribute(info.attributes[std::size_t(a)],
                                                   test::bytesOf(test::sequence(sizes[a] / 4, float(a)))));
    }
    return p;
}

// Pushes the prepared results (copies share bytes and blocks) outside the timing, then pumps once.
void pumpPrepared(benchmark::State& state, test::BoundMesh& mesh, const std::vector<LodTaskResult>& prepared,
                  std::uint32_t voxelBudget, std::uint64_t payloadBudget)
{
    double worstMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (const LodTaskResult& r : prepared) {
            LodTaskResult copy = r;
            copy.ticket.lodMeshId = mesh.mesh->getId();
            runtime().loadSink().pushLoad(copy);
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(runtime().pumpAll(voxelBudget, payloadBudget));
        worstMs = std::max(worstMs,
                           std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        state.PauseTiming();
        runtime().takeReadyBatches(~0u, ~0ull); // what a budget left behind
        state.ResumeTiming();
    }
    state.counters["worst_ms"] = worstMs;
}

void BM_PumpTenThousandResultsWithSharedBlocks(benchmark::State& state)
{
    constexpr std::uint32_t kResults = 10000, kSplats = 16, kPerBlock = 64;
    test::BoundMesh mesh;
    std::vector<std::uint64_t> ids;
    for (std::uint64_t id = 2; id < 2 + kResults; ++id)
        ids.push_back(id);
    mesh.ready(ids);
    std::vector<std::shared_ptr<LodSharedGeometryBuffer>> blocks;
    for (std::uint32_t b = 0; b < kResults / kPerBlock + 1; ++b)
        blocks.push_back(LodSharedGeometryBuffer::createFloatArray(
            kPerBlock * kSplats * 14, [](float* f) { std::fill(f, f + kPerBlock * kSplats * 14, 0.25f); }, b + 1));
    std::vector<LodTaskResult> prepared(kResults);
    for (std::uint32_t i = 0; i < kResults; ++i) {
        LodVoxel v = test::makeVoxel(ids[i], 1, 2);
        v.payload = splatPayload(kSplats, blocks[i / kPerBlock], std::uint64_t(i % kPerBlock) * kSplats * 56);
        prepared[i].success = true;
        prepared[i].voxels.push_back(std::move(v));
    }
    pumpPrepared(state, mesh, prepared, 256, ~0ull);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kResults);
}

// One frame's budget: 256 voxels of 1,170 splats (16 MiB), every other voxel from a shared block.
void BM_PumpOneFullFrameBudget(benchmark::State& state)
{
    constexpr std::uint32_t kVoxels = 256, kSplats = 1170;
    constexpr std::uint64_t kBudget = 16u << 20;
    test::BoundMesh mesh;
    std::vector<std::uint64_t> ids;
    for (std::uint64_t id = 2; id < 2 + kVoxels; ++id)
        ids.push_back(id);
    mesh.ready(ids);
    std::vector<LodTaskResult> prepared(16);
    std::uint64_t estimated = 0;
    for (std::uint32_t i = 0; i < kVoxels; ++i) {
        std::shared_ptr<LodSharedGeometryBuffer> block;
        if (i % 2 == 0)
            block = LodSharedGeometryBuffer::createFloatArray(
                kSplats * 14, [](float* f) { std::fill(f, f + kSplats * 14, 0.5f); }, i + 1);
        LodVoxel v = test::makeVoxel(ids[i], 1, 2);
        v.payload = splatPayload(kSplats, block, 0);
        estimated += LodRuntimeRegistry::estimatePayloadBytes(*v.payload);
        prepared[i / 16].success = true;
        prepared[i / 16].voxels.push_back(std::move(v));
    }
    pumpPrepared(state, mesh, prepared, kVoxels, kBudget);
    // A shared block counts once per payload in the budget estimate, so the estimate is below the data.
    state.counters["payload_MiB"] = double(kVoxels) * kSplats * 56 / double(1 << 20);
    state.counters["estimated_MiB"] = double(estimated) / double(1 << 20);
    state.counters["target_ms"] = 8;
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kVoxels);
}

// One record on the calling thread: written (asynchronous file logger), filtered by level, or silent.
void logRecords(benchmark::State& state, bool configured, LogLevel level)
{
    const auto dir = std::filesystem::temp_directory_path() / ("scenebridge-log-bench-" + std::to_string(::getpid()));
    SceneBridgeLoggerConfig config;
    config.enabled = configured;
    config.directory = dir.string();
    config.level = level;
    LoggerConfig::configure(config);
    std::uint64_t i = 0;
    for (auto _ : state) {
        SCENEBRIDGE_LOG_INFO("[LOD Registry] submit load lodMeshId={} ids={} mapped={}", i, i * 3, i * 2);
        ++i;
    }
    LoggerConfig::configure(SceneBridgeLoggerConfig{});
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

void BM_LogRecordWritten(benchmark::State& state)
{
    logRecords(state, true, LogLevel::Info);
}
void BM_LogRecordBelowLevel(benchmark::State& state)
{
    logRecords(state, true, LogLevel::Warn);
}
void BM_LogRecordUnconfigured(benchmark::State& state)
{
    logRecords(state, false, LogLevel::Info);
}

BENCHMARK(BM_DispatchOneMillionHandlesOver16Meshes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PumpTenThousandResultsWithSharedBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PumpOneFullFrameBudget)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogRecordWritten); // sustained: the queue fills and the caller waits for the writer
// A burst that fits the asynchronous queue (8,192 records): the enqueue alone.
BENCHMARK(BM_LogRecordWritten)->Name("BM_LogRecordWrittenBurst")->Iterations(4000);
BENCHMARK(BM_LogRecordBelowLevel);
BENCHMARK(BM_LogRecordUnconfigured);

} // namespace
