/*
 * Checks edge cases of the vector, point and scale types: lengths at or below the tolerance,
 * status outputs that replace error reports, angles measured about a reference vector, values near
 * double overflow, rotations, mirrors, projections and transforms. errorOf wraps each call so the
 * check can compare the error it reports against kOk or kInvalidInput, alongside the value the
 * call returns.
 */
#include "TestHelpers.h"

#include <cmath>
#include <limits>

using namespace mervik::geometry;
using namespace mervik::geometry::test;

TEST(Vector, NormalisationOfZeroAndToleranceLengthVectors)
{
    // Normalising the zero vector reports kInvalidInput and yields the zero vector.
    EXPECT_EQ(errorOf([] { EXPECT_TRUE(near(Vector3d().normal(), Vector3d())); }), kInvalidInput);

    // Exactly the tolerance counts as zero.
    const Vector3d tiny(1e-10, 0, 0);
    // The vector is returned as is, with x still 1e-10, rather than scaled to unit length.
    EXPECT_EQ(errorOf([&] { EXPECT_EQ(tiny.normal().x, 1e-10); }), kInvalidInput);
    EXPECT_EQ(errorOf([] { EXPECT_TRUE(near(Vector3d(0, 3, 4).normal(), Vector3d(0, 0.6, 0.8))); }), kOk);

    // Status overloads report nothing.
    int status = -1;
    // The overloads that take a status write the outcome there instead of reporting an error. The
    // 2D overload writes 1 for a zero vector and the 3D overload writes kZeroLength.
    Vector2d z2;
    EXPECT_EQ(errorOf([&] { z2.normalize(Context::gTol, status); }), kOk);
    EXPECT_EQ(status, 1);
    GeometryDefs::ErrorCondition ec = GeometryDefs::kSuccess;
    Vector3d z3;
    EXPECT_EQ(errorOf([&] { z3.normalize(Context::gTol, ec); }), kOk);
    EXPECT_EQ(ec, GeometryDefs::kZeroLength);

    // With tolerance 1e-300, a length of 2e-301 counts as zero and normalizeGetLength returns 0.
    // Otherwise it returns the length before normalising, 5 for w.
    Vector3d v(0, 0, 2e-301);
    EXPECT_EQ(v.normalizeGetLength(1e-300), 0.0);
    Vector3d w(0, 0, 5);
    EXPECT_EQ(w.normalizeGetLength(), 5.0);
    EXPECT_TRUE(near(w, Vector3d::kZAxis));
    Vector3d s(0, 0, 1e-301);
    s.setLength(4); // too short to normalise: scaled as is
    EXPECT_DOUBLE_EQ(s.z, 4e-301);
}

// Each row fixes the parallel, codirectional and perpendicular answers and one status shared by
// all three tests. The status is 0 for two non-zero vectors, 1 when the first is zero and 2 when
// only the second is. A zero vector is perpendicular to anything, and two zero vectors are also
// parallel and codirectional.
TEST(Vector, DirectionTestsAndTheirStatus)
{
    struct Case
    {
        Vector2d a, b;
        bool parallel, codirectional, perpendicular;
        int status;
    } cases[] = {
        {{1, 0}, {-1, 0}, true, false, false, 0},
        {{1, 0}, {3, 0}, true, true, false, 0},
        {{1, 0}, {0, 0}, false, false, true, 2},
        {{0, 0}, {0, 0}, true, true, true, 1},
        {{0, 0}, {1, 0}, false, false, true, 1},
        {{1, 0}, {0, -2}, false, false, true, 0},
    };
    for (const Case& c : cases) {
        int s1 = -1, s2 = -1, s3 = -1;
        EXPECT_EQ(c.a.isParallelTo(c.b, Context::gTol, s1), c.parallel);
        EXPECT_EQ(c.a.isCodirectionalTo(c.b, Context::gTol, s2), c.codirectional);
        EXPECT_EQ(c.a.isPerpendicularTo(c.b, Context::gTol, s3), c.perpendicular);
        EXPECT_EQ(s1, c.status);
        EXPECT_EQ(s2, c.status);
        EXPECT_EQ(s3, c.status);
        // The 3D tests follow the same rules.
        const Vector3d a3(c.a.x, c.a.y, 0), b3(c.b.x, c.b.y, 0);
        EXPECT_EQ(a3.isParallelTo(b3), c.parallel);
        EXPECT_EQ(a3.isPerpendicularTo(b3), c.perpendicular);
    }
}

