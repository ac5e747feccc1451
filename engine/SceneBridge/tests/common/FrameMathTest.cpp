// The pure maths of the render step and of cameras: budgets, the frame-context step, projections,
// look-at, the fit ratio, fit2Box over random boxes, rotation helpers and the screen-scale factor.
#include "View/CameraImpl.h"
#include "View/FrameStep.h"

#include <SceneBridge/Camera.h>
#include <SceneBridge/IdManager.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/TransformUtils.h>

#include <hexar/HexarRecorder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace mervik::SceneBridge {
namespace {

using geometry::Matrix3d;
using geometry::Point3d;
using geometry::Quaternion;
using geometry::Vector3d;

// Budgets are compared as exact byte counts, so each expected value is written as a whole multiple
// of this.
constexpr std::uint64_t MiB = 1024 * 1024;

// Between 6 and 16.6 ms both budgets fall linearly towards 16 MiB. Streaming falls from 32 MiB and
// LOD from 128 MiB. At 11.3 ms the fraction left is (16.6 - 11.3) / 10.6 = 0.5, which gives 16 +
// 0.5 x 16 = 24 MiB and 16 + 0.5 x 112 = 72 MiB. At 0 ms the expected LOD budget is 64 MiB, but at
// 3 ms it is 128 MiB, so a zero time does not count as the fastest band.
TEST(FrameMath, BudgetsFollowTheLastDrawingTime)
{
    const struct {
        double ms;
        std::uint64_t streaming, lod;
    } cases[] = {{0, 32 * MiB, 64 * MiB},   {6, 32 * MiB, 128 * MiB}, {11.3, 24 * MiB, 72 * MiB},
                 {16.6, 16 * MiB, 16 * MiB}, {30, 16 * MiB, 16 * MiB}, {3, 32 * MiB, 128 * MiB}};
    for (const auto& c : cases) {
        EXPECT_EQ(framestep::streamingPayloadBudget(c.ms), c.streaming) << c.ms << " ms";
        EXPECT_EQ(framestep::lodResultBudget(c.ms), c.lod) << c.ms << " ms";
    }
    // Between the bands the budgets are truncated, never rounded up.
    EXPECT_EQ(framestep::streamingPayloadBudget(7), std::uint64_t(16.0 * MiB + (9.6 / 10.6) * 16.0 * MiB));
}

// The context, the has-previous flag and the last timestamp are caller-owned state that `advance`
// updates in place. The first call yields frame 1 with a zero delta and a discontinuity. A 0.3 s
// gap is clamped to a delta of 0.1 without a discontinuity. A 0.6 s gap, a clock going backwards
// or NaN each give a zero delta and a discontinuity.
TEST(FrameMath, FrameContextStepsOnTheGivenClock)
{
    RenderFrameContext c;
    bool has = false;
    double last = 0;
    framestep::advance(c, has, last, 100.0);
    EXPECT_EQ(c, (RenderFrameContext{1, 0, true})) << "first frame";
    framestep::advance(c, has, last, 100.3);
    EXPECT_EQ(c.frameIndex, 2u);
    EXPECT_DOUBLE_EQ(c.deltaSeconds, 0.1);
    EXPECT_FALSE(c.discontinuity);
    framestep::advance(c, has, last, 100.32);
    EXPECT_NEAR(c.deltaSeconds, 0.02, 1e-9);
    for (double next : {100.92, 100.5, std::numeric_limits<double>::quiet_NaN()}) {
        framestep::advance(c, has, last, next);
        EXPECT_EQ(c.deltaSeconds, 0) << next;
        EXPECT_TRUE(c.discontinuity) << next;
    }
}

// Compares all sixteen entries, including the bottom row, so a wrong w row fails just like a wrong
// linear part.
void expectRows(const Matrix3d& m, const double rows[4][4], const char* label)
{
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c)
            EXPECT_NEAR(m(r, c), rows[r][c], 1e-12) << label << " at " << r << "," << c;
}

// The expected rows map depth to [0, 1] in a right-handed frame. With near 1 and far 3, both
// -far/(far - near) and -near*far/(far - near) come to -1.5. Aspect 2 halves the x scale of
// 1/tan(45 degrees) = 1. For the orthographic case, with left -1 and right 3 the x scale is 2/4 =
// 0.5 and the offset is -(3 + -1)/4 = -0.5.
TEST(FrameMath, ProjectionRows)
{
    const double perspective[4][4] = {{0.5, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1.5, -1.5}, {0, 0, -1, 0}};
    expectRows(perspectiveProjection({90, 2, 1, 3}), perspective, "perspective");
    const double ortho[4][4] = {{0.5, 0, 0, -0.5}, {0, 1, 0, 0}, {0, 0, -0.5, -0.5}, {0, 0, 0, 1}};
    expectRows(orthographicProjection({-1, 3, -1, 1, 1, 3}), ortho, "orthographic");
}

