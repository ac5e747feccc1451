/*
 * Checks how createCameraViewTransitionPath picks a path kind and a duration for hand-built
 * requests, and checks the analysis numbers behind those picks. A table lists each request with
 * its expected kind, or a refusal, and its exact duration. The remaining tests call
 * prepareTransition, the anchor solvers and the builders directly. They trace worked moves (a
 * zoom, a turn in place, a 180-degree orbit, a rising turn and a roll in place) through the fields
 * those calls expose.
 */
#include "NavigationTestViews.h"
#include "TransitionMath.h"
#include "TransitionSelection.h"

#include <cmath>
#include <optional>

using namespace mervik::geometry;
using mervik::geometry::test::near;
using navtest::constraints;
using navtest::kDeg;
using navtest::lookAt;
using navtest::viewFromAngles;

namespace {

// Shorthand constraint sets for the cases below; roll modes are passed inline where needed.
const CameraViewConstraints kNone = constraints(false, false);
const CameraViewConstraints kOrbit = constraints(true, true);
const CameraViewConstraints kBase = constraints(true, false);

} // namespace

TEST(TransitionSelection, WorkedRequests)
{
    // Home looks at the origin from 10 units down the -y axis. The rising pair turns the heading
    // by 120 degrees while the eye climbs 5 units and shifts 4 along x.
    const CameraView home = lookAt({0, -10, 0}, {0, 0, 0});
    const CameraView rising0 = viewFromAngles({0, 0, 0}, 90 * kDeg, 0);
    const CameraView rising1 = viewFromAngles({4, 0, 5}, 210 * kDeg, 0);
    const struct
    {
        const char* what;
        CameraViewTransitionRequest request;
        // nullopt means the request must be refused; duration is then not checked.
        std::optional<TransitionPathKind> kind; // none: refused
        // The table's durations fit minDuration plus a factor times the range. With 0.2 to 2.0,
        // 1.1 = 0.2 + 0.5 × 1.8 and 2.0 is the whole range; equal bounds pin the duration at 0.28.
        double duration;
    } cases[] = {
        {"min above max", {home, lookAt({0, -5, 0}, {0, 0, 0}), 0.3, 0.2, kNone}, std::nullopt, 0},
        {"NaN duration", {home, lookAt({0, -5, 0}, {0, 0, 0}), NAN, 1.0, kNone}, std::nullopt, 0},
        {"negative duration", {home, lookAt({0, -5, 0}, {0, 0, 0}), -0.1, 1.0, kNone}, std::nullopt, 0},
        {"fixed 0.28 s zoom", {home, lookAt({0, -5, 0}, {0, 0, 0}), 0.28, 0.28, kOrbit},
         TransitionPathKind::DirectionConstant, 0.28},
        {"fixed 0.28 s orbit", {home, lookAt({0, 10, 0}, {0, 0, 0}), 0.28, 0.28, kOrbit},
         TransitionPathKind::FixedAnchor, 0.28},
        {"home zoom", {home, lookAt({0, -5, 0}, {0, 0, 0}), 0.2, 2.0, kOrbit}, TransitionPathKind::DirectionConstant,
         1.1},
        {"90 degree turn in place", {home, lookAt({0, -10, 0}, {10, -10, 0}), 0.2, 2.0, kOrbit},
         TransitionPathKind::FixedEyeOrientation, 1.1},
        {"180 degree orbit, base constraints", {home, lookAt({0, 10, 0}, {0, 0, 0}), 0.2, 2.0, kBase},
         TransitionPathKind::FixedAnchor, 2.0},
        {"180 degree orbit, orbit constraints", {home, lookAt({0, 10, 0}, {0, 0, 0}), 0.2, 2.0, kOrbit},
         TransitionPathKind::FixedAnchor, 2.0},
        {"180 degree orbit, no constraints", {home, lookAt({0, 10, 0}, {0, 0, 0}), 0.2, 2.0, kNone},
         TransitionPathKind::FixedAnchor, 2.0},
        {"rising 120 degree turn", {rising0, rising1, 0.2, 2.0, kNone}, TransitionPathKind::Free, 2.0},
        {"rising 120 degree turn, pitch limit", {rising0, rising1, 0.2, 2.0, kBase}, TransitionPathKind::Free, 2.0},
        {"ReturnToLevel with a rolled end",
         {home, viewFromAngles({0, -10, 0}, 90 * kDeg, 0, 20 * kDeg), 0.2, 2.0,
          constraints(false, false, CameraRollMode::ReturnToLevel)},
         std::nullopt, 0},
        {"ReturnToLevel from a rolled start",
         {viewFromAngles({0, -10, 0}, 90 * kDeg, 0, 20 * kDeg), home, 0.2, 2.0,
          constraints(false, false, CameraRollMode::ReturnToLevel)},
         TransitionPathKind::DirectionConstant, 0.2},
        {"Level with a rolled end",
         {home, viewFromAngles({0, -10, 0}, 90 * kDeg, 0, 20 * kDeg), 0.2, 2.0,
          constraints(false, false, CameraRollMode::Level)},
         std::nullopt, 0},
        {"upright with a roll mode", {home, lookAt({0, -5, 0}, {0, 0, 0}), 0.2, 2.0,
                                      constraints(false, true, CameraRollMode::Level)},
         std::nullopt, 0},
        {"upright, end rolled by 10 degrees",
         {home, viewFromAngles({0, -10, 0}, 90 * kDeg, 0, 10 * kDeg), 0.2, 2.0, kOrbit}, std::nullopt, 0},
        {"roll mode out of range", {home, lookAt({0, -5, 0}, {0, 0, 0}), 0.2, 2.0,
                                    constraints(false, false, static_cast<CameraRollMode>(7))},
         std::nullopt, 0},
        {"end beyond the pitch limit", {home, viewFromAngles({0, -10, 0}, 90 * kDeg, 89.0001 * kDeg), 0.2, 2.0, kBase},
         std::nullopt, 0},
        {"30 degree roll in place", {home, viewFromAngles({0, -10, 0}, 90 * kDeg, 0, 30 * kDeg), 0.2, 2.0, kNone},
         TransitionPathKind::DirectionConstant, 0.2},
        {"degenerate end view", {home, lookAt({0, -5, 0}, {0, -5, 0}), 0.2, 2.0, kNone}, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        const auto path = createCameraViewTransitionPath(c.request);
        // A path must exist exactly when the case expects a kind.
        ASSERT_EQ(path != nullptr, c.kind.has_value()) << c.what;
        if (!path)
            continue;
        const TransitionPathBase* details = transitionPathDetails(*path);
        ASSERT_NE(details, nullptr) << c.what;
        EXPECT_EQ(details->kind(), *c.kind) << c.what;
        EXPECT_NEAR(path->duration(), c.duration, 1e-12) << c.what;
        // The path must end on the requested view bit for bit.
        EXPECT_TRUE(navtest::sameBits(path->targetView(), c.request.to)) << c.what;
        // The built path must also pass its own validation against the request's constraints.
        EXPECT_TRUE(path->validate(c.request.constraints)) << c.what;
    }
}

TEST(TransitionSelection, HomeZoomIsAGeometricSlideTowardsTheCentre)
{
    const CameraViewTransitionRequest request{lookAt({0, -10, 0}, {0, 0, 0}), lookAt({0, -5, 0}, {0, 0, 0}), 0.2, 2.0,
                                              kOrbit};
    TransitionAnalysis a;
    ASSERT_TRUE(prepareTransition(request, a));
    // A straight zoom along the view line: no sideways offset, no target travel, and a 5-unit
    // dolly from distance 10 to distance 5.
    EXPECT_NEAR(a.lateralOffset, 0.0, 1e-15);
    EXPECT_NEAR(a.distanceRatio, 0.25, 1e-15);
    EXPECT_NEAR(a.eyeTravel, 0.5, 1e-15);
    EXPECT_NEAR(a.targetTravel, 0.0, 1e-15);
    EXPECT_NEAR(a.dolly, 5.0, 1e-15);

    const auto path = createCameraViewTransitionPath(request);
    ASSERT_TRUE(path);
    const auto* zoom = dynamic_cast<const DirectionConstantCameraPath*>(transitionPathDetails(*path));
    ASSERT_NE(zoom, nullptr);
    EXPECT_TRUE(zoom->scaled);
    EXPECT_TRUE(near(zoom->zoomCentre, {0, 0, 0}, 1e-12));
    // The start scale is 2 because the start distance of 10 is twice the end distance of 5.
    EXPECT_NEAR(zoom->startScale, 2.0, 1e-15);
    EXPECT_NEAR(path->duration(), 1.1, 1e-12);
    CameraView halfway;
    ASSERT_TRUE(path->evaluate(0.5, halfway)); // eased time 0.5
    // Halfway the eye sits 5√2 ≈ 7.07 from the centre. That is the geometric mean of 10 and 5, not
    // the linear midpoint 7.5.
    EXPECT_TRUE(near(halfway.eye, {0, -5 * std::sqrt(2.0), 0}, 1e-12));
    EXPECT_TRUE(near(halfway.target, {0, 0, 0}, 1e-12));
}

TEST(TransitionSelection, TurnsAndOrbitsAreTimedByTheirAngle)
{
    const CameraView home = lookAt({0, -10, 0}, {0, 0, 0});
    TransitionAnalysis a;
    // A 90 degree turn in place: half of a half turn.
    ASSERT_TRUE(prepareTransition({home, lookAt({0, -10, 0}, {10, -10, 0}), 0, 1, kNone}, a));
    EXPECT_NEAR(a.rotationAngle, 90 * kDeg, 1e-12);
    const auto turn = buildFixedEyeOrientationPath(a);
    ASSERT_TRUE(turn);
    EXPECT_NEAR(turn->duration(), 0.5, 1e-12);

    // A 180 degree orbit about the target: the pure-rotation anchor is the target.
    ASSERT_TRUE(prepareTransition({home, lookAt({0, 10, 0}, {0, 0, 0}), 0, 1, kBase}, a));
    AnchorSolution anchor;
    ASSERT_TRUE(solveRotationAnchor(a, anchor));
    // Turning about the target alone maps the start view onto the end view, so the anchor is the
    // origin at radius 10.
    EXPECT_EQ(anchor.kind, AnchorSolution::PureRotation);
    EXPECT_TRUE(near(anchor.anchor, {0, 0, 0}, 1e-9));
    EXPECT_NEAR(anchor.radius0, 10.0, 1e-9);
    ASSERT_TRUE(solveScaledRotationAnchor(a, anchor));
    // The scaled solver finds the same point, where both view rays cross at the origin.
    EXPECT_EQ(anchor.kind, AnchorSolution::ViewRayIntersection);
    EXPECT_TRUE(near(anchor.anchor, {0, 0, 0}, 1e-12));
    const auto orbit = createCameraViewTransitionPath({home, lookAt({0, 10, 0}, {0, 0, 0}), 0, 1, kOrbit});
    ASSERT_TRUE(orbit);
    CameraView halfway;
    ASSERT_TRUE(orbit->evaluate(0.5, halfway));
    // Halfway along, the eye is still 10 from the origin and level, so the path is an arc rather
    // than a chord through the target.
    EXPECT_NEAR(halfway.eye.distanceTo(Point3d::kOrigin), 10.0, 1e-9) << "stays on the orbit";
    EXPECT_NEAR(halfway.eye.z, 0.0, 1e-9);
    EXPECT_TRUE(near(halfway.target, {0, 0, 0}, 1e-9));
}

TEST(TransitionSelection, LargeFreeTurnsSwingTheEyeUnlessConstrained)
{
    const CameraView from = viewFromAngles({0, 0, 0}, 90 * kDeg, 0);
    const CameraView to = viewFromAngles({4, 0, 5}, 210 * kDeg, 0);
    TransitionAnalysis a;
    ASSERT_TRUE(prepareTransition({from, to, 0.2, 2.0, kNone}, a));
    AnchorSolution unused;
    // Neither solver succeeds because the eye rises 5 units along the turn axis and the two view
    // rays lie at different heights.
    EXPECT_FALSE(solveRotationAnchor(a, unused)) << "travel along the turn axis";
    EXPECT_FALSE(solveScaledRotationAnchor(a, unused)) << "rays at different heights";

    const auto path = createCameraViewTransitionPath({from, to, 0.2, 2.0, kNone});
    ASSERT_TRUE(path);
    const auto* free = dynamic_cast<const FreeCameraTransitionPath*>(transitionPathDetails(*path));
    ASSERT_NE(free, nullptr);
    EXPECT_NEAR(free->swingWeight, 0.31744, 1e-12);
    // The 5-unit rise along the vertical axis gives an axial offset of 5.
    EXPECT_NEAR(free->axialOffset, 5.0, 1e-12);
    EXPECT_TRUE(near(free->axis, {0, 0, 1}, 1e-12));
    EXPECT_EQ(path->duration(), 2.0);
    CameraView mid;
    ASSERT_TRUE(path->evaluate(0.5, mid));
    // Without constraints the eye swings away from the straight midpoint (2,0,2.5).
    EXPECT_GT(mid.eye.distanceTo({2, 0, 2.5}), 0.1) << "bent away from the straight line";

    const auto limited = createCameraViewTransitionPath({from, to, 0.2, 2.0, kBase});
    ASSERT_TRUE(limited);
    const auto* straight = dynamic_cast<const FreeCameraTransitionPath*>(transitionPathDetails(*limited));
    ASSERT_NE(straight, nullptr);
    // Under kBase the swing is switched off, so the eye runs along the straight line and passes
    // exactly through its midpoint.
    EXPECT_EQ(straight->swingWeight, 0.0);
    ASSERT_TRUE(limited->evaluate(0.5, mid));
    EXPECT_TRUE(near(mid.eye, {2, 0, 2.5}, 1e-12)) << "straight eye path";
}

TEST(TransitionSelection, RollInPlaceTurnsTheUpTheShorterWay)
{
    const struct
    {
        const char* what;
        double fromRoll, toRoll, halfwayRoll;
    } cases[] = {
        {"30 degrees from level", 0.0, 30 * kDeg, 15 * kDeg},
        {"across the half turn", -170 * kDeg, 160 * kDeg, 175 * kDeg},
    };
    for (const auto& c : cases) {
        const CameraView from = viewFromAngles({0, -10, 0}, 90 * kDeg, 0, c.fromRoll);
        const CameraView to = viewFromAngles({0, -10, 0}, 90 * kDeg, 0, c.toRoll);
        const auto path = createCameraViewTransitionPath({from, to, 0.2, 2.0, kNone});
        ASSERT_TRUE(path) << c.what;
        const auto* details = dynamic_cast<const DirectionConstantCameraPath*>(transitionPathDetails(*path));
        ASSERT_NE(details, nullptr) << c.what;
        EXPECT_FALSE(details->scaled) << c.what << ": zero-travel translation";
        EXPECT_EQ(details->common().plan.kind, OrientationPlanKind::RollAboutAxis) << c.what;
        // A pure roll has a duration factor of 0, so the duration is minDuration.
        EXPECT_NEAR(path->duration(), 0.2, 1e-15) << c.what << ": factor 0 gives minDuration";
        CameraView mid;
        ASSERT_TRUE(path->evaluate(0.5, mid)) << c.what;
        EXPECT_NEAR(TransitionMath::rollAngle(mid.target - mid.eye, mid.up), c.halfwayRoll, 1e-12) << c.what;
        // The eye must not move at all during a roll in place; the tolerance is zero.
        EXPECT_TRUE(near(mid.eye, from.eye, 0.0)) << c.what;
        EXPECT_TRUE(near(mid.target, from.target, 1e-12)) << c.what;
    }
}
