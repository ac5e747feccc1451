// What a 2D scene view draws: each graphic's path flattened into viewer pixels and clipped by the
// clipping outlines along its node's ancestry. The viewer draws it; picks measure against it.
#pragma once

#include "PathGeometry.h"
#include "View2d.h"

#include <vector>

namespace hexar {

struct GraphicStroke {
    Graphic2d* graphic = nullptr; // held by its node while the scene view's scene is
    uint16_t layer = 0;           // the node's effective layer mask
    std::vector<Vec2> segments;   // pairs of end points, viewer pixels
    std::vector<Vec2> markers;    // point markers inside the clipping, viewer pixels
};

// The graphics of visible nodes, in tree order; flattened to a quarter pixel.
std::vector<GraphicStroke> collectStrokes(const SceneView2d& view, const View2dSetup& setup);

// Half the side of a point marker's square, in pixels.
constexpr double kMarkerHalf = 1.5;

} // namespace hexar

namespace hexar {

// Point pick at viewer pixel (x, y): packed = layer mask (bits 0-15), tolerance as float bits (32-63).
// Hits nearest first, each a new reference, with its nearest stroke point in scene coordinates.
void pickList(const SceneView2d& view, float x, float y, uint64_t packed, PickList2d& out);
// Rectangle pick: packed = layer mask (bits 0-15), area option (32-63; 1 or 1.0f: touching, else inside).
void pickArea(const SceneView2d& view, float x1, float y1, float x2, float y2, uint64_t packed, PickArea2d& out);

} // namespace hexar