// `readViewFrame` has to recover the eye that `lookAtView` was given, and the target has to land
// on the negative Z axis of view space. A non-finite translation entry makes the read fail instead
// of producing a frame.
TEST(FrameMath, LookAtRoundTripsThroughTheViewFrame)
{
    const Point3d eye(3, -4, 5);
    const Matrix3d view = lookAtView(eye, Point3d(1, 2, 0), Vector3d(0, 0, 1));
    ViewFrame f;
    ASSERT_TRUE(readViewFrame(view, f));
    EXPECT_NEAR((f.eye - eye).length(), 0, 1e-12);
    const Point3d target = view * Point3d(1, 2, 0);
    EXPECT_NEAR(target.x, 0, 1e-12);
    EXPECT_NEAR(target.y, 0, 1e-12);
    EXPECT_LT(target.z, 0) << "the target lies along -Z";
    Matrix3d broken = view;
    broken(0, 3) = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(readViewFrame(broken, f));
}

// The scene is built by the member initialiser, which runs in the constructor, before `SetUp`
// resets the recorder.
struct CameraScene : ::testing::Test {
    void SetUp() override { hexar::recorder::reset(); }
    Scene scene{IdManager::getInstance().getId(), SceneType::Scene3d};
};

// The ratio ends up in [0.05, 1], and a non-finite input falls back to 0.9. For example, 3 becomes
// 1, 0.01 becomes 0.05 and 0.5 is kept.
TEST_F(CameraScene, FitRatioIsClamped)
{
    Camera camera(scene.getId(), IdManager::getInstance().getId(), PerspectiveProjectionParam{});
    const struct {
        float in, out;
    } cases[] = {{std::nanf(""), 0.9f}, {INFINITY, 0.9f}, {3.0f, 1.0f}, {0.01f, 0.05f}, {0.5f, 0.5f}};
    for (const auto& c : cases) {
        camera.setFitBoxScreenRatio(c.in);
        EXPECT_EQ(camera.getFitBoxScreenRatio(), c.out) << c.in;
    }
}

// Every corner of a fitted box lands inside NDC [-J, J] (with a little slack for the depth radius).
TEST_F(CameraScene, Fit2BoxKeepsEveryCornerInsideTheRatio)
{
    // The fixed seed makes every random view and box the same on each run, so a failing index can
    // be reproduced.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-50, 50), size(0.01, 30), dir(-1, 1);
    for (bool ortho : {false, true}) {
        Camera camera(scene.getId(), IdManager::getInstance().getId(), PerspectiveProjectionParam{50, 1.6, 0.1, 1e6});
        if (ortho)
            ASSERT_TRUE(camera.setOrthographicProjectionParam({-2, 2, -1, 1, 0.1, 100}));
        camera.setFitBoxScreenRatio(0.8f);
        for (int i = 0; i < 200; ++i) {
            const Vector3d look(dir(rng), dir(rng), dir(rng));
            // Directions shorter than 0.1 are skipped, so the eye, placed 10 units back along
            // `look`, stays well away from the target.
            if (look.length() < 0.1)
                continue;
            camera.setViewMatrix3d(lookAtView(Point3d(0, 0, 0) - look * 10, Point3d(0, 0, 0), Vector3d(0, 0, 1)));
            const Point3d lo(u(rng), u(rng), u(rng));
            const BoundingBox3D box{lo.x, lo.y, lo.z, lo.x + size(rng), lo.y + size(rng), lo.z + size(rng)};
            ASSERT_TRUE(camera.fit2Box(box)) << i;
            // Projection times view takes world corners straight to NDC, so the bound checked
            // below is the fit ratio set above, 0.8.
            const Matrix3d clip = camera.getProjectionMatrix3d() * camera.getViewMatrix3d();
            // Bits 0, 1 and 2 of k pick max or min on x, y and z, which enumerates all eight
            // corners.
            for (int k = 0; k < 8; ++k) {
                const Point3d corner((k & 1) ? box.maxX : box.minX, (k & 2) ? box.maxY : box.minY,
                                     (k & 4) ? box.maxZ : box.minZ);
                const Point3d ndc = clip * corner;
                EXPECT_LE(std::fabs(ndc.x), 0.8 + 1e-6) << (ortho ? "ortho " : "persp ") << i;
                EXPECT_LE(std::fabs(ndc.y), 0.8 + 1e-6) << (ortho ? "ortho " : "persp ") << i;
            }
        }
    }
    Camera camera(scene.getId(), IdManager::getInstance().getId(), PerspectiveProjectionParam{});
    const Matrix3d before = camera.getViewMatrix3d();
    // An inverted box and a non-finite box are both refused, and the view has to stay exactly as
    // it was. A degenerate one-point box is accepted. A 2D box is refused by this 3D camera.
    EXPECT_FALSE(camera.fit2Box(BoundingBox3D{1, 0, 0, 0, 1, 1})) << "inverted";
    EXPECT_FALSE(camera.fit2Box(BoundingBox3D{0, 0, 0, NAN, 1, 1})) << "not finite";
    EXPECT_TRUE(camera.getViewMatrix3d().isEqualTo(before));
    EXPECT_TRUE(camera.fit2Box(BoundingBox3D{1, 1, 1, 1, 1, 1})) << "a one-point box still fits";
    EXPECT_FALSE(camera.fit2Box(BoundingBox2D{0, 0, 1, 1}));
}

