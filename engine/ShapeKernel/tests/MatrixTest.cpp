/*
 * Tests Matrix2d and Matrix3d rotations, inverses and their thresholds, shape predicates
 * (singular, orthogonal, perspective, conformal), look-at and ortho cameras, and frame building
 * and alignment. errorOf runs a call and returns the error code it set, and near compares within a
 * tolerance. Failing operations are expected to return the identity.
 */
#include "TestHelpers.h"

#include <cmath>

using namespace mervik::geometry;
using namespace mervik::geometry::test;

TEST(Matrix, RotationsAboutCentresAndAxes)
{
    // Rotating (2,1) by 90° about (1,1): the offset (1,0) turns to (0,1), giving (1,2).
    EXPECT_TRUE(near(Matrix2d::rotation(kPi / 2, Point2d(1, 1)) * Point2d(2, 1), Point2d(1, 2)));
    const Matrix3d rz = Matrix3d::rotation(kPi / 2, Vector3d::kZAxis);
    EXPECT_TRUE(near(rz * Point3d(1, 0, 0), Point3d(0, 1, 0)));
    // A centre lying on the rotation axis gives the same matrix as a rotation with no centre.
    EXPECT_TRUE(rz.isEqualTo(Matrix3d::rotation(kPi / 2, Vector3d::kZAxis, Point3d(0, 0, 5)), Tol(1e-12)));
    // A general axis goes through the Rodrigues form and keeps the centre fixed.
    const Matrix3d r = Matrix3d::rotation(2 * kPi / 3, Vector3d(1, 1, 1), Point3d(1, 2, 3));
    // 120° about (1,1,1) cycles the axes: the offset (1,0,0) from the centre becomes (0,1,0), so
    // (2,2,3) maps to (1,3,3).
    EXPECT_TRUE(near(r * Point3d(2, 2, 3), Point3d(1, 3, 3)));
    EXPECT_TRUE(near(r * Point3d(1, 2, 3), Point3d(1, 2, 3)));

    // A negligible angle gives exactly the identity with no error. A huge angle is rejected as
    // kInvalidInput and the identity is returned.
    EXPECT_EQ(errorOf([] { EXPECT_EQ(Matrix3d::rotation(1e-17, Vector3d::kXAxis), Matrix3d::kIdentity); }), kOk);
    EXPECT_EQ(errorOf([] { EXPECT_EQ(Matrix3d::rotation(2e10, Vector3d::kXAxis), Matrix3d::kIdentity); }),
              kInvalidInput);
}

TEST(Matrix, InverseThresholds)
{
    struct Case2d
    {
        double det;
        Result code;
    } cases2d[] = {{1e-101, kInvalidInput}, {1e-100, kInvalidInput}, {1e-99, kOk}, {-4, kOk}};
    for (const Case2d& c : cases2d) {
        // A well-conditioned matrix whose determinant is tiny: a uniform scale.
        const double s = std::sqrt(std::fabs(c.det));
        Matrix2d m = Matrix2d::scaling(Scale2d(c.det < 0 ? -s : s, s));
        Matrix2d inv;
        EXPECT_EQ(errorOf([&] { inv = m.inverse(); }), c.code) << c.det;
        if (c.code == kOk) {
            EXPECT_TRUE((inv * m).isEqualTo(Matrix2d::kIdentity, Tol(1e-12)));
        } else {
            EXPECT_EQ(inv, Matrix2d::kIdentity);
        }
    }

    Matrix3d zeroColumn;
    // Zeroing a whole column makes the determinant zero.
    zeroColumn.entry[0][1] = zeroColumn.entry[1][1] = zeroColumn.entry[2][1] = 0;
    // With no tolerance the error is kSingular, while Tol() reports kInvalidInput. The
    // out-parameter form returns false, sets no error code and leaves out untouched (translation x
    // is still 9).
    EXPECT_EQ(errorOf([&] { EXPECT_EQ(zeroColumn.inverse(), Matrix3d::kIdentity); }), kSingular);
    EXPECT_EQ(errorOf([&] { EXPECT_EQ(zeroColumn.inverse(Tol()), Matrix3d::kIdentity); }), kInvalidInput);
    Matrix3d out = Matrix3d::translation(Vector3d(9, 9, 9));
    EXPECT_EQ(errorOf([&] { EXPECT_FALSE(zeroColumn.inverse(out, 1e-300)); }), kOk);
    EXPECT_EQ(out.translation().x, 9);

    // det 1e-6 is fine with the fixed threshold but singular under a 1e-3 caller tolerance.
    const Matrix3d small = Matrix3d::scaling(0.01);
    EXPECT_EQ(errorOf([&] { small.inverse(); }), kOk);
    EXPECT_EQ(errorOf([&] { small.inverse(Tol(1e-3)); }), kInvalidInput);

    // Every inverse is affine, whatever the input's bottom row.
    Matrix3d projective = Matrix3d::translation(Vector3d(1, 2, 3));
    // A bottom row of (0,0,1,0) makes the matrix projective, yet the inverse's bottom row is
    // (0,0,0,1) and its translation is the negated (1,2,3).
    projective.entry[3][2] = 1;
    projective.entry[3][3] = 0;
    const Matrix3d inv = projective.inverse();
    EXPECT_EQ(inv.entry[3][0], 0);
    EXPECT_EQ(inv.entry[3][2], 0);
    EXPECT_EQ(inv.entry[3][3], 1);
    EXPECT_TRUE(near(inv.translation(), Vector3d(-1, -2, -3)));
}

