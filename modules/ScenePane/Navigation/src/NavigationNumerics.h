#pragma once
// Shared constants and finiteness tests of the navigation code.

#include <ShapeKernel/Point3d.h>
#include <ShapeKernel/Quaternion.h>
#include <ShapeKernel/Vector3d.h>

#include <cmath>

// Below this squared length a vector is degenerate.
inline constexpr double kDegenerateSqrd = 1e-20;
// Every normalisation uses this tolerance for points and vectors.
inline constexpr mervik::geometry::Tol kNavTol{1e-10, 1e-10};

inline bool isFinite(const mervik::geometry::Vector3d& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
inline bool isFinite(const mervik::geometry::Point3d& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}
inline bool isFinite(const mervik::geometry::Quaternion& q)
{
    return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

// The angle brought into [-pi, pi]: the shorter way round.
inline double shorterWay(double angle)
{
    return std::atan2(std::sin(angle), std::cos(angle));
}
