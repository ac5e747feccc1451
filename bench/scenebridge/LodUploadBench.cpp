// Applying load results to a LOD mesh on the real engine: 256 voxels of 4,096 splats each, their
// attributes referring to shared blocks or converted from local bytes (a stride wider than the packed
// size forces the element-by-element conversion).
#include "lod/LodFixtures.h"

#include <benchmark/benchmark.h>

namespace {

using namespace mervik::SceneBridge;

// Each apply handles 256 × 4,096 = 1,048,576 splats.
constexpr std::uint32_t kVoxels = 256;
constexpr std::uint32_t kSplats = 4096;

// The bound mesh and the prepared loads are built once and reused by every iteration.
struct Scene
{
    test::BoundMesh mesh;
    std::vector<LodVoxel> loads;
};

// One block per voxel: positions, colours, scale-rotations packed by attribute (56 bytes a splat).
std::vector<float> splatFloats(std::uint32_t seed)
{
    // 14 floats (56 bytes) per splat: 3 position, 4 colour and 7 scale-rotation, matching the
    // offsets below.
    std::vector<float> f(std::size_t(kSplats) * 14);
    for (std::size_t i = 0; i < f.size(); ++i)
        f[i] = float((i * 2654435761u + seed) % 1000) * 0.001f;
    return f;
}

std::unique_ptr<Scene> makeScene(bool shared, bool strided)
{
    auto scene = std::make_unique<Scene>();
    std::vector<std::uint64_t> ids;
    for (std::uint64_t id = 2; id < 2 + kVoxels; ++id)
        ids.push_back(id);
    scene->mesh.ready(ids);
    const LodMeshInfo info = test::splatInfo(1);
    // For 4,096 splats the offsets are 0, 49,152 and 114,688, and the sizes 49,152, 65,536 and
    // 114,688; their sum is 229,376, or 56 bytes a splat.
    const std::uint64_t offsets[3] = {0, kSplats * 12ull, kSplats * 28ull};
    const std::uint64_t sizes[3] = {kSplats * 12ull, kSplats * 16ull, kSplats * 28ull};
    for (std::uint64_t id : ids) {
        const std::vector<float> floats = splatFloats(std::uint32_t(id));
        LodVoxel voxel = test::makeVoxel(id, 1, 0);
        voxel.payload = LodVoxelPayload{};
        if (shared) {
            // One block per voxel holds all three attributes; each attribute refers into it by
            // offset and size.
            auto block = LodSharedGeometryBuffer::createFromFloatBytes(floats.data(), unsigned(floats.size() * 4), id);
            for (int a = 0; a < 3; ++a)
                voxel.payload->attributes.push_back(
                    test::attribute(info.attributes[std::size_t(a)], nullptr, block, offsets[a], sizes[a]));
        } else {
            for (int a = 0; a < 3; ++a) {
                // first is the attribute's starting float and count its float total; components
                // comes out as 3, 4 or 7 per splat.
                const std::size_t first = offsets[a] / 4, count = sizes[a] / 4;
                const std::size_t components = count / kSplats;
                std::vector<float> part;
                // Strided parts carry one padding float after each splat.
                part.reserve(strided ? count + kSplats : count);
                for (std::size_t s = 0; s < kSplats; ++s) {
                    part.insert(part.end(), floats.begin() + long(first + s * components),
                                floats.begin() + long(first + (s + 1) * components));
                    if (strided)
                        part.push_back(0.0f);
                }
                // Strided parts use (components + 1) × 4 bytes, for example 16 instead of 12 for
                // positions; packed parts pass 0.
                const std::uint32_t stride = strided ? std::uint32_t((components + 1) * 4) : 0;
                voxel.payload->attributes.push_back(
                    test::attribute(info.attributes[std::size_t(a)], test::bytesOf(part), nullptr, 0, 0, 0, stride));
            }
        }
        scene->loads.push_back(std::move(voxel));
    }
    return scene;
}

void applyLoads(benchmark::State& state, bool shared, bool strided)
{
    // The scene is built before the timing loop, so only the apply is measured.
    const std::unique_ptr<Scene> scene = makeScene(shared, strided);
    for (auto _ : state) {
        PumpStats stats;
        // The voxel budget equals the voxel count and the payload budget is unlimited, so one
        // apply takes all 256 loads.
        stats.budgetVoxel = kVoxels;
        stats.budgetPayloadBytes = ~0ull;
        hxr3d::HxrMeshWriteContext writer;
        // A fresh copy on each iteration makes every apply start from the same load set.
        std::vector<LodVoxel> loads = scene->loads; // copies share the bytes and blocks
        std::vector<LodVoxel> expands;
        scene->mesh.impl().applyStreamResults({}, expands, loads, writer, stats);
        benchmark::DoNotOptimize(stats.processedPayloadBytes);
    }
    // Items are counted as splats, 1,048,576 per iteration.
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kVoxels * kSplats);
}

void BM_ApplySharedBlocks(benchmark::State& state)
{
    applyLoads(state, true, false);
}
void BM_ApplyLocalPacked(benchmark::State& state)
{
    applyLoads(state, false, false);
}
void BM_ApplyLocalStrided(benchmark::State& state)
{
    applyLoads(state, false, true);
}

BENCHMARK(BM_ApplySharedBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyLocalPacked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyLocalStrided)->Unit(benchmark::kMillisecond);

} // namespace
