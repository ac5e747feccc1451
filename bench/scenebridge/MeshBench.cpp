// Static meshes of one million vertices over the real engine: construction from a caller's arrays (one
// copy into the mesh), adoption of a generated config (no copy), and replacing the normals alone
// against replacing the whole data.
#include <SceneBridge/IdManager.h>
#include <SceneBridge/Mesh.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace mervik::SceneBridge;

// One million vertices; positions and normals hold three floats each (3,000,000 floats), and
// indices hold one value per vertex.
constexpr std::uint32_t kVertices = 1000000;

// config() hands out raw pointers into these vectors, so a BigMesh must outlive every Mesh or
// config built from it.
struct BigMesh
{
    std::vector<float> positions = std::vector<float>(kVertices * 3, 0.5f);
    std::vector<float> normals = std::vector<float>(kVertices * 3, 1.0f);
    std::vector<std::uint32_t> indices = std::vector<std::uint32_t>(kVertices, 7);

    MeshConfig config()
    {
        MeshConfig c;
        c.topology = PrimitiveTopology::TriangleList;
        c.positions = positions.data();
        // The counts are element counts, not vertex counts: positionCount is 3,000,000 here, not
        // 1,000,000.
        c.positionCount = std::uint32_t(positions.size());
        c.normals = normals.data();
        c.normalCount = std::uint32_t(normals.size());
        c.indices32 = indices.data();
        c.index32Count = std::uint32_t(indices.size());
        return c;
    }
};

void BM_MeshFromCallerArrays(benchmark::State& state)
{
    BigMesh big;
    // Each iteration both constructs and destroys a Mesh, so the destructor's cost is part of the
    // measured time.
    for (auto _ : state) {
        Mesh mesh(IdManager::getInstance().getId(), big.config());
        // Using the result of isValid keeps the construction from being optimised away.
        benchmark::DoNotOptimize(mesh.isValid());
    }
    // Items are vertices, so items per second reads as vertices per second, 1,000,000 per
    // iteration.
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_MeshFromCallerArrays)->Unit(benchmark::kMillisecond);

void BM_MeshAdoptGenerated(benchmark::State& state)
{
    for (auto _ : state) {
        // The empty Mesh and the three zero-filled arrays (the trailing () value-initialises them)
        // are made outside the timing; the mesh's destruction at the end of the body is timed.
        state.PauseTiming();
        Mesh mesh(IdManager::getInstance().getId());
        MeshConfig generated;
        generated.topology = PrimitiveTopology::TriangleList;
        generated.positions = new float[kVertices * 3]();
        generated.positionCount = kVertices * 3;
        generated.normals = new float[kVertices * 3]();
        generated.normalCount = kVertices * 3;
        generated.indices32 = new std::uint32_t[kVertices]();
        generated.index32Count = kVertices;
        state.ResumeTiming();
        mesh.adoptGeneratedConfig(generated, mervik::geometry::Point3d(1e6, 0, 0));
        // Reading the positions pointer back keeps the adopt call live.
        benchmark::DoNotOptimize(mesh.getConfig().positions);
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_MeshAdoptGenerated)->Unit(benchmark::kMillisecond);

void BM_MeshReplaceNormalsOnly(benchmark::State& state)
{
    BigMesh big;
    // The mesh is built once outside the loop, so only setNormals is timed, with the same
    // 3,000,000-float source each time.
    Mesh mesh(IdManager::getInstance().getId(), big.config());
    for (auto _ : state)
        mesh.setNormals(big.normals.data(), std::uint32_t(big.normals.size()));
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_MeshReplaceNormalsOnly)->Unit(benchmark::kMillisecond);

void BM_MeshReplaceWholeConfig(benchmark::State& state)
{
    BigMesh big;
    Mesh mesh(IdManager::getInstance().getId(), big.config());
    // Replaces positions, normals and indices on every iteration, for comparison with the
    // normals-only case above.
    for (auto _ : state)
        mesh.setConfig(big.config());
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_MeshReplaceWholeConfig)->Unit(benchmark::kMillisecond);

} // namespace
