#pragma once
// Building blocks of the transition paths: easing, interpolation, quaternion helpers and the
// roll, pitch and heading decompositions. Pure functions, no allocation.

#include <ShapeKernel/Quaternion.h>
#include <ShapeKernel/Vector3d.h>

namespace TransitionMath {

// Quintic smoothstep of t clamped to [0, 1]: zero first and second derivatives at both ends.
double transitionEase(double t);

// Geometric (constant-ratio) interpolation when a and b are finite and positive, else linear.
double interpolateGeometric(double a, double b, double s);

// The sign of q made positive on its first component of magnitude above 1e-15 (w, x, y, z).
mervik::geometry::Quaternion canonicalizeQuaternion(const mervik::geometry::Quaternion& q);

// Shortest-arc interpolation of unit orientations; a plain blend when they nearly coincide.
mervik::geometry::Quaternion slerpQuaternion(const mervik::geometry::Quaternion& q0,
                                             const mervik::geometry::Quaternion& q1, double s);

// The canonical rotation r with r * q0 = q1 (up to sign).
mervik::geometry::Quaternion relativeRotation(const mervik::geometry::Quaternion& q0,
                                              const mervik::geometry::Quaternion& q1);

// Unit axis and angle in [0, pi] of a rotation; false for a non-finite result or no axis.
bool rotationAxisAngle(const mervik::geometry::Quaternion& q, mervik::geometry::Vector3d& axis, double& angle);

// The up vector of zero roll for the direction: world Z made perpendicular, or, for a vertical
// direction, the fallback's side. False for a degenerate direction or fallback.
bool referenceUp(const mervik::geometry::Vector3d& direction, const mervik::geometry::Vector3d& fallbackUp,
                 mervik::geometry::Vector3d& out);

// Roll of `up` about the direction, measured from referenceUp; NaN when undefined. A vertical
// direction takes its zero roll from `up` itself, so its roll is always 0.
double rollAngle(const mervik::geometry::Vector3d& direction, const mervik::geometry::Vector3d& up);
// The same measured from referenceUp(direction, fallbackUp): the inverse of upFromRoll also for a
// vertical direction.
double rollAngle(const mervik::geometry::Vector3d& direction, const mervik::geometry::Vector3d& up,
                 const mervik::geometry::Vector3d& fallbackUp);

// The up vector with the given roll about the direction; the zero vector when undefined.
mervik::geometry::Vector3d upFromRoll(const mervik::geometry::Vector3d& direction,
                                      const mervik::geometry::Vector3d& fallbackUp, double roll);

// Elevation and azimuth of v; a vertical v takes its azimuth from the fallback up's side.
bool elevationAzimuth(const mervik::geometry::Vector3d& v, const mervik::geometry::Vector3d& fallbackUp,
                      double& elevation, double& azimuth);

} // namespace TransitionMath
