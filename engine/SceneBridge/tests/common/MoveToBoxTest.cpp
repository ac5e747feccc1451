// The camera move-to-box flight over the recorder: which flights are refused, the easing curves, the
// frame-by-frame advance and hand-over, the up fallbacks and the fitted distance and window.
#include "StageRig.h"
#include "SceneMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mervik::SceneBridge {
namespace {

namespace rec = hexar::recorder;
using geometry::Point3d;
using geometry::Vector3d;
using test::StageRig;

using scenemath::kPi;
const BoundingBox3D kUnitBox{-1, -1, -1, 1, 1, 1};

struct MoveToBox : ::testing::Test {
    void SetUp() override { rec::reset(); }
    // Linear easing makes the eye's progress proportional to elapsed time, which the halfway
    // checks rely on.
    static MoveToBoxOptions linear(double seconds)
    {
        MoveToBoxOptions o;
        o.durationSeconds = seconds;
        o.easing = std::uint8_t(MoveToBoxEasing::Linear);
        return o;
    }
};

// A flight is valid only with a finite, positive duration, a non-zero direction and a non-empty,
// finite box.
TEST_F(MoveToBox, RefusedFlights)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* label;
        double duration;
        Vector3d direction;
        BoundingBox3D box;
        bool valid;
    } cases[] = {
        {"one second", 1, {0, 0, 1}, kUnitBox, true},
        {"zero duration", 0, {0, 0, 1}, kUnitBox, false},
        {"negative duration", -1, {0, 0, 1}, kUnitBox, false},
        {"NaN duration", nan, {0, 0, 1}, kUnitBox, false},
        {"infinite duration", inf, {0, 0, 1}, kUnitBox, false},
        {"zero direction", 1, {0, 0, 0}, kUnitBox, false},
        {"empty scene box", 1, {0, 0, 1}, BoundingBox3D{}, false},
        {"NaN box", 1, {0, 0, 1}, BoundingBox3D{-1, -1, nan, 1, 1, 1}, false},
        {"infinite box", 1, {0, 0, 1}, BoundingBox3D{-inf, -1, -1, inf, 1, 1}, false},
    };
    for (const auto& c : cases) {
        StageRig rig;
        CameraMoveToBoxController flight(rig.stage.get(), c.box, c.direction, {0, 1, 0}, linear(c.duration));
        EXPECT_EQ(flight.isValid(), c.valid) << c.label;
        if (!c.valid) {
            const auto before = rig.camera->getViewMatrix3d();
            // An invalid flight reports itself finished on the first advance and leaves the view
            // exactly as it was.
            EXPECT_TRUE(flight.advance(0.1)) << c.label << ": nothing to fly";
            EXPECT_TRUE(rig.camera->getViewMatrix3d().isEqualTo(before, geometry::Tol(0, 0))) << c.label;
        }
    }
    // Without a stage there is nothing to fly, so the flight is invalid.
    CameraMoveToBoxController noStage(nullptr, kUnitBox, {0, 0, 1}, {0, 1, 0}, MoveToBoxOptions{});
    EXPECT_FALSE(noStage.isValid());
}

