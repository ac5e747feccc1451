// Laying a dash-dot-text linetype along long curves: a 10,000-span spline and a 10^5-point
// polyline, in 2D and 3D.

#include "ShapeKernel/LinetypeApplier.h"
#include "ShapeKernel/NurbCurve.h"
#include "ShapeKernel/Polyline.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace mervik::geometry;

namespace {

constexpr int kSpans = 10000;
constexpr int kPolylinePoints = 100000;

// Dash, gap, dot, gap, text "AB" at the end of a gap: 2.5 units per repetition.
Linetype dashDotText()
{
    Linetype lt;
    for (double len : {1.0, -0.25, 0.0, -0.25}) {
        LinetypeDash d;
        d.setLength(len);
        lt.appendDash(d);
    }
    // The text element is itself a gap of length 1 (negative length) carrying "AB" at shape scale
    // 0.2. The lengths 1 + 0.25 + 0 + 0.25 + 1 add up to the pattern length.
    LinetypeDash text;
    text.setEmbeddedTextString(true);
    text.setTextString("AB");
    text.setShapeScale(0.2);
    text.setLength(-1.0);
    lt.appendDash(text);
    lt.setPatternLength(2.5);
    return lt;
}

// Declared only, so the two specializations below supply 2D and 3D points, and any other point
// type fails to link.
template <typename P>
P wave(int i, double step);
template <>
Point2d wave<Point2d>(int i, double step)
{
    return Point2d(i * step, 0.5 * std::sin(i * 0.37));
}
template <>
Point3d wave<Point3d>(int i, double step)
{
    // The 3D wave adds a cosine in z with its own frequency, so the 3D curves are not planar.
    return Point3d(i * step, 0.5 * std::sin(i * 0.37), 0.3 * std::cos(i * 0.23));
}

template <typename P>
std::vector<P> wavePoints(int n, double step)
{
    std::vector<P> pts;
    pts.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i)
        pts.push_back(wave<P>(i, step));
    return pts;
}

// Clamped uniform cubic with kSpans spans.
template <typename Curve, typename P>
Curve splineCurve()
{
    // kSpans + 3 control points at unit x step against kSpans + 7 knots, with each end value
    // appearing four times.
    const std::vector<P> cps = wavePoints<P>(kSpans + 3, 1.0);
    std::vector<double> knots = {0, 0, 0};
    for (int i = 0; i <= kSpans; ++i)
        knots.push_back(i);
    knots.insert(knots.end(), {double(kSpans), double(kSpans), double(kSpans)});
    return Curve(3, KnotVector(ArrayView<double>(knots)), ArrayView<P>(cps));
}

template <typename Curve>
void layOut(benchmark::State& state, const Curve& curve, double scale, double tol)
{
    // Applier and linetype are made once outside the timing loop, so each iteration times only
    // apply. After the loop, the per-segment point counts of the last result are summed for
    // reporting.
    const LinetypeApplier applier;
    const Linetype lt = dashDotText();
    LinetypeApplier::Result result;
    for (auto _ : state) {
        if (!applier.apply(curve, lt, result, scale, tol, false))
            state.SkipWithError("apply failed");
        benchmark::DoNotOptimize(result.segmentCount());
    }
    std::uint64_t points = 0;
    for (std::uint64_t i = 0; i < result.segmentCount(); ++i)
        points += result.segmentAt(i).pointCount();
    state.counters["segments"] = double(result.segmentCount());
    state.counters["points"] = double(points);
    state.counters["length"] = result.getTotalLength();
}

void BM_LinetypeSpline2d(benchmark::State& state)
{
    layOut(state, splineCurve<NurbCurve2d, Point2d>(), 1.0, 1e-3);
}
void BM_LinetypeSpline3d(benchmark::State& state)
{
    layOut(state, splineCurve<NurbCurve3d, Point3d>(), 1.0, 1e-3);
}
void BM_LinetypePolyline2d(benchmark::State& state)
{
    // 10^5 points at x step 0.25 span about 25000 units in x, against about 10000 for the spline's
    // control points. These runs also pass scale 4.0 where the spline runs pass 1.0.
    const std::vector<Point2d> pts = wavePoints<Point2d>(kPolylinePoints, 0.25);
    layOut(state, Polyline2d(ArrayView<Point2d>(pts)), 4.0, 1e-3);
}
void BM_LinetypePolyline3d(benchmark::State& state)
{
    const std::vector<Point3d> pts = wavePoints<Point3d>(kPolylinePoints, 0.25);
    layOut(state, Polyline3d(ArrayView<Point3d>(pts)), 4.0, 1e-3);
}

} // namespace

BENCHMARK(BM_LinetypeSpline2d)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinetypeSpline3d)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinetypePolyline2d)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinetypePolyline3d)->Unit(benchmark::kMillisecond);
