#include "ShapeKernel/TtfFillTriangulator.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace mervik::geometry;

// A star outline with alternating radii: half of its vertices are reflex, so every one of them
// needs a cut. A quarter of the vertices go into a small star-shaped hole.
static void BM_TriangulateStarWithHole(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const int holeN = std::max(3, n / 4);
    const int outerN = n - holeN;
    std::vector<Point2d> pts;
    std::vector<int> faces{outerN};
    for (int i = 0; i < outerN; ++i) {
        const double a = 6.283185307179586 * i / outerN;
        const double r = (i % 2) ? 0.6 : 1.0;
        faces.push_back(static_cast<int>(pts.size()));
        pts.emplace_back(r * std::cos(a), r * std::sin(a));
    }
    faces.push_back(-holeN);
    for (int i = holeN - 1; i >= 0; --i) {
        const double a = 6.283185307179586 * i / holeN;
        const double r = (i % 2) ? 0.15 : 0.25;
        faces.push_back(static_cast<int>(pts.size()));
        pts.emplace_back(r * std::cos(a), r * std::sin(a));
    }
    LineWeightDiscretizer::Mesh mesh;
    for (auto _ : state) {
        const bool ok = TtfFillTriangulator::triangulateFillTriangleCache2d(pts, faces, mesh);
        benchmark::DoNotOptimize(ok);
    }
    state.counters["triangles"] = static_cast<double>(mesh.indexCount() / 3);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_TriangulateStarWithHole)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
