/*
 * These tests check the camera math helpers: bounds validity and diagonal length, quaternions
 * built from a camera frame, angles between vectors, the two up-vector builders, the level-frame
 * test, and the mappings between pixels, view space and world drags. Tables of cases cover
 * degenerate, NaN, infinite and overflowing input, pinning each to a fallback value or to a false
 * return with the output left untouched. For the screen mappings the file builds its own
 * perspective, orthographic and NDC-to-screen matrices, plus a project helper that chains them, so
 * unprojection is checked against a separate forward path.
 */
#include "NavigationNumerics.h"
#include "NavigationTestViews.h"
#include "ScenePaneNavigation/CameraMath.h"

#include <cmath>
#include <limits>
#include <random>

using namespace mervik::geometry;
using mervik::geometry::test::near;
using navtest::kDeg;
using navtest::kNaN;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// OpenGL-style perspective projection; view space looks along -z.
Matrix3d perspective(double fovY, double aspect, double zNear, double zFar, double shiftX = 0.0)
{
    Matrix3d p;
    // f is the cotangent of the half angle. For 60 degrees it is 1/tan(30°) ≈ 1.732 on y, and
    // 1.732 / 1.5 ≈ 1.155 on x at aspect 1.5. The -1 in row 3 copies -z into w, so depth divides x
    // and y. shiftX adds an offset to x in proportion to z for the off-centre case.
    const double f = 1.0 / std::tan(fovY / 2.0);
    p.entry[0][0] = f / aspect;
    p.entry[0][2] = shiftX;
    p.entry[1][1] = f;
    // These depth terms send z = -zNear to -1 and z = -zFar to +1 after the divide.
    p.entry[2][2] = (zFar + zNear) / (zNear - zFar);
    p.entry[2][3] = 2.0 * zFar * zNear / (zNear - zFar);
    p.entry[3][2] = -1.0;
    p.entry[3][3] = 0.0;
    return p;
}

Matrix3d orthographic(double halfWidth, double halfHeight)
{
    Matrix3d p;
    // x = ±halfWidth and y = ±halfHeight map onto ±1; for example, with halfWidth 30 the point x =
    // 15 maps to 0.5.
    p.entry[0][0] = 1.0 / halfWidth;
    p.entry[1][1] = 1.0 / halfHeight;
    p.entry[2][2] = -0.01;
    return p;
}

// NDC to a width x height window with y growing downwards.
Matrix3d ndcToScreen(double width, double height)
{
    Matrix3d s;
    // x runs from -1 at pixel 0 to +1 at pixel width. y is flipped, so +1 is row 0 and -1 is row
    // height. For 900x600 the NDC origin lands on (450, 300).
    s.entry[0][0] = width / 2.0;
    s.entry[0][3] = width / 2.0;
    s.entry[1][1] = -height / 2.0;
    s.entry[1][3] = height / 2.0;
    return s;
}

Point2d project(const Matrix3d& screen, const Matrix3d& projection, const Point3d& viewPoint)
{
    const Point3d ndc = projection * viewPoint;
    const Point3d pixel = screen * ndc;
    // The depth of the result is dropped; only pixel x and y are compared.
    return {pixel.x, pixel.y};
}

} // namespace

TEST(CameraMath, BoundsValidityAndDiagonal)
{
    const struct
    {
        const char* what;
        Point3d min, max;
        bool valid;
        double diagonal;
    } cases[] = {
        {"unit box", {0, 0, 0}, {1, 1, 1}, true, std::sqrt(3.0)},
        {"flat box", {0, 0, 0}, {3, 4, 0}, true, 5.0},
        {"zero box", {2, 2, 2}, {2, 2, 2}, false, 0.0},
        {"diagonal exactly 1e-9", {0, 0, 0}, {1e-9, 0, 0}, false, 0.0},
        {"diagonal just above 1e-9", {0, 0, 0}, {2e-9, 0, 0}, true, 2e-9},
        {"NaN coordinate", {0, 0, kNaN}, {1, 1, 1}, false, 0.0},
        {"infinite coordinate", {0, 0, 0}, {1, kInf, 1}, false, 0.0},
        {"min above max on y", {0, 2, 0}, {1, 1, 1}, false, 0.0},
        {"diagonal overflows", {-0.85e308, -0.85e308, -0.85e308}, {0.85e308, 0.85e308, 0.85e308}, true, 0.0},
        {"extent overflows", {-1e308, 0, 0}, {1e308, 1, 1}, false, 0.0},
    };
    // The table pins the thresholds. A diagonal of exactly 1e-9 is invalid while 2e-9 is valid.
    // Coordinates of ±0.85e308 stay valid, since each extent of 1.7e308 is finite, but their
    // diagonal overflows and reads back as 0. At ±1e308 the x extent itself overflows, which makes
    // the bounds invalid.
    for (const auto& c : cases) {
        EXPECT_EQ(isValidBounds(c.min, c.max), c.valid) << c.what;
        EXPECT_DOUBLE_EQ(boundsDiagonalLength(c.min, c.max), c.diagonal) << c.what;
    }
}

