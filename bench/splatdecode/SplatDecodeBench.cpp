// One million SH3 splats as SPZ v3 (gzip) and v4 (zstd) held in memory: decoding, conversion to splat
// arrays and packing into one node payload, in splats per second. The whole path is measured against
// the load budget of one payload: 0.43 s for v4, 0.47 s for v3. Arguments: SPZ version, then 0 for
// one thread or 1 for the plug-in's worker pool (as many workers as the plug-in starts here).
#include <RadianceLoader/GaussianSplatLodDataSource.h>
#include <RadianceLoader/GaussianThreadPool.h>

#include <SceneBridge/LodSharedGeometryBuffer.h>

#include "../../engine/RadianceLoader/src/HugePages.h"
#include "SpzWriter.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>

namespace {

constexpr int kSplats = 1'000'000;

const std::vector<std::uint8_t>& spzBytes(int version)
{
    static std::map<int, std::vector<std::uint8_t>> files;
    auto it = files.find(version);
    if (it == files.end()) {
        const spz::GaussianCloud cloud = spzfixture::makeTorusCloud(kSplats, 3, 49);
        spzfixture::WriteOptions options;
        options.version = version;
        it = files.emplace(version, spzfixture::writeSpz(cloud, options)).first;
    }
    return it->second;
}

radiance::GaussianThreadPool* poolFor(const benchmark::State& state, int argument)
{
    static radiance::GaussianThreadPool pool;
    return state.range(argument) != 0 ? &pool : nullptr;
}

void setRate(benchmark::State& state)
{
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kSplats);
}

void BM_SpzLoadPacked(benchmark::State& state)
{
    const std::vector<std::uint8_t>& bytes = spzBytes(int(state.range(0)));
    for (auto _ : state) {
        spz::PackedGaussians packed = spz::loadSpzPacked(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(packed.numPoints);
    }
    setRate(state);
    state.counters["MB"] = double(bytes.size()) / 1e6;
}

void BM_ConvertSpzToArrays(benchmark::State& state)
{
    const std::vector<std::uint8_t>& bytes = spzBytes(int(state.range(0)));
    radiance::GaussianThreadPool* pool = poolFor(state, 1);
    for (auto _ : state) {
        radiance::GaussianSplatArrays arrays;
        if (!radiance::convertSpzToArrays(bytes.data(), bytes.size(), arrays, pool))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(arrays.positions.data());
    }
    setRate(state);
}

void BM_BuildVoxelPayload(benchmark::State& state)
{
    radiance::GaussianSplatArrays arrays;
    const std::vector<std::uint8_t>& bytes = spzBytes(4);
    if (!radiance::convertSpzToArrays(bytes.data(), bytes.size(), arrays))
        state.SkipWithError("decode failed");
    radiance::GaussianThreadPool* pool = poolFor(state, 0);
    for (auto _ : state) {
        mervik::SceneBridge::LodVoxelPayload payload;
        if (!radiance::buildVoxelPayload(arrays, 3, payload, pool))
            state.SkipWithError("packing failed");
        benchmark::DoNotOptimize(payload.attributes.data());
    }
    setRate(state);
}

void reportAgainstBudget(benchmark::State& state, int version)
{
    setRate(state);
    state.counters["budget_s"] = version == 4 ? 0.43 : 0.47;
    state.counters["s_per_payload"] = benchmark::Counter(double(state.iterations()),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The whole path of one payload through the arrays (decode and convert, then pack), against its budget.
void BM_DecodeConvertPack(benchmark::State& state)
{
    const int version = int(state.range(0));
    const std::vector<std::uint8_t>& bytes = spzBytes(version);
    radiance::GaussianThreadPool* pool = poolFor(state, 1);
    for (auto _ : state) {
        radiance::GaussianSplatArrays arrays;
        mervik::SceneBridge::LodVoxelPayload payload;
        if (!radiance::convertSpzToArrays(bytes.data(), bytes.size(), arrays, pool)
            || !radiance::buildVoxelPayload(arrays, 3, payload, pool))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(payload.attributes.data());
    }
    reportAgainstBudget(state, version);
}

// The same payload decoded straight into the engine buffer, without the arrays.
void BM_DecodeIntoPayload(benchmark::State& state)
{
    const int version = int(state.range(0));
    const std::vector<std::uint8_t>& bytes = spzBytes(version);
    radiance::GaussianThreadPool* pool = poolFor(state, 1);
    for (auto _ : state) {
        mervik::SceneBridge::LodVoxelPayload payload;
        double bounds[6];
        if (!radiance::buildSpzVoxelPayload(bytes.data(), bytes.size(), 3, payload, bounds, pool))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(payload.attributes.data());
    }
    reportAgainstBudget(state, version);
}

// The floor under both paths: a payload-sized engine buffer (120 bytes per splat) only written, with
// the same huge-page hint. On virtual machines first-touch page faults make most of a fresh payload's time.
void BM_FreshPayloadBufferFloor(benchmark::State& state)
{
    const unsigned floats = unsigned(radiance::splatPayloadFloatCount(kSplats, 3));
    for (auto _ : state) {
        const auto buffer = mervik::SceneBridge::LodSharedGeometryBuffer::createFloatArray(
            floats,
            [&](float* out) {
                radiance::detail::adviseHugePages(out, std::size_t(floats) * 4);
                std::memset(out, 0, std::size_t(floats) * 4);
            },
            1);
        benchmark::DoNotOptimize(buffer.get());
    }
    setRate(state);
}

BENCHMARK(BM_SpzLoadPacked)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertSpzToArrays)->ArgsProduct({{3, 4}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildVoxelPayload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeConvertPack)->ArgsProduct({{3, 4}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeIntoPayload)->ArgsProduct({{3, 4}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FreshPayloadBufferFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
