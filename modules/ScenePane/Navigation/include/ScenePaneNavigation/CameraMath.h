#pragma once
// Stateless double-precision camera geometry shared by the manipulators, the transition paths
// and the canvas window. The world is Z-up: "level" and "horizontal" refer to the world Z axis.
// No function allocates, throws or keeps state; degenerate input yields the fallback named on
// each function. Normalisation uses a tolerance of 1e-10 throughout.

#include <ShapeKernel/Matrix3d.h>
#include <ShapeKernel/Point2d.h>
#include <ShapeKernel/Point3d.h>
#include <ShapeKernel/Quaternion.h>
#include <ShapeKernel/Vector3d.h>

// True when all six coordinates are finite, min <= max on every axis and the diagonal is
// longer than 1e-9.
[[nodiscard]] bool isValidBounds(const mervik::geometry::Point3d& min, const mervik::geometry::Point3d& max);

// Length of the diagonal; 0 for a box isValidBounds refuses or a diagonal that overflows.
[[nodiscard]] double boundsDiagonalLength(const mervik::geometry::Point3d& min, const mervik::geometry::Point3d& max);

// v rotated by q (normalised first). q must not be zero.
[[nodiscard]] mervik::geometry::Vector3d rotateByQuaternion(const mervik::geometry::Quaternion& q,
                                                            const mervik::geometry::Vector3d& v);

// Unit quaternion of the rotation whose matrix has the columns a, b, c: local X, Y and Z map onto
// them. Camera frames pass (right, direction, up).
[[nodiscard]] mervik::geometry::Quaternion quaternionFromAxes(const mervik::geometry::Vector3d& a,
                                                              const mervik::geometry::Vector3d& b,
                                                              const mervik::geometry::Vector3d& c);

// Angle in [0, pi]; 0 when either vector is non-finite or of squared length below 1e-20.
[[nodiscard]] double angleBetweenVectors(const mervik::geometry::Vector3d& a, const mervik::geometry::Vector3d& b);

// Unit vector perpendicular to the direction and as close to the hint as possible; axis fallbacks
// for a hint along the direction, (0, 1, 0) for a degenerate direction.
[[nodiscard]] mervik::geometry::Vector3d orthogonalUpVector(const mervik::geometry::Vector3d& direction,
                                                            const mervik::geometry::Vector3d& upHint);

// The roll-free up vector for the direction on the side the reference points to. False, with
// `up` untouched, for non-finite or too short input or a reference parallel to the direction.
// `reference` and `up` may be the same object.
[[nodiscard]] bool levelUpVector(const mervik::geometry::Vector3d& direction,
                                 const mervik::geometry::Vector3d& reference, mervik::geometry::Vector3d& up);

// True when (a, b) is an orthonormal pair whose cross product is horizontal, within the tolerance
// (a view direction and a roll-free up). False for a negative or non-finite tolerance.
[[nodiscard]] bool isLevelOrthonormalPair(const mervik::geometry::Vector3d& a, const mervik::geometry::Vector3d& b,
                                          double tolerance);

// The view-space point at depth viewZ that the projection P and the NDC-to-screen mapping S put
// at the screen point (x, y); (0, 0, viewZ) for a degenerate P, S or depth.
[[nodiscard]] mervik::geometry::Point3d screenPointToViewSpace(const mervik::geometry::Matrix3d& projection,
                                                               const mervik::geometry::Matrix3d& ndcToScreen, float x,
                                                               float y, double viewZ);

// World translation carrying the point under screen point b to the point under screen point a,
// both at the reference point's view depth. False, with `out` untouched, at the first non-finite
// value or when the view matrix does not invert within the tolerance.
[[nodiscard]] bool screenDragToWorldTranslation(const mervik::geometry::Matrix3d& view,
                                                const mervik::geometry::Matrix3d& projection,
                                                const mervik::geometry::Matrix3d& ndcToScreen,
                                                const mervik::geometry::Point2d& a, const mervik::geometry::Point2d& b,
                                                const mervik::geometry::Point3d& reference, double inverseTolerance,
                                                mervik::geometry::Vector3d& out);
