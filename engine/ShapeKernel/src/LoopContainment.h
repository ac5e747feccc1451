#pragma once
// Point against a closed loop: on an edge within tol, or inside by crossing parity.

#include "ShapeKernel/Point2d.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace mervik::geometry {

inline bool pointOnOrInsideLoop(const Point2d& p, const std::vector<Point2d>& loop, double tol)
{
    const std::size_t n = loop.size();
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const Point2d& prev = loop[j];
        const Point2d& cur = loop[i];
        const double cross = (cur.x - prev.x) * (p.y - prev.y) - (cur.y - prev.y) * (p.x - prev.x);
        if (std::fabs(cross) <= tol && p.x >= std::min(prev.x, cur.x) - tol && p.x <= std::max(prev.x, cur.x) + tol &&
            p.y >= std::min(prev.y, cur.y) - tol && p.y <= std::max(prev.y, cur.y) + tol)
            return true;
    }
    bool inside = false;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const Point2d& prev = loop[j];
        const Point2d& cur = loop[i];
        if ((prev.y > p.y) != (cur.y > p.y)) {
            // Plain division: the edge straddles p.y, so its height is not zero.
            const double x = prev.x + (p.y - prev.y) * (cur.x - prev.x) / (cur.y - prev.y);
            if (x > p.x)
                inside = !inside;
        }
    }
    return inside;
}

} // namespace mervik::geometry