TEST_F(MoveToBox, EasingCurves)
{
    const struct {
        MoveToBoxEasing easing;
        double p, want;
    } cases[] = {
        {MoveToBoxEasing::EaseInOutCubic, 0.5, 0.5},  {MoveToBoxEasing::EaseInOutCubic, 0.25, 0.0625},
        {MoveToBoxEasing::EaseInOutCubic, 0.75, 0.9375}, {MoveToBoxEasing::SmoothStep, 0.25, 0.15625},
        {MoveToBoxEasing::EaseOutCubic, 0.5, 0.875},  {MoveToBoxEasing::Linear, 0.3, 0.3},
        {MoveToBoxEasing(9), 0.3, 0.3},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(movetobox::ease(std::uint8_t(c.easing), c.p), c.want) << int(c.easing) << " at " << c.p;
    // Codes 0 to 3 must all fix the endpoints at 0 and 1.
    for (std::uint8_t e = 0; e < 4; ++e) {
        EXPECT_DOUBLE_EQ(movetobox::ease(e, 0), 0) << int(e);
        EXPECT_DOUBLE_EQ(movetobox::ease(e, 1), 1) << int(e);
    }
}

TEST_F(MoveToBox, AdvancesFrameByFrameAndHandsOverOnce)
{
    StageRig rig;
    const Point3d startEye = rig.view().eye;
    CameraMoveToBoxController flight(rig.stage.get(), kUnitBox, {1, 0, 0}, {0, 1, 0}, linear(1.0));
    ASSERT_TRUE(flight.isValid());
    const auto before = rig.camera->getViewMatrix3d();
    // A zero or negative dt is rejected without progress, so it neither ends the flight nor moves
    // the camera.
    EXPECT_FALSE(flight.advance(0));
    EXPECT_FALSE(flight.advance(-1));
    EXPECT_TRUE(rig.camera->getViewMatrix3d().isEqualTo(before, geometry::Tol(0, 0))) << "dt <= 0 changes nothing";

    EXPECT_FALSE(flight.advance(0.25));
    EXPECT_FALSE(flight.advance(0.25));
    const Point3d half = rig.view().eye;
    const Point3d target = flight.targetEye();
    EXPECT_NEAR(half.x, (startEye.x + target.x) / 2, 1e-9) << "linear: halfway at half time";
    EXPECT_NEAR(half.z, (startEye.z + target.z) / 2, 1e-9);
    EXPECT_FALSE(flight.advance(0.25));
    // The manipulator is told nothing while the flight runs.
    EXPECT_EQ(rig.manipulator->handOvers, 0);
    EXPECT_TRUE(flight.advance(0.25)) << "the fourth quarter ends it";
    EXPECT_EQ(rig.manipulator->handOvers, 1);
    // The hand-over happens exactly once, at the end, and passes the final view matrix.
    EXPECT_TRUE(rig.manipulator->last.viewMatrix.isEqualTo(rig.camera->getViewMatrix3d(), geometry::Tol(0, 0)));
    // Advancing a finished flight returns true again without a second hand-over, and the flight
    // becomes invalid.
    EXPECT_TRUE(flight.advance(0.25));
    EXPECT_EQ(rig.manipulator->handOvers, 1) << "told once";
    EXPECT_FALSE(flight.isValid());

    // The camera ends on the +X side looking at the centre, with +Y up, rows orthonormal.
    const auto v = rig.view();
    EXPECT_NEAR(v.eye.x, target.x, 1e-9);
    EXPECT_NEAR(v.eye.y, 0, 1e-9);
    EXPECT_NEAR(v.eye.z, 0, 1e-9);
    // The backward axis along +X means the camera looks from +X at the centre.
    EXPECT_NEAR(v.z.x, 1, 1e-12);
    EXPECT_NEAR(v.y.y, 1, 1e-12);
}

TEST_F(MoveToBox, AnUpHintAlongTheViewFallsBack)
{
    const struct {
        const char* label;
        Vector3d direction, upHint, want;
    } cases[] = {
        {"side view, hint along it", {1, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        {"side view, hint opposite", {0, 0, 1}, {0, 0, -2}, {0, 1, 0}},
        {"top view", {0, 1, 0}, {0, 1, 0}, {0, 0, 1}},
        {"bottom view", {0, -1, 0}, {0, 0, 0}, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        StageRig rig;
        CameraMoveToBoxController flight(rig.stage.get(), kUnitBox, c.direction, c.upHint, linear(1));
        ASSERT_TRUE(flight.isValid()) << c.label;
        EXPECT_NEAR((flight.targetUp() - c.want).length(), 0, 1e-12) << c.label;
    }
}

TEST_F(MoveToBox, PerspectiveDistanceFitsBothAnglesOfTheStage)
{
    // A box 4 wide, 1 high, 1 deep seen from +Z with the fill 0.85.
    const BoundingBox3D wide{-2, -0.5, -0.5, 2, 0.5, 0.5};
    const double k = 1 / 0.85;
    const auto distance = [&](double fovDeg, double aspect) {
        const double tau = std::tan(fovDeg * kPi / 360);
        // Both terms use the box's larger half extent, 2. Each divides it by a half-angle tangent,
        // multiplies by 1/0.85 and adds the half depth 0.5. The larger distance wins.
        return std::max(2 / tau * k + 0.5, 2 / (tau * aspect) * k + 0.5);
    };
    const struct {
        const char* label;
        std::uint32_t width, height;
        double fovY, want;
    } cases[] = {
        {"landscape: the vertical angle decides", 800, 600, 60, 2 / std::tan(kPi / 6) * k + 0.5},
        {"portrait: the horizontal angle decides", 300, 600, 60, distance(60, 0.5)},
        {"fovY below 1 degree counts as 1", 800, 600, 0.5, distance(1, 4.0 / 3)},
    };
    for (const auto& c : cases) {
        StageRig rig(true, c.width, c.height);
        PerspectiveProjectionParam p = rig.camera->getPerspectiveProjectionParam();
        p.fovY = c.fovY;
        ASSERT_TRUE(rig.camera->setPerspectiveProjectionParam(p));
        CameraMoveToBoxController flight(rig.stage.get(), wide, {0, 0, 1}, {0, 1, 0}, MoveToBoxOptions{});
        ASSERT_TRUE(flight.isValid()) << c.label;
        EXPECT_NEAR(flight.targetEye().z, c.want, 1e-9) << c.label;
        EXPECT_NEAR(flight.targetEye().x, 0, 1e-12) << c.label;
    }
}

TEST_F(MoveToBox, AnOrthographicFlightFitsTheWindow)
{
    const struct {
        const char* label;
        bool onViewer;
        double halfWidth; // of the fitted window, before the fill
    } cases[] = {
        {"800 x 600 stage: widened to the aspect", true, 4.0 / 3},
        {"stage of height 0: aspect 1", false, 1},
    };
    for (const auto& c : cases) {
        StageRig rig(c.onViewer);
        ASSERT_TRUE(rig.camera->setOrthographicProjectionParam(OrthographicProjectionParam{-5, 5, -5, 5, 0.1, 100}));
        CameraMoveToBoxController flight(rig.stage.get(), kUnitBox, {0, 0, 1}, {0, 1, 0}, linear(1));
        ASSERT_TRUE(flight.isValid()) << c.label;
        // The box spans z from -1 to 1 and the eye stops at 2.5. The expected near and far planes
        // of 1 and 4 leave a margin of 0.5 beyond each face.
        EXPECT_NEAR(flight.targetEye().z, 2.5, 1e-12) << c.label;
        flight.advance(0.5);
        const OrthographicProjectionParam mid = rig.camera->getOrthographicProjectionParam();
        // Halfway through the linear flight, left lies midway between the starting -5 and the
        // fitted value.
        EXPECT_NEAR(mid.left, (-5 - c.halfWidth / 0.85) / 2, 1e-9) << c.label << ": interpolated";
        ASSERT_TRUE(flight.advance(0.5));
        const OrthographicProjectionParam o = rig.camera->getOrthographicProjectionParam();
        // The half height is 1 / 0.85. The half width is scaled by the stage aspect, 4/3, or by 1
        // when the stage has no height.
        EXPECT_NEAR(o.left, -c.halfWidth / 0.85, 1e-9) << c.label;
        EXPECT_NEAR(o.right, c.halfWidth / 0.85, 1e-9) << c.label;
        EXPECT_NEAR(o.top, 1 / 0.85, 1e-9) << c.label;
        EXPECT_NEAR(o.zNear, 1, 1e-12) << c.label;
        EXPECT_NEAR(o.zFar, 4, 1e-12) << c.label;
        EXPECT_TRUE(rig.camera->isOrthographic());
    }
}

} // namespace
} // namespace mervik::SceneBridge
