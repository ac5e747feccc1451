#pragma once
// Default curve algorithms shared by the 2D and 3D curve bases.

#include "ShapeKernel/Entity.h"

#include "CurveSampling.h"

#include <vector>

namespace mervik::geometry::detail {

// Length by sampling: 256 samples doubling up to 10 attempts, the chord when sampling never works.
template <typename CurveT, typename PointT>
double sampledLength(const CurveT& curve, double from, double to, double deviation)
{
    SegmentationRetryScope retry;
    std::size_t capacity = 256;
    for (int attempt = 0; attempt < 10; ++attempt, capacity *= 2) {
        std::vector<PointT> pts(capacity);
        std::vector<double> params(capacity);
        ArraySink<PointT> ps(pts);
        ArraySink<double> qs(params);
        if (!curve.getSegments(from, to, deviation, ps, qs))
            continue;
        if (ps.count < 2)
            break;
        double sum = 0.0;
        for (std::size_t i = 1; i < ps.count; ++i)
            sum += pts[i].distanceTo(pts[i - 1]);
        return sum;
    }
    return curve.evalPoint(to).distanceTo(curve.evalPoint(from));
}

// Parameter at a length by bisection over the curve interval.
template <typename CurveT>
double bisectParamAtLength(const CurveT& curve, double start, double length, bool forward, double tol,
                           int maxHalvings)
{
    if (!(length > 0.0))
        return start;
    Interval range(0.0, 0.0, 1e-12);
    curve.getInterval(range);
    if (!range.isBounded())
        Context::reportError(kUnboundedInterval);
    double lo = forward ? start : range.lowerBound();
    double hi = forward ? range.upperBound() : start;
    if (lo > hi)
        std::swap(lo, hi);
    const double farEnd = forward ? hi : lo;
    if (length >= curve.length(start, farEnd, tol))
        return farEnd;
    for (int i = 0; i < maxHalvings; ++i) {
        const double mid = (lo + hi) / 2;
        const double measured = curve.length(start, mid, tol);
        if (std::fabs(measured - length) <= tol)
            return mid;
        // Keep the half on the start side when the candidate went too far.
        const bool tooFar = measured > length;
        if (forward == tooFar)
            hi = mid;
        else
            lo = mid;
    }
    return (lo + hi) / 2;
}

} // namespace mervik::geometry::detail
