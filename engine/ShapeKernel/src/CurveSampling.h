#pragma once
// Sampling any curve into growable lists, and the adaptive segmentation of spline curves.
// Library-internal.

#include "ShapeKernel/Entity.h"

#include <vector>

namespace mervik::geometry {

// Samples through the curve's getSegments with buffers of 256 doubling up to 10 attempts.
bool collectCurveSegments(const Curve2d& curve, double from, double to, double deviation,
                          std::vector<Point2d>& points, std::vector<double>& params);
bool collectCurveSegments(const Curve3d& curve, double from, double to, double deviation,
                          std::vector<Point3d>& points, std::vector<double>& params);

namespace detail {

// Recursive chord refinement from `from` to `to` with an absolute tolerance (0 means 1e-15).
void subdivideCurve(const Curve3d& curve, double from, double to, double tol, std::vector<Point3d>& points,
                    std::vector<double>& params);
// Chooses the tolerance from the deviation and the curve's size, recentres far-away curves and
// subdivides.
void segmentCurve(const Curve3d& curve, double from, double to, double deviation, std::vector<Point3d>& points,
                  std::vector<double>& params);

} // namespace detail
} // namespace mervik::geometry