TEST(Vector, Angles)
{
    // A first vector below the tolerance gives an angle of 0. angle() runs from 0 to 2π, so
    // straight down is 3π/2. angleToCCW is signed (-π/2) and angleTo is unsigned (π/2).
    EXPECT_EQ(Vector2d(1e-8, 0).angleTo(Vector2d(0, 1)), 0.0);
    EXPECT_DOUBLE_EQ(Vector2d(0, -1).angle(), 3 * kPi / 2);
    EXPECT_DOUBLE_EQ(Vector2d(1, 0).angleToCCW(Vector2d(0, -1)), -kPi / 2);
    EXPECT_DOUBLE_EQ(Vector2d(1, 0).angleTo(Vector2d(0, -1)), kPi / 2);

    // With a reference vector the angle is counterclockwise about it, so flipping the reference
    // turns π/2 into 3π/2. The reference's length (-3) does not matter, and components of 1e200 do
    // not overflow.
    struct Case
    {
        Vector3d a, b, ref;
        double angle;
    } cases[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}, 3 * kPi / 2},
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, kPi / 2},
        {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, kPi},
        {{2, 0, 0}, {1, 1, 0}, {0, 0, -3}, 2 * kPi - kPi / 4},
        {{1e-8, 0, 0}, {0, 1, 0}, {0, 0, -1}, 0.0},
        {{1e200, 0, 0}, {0, 1e200, 0}, {0, 0, 1}, kPi / 2},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.a.angleTo(c.b, c.ref), c.angle, 1e-12);
}

TEST(Vector, LengthsNearOverflow)
{
    // Lengths stay accurate where squaring the components would overflow. 1e300 squared exceeds
    // the double range, yet the length comes out as √3 · 1e300.
    EXPECT_NEAR(Vector3d(1e200, 1e200, 0).length() / 1e200, std::sqrt(2.0), 1e-15);
    EXPECT_NEAR(Vector3d(-1e300, 1e300, 1e300).length() / 1e300, std::sqrt(3.0), 1e-15);
    const double big = std::numeric_limits<double>::max() / 2;
    EXPECT_TRUE(std::isfinite(Vector3d(big, big, 0).length()));
    // Unit vectors of huge vectors are exact too.
    EXPECT_TRUE(near(Vector3d(3e250, 4e250, 0).normal(), Vector3d(0.6, 0.8, 0)));
    // largestElement returns the index of the largest absolute value and keeps the first on a tie,
    // so (0,2,-2) gives 1.
    EXPECT_EQ(Vector3d(1, -1, 1).largestElement(), 0u);
    EXPECT_EQ(Vector3d(0, 2, -2).largestElement(), 1u);
    EXPECT_EQ(Vector3d(0, 1, -2).largestElement(), 2u);
}

