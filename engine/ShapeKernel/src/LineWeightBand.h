#pragma once
// The thick-line band and its welding, shared by the line-weight operations, the linetype with
// line weight and the outlines. Library-internal.

#include "ShapeKernel/LineWeightDiscretizer.h"

#include <vector>

namespace mervik::geometry::detail {

// At most 1e-12 (or not finite) is 0, anything else at least 1e-9; the sign is dropped.
double normalizeWidth(double value);
// (0, 0, 1) for a zero-length or non-finite normal; normalised.
Vector3d unitNormal(const Vector3d& normal);
// In-plane axes U, V of a unit normal.
void planeAxes(const Vector3d& unitN, Vector3d& u, Vector3d& v);
bool allFinite(const Point3d& p);

// Triangles (three points each) of the band along `points`; a closed line gets its first point
// appended when it is not already last. False when nothing was produced or a point is not finite.
bool buildBand(std::vector<Point3d>& points, bool closed, const LineWeightDiscretizer::Params& params,
               const Vector3d& normal, std::vector<Point3d>& triangles);
// Merges vertices equal on a 1e-9 grid (coarser for huge coordinates) into `mesh`.
bool weldTriangles(const std::vector<Point3d>& triangles, LineWeightDiscretizer::Mesh& mesh);

} // namespace mervik::geometry::detail
