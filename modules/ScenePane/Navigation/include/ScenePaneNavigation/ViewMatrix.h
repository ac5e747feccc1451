#pragma once
// View matrices of a camera pose and the small matrix helpers the manipulators share. The camera
// looks along -Z of its own frame with +Y up. Pure functions; degenerate input gives the fallback
// named on each.

#include <ShapeKernel/Matrix3d.h>
#include <ShapeKernel/Point3d.h>
#include <ShapeKernel/Vector3d.h>

// All nine values finite, |target - eye|^2 >= 1e-20 and |up|^2 >= 1e-20.
[[nodiscard]] bool isValidViewTriple(const mervik::geometry::Point3d& eye, const mervik::geometry::Point3d& target,
                                     const mervik::geometry::Vector3d& up);

// The world-to-view matrix of an eye looking along `direction`. An up along the direction falls
// back to an auxiliary axis (X when the direction is mostly along Y, else Y), then Z, then X; a zero
// direction or no usable axis gives the identity.
[[nodiscard]] mervik::geometry::Matrix3d lookAtMatrix(const mervik::geometry::Point3d& eye,
                                                      const mervik::geometry::Vector3d& up,
                                                      const mervik::geometry::Vector3d& direction);

// The eye and the unit forward, right and up axes of a view matrix. False, outputs unspecified, for
// a matrix that does not invert (tolerance 1e-9) or axes that are degenerate or not finite.
[[nodiscard]] bool decomposeViewMatrix(const mervik::geometry::Matrix3d& viewMatrix, mervik::geometry::Point3d& eye,
                                       mervik::geometry::Vector3d& forward, mervik::geometry::Vector3d& right,
                                       mervik::geometry::Vector3d& up);

// The right-handed rotation by angle (radians) about the axis through the origin. The axis must be
// a unit vector; it is not normalised here.
[[nodiscard]] mervik::geometry::Matrix3d rotationAboutAxis(double angle, const mervik::geometry::Vector3d& axis);
