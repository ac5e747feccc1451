#pragma once
// Shared pieces of the orbit manipulator's source files.

#include "NavigationNumerics.h"

#include <SceneBridge/Records.h>

namespace orbit {

// Layers 0 to 12: everything but the feedback icons.
inline constexpr mervik::SceneBridge::PickConfig3d kPickConfig{8191, 10.0f, 10.0f};
inline constexpr double kDegree = 3.141592653589793 / 180.0;

// Half-lives and thresholds of the remainders.
inline constexpr double kPanHalfLife = 0.025;
inline constexpr double kPanThreshold = 0.1;
inline constexpr double kRotateHalfLife = 0.035;
inline constexpr double kRotateThreshold = 0.001;
inline constexpr double kWheelHalfLife = 0.04;
inline constexpr double kWheelThreshold = 0.001;
inline constexpr double kDollyHalfLife = 0.049;
inline constexpr double kDollyThreshold = 1e-6;
inline constexpr double kDollyDone = 1e-9;

inline mervik::geometry::Point3d boundsMin(const mervik::SceneBridge::BoundingBox3D& b)
{
    return {b.minX, b.minY, b.minZ};
}
inline mervik::geometry::Point3d boundsMax(const mervik::SceneBridge::BoundingBox3D& b)
{
    return {b.maxX, b.maxY, b.maxZ};
}
// min <= max on every axis.
inline bool boundsOrdered(const mervik::SceneBridge::BoundingBox3D& b)
{
    return b.minX <= b.maxX && b.minY <= b.maxY && b.minZ <= b.maxZ;
}

inline void addFinite(double& remainder, double value)
{
    if (std::isfinite(value))
        remainder += value;
}

} // namespace orbit
