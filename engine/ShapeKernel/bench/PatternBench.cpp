// Pattern hatching of a 100 x 100 region with four dashed families up to the segment budget, cold
// and from each cache; the unified discretizer per kind on 10^4-point inputs.

#include "ShapeKernel/HatchDiscretizer.h"
#include "ShapeKernel/Polyline.h"
#include "ShapeKernel/UnifiedDiscretizer.h"

#include "BenchConstants.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace mervik::geometry;

namespace {

using HD = HatchDiscretizer;
// The same 100 x 100 square in the z = 0 plane serves the 3D benchmarks.
const std::vector<Point2d> kRegion{{0, 0}, {100, 0}, {100, 100}, {0, 100}};
const std::vector<Point3d> kRegion3d{{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}};

// Four families at 0, 45, 90 and 135 degrees, 0.1 apart, dashed 0.5 / -0.25 / dot / -0.25.
HD::PatternParams fourFamilies()
{
    HD::PatternParams p;
    const double dashes[] = {0.5, -0.25, 0.0, -0.25};
    // Angle i * 2pi / 8 gives 0, 45, 90 and 135 degrees. At 0.1 spacing, each axis-aligned family
    // crosses the square with about 1000 lines, and each diagonal one, spanning 100 * sqrt(2) =
    // 141, with about 1414.
    for (int i = 0; i < 4; ++i)
        p.appendPatternLine(HD::PatternParams::PatternLine(i * kTwoPi / 8, 0, 0, 0.05, 0.1,
                                                           ArrayView<double>(dashes, 4)));
    return p;
}

void BM_PatternHatch2d(benchmark::State& state, bool cached)
{
    HD::PatternParams p = fourFamilies();
    p.useHatchLineCache = cached;
    // Clearing first makes the cold run start with an empty cache and lets the cached run fill it
    // exactly once, in the untimed call before the loop. Clearing at the end keeps later
    // benchmarks from inheriting entries.
    HD::clearPatternHatchLineCache();
    HD::PatternResult2d r;
    if (cached && !HD::discretizePattern2d(kRegion, {}, p, r)) // fills the cache: the loop times hits
        state.SkipWithError("hatch failed");
    for (auto _ : state) {
        if (!HD::discretizePattern2d(kRegion, {}, p, r))
            state.SkipWithError("hatch failed");
        benchmark::DoNotOptimize(r.segmentCount());
    }
    state.counters["segments"] = double(r.segmentCount());
    state.counters["dots"] = double(r.pointInstanceCount());
    HD::clearPatternHatchLineCache();
}
BENCHMARK_CAPTURE(BM_PatternHatch2d, cold, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PatternHatch2d, hatchLineCache, true)->Unit(benchmark::kMillisecond);

void BM_PatternHatch3d(benchmark::State& state, bool cached)
{
    HD::PatternParams p = fourFamilies();
    // The hatch-line cache stays off in both variants, so the difference between cold and
    // meshCache comes only from the mesh cache.
    p.useHatchLineCache = false;
    p.useMeshCache = cached;
    HD::clearPatternMeshCache();
    HD::PatternResult3d r;
    if (cached && !HD::discretizePattern3d(kRegion3d, {}, p, r))
        state.SkipWithError("hatch failed");
    for (auto _ : state) {
        if (!HD::discretizePattern3d(kRegion3d, {}, p, r))
            state.SkipWithError("hatch failed");
        benchmark::DoNotOptimize(r.segmentCount());
    }
    state.counters["segments"] = double(r.segmentCount());
    HD::clearPatternMeshCache();
}
BENCHMARK_CAPTURE(BM_PatternHatch3d, cold, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PatternHatch3d, meshCache, true)->Unit(benchmark::kMillisecond);

// 10^4 points on a wavy closed outline of radius about 100.
std::vector<Point3d> wavy(int n)
{
    std::vector<Point3d> l;
    l.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double a = kTwoPi * i / n;
        // The radius swings between 90 and 110, giving seven lobes around the loop.
        const double r = 100.0 * (1.0 + 0.1 * std::sin(7 * a));
        l.emplace_back(r * std::cos(a), r * std::sin(a), 0.0);
    }
    return l;
}

void BM_Unified(benchmark::State& state)
{
    const auto kind = std::uint32_t(state.range(0));
    const std::vector<Point3d> points = wavy(10000);
    // The same 10^4 points serve as both the curve and the outer loop of the request, so whichever
    // fields a kind reads, it sees the same outline.
    const Polyline3d curve(ArrayView<Point3d>(points.data(), points.size()));
    Linetype linetype;
    // Dash 2 and gap 1 repeat every 3 units, the pattern length set below.
    for (double len : {2.0, -1.0}) {
        LinetypeDash d;
        d.setLength(len);
        linetype.appendDash(d);
    }
    linetype.setPatternLength(3.0);
    HD::StrokeParams stroke;
    stroke.spacing = 0.5;
    UnifiedDiscretizer::RequestView rq;
    rq.kind = kind;
    rq.curve = &curve;
    rq.deviation = 1e-3;
    rq.linetype = &linetype;
    rq.linetypeScale = 1.0;
    rq.outerPoints = ArrayView<Point3d>(points.data(), points.size());
    rq.loopDeviation = 1e-6;
    rq.strokeParams = &stroke;
    UnifiedDiscretizer::Result r;
    for (auto _ : state) {
        if (!UnifiedDiscretizer::discretize(rq, r))
            state.SkipWithError("discretize failed");
        benchmark::DoNotOptimize(r.positionCount());
    }
    state.counters["floats"] = double(r.positionCount());
}
// DenseRange(0, 4) registers one run for each kind from 0 to 4.
BENCHMARK(BM_Unified)->ArgName("kind")->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

} // namespace
