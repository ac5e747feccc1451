#pragma once
// Shared constants and finiteness tests of the navigation code.

#include <ShapeKernel/Point3d.h>
#include <ShapeKernel/Quaternion.h>
#include <ShapeKernel/Vector3d.h>

#include <cmath>

inline constexpr double kPi = 3.141592653589793;
// Below this an angle in radians counts as zero.
inline constexpr double kAngleEpsilon = 1e-12;
// The longest time one animation frame advances, in seconds.
inline constexpr double kMaxFrameStep = 1.0 / 30.0;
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
