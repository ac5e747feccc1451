#pragma once
// Sampling any curve into growable lists, and the adaptive segmentation of spline curves.
// Library-internal.

#include "ShapeKernel/Entity.h"

#include <memory>
#include <vector>

namespace mervik::geometry {

// Samples through the curve's getSegments with buffers of 256 doubling up to 10 attempts.
bool collectCurveSegments(const Curve2d& curve, double from, double to, double deviation,
                          std::vector<Point2d>& points, std::vector<double>& params);
bool collectCurveSegments(const Curve3d& curve, double from, double to, double deviation,
                          std::vector<Point3d>& points, std::vector<double>& params);

namespace detail {

// Retrying one segmentation with doubled buffers. While a scope is open on this thread, a curve
// that computes its whole segmentation before copying it into the sinks keeps a result that did
// not fit; the next attempt with the same curve and arguments takes it instead of computing it
// again. The opener keeps the curve unchanged while the scope is open. Scopes nest.
class SegmentationRetryScope
{
public:
    SegmentationRetryScope();
    ~SegmentationRetryScope();
    SegmentationRetryScope(const SegmentationRetryScope&) = delete;
    SegmentationRetryScope& operator=(const SegmentationRetryScope&) = delete;

    // The samples a previous attempt kept for these arguments; false when there are none.
    template <typename P>
    static bool take(const void* curve, double from, double to, double deviation, std::vector<P>& points,
                     std::vector<double>& params);
    // Writes the samples into the sinks (counts reset first); when they do not fit, keeps them for
    // the next attempt and returns false.
    template <typename P>
    static bool deliver(const void* curve, double from, double to, double deviation, std::vector<P>& points,
                        std::vector<double>& params, ArraySink<P>& pointSink, ArraySink<double>& paramSink);

private:
    struct Kept;
    std::unique_ptr<Kept> m_kept;
    SegmentationRetryScope* m_outer;
};

// Recursive chord refinement from `from` to `to` with an absolute tolerance (0 means 1e-15).
void subdivideCurve(const Curve3d& curve, double from, double to, double tol, std::vector<Point3d>& points,
                    std::vector<double>& params);
// Chooses the tolerance from the deviation and the curve's size, recentres far-away curves and
// subdivides.
void segmentCurve(const Curve3d& curve, double from, double to, double deviation, std::vector<Point3d>& points,
                  std::vector<double>& params);

} // namespace detail
} // namespace mervik::geometry
