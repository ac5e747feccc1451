// The rasterize builders on 10^4-point inputs, cold and cached, and a render-thread pump applying 100
// ready results (target: at most 4 ms).
#include "Register/RasterizeMeshScheduler.h"
#include "SceneResource/GeometryCacheStats.h"
#include "SceneResource/MeshImpl.h"
#include "SceneResource/RasterMeshBuilders.h"
#include "SceneResource/RasterizeSourceSnapshot.h"

#include <SceneBridge/Mesh.h>

#include <ShapeKernel/LinearEnt.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <thread>

using namespace mervik::SceneBridge;
using mervik::geometry::LineSeg3d;
using mervik::geometry::Point3d;

namespace {

// A closed zig-zag ring of n points, as n segments.
GeometryPtrList ring(int n, double radius)
{
    GeometryPtrList list;
    for (int i = 0; i < n; ++i) {
        // The angles of point i and point i+1; for i = n-1, a1 is 2π, so the last segment returns
        // to the first point and the ring closes.
        const double a0 = 2 * M_PI * i / n, a1 = 2 * M_PI * (i + 1) / n;
        // Even points sit at the radius and odd points at 1.05 times it, e.g. 100 and 105; with an
        // even n the closing segment joins matching radii.
        const double r0 = radius * (1 + 0.05 * (i % 2)), r1 = radius * (1 + 0.05 * ((i + 1) % 2));
        list.push_back(std::make_shared<LineSeg3d>(Point3d{r0 * std::cos(a0), r0 * std::sin(a0), 0},
                                                   Point3d{r1 * std::cos(a1), r1 * std::sin(a1), 0}));
    }
    return list;
}

// Every path shares id 1 and the same 10,000-segment ring of radius 100, with equal start and end
// width.
ShapePathSnapshot path(float width)
{
    ShapePathSnapshot p;
    p.id = 1;
    p.geometry = ring(10000, 100.0);
    p.startWidth = width;
    p.endWidth = width;
    return p;
}

void BM_ShapePathCold(benchmark::State& state)
{
    // Arg(0) gives width 0.0 and Arg(2) gives 0.2 (range times 0.1).
    const ShapePathSnapshot p = path(float(state.range(0)) * 0.1f);
    for (auto _ : state) {
        // The cache is cleared inside the timed loop before each build, so the cost of clearing is
        // counted along with the build.
        clearTextGlyphVectorizeCache();
        std::shared_ptr<OwnedMeshConfig> out;
        benchmark::DoNotOptimize(buildShapePathMeshConfig(p, 1.0f, out));
    }
}
BENCHMARK(BM_ShapePathCold)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_ShapePathCached(benchmark::State& state)
{
    // Width 0.2 matches the Arg(2) cold case, so the two runs compare like for like.
    const ShapePathSnapshot p = path(0.2f);
    std::shared_ptr<OwnedMeshConfig> out;
    (void)buildShapePathMeshConfig(p, 1.0f, out);
    for (auto _ : state)
        benchmark::DoNotOptimize(buildShapePathMeshConfig(p, 1.0f, out));
}
BENCHMARK(BM_ShapePathCached)->Unit(benchmark::kMillisecond);

void BM_LineType(benchmark::State& state)
{
    const ShapePathSnapshot p = path(float(state.range(0)) * 0.1f);
    LineTypeSnapshot lt;
    // Four pattern entries, pushed in this order.
    for (float length : {0.5f, -0.25f, 0.0f, -0.25f})
        lt.patterns.push_back(LineTypePatternEntry::pen(length));
    for (auto _ : state) {
        std::shared_ptr<OwnedMeshConfig> out;
        benchmark::DoNotOptimize(buildLineTypeMeshConfig(p, lt, 1.0f, out));
    }
}
BENCHMARK(BM_LineType)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Hatch(benchmark::State& state)
{
    HatchSnapshot h;
    h.hatchType = HatchType::Solid;
    // One solid hatch: an outer ring of 10,000 segments with radius 100, and one inner ring of
    // 1,000 segments with radius 30 that lies inside it.
    h.outerLoop = ring(10000, 100.0);
    h.innerLoops = {ring(1000, 30.0)};
    for (auto _ : state) {
        std::shared_ptr<OwnedMeshConfig> out;
        benchmark::DoNotOptimize(buildHatchMeshConfig(h, 1.0f, out));
    }
}
BENCHMARK(BM_Hatch)->Unit(benchmark::kMillisecond);

// 100 meshes with results ready; the timed part is the pump alone.
void BM_Pump100(benchmark::State& state)
{
    // The scheduler is a process-wide instance, which is why every id is retired again after the
    // loop.
    auto& scheduler = RasterizeMeshScheduler::instance();
    std::vector<std::shared_ptr<Mesh>> meshes;
    // Ids 1 to 100 serve both as the Mesh ids and as the rasterize ids.
    for (RasterizeId id = 1; id <= 100; ++id) {
        auto mesh = std::make_shared<Mesh>(id);
        auto snapshot = std::make_shared<RasterizeSourceSnapshot>();
        snapshot->sourceVersion = 1;
        snapshot->hasShapePath = true;
        snapshot->shapePath = path(0.0f);
        // resize keeps only the first 100 of the 10,000 segments, leaving an open arc that is a
        // hundredth of the ring.
        snapshot->shapePath.geometry.resize(100);
        mesh->impl()->setRasterizeSnapshotForTest(snapshot);
        RasterizeMeshRegistry::instance().registerMesh(id, mesh, [](const std::shared_ptr<Mesh>&) {});
        // The 1 passed here and in each request is the same value set as sourceVersion above.
        scheduler.activateMesh(id, 1);
        meshes.push_back(mesh);
    }
    float ratio = 1.0f;
    for (auto _ : state) {
        state.PauseTiming();
        // The ratio alternates 2, 1, 2, 1, starting at 2, so each round requests a different ratio
        // from the round before it.
        ratio = ratio == 1.0f ? 2.0f : 1.0f; // cached after the first two rounds
        for (RasterizeId id = 1; id <= 100; ++id)
            scheduler.requestRasterize({id, 1, ratio, true});
        // Polls untimed every 100 µs until all 100 results are counted ready, so each timed pump
        // has the full 100 to apply.
        while (scheduler.memoryStats().rasterReadyResults < 100)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        state.ResumeTiming();
        // Only this call is timed, reported in microseconds over 50 iterations.
        scheduler.pumpReadyResults();
    }
    // Undoes both the registration and the activation for every id.
    for (RasterizeId id = 1; id <= 100; ++id) {
        RasterizeMeshRegistry::instance().unregisterMesh(id);
        scheduler.retireMesh(id);
    }
}
BENCHMARK(BM_Pump100)->Unit(benchmark::kMicrosecond)->Iterations(50);

} // namespace
