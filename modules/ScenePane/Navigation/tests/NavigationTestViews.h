#pragma once
// Views for the navigation tests, built from angles so that each case reads as a camera move.

#include "ScenePaneNavigation/CameraView.h"
#include "TestHelpers.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace navtest {

using mervik::geometry::Point3d;
using mervik::geometry::Vector3d;

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kDeg = kPi / 180.0;
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Eye at `eye` looking along (yaw, pitch) at `distance`, rolled by `roll` about the direction
// (right-handed, so that the roll reads back as +roll).
inline CameraView viewFromAngles(const Point3d& eye, double yaw, double pitch, double roll = 0.0,
                                 double distance = 10.0)
{
    const Vector3d d(std::cos(yaw) * std::cos(pitch), std::sin(yaw) * std::cos(pitch), std::sin(pitch));
    Vector3d up(-std::cos(yaw) * std::sin(pitch), -std::sin(yaw) * std::sin(pitch), std::cos(pitch));
    up.rotateBy(roll, d);
    return {eye, eye + d * distance, up};
}

inline CameraView lookAt(const Point3d& eye, const Point3d& target, const Vector3d& up = Vector3d::kZAxis)
{
    return {eye, target, up};
}

// The view's pitch in degrees.
inline double pitchDegrees(const CameraView& v)
{
    bool valid = false;
    return v.pitch(valid) / kDeg;
}

inline ::testing::AssertionResult sameBits(const CameraView& a, const CameraView& b)
{
    if (std::memcmp(&a, &b, sizeof(CameraView)) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "views differ: eye " << a.eye.x << "," << a.eye.y << "," << a.eye.z
                                         << " vs " << b.eye.x << "," << b.eye.y << "," << b.eye.z;
}

inline CameraViewConstraints constraints(bool pitchLimited, bool upright,
                                         CameraRollMode roll = CameraRollMode::Free)
{
    CameraViewConstraints c;
    c.pitchLimited = pitchLimited;
    c.upright = upright;
    c.rollMode = roll;
    return c;
}

} // namespace navtest
