#pragma once
// The orientation part of a transition path: direction and up as a function of eased time.

#include "ScenePaneNavigation/CameraView.h"

#include <ShapeKernel/Quaternion.h>
#include <ShapeKernel/Vector3d.h>

#include <cstdint>

enum class OrientationPlanKind : std::uint8_t {
    Slerp = 0,         // q0 to q1 the shorter way
    YawPitch = 1,      // heading and pitch linear, roll by the roll mode
    RollAboutAxis = 2, // fixed direction, roll by the roll mode
};

// A tagged record: each kind reads only its own fields.
struct OrientationPlan
{
    OrientationPlanKind kind = OrientationPlanKind::Slerp;
    // Slerp
    mervik::geometry::Quaternion q0;
    mervik::geometry::Quaternion q1;
    // YawPitch and RollAboutAxis
    bool upright = false;
    CameraRollMode rollMode = CameraRollMode::Free;
    mervik::geometry::Vector3d fallbackUp;
    mervik::geometry::Vector3d direction; // RollAboutAxis: the fixed unit direction
    double pitch0 = 0.0;
    double pitch1 = 0.0;
    double yaw0 = 0.0;
    double yawDelta = 0.0;
    double roll0 = 0.0;
    double roll1 = 0.0;

    // Roll at eased time s by the roll mode.
    double roll(double s) const;
    // Unit direction and up at eased time s; false for a degenerate or non-finite result or a
    // kind value outside the enumeration.
    bool evaluate(double s, mervik::geometry::Vector3d& directionOut, mervik::geometry::Vector3d& upOut) const;
};
