/*
 * Turns curves into polylines. collectCurveSegments calls getSegments with buffers of 256 entries,
 * doubling for up to ten attempts, inside a SegmentationRetryScope. The scopes form a stack per
 * thread: deliver copies a result into the caller's sinks when they have room and otherwise keeps
 * it in the innermost scope, and take hands it back when a later call repeats the same curve and
 * arguments. segmentCurve picks a chord tolerance from the deviation and the curve's size, and
 * subdivideCurve then bisects adaptively through refine.
 */
#include "CurveSampling.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mervik::geometry {

namespace {

template <typename CurveT, typename P>
bool collect(const CurveT& curve, double from, double to, double deviation, std::vector<P>& points,
             std::vector<double>& params)
{
    detail::SegmentationRetryScope retry;
    std::size_t capacity = 256;
    // Capacity runs from 256 up to 131072 over the ten attempts; after the last failure both
    // outputs are emptied and false is returned.
    for (int attempt = 0; attempt < 10; ++attempt, capacity *= 2) {
        points.assign(capacity, P());
        params.assign(capacity, 0.0);
        ArraySink<P> ps(points);
        ArraySink<double> qs(params);
        if (curve.getSegments(from, to, deviation, ps, qs)) {
            points.resize(ps.count);
            params.resize(qs.count);
            return true;
        }
    }
    points.clear();
    params.clear();
    return false;
}

double chordDistanceSqrd(const Point3d& pa, const Point3d& pb, const Point3d& pm)
{
    const Vector3d v = pb - pa;
    const double vv = v.lengthSqrd();
    const double t = vv > 0.0 ? (pm - pa).dotProduct(v) / vv : 0.0;
    // Measures the distance to the segment pa–pb, not to the infinite line: t is clamped at the
    // ends, and a zero-length chord measures to pa.
    if (vv <= 0.0 || t <= 0.0)
        return (pm - pa).lengthSqrd();
    if (t >= 1.0)
        return (pm - pb).lengthSqrd();
    return (pa + v * t - pm).lengthSqrd();
}

void refine(const Curve3d& curve, double a, double b, const Point3d& pa, const Point3d& pb, double tol, int depth,
            std::vector<Point3d>& points, std::vector<double>& params)
{
    // Recursion stops at depth 20, or when the span is within 1024 machine epsilons of its
    // magnitude (taken as at least 1).
    if (depth > 20)
        return;
    if (std::fabs(b - a) <= std::max({std::fabs(a), std::fabs(b), 1.0}) * 2.220446049250313e-16 * 1024)
        return;
    const double m = (a + b) * 0.5;
    const Point3d pm = curve.evalPoint(m);
    // The midpoint alone misses spans that cross their chord there (an S bend): probe the
    // quarters too.
    double f = chordDistanceSqrd(pa, pb, pm);
    f = std::max(f, chordDistanceSqrd(pa, pb, curve.evalPoint(a + (b - a) * 0.25)));
    f = std::max(f, chordDistanceSqrd(pa, pb, curve.evalPoint(a + (b - a) * 0.75)));
    if (tol * tol >= f)
        return;
    // Taking the left half, then the midpoint, then the right half keeps points and params in
    // increasing parameter order.
    refine(curve, a, m, pa, pm, tol, depth + 1, points, params);
    points.push_back(pm);
    params.push_back(m);
    refine(curve, m, b, pm, pb, tol, depth + 1, points, params);
}

} // namespace

bool collectCurveSegments(const Curve2d& curve, double from, double to, double deviation,
                          std::vector<Point2d>& points, std::vector<double>& params)
{
    return collect(curve, from, to, deviation, points, params);
}

bool collectCurveSegments(const Curve3d& curve, double from, double to, double deviation,
                          std::vector<Point3d>& points, std::vector<double>& params)
{
    return collect(curve, from, to, deviation, points, params);
}

namespace detail {

namespace {
thread_local SegmentationRetryScope* t_retryScope = nullptr;
}

struct SegmentationRetryScope::Kept
{
    bool held = false;
    const void* curve = nullptr;
    double from = 0.0, to = 0.0, deviation = 0.0;
    std::vector<Point2d> points2;
    std::vector<Point3d> points3;
    std::vector<double> params;

