// Thick lines: the welded band of a 10^5-vertex polyline with mitre and with round joins, its
// render mesh, and a dash-dot linetype with line weight along a 10,000-span spline.

#include "ShapeKernel/LinetypeLineWeightDiscretizer.h"
#include "ShapeKernel/NurbCurve.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace mervik::geometry;

namespace {

// Vertex count of the polyline in the band benchmarks, while kSpans is the span count of the
// spline.
constexpr int kVertices = 100000;
constexpr int kSpans = 10000;

// x advances 0.5 per point and y is a sine of amplitude 0.5, so 10^5 vertices make a band about
// 50000 units long that changes direction at every vertex and so needs a join at each one.
std::vector<Point3d> wave(int n)
{
    std::vector<Point3d> pts;
    pts.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i)
        pts.emplace_back(i * 0.5, 0.5 * std::sin(i * 0.37), 0.0);
    return pts;
}

// Shared by the mitre and round benchmarks so the two differ only in join style. Width 0.2 and
// round ends are fixed.
void band(benchmark::State& state, LineJoinStyle join)
{
    const std::vector<Point3d> pts = wave(kVertices);
    LineWeightDiscretizer::Params p;
    p.width = 0.2;
    p.joinStyle = join;
    p.endStyle = LineEndStyle::Round;
    LineWeightDiscretizer::Mesh mesh;
    for (auto _ : state) {
        if (!LineWeightDiscretizer::discretizePolyline3dMesh(ArrayView<Point3d>(pts), p, mesh))
            state.SkipWithError("band failed");
        benchmark::DoNotOptimize(mesh.vertexCount());
    }
    state.counters["vertices"] = double(mesh.vertexCount());
    state.counters["triangles"] = double(mesh.indexCount() / 3);
}

void BM_BandMiter(benchmark::State& state) { band(state, LineJoinStyle::Miter); }
void BM_BandRound(benchmark::State& state) { band(state, LineJoinStyle::Round); }

void BM_RenderMeshOfRoundBand(benchmark::State& state)
{
    const std::vector<Point3d> pts = wave(kVertices);
    LineWeightDiscretizer::Params p;
    p.width = 0.2;
    p.joinStyle = LineJoinStyle::Round;
    LineWeightDiscretizer::Mesh mesh;
    // The band is built once before timing, so the loop measures only buildRenderMesh on the same
    // mesh.
    LineWeightDiscretizer::discretizePolyline3dMesh(ArrayView<Point3d>(pts), p, mesh);
    LineWeightDiscretizer::RenderMesh render;
    for (auto _ : state) {
        if (!LineWeightDiscretizer::buildRenderMesh(mesh, Vector3d(0, 0, 1), render, 1.0))
            state.SkipWithError("render mesh failed");
        benchmark::DoNotOptimize(render.uvCount());
    }
    state.counters["vertices"] = double(render.vertexCount());
}

void BM_DashDotWithLineWeightAlongSpline(benchmark::State& state)
{
    std::vector<Point3d> cps;
    // kSpans + 3 control points and 3 + (kSpans + 1) + 3 knots give a clamped uniform cubic: each
    // end knot appears four times and every span has unit parameter length.
    for (int i = 0; i < kSpans + 3; ++i)
        cps.emplace_back(i, 0.5 * std::sin(i * 0.37), 0.3 * std::cos(i * 0.23));
    std::vector<double> knots = {0, 0, 0};
    for (int i = 0; i <= kSpans; ++i)
        knots.push_back(i);
    knots.insert(knots.end(), {double(kSpans), double(kSpans), double(kSpans)});
    const NurbCurve3d curve(3, KnotVector(ArrayView<double>(knots)), ArrayView<Point3d>(cps));

    Linetype lt;
    // Dash 1, gap 0.25, dot (length 0), gap 0.25: the absolute lengths add to 1.5, the pattern
    // length set below.
    for (double len : {1.0, -0.25, 0.0, -0.25}) {
        LinetypeDash d;
        d.setLength(len);
        lt.appendDash(d);
    }
    lt.setPatternLength(1.5);
    LinetypeLineWeightDiscretizer::Params p;
    p.linetypeScale = 1.0;
    p.includeDots = true;
    p.dotsAsDiscs = true;
    p.lineWeight.width = 0.1;
    p.lineWeight.normal = Vector3d(0, 0, 1);
    LinetypeLineWeightDiscretizer::Result result;
    for (auto _ : state) {
        if (!LinetypeLineWeightDiscretizer::apply(curve, lt, p, result))
            state.SkipWithError("apply failed");
        benchmark::DoNotOptimize(result.renderMesh().vertexCount());
    }
    // Reports both the linetype segment count and the line-weight mesh vertex count, taken from
    // the last iteration's result.
    state.counters["segments"] = double(result.linetype().segmentCount());
    state.counters["vertices"] = double(result.mesh().vertexCount());
}

} // namespace

BENCHMARK(BM_BandMiter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BandRound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderMeshOfRoundBand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DashDotWithLineWeightAlongSpline)->Unit(benchmark::kMillisecond);