TEST(CameraMath, QuaternionsFromAxesRotateTheLocalAxesOntoThem)
{
    const struct
    {
        const char* what;
        CameraView view;
    } cases[] = {
        {"level, looking along +y", navtest::viewFromAngles({0, 0, 0}, 90 * kDeg, 0)},
        {"looking along -y (negative trace)", navtest::viewFromAngles({0, 0, 0}, -90 * kDeg, 0)},
        {"tilted and rolled", navtest::viewFromAngles({1, 2, 3}, 37 * kDeg, -52 * kDeg, 121 * kDeg)},
        {"straight up", navtest::viewFromAngles({0, 0, 0}, 10 * kDeg, 90 * kDeg)},
        {"upside down", navtest::viewFromAngles({0, 0, 0}, 200 * kDeg, 30 * kDeg, 180 * kDeg)},
    };
    for (const auto& c : cases) {
        // Each view yields its right, direction and up axes. quaternionFromAxes must map local X,
        // Y and Z onto them, including a frame whose rotation has negative trace, a straight-up
        // one and an upside-down one.
        CameraFrame f;
        ASSERT_TRUE(c.view.frame(f)) << c.what;
        const Quaternion q = quaternionFromAxes(f.right, f.direction, f.up);
        EXPECT_NEAR(q.dotProduct(q), 1.0, 1e-15) << c.what;
        EXPECT_TRUE(near(rotateByQuaternion(q, Vector3d::kXAxis), f.right, 1e-12)) << c.what;
        EXPECT_TRUE(near(rotateByQuaternion(q, Vector3d::kYAxis), f.direction, 1e-12)) << c.what;
        EXPECT_TRUE(near(rotateByQuaternion(q, Vector3d::kZAxis), f.up, 1e-12)) << c.what;
        // A quaternion that is not unit rotates the same way.
        EXPECT_TRUE(near(rotateByQuaternion(q * 3.0, Vector3d(1, 2, 3)), rotateByQuaternion(q, Vector3d(1, 2, 3)),
                         1e-12))
            << c.what;
    }
}

TEST(CameraMath, AngleBetweenVectors)
{
    const struct
    {
        const char* what;
        Vector3d a, b;
        double angle;
    } cases[] = {
        {"vector and its negation", {1, 2, 3}, {-1, -2, -3}, kPi},
        {"equal vectors", {1, 2, 3}, {1, 2, 3}, 0.0},
        {"perpendicular, different lengths", {5, 0, 0}, {0, 0.1, 0}, kPi / 2},
        {"zero vector", {0, 0, 0}, {1, 0, 0}, 0.0},
        {"squared length below 1e-20", {1e-11, 0, 0}, {0, 1, 0}, 0.0},
        {"NaN component", {kNaN, 0, 0}, {0, 1, 0}, 0.0},
        {"infinite component", {0, 1, 0}, {kInf, 0, 0}, 0.0},
    };
    // Each degenerate input yields 0. 1e-11 squares to 1e-22, which is below the 1e-20 cut.
    for (const auto& c : cases)
        EXPECT_NEAR(angleBetweenVectors(c.a, c.b), c.angle, 1e-12) << c.what;
}

