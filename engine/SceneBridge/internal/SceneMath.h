// Small numeric helpers shared by the camera, the manipulators, the transform tools and the scene
// primitives.
#pragma once

#include <ShapeKernel/Vector3d.h>

#include <cmath>

namespace mervik::SceneBridge::scenemath {

inline constexpr double kPi = 3.14159265358979323846;

inline bool finite(const geometry::Vector3d& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace mervik::SceneBridge::scenemath
