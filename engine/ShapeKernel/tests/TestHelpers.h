/*
 * Shared test helpers: the constant pi, an axis-aligned square builder, a wrapper that reads this
 * thread's last-error code after running a block, and gtest predicates that compare 2D and 3D
 * points or vectors by distance with a default tolerance of 1e-9.
 */
#pragma once
#include "ShapeKernel/Matrix3d.h"

#include <gtest/gtest.h>

#include <vector>

namespace mervik::geometry::test {

inline constexpr double kPi = 3.141592653589793;

// The axis-aligned square with its lower left corner at (x0, y0), counter-clockwise.
inline std::vector<Point2d> square(double x0, double y0, double side)
{
    return {{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}};
}

// Runs a block and returns the code it left in this thread's last-error slot.
template <typename F>
Result errorOf(F&& f)
{
    // Clearing first ensures that the code returned comes from f and not from an earlier call.
    Context::clearLastError();
    f();
    return Context::lastError();
}

inline ::testing::AssertionResult near(const Point2d& a, const Point2d& b, double eps = 1e-9)
{
    // Passes when the Euclidean distance is at most eps, so eps = 0 demands exact equality.
    if (a.distanceTo(b) <= eps)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ") vs (" << b.x << ", " << b.y << ")";
}

inline ::testing::AssertionResult near(const Point3d& a, const Point3d& b, double eps = 1e-9)
{
    if (a.distanceTo(b) <= eps)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

inline ::testing::AssertionResult near(const Vector2d& a, const Vector2d& b, double eps = 1e-9)
{
    // Vectors are compared as points, so eps bounds the length of their difference.
    return near(a.asPoint(), b.asPoint(), eps);
}

inline ::testing::AssertionResult near(const Vector3d& a, const Vector3d& b, double eps = 1e-9)
{
    return near(a.asPoint(), b.asPoint(), eps);
}

} // namespace mervik::geometry::test
