// Solid fills of planar 3D outlines with holes (region fill and scanline fill apart) and a stroke
// hatch of a long boundary.

#include "ShapeKernel/HatchDiscretizer.h"

#include "BenchConstants.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace mervik::geometry;

namespace {

// A wavy, non-convex outline of n points around the origin, radius about 100.
std::vector<Point2d> outline(int n)
{
    std::vector<Point2d> l;
    l.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double a = kTwoPi * i / n;
        const double r = 100.0 * (1.0 + 0.1 * std::sin(7 * a));
        l.emplace_back(r * std::cos(a), r * std::sin(a));
    }
    return l;
}

// One octagon hole of radius 20 at the centre, or a 10 x 10 grid of small octagons.
std::vector<std::vector<Point2d>> holes(int count)
{
    std::vector<std::vector<Point2d>> out;
    const int side = count == 1 ? 1 : 10;
    const double pitch = 12.0;
    const double radius = count == 1 ? 20.0 : 3.0;
    for (int i = 0; i < side; ++i) {
        for (int j = 0; j < side; ++j) {
            const double cx = count == 1 ? 0.0 : (i - 4.5) * pitch;
            const double cy = count == 1 ? 0.0 : (j - 4.5) * pitch;
            std::vector<Point2d> h;
            for (int k = 0; k < 8; ++k)
                h.emplace_back(cx + radius * std::cos(kTwoPi * k / 8), cy + radius * std::sin(kTwoPi * k / 8));
            out.push_back(h);
        }
    }
    return out;
}

// The 2D loops placed in a tilted plane.
struct Planar
{
    Vector3d normal;
    std::vector<Point3d> outer;
    std::vector<std::vector<Point3d>> holes;
    std::vector<ArrayView<Point3d>> holeViews;
};

Planar planar(int points, int holeCount)
{
    Planar p;
    p.normal = Vector3d(0.3, -0.4, 0.86).normal();
    const Vector3d u = p.normal.perpVector().normal();
    const Vector3d v = p.normal.crossProduct(u);
    const Point3d o(10, 20, 30);
    auto lift = [&](const std::vector<Point2d>& l) {
        std::vector<Point3d> out;
        for (const Point2d& q : l)
            out.push_back(o + u * q.x + v * q.y);
        return out;
    };
    p.outer = lift(outline(points));
    for (const auto& h : holes(holeCount))
        p.holes.push_back(lift(h));
    for (const auto& h : p.holes)
        p.holeViews.emplace_back(h);
    return p;
}

void BM_SolidFill3d(benchmark::State& state)
{
    const Planar p = planar(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    HatchDiscretizer::Params params;
    params.normal = p.normal;
    params.preferScanlineFill = state.range(2) != 0;
    params.allowFillFallback = false;
    HatchDiscretizer::Result r;
    for (auto _ : state) {
        const bool ok = HatchDiscretizer::discretizeSolid3d(
            p.outer, ArrayView<ArrayView<Point3d>>(p.holeViews.data(), p.holeViews.size()), params, r);
        if (!ok)
            state.SkipWithError("fill failed");
        benchmark::DoNotOptimize(r.meshIndexCount());
    }
    state.counters["triangles"] = static_cast<double>(r.meshIndexCount() / 3);
}
// Arguments: outline points, holes, scanline fill (0 region fill, 1 scanline fill).
BENCHMARK(BM_SolidFill3d)
    ->ArgsProduct({{100, 1000, 10000}, {1, 100}, {0, 1}})
    ->ArgNames({"points", "holes", "scanline"})
    ->Unit(benchmark::kMillisecond);

void BM_Stroke2d(benchmark::State& state)
{
    const std::vector<Point2d> outer = outline(10000);
    HatchDiscretizer::StrokeParams params;
    params.spacing = 220.0 / 1000.0; // about 1000 scanlines over the outline's width
    params.angle = 0.3;
    HatchDiscretizer::StrokeResult2d r;
    for (auto _ : state) {
        if (!HatchDiscretizer::discretizeStroke2d(outer, {}, params, r))
            state.SkipWithError("hatch failed");
        benchmark::DoNotOptimize(r.segmentCount());
    }
    state.counters["scanlines"] = static_cast<double>(r.scanlineCount());
}
BENCHMARK(BM_Stroke2d)->Unit(benchmark::kMillisecond);

} // namespace