TEST(FrameMath, RotationHelpers)
{
    Quaternion q;
    // The axis (0, 0, 2) is normalised first. A half turn then gives w = cos(pi/2) = 0 and z =
    // sin(pi/2) = 1.
    ASSERT_TRUE(tryMakeAngleAxisQuaternion(M_PI, Vector3d(0, 0, 2), q));
    EXPECT_NEAR(q.w, 0, 1e-12);
    EXPECT_NEAR(q.x, 0, 1e-12);
    EXPECT_NEAR(q.y, 0, 1e-12);
    EXPECT_NEAR(q.z, 1, 1e-12);
    const Quaternion untouched(0.5, 0.5, 0.5, 0.5);
    Quaternion out = untouched;
    // Both failing calls must leave the output quaternion as it was, which the check on `w` below
    // confirms.
    EXPECT_FALSE(tryMakeAngleAxisQuaternion(1.0, Vector3d(0, 0, 0), out)) << "zero axis";
    EXPECT_FALSE(tryMakeQuaternionFromBasis(Vector3d(1, 0, 0), Vector3d(0, 1, 0), Vector3d(0, 0, -1), out))
        << "left-handed";
    EXPECT_EQ(out.w, untouched.w);

    Matrix3d mirrored = Matrix3d::kIdentity;
    mirrored(0, 0) = -2; // mirrored and scaled along x, sheared
    mirrored(0, 1) = 0.5;
    mirrored(2, 2) = 3;
    Matrix3d r;
    // The input has determinant -2 x 1 x 3 = -6. Extraction still has to yield a proper rotation
    // whose third column keeps the direction of the scaled +Z axis.
    ASSERT_TRUE(tryExtractRotationMatrix3d(mirrored, r));
    Quaternion proper;
    EXPECT_TRUE(tryMakeQuaternionFromRotationMatrix3d(r, proper)) << "a proper rotation";
    EXPECT_GT(Vector3d(r(0, 2), r(1, 2), r(2, 2)).dotProduct(Vector3d(0, 0, 3)), 0);

    // The quaternion has to turn local +Z onto the normalised first vector, (0, -1, 0).
    ASSERT_TRUE(tryComputeRotateToCameraQuaternion(Vector3d(0, -5, 0), Vector3d(0, 0, 1), q));
    const Vector3d z = rotateVectorByQuaternion(q, Vector3d(0, 0, 1));
    EXPECT_NEAR(z.y, -1, 1e-12) << "+Z towards the camera";
}

TEST(FrameMath, ScreenScaleFactor)
{
    // A camera 10 units in front of the point, 90 degrees vertical field on 200 x 200 pixels: one unit
    // spans 10 pixels, so a radius of 3.6 spans 36.
    const Matrix3d view = lookAtView(Point3d(0, 0, 10), Point3d(0, 0, 0), Vector3d(0, 1, 0));
    const Matrix3d projection = perspectiveProjection({90, 1, 0.1, 100});
    // This maps NDC [-1, 1] onto 0..200 pixels, with y flipped so that it grows downwards.
    Matrix3d screen = Matrix3d::kIdentity;
    screen(0, 0) = 100;
    screen(0, 3) = 100;
    screen(1, 1) = -100;
    screen(1, 3) = 100;
    const struct {
        double minScale, maxScale, expected;
    } cases[] = {{0, 0, 1.0}, {2, 0, 2.0}, {0, 0.5, 0.5}};
    for (const auto& c : cases) {
        AutoTransformConfig config;
        config.keepScreenSize = true;
        config.size = 72;
        config.minScale = c.minScale;
        config.maxScale = c.maxScale;
        double factor = -1;
        ASSERT_TRUE(tryComputeAutoScaleToScreenFactor(Point3d(0, 0, 0), 3.6, view, projection, screen, config, factor));
        EXPECT_NEAR(factor, c.expected, 1e-9) << c.minScale << "/" << c.maxScale;
    }
    double factor = 7;
    // A zero radius is refused, and the output has to keep its previous value of 7.
    EXPECT_FALSE(tryComputeAutoScaleToScreenFactor(Point3d(0, 0, 0), 0, view, projection, screen, {}, factor));
    EXPECT_EQ(factor, 7);
}

} // namespace
} // namespace mervik::SceneBridge