TEST(Matrix, SingularityAndOrthogonalityTests)
{
    Matrix3d coplanar;
    coplanar.setCoordSystem(Point3d::kOrigin, Vector3d(1, 0, 0), Vector3d(0, 1, 0), Vector3d(1, 1, 0));
    EXPECT_FALSE(coplanar.isSingular());
    EXPECT_FALSE(coplanar.isScaledOrtho());
    Matrix3d parallel;
    // Two parallel axes make the frame singular.
    parallel.setCoordSystem(Point3d::kOrigin, Vector3d(1, 0, 0), Vector3d(0, 1, 0), Vector3d(2, 0, 0));
    EXPECT_TRUE(parallel.isSingular());
    // A uniform scale is uniformly scaled and orthogonal; a scale that differs per axis is only
    // scaled and orthogonal.
    EXPECT_TRUE(Matrix3d::scaling(3).isUniScaledOrtho());
    EXPECT_FALSE(Matrix3d::scaling(Scale3d(1, 2, 1)).isUniScaledOrtho());
    EXPECT_TRUE(Matrix3d::scaling(Scale3d(1, 2, 1)).isScaledOrtho());

    Matrix3d persp;
    // One non-zero entry off the diagonal in the bottom row is enough to count as perspective.
    persp.entry[3][1] = 1e-3;
    EXPECT_TRUE(persp.isPerspective());
    EXPECT_FALSE(Matrix3d::kIdentity.isPerspective());

    double scale = 1, angle = 42;
    bool mirror = true;
    Vector2d reflex;
    // Rotation followed by a uniform scale of 2 is conformal, with scale 2 and no mirror; scaling
    // x and y differently is not conformal.
    EXPECT_TRUE(Matrix2d::rotation(0.3).postMultBy(Matrix2d::scaling(2)).isConformal(scale, angle, mirror, reflex));
    EXPECT_DOUBLE_EQ(scale, 2);
    EXPECT_EQ(angle, 42);
    EXPECT_FALSE(mirror);
    EXPECT_FALSE(Matrix2d::scaling(Scale2d(1, 3)).isConformal(scale, angle, mirror, reflex));
}

TEST(Matrix, LookAtRoundTrips)
{
    const Point3d eye(0, 0, 5), target(0, 0, 0);
    // With the eye on +z looking at the origin, both up vectors yield the world axes and a
    // translation equal to the eye, even when up lies along the view direction.
    for (const Vector3d& up : {Vector3d(0, 1, 0), Vector3d(0, 0, 1)}) {
        const Matrix3d m = Matrix3d::lookat(eye, up, target);
        EXPECT_TRUE(near(m.getCsXAxis(), Vector3d(1, 0, 0)));
        EXPECT_TRUE(near(m.getCsYAxis(), Vector3d(0, 1, 0)));
        EXPECT_TRUE(near(m.getCsZAxis(), Vector3d(0, 0, 1)));
        EXPECT_TRUE(near(m.translation(), Vector3d(0, 0, 5)));
    }
    // A general camera: the inverse takes the eye to the origin and the target onto -z.
    const Point3d e2(3, -2, 7), t2(-1, 4, 0.5);
    const Matrix3d cam = Matrix3d::lookat(e2, Vector3d(0, 0, 1), t2);
    const Matrix3d view = cam.inverse();
    EXPECT_TRUE(near(view * e2, Point3d::kOrigin));
    // The view puts the target on -z at the eye-to-target distance.
    EXPECT_TRUE(near(view * t2, Point3d(0, 0, -e2.distanceTo(t2))));
    EXPECT_TRUE(cam.isUniScaledOrtho());
    EXPECT_GT(cam.det(), 0);
    EXPECT_GT(cam.getCsYAxis().z, 0); // up stays up
}