    // Because the comparison is bitwise, −0.0 and 0.0 differ, while a NaN argument can match
    // itself.
    bool matches(const void* c, double a, double b, double dev) const
    {
        // Bitwise equality of the arguments: the retry repeats the very same call.
        return held && curve == c && std::memcmp(&from, &a, sizeof a) == 0 && std::memcmp(&to, &b, sizeof b) == 0
            && std::memcmp(&deviation, &dev, sizeof dev) == 0;
    }
    // The overload is chosen by a null pointer of the point type, so the templates reach the
    // matching vector.
    std::vector<Point2d>& list(Point2d*) { return points2; }
    std::vector<Point3d>& list(Point3d*) { return points3; }
};

// Each scope becomes the current one on its thread and restores the outer scope when destroyed, so
// scopes must end in reverse order of creation.
SegmentationRetryScope::SegmentationRetryScope() : m_kept(std::make_unique<Kept>()), m_outer(t_retryScope)
{
    t_retryScope = this;
}

SegmentationRetryScope::~SegmentationRetryScope()
{
    t_retryScope = m_outer;
}

template <typename P>
bool SegmentationRetryScope::take(const void* curve, double from, double to, double deviation,
                                  std::vector<P>& points, std::vector<double>& params)
{
    SegmentationRetryScope* scope = t_retryScope;
    if (!scope || !scope->m_kept->matches(curve, from, to, deviation))
        return false;
    Kept& kept = *scope->m_kept;
    // Clearing held makes a kept result usable only once. The swaps move it out without copying
    // and leave the caller's previous vectors in the scope.
    kept.held = false;
    points.swap(kept.list(static_cast<P*>(nullptr)));
    params.swap(kept.params);
    return true;
}

template <typename P>
bool SegmentationRetryScope::deliver(const void* curve, double from, double to, double deviation,
                                     std::vector<P>& points, std::vector<double>& params, ArraySink<P>& pointSink,
                                     ArraySink<double>& paramSink)
{
    // The counts are reset first, so a result that does not fit leaves both sinks empty.
    pointSink.count = 0;
    paramSink.count = 0;
    if (pointSink.canTake(points.size()) && paramSink.canTake(params.size())) {
        pointSink.assign(points.data(), points.size());
        paramSink.assign(params.data(), params.size());
        return true;
    }
    // With no scope on this thread the result is dropped; in either case false makes collect retry
    // with larger sinks.
    if (SegmentationRetryScope* scope = t_retryScope) {
        Kept& kept = *scope->m_kept;
        kept.held = true;
        kept.curve = curve;
        kept.from = from;
        kept.to = to;
        kept.deviation = deviation;
        kept.list(static_cast<P*>(nullptr)).swap(points);
        kept.params.swap(params);
    }
    return false;
}

template bool SegmentationRetryScope::take<Point2d>(const void*, double, double, double, std::vector<Point2d>&,
                                                    std::vector<double>&);
template bool SegmentationRetryScope::take<Point3d>(const void*, double, double, double, std::vector<Point3d>&,
                                                    std::vector<double>&);
template bool SegmentationRetryScope::deliver<Point2d>(const void*, double, double, double, std::vector<Point2d>&,
                                                       std::vector<double>&, ArraySink<Point2d>&,
                                                       ArraySink<double>&);
template bool SegmentationRetryScope::deliver<Point3d>(const void*, double, double, double, std::vector<Point3d>&,
                                                       std::vector<double>&, ArraySink<Point3d>&,
                                                       ArraySink<double>&);

void subdivideCurve(const Curve3d& curve, double from, double to, double tol, std::vector<Point3d>& points,
                    std::vector<double>& params)
{
    params.clear();
    const Point3d pa = curve.evalPoint(from);
    const Point3d pb = curve.evalPoint(to);
    points.push_back(pa);
    params.push_back(from);
    // A zero tolerance becomes 1e-15. With tol 0 the test tol² ≥ f would stop only on exact
    // collinearity, leaving the depth and span limits as the only stops.
    refine(curve, from, to, pa, pb, tol == 0.0 ? 1e-15 : tol, 0, points, params);
    points.push_back(pb);
    params.push_back(to);
}

void segmentCurve(const Curve3d& curve, double from, double to, double deviation, std::vector<Point3d>& points,
                  std::vector<double>& params)
{
    points.clear();
    params.clear();
    Interval range(0.0, 0.0, 1e-12);
    range.set();
    curve.getInterval(range);
    double size = 0.0;
    // size is the largest side of the box around 32 samples over the whole interval, not just
    // from..to. An unbounded or near-empty interval leaves size at 0.
    if (range.isBounded() && range.length() > 1e-7) {
        Extents3d box;
        const double lo = range.lowerBound(), hi = range.upperBound();
        for (int i = 0; i < 32; ++i)
            box.addPoint(curve.evalPoint(lo + i * (hi - lo) / 31));
        const Vector3d diag = box.maxPoint() - box.minPoint();
        size = std::max({diag.x, diag.y, diag.z});
    }
    double tol;
    // A negative deviation is an absolute tolerance. Otherwise 0 means size/1000, and a positive
    // value is raised to at least 5e-8·size, with a floor of 5e-10. For size 200, deviation 0
    // gives 0.2 and deviation 1e-9 gives 1e-5.
    if (deviation < 0.0) {
        tol = -deviation;
    } else {
        const double e = deviation == 0.0 ? size / 1000 : std::max(5e-8 * size, deviation);
        if (size <= 0.0) {
            points = {curve.evalPoint(from), curve.evalPoint(to)};
            params = {from, to};
            return;
        }
        tol = std::max(5e-10, e);
    }
    const Point3d start = curve.evalPoint(from);
    // A squared length above 1e10 means the start lies more than 1e5 units from the origin.
    if (start.asVector().lengthSqrd() > 1e10) {
        // Far from the origin the chord tests lose digits: work on a copy moved to the origin.
        std::unique_ptr<Curve3d> moved = curve.cloneCurve();
        // If cloning fails, the original curve is subdivided instead.
        if (moved) {
            const Vector3d offset = start.asVector();
            moved->transformBy(Matrix3d::translation(-offset));
            subdivideCurve(*moved, from, to, tol, points, params);
            for (Point3d& p : points)
                p += offset;
            return;
        }
    }
    subdivideCurve(curve, from, to, tol, points, params);
}

} // namespace detail
} // namespace mervik::geometry
