#pragma once
// Angle constants shared by the library's sources. Library-internal.

namespace mervik::geometry::detail {

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 6.283185307179586;
// Rotations by less than this (2^-52) leave a vector or matrix as it is.
inline constexpr double kSmallAngle = 2.220446049250313e-16;

} // namespace mervik::geometry::detail
