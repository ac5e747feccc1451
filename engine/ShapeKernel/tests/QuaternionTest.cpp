/*
 * Tests conversion from rotation matrices, inversion and normalization at the edges of the double
 * range, and slerp, including how it changes its operands in place. Results are compared with a
 * tolerance. Where the sign can differ, a quaternion and its negation count as the same rotation.
 */
#include "ShapeKernel/Quaternion.h"
#include "TestHelpers.h"

#include <cmath>

using namespace mervik::geometry;
using namespace mervik::geometry::test;

TEST(Quaternion, FromRotationMatrices)
{
    EXPECT_EQ(Quaternion().set(Matrix3d::kIdentity), Quaternion(1, 0, 0, 0));
    // Scaling by (-1,-1,1) is a half turn about z, which is (0,0,0,1).
    EXPECT_TRUE(Quaternion().set(Matrix3d::scaling(Scale3d(-1, -1, 1))).isEqualTo(Quaternion(0, 0, 0, 1)));
    // Every branch of the trace test reproduces the axis-angle quaternion.
    const struct
    {
        double angle;
        Vector3d axis;
    } cases[] = {{0.3, {0, 0, 1}}, {3.0, {1, 0, 0}}, {3.0, {0, 1, 0}}, {3.0, {0, 0, 1}}, {2.5, {1, -2, 0.5}}};
    // With angle 3.0 the trace 1 + 2cos 3 is negative and the largest diagonal entry is the one on
    // the rotation axis, so the x, y and z cases each lead with a different entry; angle 0.3 keeps
    // the trace positive.
    for (const auto& c : cases) {
        const Vector3d k = c.axis.normal();
        const Quaternion expected(std::cos(c.angle / 2), k.x * std::sin(c.angle / 2), k.y * std::sin(c.angle / 2),
                                  k.z * std::sin(c.angle / 2));
        const Quaternion q = Quaternion().set(Matrix3d::rotation(c.angle, c.axis));
        // q and -q give the same rotation, so either sign passes.
        EXPECT_TRUE(q.isEqualTo(expected, Tol(1e-12)) || q.isEqualTo(-expected, Tol(1e-12))) << c.angle;
    }
}

TEST(Quaternion, InverseAndNormalize)
{
    // A zero quaternion has no inverse; zero is expected back.
    EXPECT_EQ(Quaternion(0, 0, 0, 0).inverse(), Quaternion(0, 0, 0, 0));
    EXPECT_EQ(Quaternion(2, 0, 0, 0).inverse(), Quaternion(0.5, 0, 0, 0));
    const Quaternion q(1, 2, 3, 4);
    EXPECT_TRUE((q * q.inverse()).isEqualTo(Quaternion::kIdentity, Tol(1e-12)));
    Quaternion small(1e-11, 0, 0, 0);
    small.normalize();
    // A norm of 1e-11 counts as too small, so normalize leaves the value unchanged.
    EXPECT_EQ(small.w, 1e-11);
    // Squaring 1e300 overflows a double, yet the norm is expected to come out as √2·1e300.
    EXPECT_NEAR(Quaternion(1e300, 1e300, 0, 0).norm() / 1e300, std::sqrt(2.0), 1e-15);
}

TEST(Quaternion, SlerpBranches)
{
    const double s = std::sqrt(0.5);
    struct Case
    {
        const char* what;
        Quaternion from, to;
        double t;
        bool shortest;
        Quaternion expected;
    } cases[] = {
        {"equal after flip", {1, 0, 0, 0}, {-1, 0, 0, 0}, 0.3, true, {1, 0, 0, 0}},
        {"opposite, t=1", {1, 0, 0, 0}, {-1, 0, 0, 0}, 1.0, false, {0, 0, 0, -1}},
        {"opposite, t=0", {1, 0, 0, 0}, {-1, 0, 0, 0}, 0.0, false, {1, 0, 0, 0}},
        {"general", {1, 0, 0, 0}, {s, 0, 0, s}, 0.5, false, {std::cos(kPi / 8), 0, 0, std::sin(kPi / 8)}},
        {"unnormalised inputs", {2, 0, 0, 0}, {3 * s, 0, 0, 3 * s}, 0.5, true,
         {std::cos(kPi / 8), 0, 0, std::sin(kPi / 8)}},
        {"long way kept", {1, 0, 0, 0}, {-s, 0, 0, -s}, 0.5, false,
         {std::cos(3 * kPi / 8), 0, 0, -std::sin(3 * kPi / 8)}},
        {"long way flipped", {1, 0, 0, 0}, {-s, 0, 0, -s}, 0.5, true, {std::cos(kPi / 8), 0, 0, std::sin(kPi / 8)}},
    };
    // In the long-way cases the operands are 135° apart, so halfway is 67.5° = 3π/8 without
    // flipping; flipping b leaves them 45° apart, and halfway is π/8.
    for (Case& c : cases) {
        Quaternion a = c.from, b = c.to;
        const Quaternion r = a.slerp(b, c.t, c.shortest);
        EXPECT_TRUE(r.isEqualTo(c.expected, Tol(1e-12))) << c.what << ": " << r.w << " " << r.x << " " << r.y << " "
                                                         << r.z;
        // slerp normalizes both operands in place, which the unnormalised case relies on.
        EXPECT_NEAR(a.norm(), 1.0, 1e-15) << c.what;
        EXPECT_NEAR(b.norm(), 1.0, 1e-15) << c.what;
    }
    Quaternion a(1, 0, 0, 0), b(-1, 0, 0, 0);
    a.slerp(b, 0.5, true);
    // With shortest set, a negative dot product makes slerp negate b itself, so the caller sees
    // the flip.
    EXPECT_EQ(b, Quaternion(1, 0, 0, 0)); // negated in place
}
