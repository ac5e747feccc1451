// Turning a path's commands into polylines and point markers on the CPU, in a target space (viewer
// pixels for drawing and picking), flattened to a tolerance given in that space.
#pragma once

#include "Objects2d.h"

#include <vector>

namespace hexar {

struct Vec2 {
    double x = 0, y = 0;
};

struct FlatPath {
    struct Polyline {
        std::vector<Vec2> points;
        bool closed = false; // the last point repeats the first
    };
    std::vector<Polyline> lines;
    std::vector<Vec2> markers; // point commands
};

// The path as drawn through toTarget (an affine map): every curve flattened so that no chord strays
// further than tolerance from its curve. Commands with invalid numbers (not finite, a spline whose
// knots do not fit) draw nothing; the text command draws nothing.
FlatPath flattenPath(const Path2d& path, const Mat3& toTarget, double tolerance);

// Even-odd inside test against closed polygons (each implicitly closed).
bool insideEvenOdd(const std::vector<std::vector<Vec2>>& polygons, Vec2 p);

} // namespace hexar