TEST(CameraMath, OrthogonalUpVector)
{
    const double s = std::sqrt(0.5);
    const struct
    {
        const char* what;
        Vector3d direction, hint, up;
    } cases[] = {
        {"hint already perpendicular", {0, 1, 0}, {0, 0, 2}, {0, 0, 1}},
        {"hint tilted towards the direction", {0, 1, 0}, {0, 1, 1}, {0, 0, 1}},
        {"Z direction with a Z hint: Y axis fallback", {0, 0, 1}, {0, 0, 1}, {0, 1, 0}},
        {"Y direction with a Y hint: Z axis fallback", {0, 1, 0}, {0, -3, 0}, {0, 0, 1}},
        {"zero direction", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        {"NaN direction", {kNaN, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {"zero hint becomes Y", {1, 0, 0}, {0, 0, 0}, {0, 1, 0}},
        {"NaN hint becomes Y", {s, 0, s}, {kNaN, 1, 0}, {0, 1, 0}},
    };
    // In these cases the result is the hint with its part along the direction removed, then
    // normalized: (0, 1, 1) against +y gives (0, 0, 1). When the hint is parallel, zero or NaN, a
    // fixed axis stands in, and a zero or NaN direction gives +Y.
    for (const auto& c : cases)
        EXPECT_TRUE(near(orthogonalUpVector(c.direction, c.hint), c.up, 1e-12)) << c.what;
}

TEST(CameraMath, LevelUpVector)
{
    const double s = std::sqrt(0.5);
    const Vector3d untouched(7, 7, 7);
    const struct
    {
        const char* what;
        Vector3d direction, reference;
        bool ok;
        Vector3d up;
    } cases[] = {
        {"level camera", {0, 1, 0}, {0, 0, 1}, true, {0, 0, 1}},
        {"rolled reference loses its roll", {0, 1, 0}, {1, 0, 1}, true, {0, 0, 1}},
        {"upside-down camera stays upside down", {0, 1, 0}, {0.3, 0, -1}, true, {0, 0, -1}},
        {"tilted direction", {0, s, s}, {0, -1, 1}, true, {0, -s, s}},
        {"straight down, reference along y", {0, 0, -1}, {0, 1, 0}, true, {0, 1, 0}},
        {"straight up, reference along x", {0, 0, 2}, {1, 0, 0}, true, {1, 0, 0}},
        {"Z hint with a Z direction", {0, 0, 1}, {0, 0, 1}, false, untouched},
        {"antiparallel reference", {1, 2, 3}, {-2, -4, -6}, false, untouched},
        {"zero direction", {0, 0, 0}, {0, 0, 1}, false, untouched},
        {"direction of length 1e-10", {1e-10, 0, 0}, {0, 0, 1}, false, untouched},
        {"zero reference", {1, 0, 0}, {0, 0, 0}, false, untouched},
        {"NaN reference", {1, 0, 0}, {0, kNaN, 1}, false, untouched},
        {"infinite direction", {kInf, 0, 0}, {0, 0, 1}, false, untouched},
    };
    // On success the up must be perpendicular to the direction, and direction × up must have zero
    // z, so that right axis stays horizontal. The reference only picks a side, which is why an
    // upside-down reference gives (0, 0, -1). On failure the output keeps the (7, 7, 7) sentinel.
    for (const auto& c : cases) {
        Vector3d up = untouched;
        EXPECT_EQ(levelUpVector(c.direction, c.reference, up), c.ok) << c.what;
        EXPECT_TRUE(near(up, c.up, 1e-12)) << c.what;
        if (c.ok) {
            EXPECT_NEAR(up.dotProduct(c.direction), 0.0, 1e-12) << c.what;
            EXPECT_NEAR(c.direction.crossProduct(up).z, 0.0, 1e-12) << c.what;
        }
    }
    // The reference and the output may be one object.
    Vector3d inPlace(1, 0, 1);
    ASSERT_TRUE(levelUpVector({0, 1, 0}, inPlace, inPlace));
    EXPECT_TRUE(near(inPlace, {0, 0, 1}, 1e-12));
}

TEST(CameraMath, LevelOrthonormalPair)
{
    const double s = std::sqrt(0.5);
    const struct
    {
        const char* what;
        Vector3d a, b;
        double tolerance;
        bool level;
    } cases[] = {
        {"level frame", {0, 1, 0}, {0, 0, 1}, 1e-9, true},
        {"tilted level frame, zero tolerance", {0, 0.6, 0.8}, {0, -0.8, 0.6}, 0.0, true},
        {"rolled frame", {0, 1, 0}, {s, 0, s}, 1e-9, false},
        {"not unit", {0, 2, 0}, {0, 0, 1}, 1e-9, false},
        {"not orthogonal", {0, 1, 0}, {0, s, s}, 1e-9, false},
        {"negative tolerance", {0, 1, 0}, {0, 0, 1}, -1e-9, false},
        {"NaN tolerance", {0, 1, 0}, {0, 0, 1}, kNaN, false},
        {"NaN vector", {0, kNaN, 0}, {0, 0, 1}, 1.0, false},
    };
    // A pair passes only when the vectors are unit length, orthogonal and free of roll within the
    // tolerance. A negative or NaN tolerance fails even an exact frame, while zero tolerance still
    // accepts the (0.6, 0.8) pair.
    for (const auto& c : cases)
        EXPECT_EQ(isLevelOrthonormalPair(c.a, c.b, c.tolerance), c.level) << c.what;
}

TEST(CameraMath, ScreenPointToViewSpaceFallsBackOnDegenerateMappings)
{
    const Matrix3d p = perspective(60 * kDeg, 1.5, 0.1, 1000);
    const Matrix3d s = ndcToScreen(900, 600);
    // Each copy breaks the inverse mapping in one way: a zero y scale in the screen matrix, an x
    // scale of 1e-13, a P[0][0] of 1e-301 under the 1e-300 cut, or a NaN w term.
    Matrix3d zeroScale = s;
    zeroScale.entry[1][1] = 0.0;
    Matrix3d flatProjection = p;
    flatProjection.entry[0][0] = 1e-301;
    Matrix3d nanProjection = p;
    nanProjection.entry[3][3] = kNaN;
    const struct
    {
        const char* what;
        Matrix3d projection, screen;
        double viewZ;
    } cases[] = {
        {"zero scale in S", p, zeroScale, -5.0},
        {"zero x scale in S", p, Matrix3d::scaling(Scale3d(1e-13, 1, 1)), -5.0},
        {"P[0][0] below 1e-300", flatProjection, s, -5.0},
        {"w not finite", nanProjection, s, -5.0},
    };
    for (const auto& c : cases) {
        // Each degenerate case returns x and y of exactly 0 and passes the requested depth through
        // unchanged.
        const Point3d r = screenPointToViewSpace(c.projection, c.screen, 300.0f, 200.0f, c.viewZ);
        EXPECT_EQ(r.x, 0.0) << c.what;
        EXPECT_EQ(r.y, 0.0) << c.what;
        EXPECT_EQ(r.z, c.viewZ) << c.what;
    }
}

TEST(CameraMath, ScreenPointsMapBackToTheViewSpacePointsTheyCameFrom)
{
    const struct
    {
        const char* what;
        Matrix3d projection;
    } projections[] = {
        {"perspective", perspective(60 * kDeg, 1.5, 0.1, 1000)},
        {"off-centre perspective", perspective(45 * kDeg, 1.5, 0.5, 500, 0.2)},
        {"orthographic", orthographic(30, 20)},
    };
    const Matrix3d screen = ndcToScreen(1500, 1000);
    // A fixed seed makes the 500 samples per projection repeatable.
    std::mt19937_64 rng(20240611);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_real_distribution<double> depth(0.5, 200.0);
    for (const auto& c : projections) {
        for (int i = 0; i < 500; ++i) {
            const double z = -depth(rng);
            // Points inside the view volume (within the frustum at that depth).
            const Point3d p(unit(rng) * std::fabs(z) * 0.5, unit(rng) * std::fabs(z) * 0.4, z);
            const Point2d pixel = project(screen, c.projection, p);
            const Point3d back = screenPointToViewSpace(c.projection, screen, static_cast<float>(pixel.x),
                                                        static_cast<float>(pixel.y), z);
            // Pixels are rounded to single precision on the way.
            EXPECT_TRUE(near(back, p, 1e-5 * std::max(1.0, std::fabs(z)))) << c.what << " sample " << i;
        }
    }
}

TEST(CameraMath, ScreenDragToWorldTranslation)
{
    const Matrix3d camera = Matrix3d::lookat({3, -20, 8}, Vector3d::kZAxis, {0, 0, 1});
    // The inverse of the lookat matrix serves as the view matrix the helper takes.
    const Matrix3d view = camera.inverse();
    const Matrix3d projection = perspective(60 * kDeg, 1.5, 0.1, 1000);
    const Matrix3d screen = ndcToScreen(900, 600);
    const Point3d reference(1, 2, 3);
    const Point2d a = project(screen, projection, view * reference);

    // The translation moves the world so that the point under b lands under a.
    const Point2d b(a.x + 40.0, a.y - 25.0);
    Vector3d out;
    ASSERT_TRUE(screenDragToWorldTranslation(view, projection, screen, a, b, reference, 1e-9, out));
    // Subtracting out from the reference moves its projection from a to b, within 1e-3 pixels.
    EXPECT_TRUE(near(project(screen, projection, view * (reference - out)), b, 1e-3));
    // Depth is kept: the translation lies in the view plane.
    EXPECT_NEAR((view * out).z, 0.0, 1e-9);

    const Vector3d untouched(5, 5, 5);
    Matrix3d singular = view;
    // Zeroing the third row of the rotation part makes the view singular.
    singular.entry[2][0] = singular.entry[2][1] = singular.entry[2][2] = 0.0;
    Matrix3d nanView = view;
    nanView.entry[0][3] = kNaN;
    const struct
    {
        const char* what;
        Matrix3d view;
        Point2d a, b;
        Point3d reference;
        bool ok;
        Vector3d out;
    } cases[] = {
        {"equal drag points", view, a, a, reference, true, {0, 0, 0}},
        {"singular view", singular, a, b, reference, false, untouched},
        {"NaN in the view", nanView, a, b, reference, false, untouched},
        {"NaN reference", view, a, b, {kNaN, 0, 0}, false, untouched},
        {"infinite screen point", view, a, {kInf, 0}, reference, false, untouched},
    };
    // Every failing case leaves the (5, 5, 5) sentinel in place, while equal drag points succeed
    // with a zero translation.
    for (const auto& c : cases) {
        Vector3d r = untouched;
        EXPECT_EQ(screenDragToWorldTranslation(c.view, projection, screen, c.a, c.b, c.reference, 1e-9, r), c.ok)
            << c.what;
        EXPECT_TRUE(near(r, c.out, 1e-12)) << c.what;
    }
}
