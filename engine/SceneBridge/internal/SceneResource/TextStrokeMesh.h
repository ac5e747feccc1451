// Single-line (shape font) outlines into line-list meshes: straight pieces kept exact, curved pieces
// sampled, then the overline, strikethrough and underline segments; two vertices per segment.
#pragma once

#include "SceneResource/TextOutlineVectorize.h"

#include <SceneBridge/MeshConfig.h>

#include <ShapeKernel/Entity.h>
#include <ShapeKernel/LinearEnt.h>
#include <ShapeKernel/Point3d.h>

#include <vector>

namespace mervik::SceneBridge {

struct StrokeSegment
{
    geometry::Point3d start;
    geometry::Point3d end;
};

// False, with out untouched, for a filled outline or when nothing is drawable; else out holds the
// line list at height z, moved by offset, relative to origin.
bool buildStrokeTextMesh(const TextOutlineCommands& outline, double z, double tolerance, const geometry::Point3d& origin,
                         const geometry::Point2d& offset, MeshConfig& out);

// The segment between the piece's end points.
void appendCurveSegment(const geometry::Curve2d& piece, double z, const geometry::Point2d& offset,
                        std::vector<StrokeSegment>& segments);

// One line per pair of points; an unpaired last point is ignored.
std::vector<geometry::LineSeg2d> decorationSegments(const std::vector<geometry::Point2d>& points);

} // namespace mervik::SceneBridge
