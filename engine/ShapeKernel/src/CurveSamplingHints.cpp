/*
 * Computes cheap sampling aids for 3D curves: a bounding box from five parameter samples, a
 * tolerance and local origin derived from a view scale and that box, and the appending of a
 * curve's chord samples onto a fixed-capacity loop. appendCurveSamplesToLoop drives the curve's
 * getSegments with growing buffers inside a SegmentationRetryScope, so a curve that kept an
 * oversized result can hand it back on the next attempt instead of recomputing it.
 */
#include "ShapeKernel/CurveSamplingHints.h"

#include "ShapeKernel/Entity.h"
#include "ShapeKernel/Interval.h"

#include "CurveSampling.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace mervik::geometry {

namespace {

bool finite(const Point3d& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Non-finite points are dropped; the first finite point initialises both corners and later ones
// only widen them.
void addSample(CurveSampleBounds& bounds, const Point3d& p)
{
    if (!finite(p))
        return;
    if (!bounds.valid) {
        bounds.minPoint = p;
        bounds.maxPoint = p;
        bounds.valid = true;
        return;
    }
    bounds.minPoint = Point3d(std::min(bounds.minPoint.x, p.x), std::min(bounds.minPoint.y, p.y),
                              std::min(bounds.minPoint.z, p.z));
    bounds.maxPoint = Point3d(std::max(bounds.maxPoint.x, p.x), std::max(bounds.maxPoint.y, p.y),
                              std::max(bounds.maxPoint.z, p.z));
}

} // namespace

void sampleCurveBounds(const Curve3d& curve, CurveSampleBounds& bounds)
{
    Interval range(0.0, 0.0, 1e-12);
    range.set();
    curve.getInterval(range);
    // An unbounded or non-finite interval returns early and leaves bounds exactly as the caller
    // passed them.
    if (!range.isBounded())
        return;
    const double a = range.lowerBound(), b = range.upperBound();
    if (!std::isfinite(a) || !std::isfinite(b))
        return;
    if (std::fabs(b - a) <= 1e-12) {
        addSample(bounds, curve.evalPoint(a));
        return;
    }
    // Five samples at the quarters of the range; the box covers only these points, so bulges
    // between them can fall outside it.
    for (double t : {0.0, 0.25, 0.5, 0.75, 1.0})
        addSample(bounds, curve.evalPoint(a + t * (b - a)));
}

DiscretizationStabilityHint estimateDiscretizationStability(const Point3d& minPoint, const Point3d& maxPoint,
                                                            bool hasBounds, float scale, double farThreshold)
{
    DiscretizationStabilityHint hint;
    // A NaN scale or one below 0.1 becomes 0.1, so the tolerance is at most 0.01; e.g. scale 2
    // gives 0.001 / 2 = 0.0005.
    const float s = std::isnan(scale) ? 0.1f : std::max(scale, 0.1f);
    hint.tolerance = 0.001 / double(s);
    hint.localOrigin = Point3d(0.0, 0.0, 0.0);
    if (!hasBounds)
        return hint;
    const double largest = std::max({std::fabs(minPoint.x), std::fabs(minPoint.y), std::fabs(minPoint.z),
                                     std::fabs(maxPoint.x), std::fabs(maxPoint.y), std::fabs(maxPoint.z)});
    // The origin moves to the box centre only when some coordinate magnitude reaches farThreshold;
    // otherwise it stays at zero.
    if (largest >= farThreshold)
        hint.localOrigin = Point3d((minPoint.x + maxPoint.x) / 2, (minPoint.y + maxPoint.y) / 2,
                                   (minPoint.z + maxPoint.z) / 2);
    return hint;
}

bool appendCurveSamplesToLoop(const Curve3d& curve, double tolerance, ArraySink<Point3d>& loop, double joinTolerance)
{
    Interval range(0.0, 0.0, 1e-12);
    range.set();
    curve.getInterval(range);
    const double lo = range.lowerBound(), hi = range.upperBound();

    // Opened before the loop so each retry with the same arguments may reuse a result that did not
    // fit the previous buffers.
    detail::SegmentationRetryScope retry;
    std::vector<Point3d> points;
    std::vector<double> params;
    bool sampled = false;
    std::size_t capacity = 256;
    // Capacities run 256, 512, ... up to 32768 over eight attempts; a false return from
    // getSegments is treated as not fitting and triggers the next size.
    for (int attempt = 0; attempt < 8 && !sampled; ++attempt, capacity *= 2) {
        points.assign(capacity, Point3d());
        params.assign(capacity, 0.0);
        ArraySink<Point3d> ps(points);
        ArraySink<double> qs(params);
        sampled = curve.getSegments(lo, hi, tolerance, ps, qs);
        if (sampled) {
            points.resize(ps.count);
            params.resize(qs.count);
        }
    }
    if (!sampled || points.size() < 2)
        return false;
    // The first sample is skipped when it repeats the loop's last point within the larger of the
    // two tolerances, so joined pieces do not duplicate a vertex.
    std::size_t first = 0;
    if (loop.count > 0 && loop.data
        && loop.data[loop.count - 1].distanceTo(points.front()) <= std::max(tolerance, joinTolerance))
        first = 1;
    const std::size_t adding = points.size() - first;
    // Nothing is written unless every remaining sample fits, so a failed call leaves the loop's
    // data and count unchanged.
    if (!loop.data || loop.capacity < loop.count || loop.capacity - loop.count < adding)
        return false;
    for (std::size_t i = first; i < points.size(); ++i)
        loop.data[loop.count++] = points[i];
    return true;
}

} // namespace mervik::geometry
