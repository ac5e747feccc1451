// Filled glyph outlines into triangle meshes: each contour is sampled into a polygon, the polygons are
// repaired (duplicate points, self-crossings, slivers), nested into outer loops with their holes
// whatever their orientations, and handed to the kernel's glyph triangulator.
#pragma once

#include "SceneResource/TextOutlineVectorize.h"

#include <SceneBridge/MeshConfig.h>

#include <ShapeKernel/Point3d.h>
#include <ShapeKernel/Vector3d.h>

#include <cstdint>
#include <vector>

namespace mervik::SceneBridge {

struct FillContour
{
    std::vector<geometry::Point2d> points; // open: the first point is not repeated
    double signedArea = 0.0;               // positive when counter-clockwise
    double area = 0.0;
    bool isHole = false;
    std::int32_t parent = -1; // index in area order of the enclosing contour
};

// Loops for the triangulator: per loop a count (positive for an outer loop, minus the point count for
// a hole) and that many indices into points; holes follow their outer loop.
struct FillFaceList
{
    std::vector<geometry::Point2d> points;
    std::vector<std::int32_t> faces;
};

// A triangle list at height z with the given unit normal on every vertex, positions relative to
// origin and uvs equal to the outline coordinates. False, with out untouched, when no contour samples
// into a polygon; false with out cleared when nothing is left to triangulate or triangulation fails.
bool buildFillTextMesh(const TextOutlineCommands& outline, double z, const geometry::Vector3d& normal, double tolerance,
                       const geometry::Point3d& origin, MeshConfig& out);

// Repairs, orders and nests the contours (consumed) into the triangulator's loops.
FillFaceList prepareFillContours(std::vector<FillContour>& contours, double tolerance);

// Even-odd test; edges flatter than tolerance in y do not count.
bool pointInContour(const std::vector<geometry::Point2d>& polygon, const geometry::Point2d& p, double tolerance);

} // namespace mervik::SceneBridge
