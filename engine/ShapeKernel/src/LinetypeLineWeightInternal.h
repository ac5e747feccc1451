#pragma once
// Ring orientation about a plane normal, shared by the linetype-with-line-weight code and the
// outlines. Library-internal.

#include "ShapeKernel/Point3d.h"
#include "ShapeKernel/Vector3d.h"

#include <vector>

namespace mervik::geometry::detail {

// Signed area of a closed ring (last point equal to the first) in the plane axes of `normal`;
// 0 for three points or fewer.
double ringSignedArea(const std::vector<Point3d>& ring, const Vector3d& normal);
// Reverses a ring of negative signed area, keeping it closed.
void orientRingCCW(std::vector<Point3d>& ring, const Vector3d& normal);

} // namespace mervik::geometry::detail
