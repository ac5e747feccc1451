#pragma once
// A camera pose {eye, target, up} with the tests the manipulators and the transition paths apply
// to it. Plain value types; every member is a pure function of the record.

#include <ShapeKernel/Point3d.h>
#include <ShapeKernel/Vector3d.h>

#include <cstdint>

// How roll may change along a transition.
enum class CameraRollMode : std::int32_t {
    Free = 0,          // roll interpolates the shorter way
    Level = 1,         // start and end are level; the roll stays at that level value
    ReturnToLevel = 2, // roll eases from the start roll to zero; the end view must be level
};

// Limits a pose must keep. Callers use -89 and +89 degrees for the pitch range. `upright` and a
// roll mode other than Free exclude each other.
struct CameraViewConstraints
{
    bool pitchLimited = false;
    double minPitch = -1.5533430342749535;
    double maxPitch = 1.5533430342749535;
    bool upright = false;
    CameraRollMode rollMode = CameraRollMode::Free;

    bool operator==(const CameraViewConstraints& o) const
    {
        return pitchLimited == o.pitchLimited && minPitch == o.minPitch && maxPitch == o.maxPitch
            && upright == o.upright && rollMode == o.rollMode;
    }
    bool operator!=(const CameraViewConstraints& o) const { return !(*this == o); }
};

// Orthonormal frame of a view: unit direction, up and right (direction x up) and the view distance.
struct CameraFrame
{
    mervik::geometry::Vector3d direction;
    mervik::geometry::Vector3d up;
    mervik::geometry::Vector3d right;
    double distance = 0.0;
};

struct CameraView
{
    mervik::geometry::Point3d eye;
    mervik::geometry::Point3d target;
    mervik::geometry::Vector3d up;

    // Exact comparison of all nine coordinates.
    bool operator==(const CameraView& o) const
    {
        return eye.x == o.eye.x && eye.y == o.eye.y && eye.z == o.eye.z && target.x == o.target.x
            && target.y == o.target.y && target.z == o.target.z && up.x == o.up.x && up.y == o.up.y
            && up.z == o.up.z;
    }
    bool operator!=(const CameraView& o) const { return !(*this == o); }

    // All coordinates finite, direction and up of squared length at least 1e-20.
    [[nodiscard]] bool isValid() const;
    // The orthonormal frame; false (out unspecified) for a non-finite or degenerate view or an up
    // along the direction.
    [[nodiscard]] bool frame(CameraFrame& out) const;
    // atan2(Z.direction, Z.up) of the normalised vectors: the elevation of a level camera, the
    // roll-compensated elevation of a rolled one. 0 with valid false for a degenerate view.
    [[nodiscard]] double pitch(bool& valid) const;
    // Valid, orthonormal and within the constraints' pitch range and level rule (1e-9 tolerances).
    [[nodiscard]] bool satisfies(const CameraViewConstraints& constraints) const;
    // True when the direction or the up turned by at least minAngle, or either view is degenerate.
    [[nodiscard]] bool orientationDiffers(const CameraView& other, double minAngle) const;
};