TEST(Vector, RotationMirrorAndProjection)
{
    Vector3d v(1, 2, 3);
    // A rotation of 1e-17 leaves the vector exactly as it was. A huge angle of 2e10 is rejected
    // with kInvalidInput, and the zero tolerance shows the vector is untouched.
    EXPECT_EQ(errorOf([&] { v.rotateBy(1e-17, Vector3d::kZAxis); }), kOk);
    EXPECT_TRUE(near(v, Vector3d(1, 2, 3), 0));
    EXPECT_EQ(errorOf([&] { v.rotateBy(2e10, Vector3d::kZAxis); }), kInvalidInput);
    EXPECT_TRUE(near(v, Vector3d(1, 2, 3), 0));
    EXPECT_TRUE(near(Vector3d(1, 0, 0).rotateBy(kPi / 2, Vector3d(0, 0, 2)), Vector3d(0, 1, 0)));
    EXPECT_TRUE(near(Vector2d(1, 0).rotateBy(kPi / 2), Vector2d(0, 1)));

    EXPECT_TRUE(near(Vector3d(1, 2, 3).mirror(Vector3d(0, 0, 5)), Vector3d(1, 2, -3)));
    EXPECT_TRUE(near(Vector2d(1, 0).mirror(Vector2d(1, 1)), Vector2d(0, 1)));
    EXPECT_TRUE(near(Vector3d(1, 2, 3).orthoProject(Vector3d::kZAxis), Vector3d(1, 2, 0)));
    // Projecting (0,0,1) along (1,0,1) onto the plane with normal z lands at (-1,0,0). A direction
    // lying in the plane, such as the x axis, never meets it and reports invalid input.
    EXPECT_TRUE(near(Vector3d(0, 0, 1).project(Vector3d::kZAxis, Vector3d(1, 0, 1)), Vector3d(-1, 0, 0)));
    EXPECT_EQ(errorOf([] { Vector3d(0, 0, 1).project(Vector3d::kZAxis, Vector3d::kXAxis); }), kInvalidInput);
}

TEST(Point, TransformsRotationsAndTolerance)
{
    // Row 3 becomes (0,0,1,0), which makes w equal to z. So (2,4,2) divided by w = 2 gives
    // (1,2,1).
    Matrix3d projective;
    projective.entry[3][2] = 1;
    projective.entry[3][3] = 0;
    EXPECT_TRUE(near(projective * Point3d(2, 4, 2), Point3d(1, 2, 1)));

    EXPECT_TRUE(near(Point2d(2, 1).rotateBy(kPi / 2, Point2d(1, 1)), Point2d(1, 2)));
    EXPECT_TRUE(near(Point3d(2, 0, 0).rotateBy(kPi, Vector3d::kZAxis, Point3d(1, 0, 0)), Point3d(0, 0, 0)));
    EXPECT_TRUE(near(Point2d(3, 3).scaleBy(2, Point2d(1, 1)), Point2d(5, 5)));

    // The default point tolerance is 1e-10, inclusive. With Tol(1e-3, 1e-12), the same 1e-3 gap
    // passes for points and fails for vectors.
    EXPECT_TRUE(Point3d(0, 0, 0).isEqualTo(Point3d(0, 0, 1e-10)));
    EXPECT_FALSE(Point3d(0, 0, 0).isEqualTo(Point3d(0, 0, 1.1e-10)));
    EXPECT_TRUE(Point3d(0, 0, 0).isEqualTo(Point3d(0, 0, 1e-3), Tol(1e-3, 1e-12)));
    EXPECT_FALSE(Vector3d(0, 0, 0).isEqualTo(Vector3d(0, 0, 1e-3), Tol(1e-3, 1e-12)));

    Vector3d moved = Vector3d(1, 2, 3);
    // operator+= returns the updated vector, which is then copied into copy.
    const Vector3d copy = (moved += Vector3d(1, 1, 1));
    EXPECT_TRUE(near(copy, Vector3d(2, 3, 4), 0));
}

TEST(Scale, RemoveScaleCarriesTheMirror)
{
    // A negative z scale makes the determinant negative: 2 · 2 · -2 = -8. removeScale moves the
    // scale, mirror included, into s and leaves only the translation in m.
    Matrix3d m = Matrix3d::scaling(Scale3d(2, 2, -2));
    m.setTranslation(Vector3d(5, 6, 7));
    ASSERT_DOUBLE_EQ(m.det(), -8);
    Scale3d s;
    s.removeScale(m);
    EXPECT_TRUE(s.isEqualTo(Scale3d(2, 2, -2)));
    EXPECT_TRUE(m.isEqualTo(Matrix3d::translation(Vector3d(5, 6, 7))));
    // isProportional ignores signs, so (2,-2,2) counts as proportional.
    EXPECT_TRUE(Scale3d(2, -2, 2).isProportional());
    EXPECT_FALSE(Scale2d(2, 3).isProportional());
    EXPECT_TRUE((Scale2d(2, 4) * Scale2d(0.5, 0.25)).isEqualTo(Scale2d::kIdentity));
}
