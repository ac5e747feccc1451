#pragma once

#include <ShapeKernel/Point3d.h>

#include <cmath>

// True when no coordinate of `p` is infinite or NaN.
inline bool finite(const mervik::geometry::Point3d& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}