TEST(Matrix, OrthoAndFrustumRoundTrips)
{
    struct Case
    {
        double left, top, width, height;
    } cases[] = {{0, 10, 20, 10}, {-3.5, 2, 0.25, 7}, {1e6, -1e6, 1e3, 2e3}};
    for (const Case& c : cases) {
        const Matrix2d m = Matrix2d::ortho(c.left, c.top, c.width, c.height);
        // ortho maps the top-left corner to (-1,1) and the bottom-right to (1,-1); frustumBound
        // recovers the four inputs.
        EXPECT_TRUE(near(m * Point2d(c.left, c.top), Point2d(-1, 1), 1e-9));
        EXPECT_TRUE(near(m * Point2d(c.left + c.width, c.top - c.height), Point2d(1, -1), 1e-9));
        double l, t, w, h;
        m.frustumBound(l, t, w, h);
        // A relative bound plus 1e-12 still works when left or top is 0.
        EXPECT_NEAR(l, c.left, 1e-9 * std::fabs(c.left) + 1e-12);
        EXPECT_NEAR(t, c.top, 1e-9 * std::fabs(c.top) + 1e-12);
        EXPECT_NEAR(w, c.width, 1e-9 * c.width);
        EXPECT_NEAR(h, c.height, 1e-9 * c.height);
    }
}

TEST(Matrix, FramesAndAlignment)
{
    // A +z normal gives exactly the identity.
    const Matrix3d p2w = Matrix3d::planeToWorld(Vector3d(0, 0, 1));
    EXPECT_TRUE(p2w.isEqualTo(Matrix3d::kIdentity));
    const Vector3d n = Vector3d(1, 2, 3).normal();
    const Matrix3d tilted = Matrix3d::planeToWorld(n);
    EXPECT_TRUE(near(tilted.getCsZAxis(), n));
    // worldToPlane is checked as the inverse of planeToWorld.
    EXPECT_TRUE((Matrix3d::worldToPlane(n) * tilted).isEqualTo(Matrix3d::kIdentity, Tol(1e-12)));

    // Maps the frame at (1,1,1) onto one at (0,0,5) whose x axis is world y and whose y axis is
    // -x: (2,1,1) is offset (1,0,0), which lands on (0,1,5).
    const Matrix3d align = Matrix3d::alignCoordSys(Point3d(1, 1, 1), Vector3d::kXAxis, Vector3d::kYAxis,
                                                   Vector3d::kZAxis, Point3d(0, 0, 5), Vector3d::kYAxis,
                                                   Vector3d(-1, 0, 0), Vector3d::kZAxis);
    EXPECT_TRUE(near(align * Point3d(2, 1, 1), Point3d(0, 1, 5)));
    // A repeated axis is reported as kSingular in 3D but as kInvalidInput in 2D.
    EXPECT_EQ(errorOf([] {
                  Matrix3d::alignCoordSys(Point3d::kOrigin, Vector3d::kXAxis, Vector3d::kXAxis, Vector3d::kZAxis,
                                          Point3d::kOrigin, Vector3d::kXAxis, Vector3d::kYAxis, Vector3d::kZAxis);
              }),
              kSingular);
    EXPECT_EQ(errorOf([] {
                  Matrix2d::alignCoordSys(Point2d::kOrigin, Vector2d::kXAxis, Vector2d::kXAxis, Point2d::kOrigin,
                                          Vector2d::kXAxis, Vector2d::kYAxis);
              }),
              kInvalidInput);

    // A rotation about Z with a lift re-expressed in the XY plane.
    Vector3d normal = Vector3d::kZAxis;
    double elevation = 2;
    // Traced: (1,0) at elevation 2 is (1,0,2), the translation gives (2,0,5), and the 90° turn
    // gives (0,2,5). So local maps (1,0) to (0,2) and the elevation becomes 5.
    const Matrix3d m = Matrix3d::rotation(kPi / 2, Vector3d::kZAxis) * Matrix3d::translation(Vector3d(1, 0, 3));
    const Matrix2d local = m.convertToLocal(normal, elevation);
    EXPECT_NEAR(elevation, 5, 1e-12);
    EXPECT_TRUE(near(local * Point2d(1, 0), Point2d(0, 2)));
}
