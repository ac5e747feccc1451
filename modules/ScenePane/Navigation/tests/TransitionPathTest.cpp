/*
 * Checks the transition math helpers and the camera transition paths built on them. The
 * TransitionMath blocks come first (easing, geometric interpolation, quaternion sign
 * canonicalisation, slerp, relative rotation, roll about a view direction, and elevation with
 * azimuth), each against hand-computed values. Paths are then made in two ways: by
 * createCameraViewTransitionPath from two views, or by hand from a TransitionPathCommon with a
 * chosen orientation plan, so that plans and end views the factory would refuse can still be
 * evaluated and validated. Last, CameraView's validity, frame, pitch and orientationDiffers are
 * checked on ordinary and degenerate views.
 */
#include "NavigationTestViews.h"
#include "NavigationNumerics.h"
#include "ScenePaneNavigation/CameraMath.h"
#include "TransitionMath.h"
#include "TransitionPaths.h"

#include <cmath>
#include <limits>

using namespace mervik::geometry;
using namespace TransitionMath;
using mervik::geometry::test::near;
using navtest::kDeg;
using navtest::kNaN;

namespace {

// Rotation by angle about z as (w, x, y, z) with half angles, so aboutZ(2.0) has w = cos 1 and z =
// sin 1.
Quaternion aboutZ(double angle)
{
    return {std::cos(angle / 2), 0, 0, std::sin(angle / 2)};
}

::testing::AssertionResult sameQuaternion(const Quaternion& a, const Quaternion& b, double eps)
{
    // A componentwise comparison, so q and -q count as different even though they turn a frame the
    // same way; the relativeRotation check below therefore accepts either sign.
    if (a.isEqualTo(b, Tol(eps)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.w << ", " << a.x << ", " << a.y << ", " << a.z << ") vs ("
                                         << b.w << ", " << b.x << ", " << b.y << ", " << b.z << ")";
}

std::unique_ptr<CameraViewTransitionPath> pathFor(const CameraView& from, const CameraView& to,
                                                  const CameraViewConstraints& c = {})
{
    return createCameraViewTransitionPath({from, to, 0.2, 2.0, c});
}

} // namespace

TEST(TransitionMath, EasingAndGeometricInterpolation)
{
    // The expected values are 6t^5 - 15t^4 + 10t^3 with t clamped to [0, 1]: at 0.25 that is
    // 0.005859375 - 0.05859375 + 0.15625 = 0.103515625, and -3 and 7 land on the ends.
    const struct
    {
        double t, eased;
    } easing[] = {{0.0, 0.0}, {0.25, 0.103515625}, {0.5, 0.5}, {0.75, 0.896484375}, {1.0, 1.0}, {-3.0, 0.0},
                  {7.0, 1.0}};
    // Exact equality, so the easing must reproduce these dyadic values to the last bit.
    for (const auto& c : easing)
        EXPECT_EQ(transitionEase(c.t), c.eased) << "t = " << c.t;

    // For a positive start the value is a*(b/a)^s, e.g. 10*0.25^0.5 = 5; a zero or negative start
    // falls back to a + s*(b - a), so 0 + 0.5*4 = 2 and -1 + 0.25*4 = 0.
    const struct
    {
        const char* what;
        double a, b, s, value;
    } geometric[] = {
        {"zoom 10 to 2.5 passes 5 halfway", 10.0, 2.5, 0.5, 5.0},
        {"start", 10.0, 2.5, 0.0, 10.0},
        {"end", 10.0, 2.5, 1.0, 2.5},
        {"zero start: linear", 0.0, 4.0, 0.5, 2.0},
        {"negative start: linear", -1.0, 3.0, 0.25, 0.0},
    };
    for (const auto& c : geometric)
        EXPECT_NEAR(interpolateGeometric(c.a, c.b, c.s), c.value, 1e-12) << c.what;
    // A NaN end propagates instead of producing a number.
    EXPECT_TRUE(std::isnan(interpolateGeometric(kNaN, 1.0, 0.5)));
}

TEST(TransitionMath, QuaternionBlocks)
{
    // The first component, in w, x, y, z order, whose magnitude is not tiny decides the sign:
    // 1e-16 is skipped while 2e-15 counts. A negative deciding component flips every component,
    // the skipped w included; when all are tiny nothing changes.
    const struct
    {
        const char* what;
        Quaternion in, out;
    } canonical[] = {
        {"tiny leading component skipped", {1e-16, 0, -1, 0}, {-1e-16, 0, 1, 0}},
        {"negative w", {-0.5, 0.5, -0.5, 0.5}, {0.5, -0.5, 0.5, -0.5}},
        {"positive first component kept", {0, 0, 2e-15, -1}, {0, 0, 2e-15, -1}},
        {"all components tiny: unchanged", {-1e-16, 1e-16, 0, 0}, {-1e-16, 1e-16, 0, 0}},
    };
    for (const auto& c : canonical) {
        const Quaternion q = canonicalizeQuaternion(c.in);
        // Compared bit for bit, so even the sign of the skipped tiny w matters.
        EXPECT_TRUE(q.w == c.out.w && q.x == c.out.x && q.y == c.out.y && q.z == c.out.z) << c.what;
    }

    // Nearly parallel orientations blend linearly and renormalise.
    const Quaternion q0 = Quaternion::kIdentity;
    const Quaternion close = aboutZ(0.02); // dot cos(0.01) > 0.9995
    // The expected linear blend with weights 0.7 and 0.3, divided by its norm below.
    const Quaternion blend = q0 * 0.7 + close * 0.3;
    EXPECT_TRUE(sameQuaternion(slerpQuaternion(q0, close, 0.3), blend * (1.0 / blend.norm()), 1e-15));
    // A dot product of -0.9999 is treated as +0.9999 after negating q1.
    const Quaternion far = aboutZ(2 * std::acos(0.9999));
    // -far has a dot of -0.9999 with the identity.
    ASSERT_NEAR(q0.dotProduct(-far), -0.9999, 1e-15);
    // After negation the dot is 0.9999, so the halfway rotation is half of far's angle, about z by
    // acos(0.9999).
    EXPECT_TRUE(sameQuaternion(slerpQuaternion(q0, -far, 0.5), aboutZ(std::acos(0.9999)), 1e-12));
    // A quarter of the way through a 2 rad turn about z is 0.5 rad.
    EXPECT_TRUE(sameQuaternion(slerpQuaternion(q0, aboutZ(2.0), 0.25), aboutZ(0.5), 1e-12));

    // relativeRotation turns q0 into q1; its axis and angle.
    const Quaternion a = quaternionFromAxes({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    // a is the identity frame built from the axes, b is a turned 120 degrees about z.
    const Quaternion b = aboutZ(120 * kDeg) * a;
    // -b is passed to show that the sign of the target does not change the rotation found.
    const Quaternion r = relativeRotation(a, -b);
    EXPECT_TRUE(sameQuaternion(r * a, b, 1e-12) || sameQuaternion(r * a, -b, 1e-12));
    Vector3d axis;
    double angle = 0.0;
    ASSERT_TRUE(rotationAxisAngle(r, axis, angle));
    EXPECT_TRUE(near(axis, {0, 0, 1}, 1e-12));
    EXPECT_NEAR(angle, 120 * kDeg, 1e-12);
    // The identity has no rotation axis, so no axis and angle are reported.
    EXPECT_FALSE(rotationAxisAngle(Quaternion::kIdentity, axis, angle)) << "no axis";
    // A NaN component is refused as well.
    EXPECT_FALSE(rotationAxisAngle({kNaN, 0, 0, 1}, axis, angle));
}

TEST(TransitionMath, RollDecompositionRoundTrips)
{
    // The directions include a non-unit one (0, 0, 3) and two vertical ones, whose zero roll can
    // only come from the fallback up.
    const struct
    {
        const char* what;
        Vector3d direction, fallbackUp;
    } directions[] = {
        {"level", {1, 0, 0}, {0, 0, 1}},
        {"tilted", {0.3, -0.4, 0.6}, {0, 0, 1}},
        {"straight down, fallback y", {0, 0, -1}, {0, 1, 0}},
        {"straight up, fallback x", {0, 0, 3}, {1, 0, 0}},
    };
    for (const auto& d : directions) {
        // Rolls away from zero and near the half turn, each of which must be read back unchanged.
        for (const double roll : {0.0, 30 * kDeg, -120 * kDeg, 179 * kDeg}) {
            const Vector3d up = upFromRoll(d.direction, d.fallbackUp, roll);
            EXPECT_NEAR(up.length(), 1.0, 1e-12) << d.what;
            EXPECT_NEAR(up.dotProduct(d.direction), 0.0, 1e-12) << d.what;
            EXPECT_NEAR(rollAngle(d.direction, up, d.fallbackUp), roll, 1e-12) << d.what << " roll " << roll;
            // Without the fallback a vertical direction measures zero roll from the up itself.
            const bool vertical = d.direction.x == 0.0 && d.direction.y == 0.0;
            EXPECT_NEAR(rollAngle(d.direction, up), vertical ? 0.0 : roll, 1e-12) << d.what << " roll " << roll;
        }
    }
    // For a non-vertical direction zero roll is world Z made perpendicular.
    Vector3d reference;
    // Zero roll is world Z minus its component along d = (1, 0, 1)/sqrt(2): (0, 0, 1) - 0.5*(1, 0,
    // 1) = (-0.5, 0, 0.5), normalised to (-1, 0, 1)*sqrt(0.5); the fallback is not used.
    ASSERT_TRUE(referenceUp({1, 0, 1}, {0, 1, 0}, reference));
    EXPECT_TRUE(near(reference, Vector3d(-1, 0, 1) * std::sqrt(0.5), 1e-12));

    // A vertical direction with a parallel fallback has no zero roll.
    EXPECT_FALSE(referenceUp({0, 0, 1}, {0, 0, -2}, reference));
    // With no zero roll the up comes back as the zero vector, checked with a tolerance of exactly
    // 0.
    EXPECT_TRUE(near(upFromRoll({0, 0, 1}, {0, 0, 1}, 0.0), {0, 0, 0}, 0.0));
    // Roll is undefined when the up lies along the direction.
    EXPECT_TRUE(std::isnan(rollAngle({0, 0, 1}, {0, 0, 1})));
    // A NaN roll also yields the zero vector.
    EXPECT_TRUE(near(upFromRoll({1, 0, 0}, {0, 0, 1}, kNaN), {0, 0, 0}, 0.0));
}

TEST(TransitionMath, ElevationAndAzimuth)
{
    // Elevation is the angle above the horizontal, azimuth the heading of the horizontal part: (0,
    // -1, 1) gives 45 and atan2(-1, 0) = -90 degrees. A vertical vector takes its heading from the
    // fallback up: down with up +y heads +y, up with up +y heads -y, and a parallel fallback gives
    // 180.
    const struct
    {
        const char* what;
        Vector3d v, fallbackUp;
        bool ok;
        double elevation, azimuth;
    } cases[] = {
        {"horizontal along x", {2, 0, 0}, {0, 0, 1}, true, 0.0, 0.0},
        {"rising towards -y", {0, -1, 1}, {0, 0, 1}, true, 45 * kDeg, -90 * kDeg},
        {"straight down, up along +y: heading +y", {0, 0, -1}, {0, 1, 0}, true, -90 * kDeg, 90 * kDeg},
        {"straight up, up along +y: heading -y", {0, 0, 1}, {0, 1, 0}, true, 90 * kDeg, -90 * kDeg},
        {"straight up, parallel fallback: x axis", {0, 0, 1}, {0, 0, 1}, true, 90 * kDeg, 180 * kDeg},
        {"zero vector", {0, 0, 0}, {0, 0, 1}, false, 0.0, 0.0},
        {"NaN vector", {kNaN, 0, 1}, {0, 0, 1}, false, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        // Outputs start at zero; failing cases are expected to report zero too.
        double elevation = 0.0;
        double azimuth = 0.0;
        EXPECT_EQ(elevationAzimuth(c.v, c.fallbackUp, elevation, azimuth), c.ok) << c.what;
        EXPECT_NEAR(elevation, c.elevation, 1e-12) << c.what;
        // shorterWay wraps the difference, so headings of 180 and -180 degrees count as equal.
        EXPECT_NEAR(std::fabs(shorterWay(azimuth - c.azimuth)), 0.0, 1e-12) << c.what;
    }
}

TEST(TransitionPath, EndpointsAreTheStoredViewsAndTimeIsEased)
{
    // A sideways shift: eye and target move by the same vector.
    const CameraView from = navtest::viewFromAngles({0.1, -10.3, 0.7}, 90 * kDeg, -20 * kDeg);
    CameraView to = from;
    to.eye += Vector3d(4, 0, 0);
    to.target += Vector3d(4, 0, 0);
    const auto path = pathFor(from, to);
    ASSERT_TRUE(path);
    // Eye and target shift by the same vector, so the direction never changes and the factory
    // picks the DirectionConstant path.
    ASSERT_EQ(transitionPathDetails(*path)->kind(), TransitionPathKind::DirectionConstant);

    const struct
    {
        double t;
        const CameraView* exact;
    } endpoints[] = {{0.0, &from}, {-3.0, &from}, {-0.0, &from}, {1.0, &to}, {7.0, &to}, {1e300, &to}};
    for (const auto& c : endpoints) {
        CameraView v;
        ASSERT_TRUE(path->evaluate(c.t, v)) << c.t;
        EXPECT_TRUE(navtest::sameBits(v, *c.exact)) << "t = " << c.t;
    }
    CameraView v;
    // NaN is refused, and so is infinity, unlike the finite 1e300.
    EXPECT_FALSE(path->evaluate(std::nan(""), v));
    EXPECT_FALSE(path->evaluate(std::numeric_limits<double>::infinity(), v));

    ASSERT_TRUE(path->evaluate(0.5, v));
    // The eased time at 0.5 is 0.5, so the eye has gone half of the 4 unit shift.
    EXPECT_TRUE(near(v.eye, from.eye + Vector3d(2, 0, 0), 1e-12));
    EXPECT_TRUE(near(v.target, from.target + Vector3d(2, 0, 0), 1e-12));
    ASSERT_TRUE(path->evaluate(0.25, v));
    // The eased time at 0.25 is 0.103515625, giving 4*0.103515625 of the shift.
    EXPECT_TRUE(near(v.eye, from.eye + Vector3d(4 * 0.103515625, 0, 0), 1e-12));
}

TEST(TransitionPath, ZoomAlongAConstantDirectionIsGeometric)
{
    const CameraView from = navtest::lookAt({0, -10, 0}, {0, 0, 0});
    const CameraView to = navtest::lookAt({0, -2.5, 0}, {0, 0, 0});
    const auto path = pathFor(from, to);
    ASSERT_TRUE(path);
    CameraView v;
    ASSERT_TRUE(path->evaluate(0.5, v));
    // Geometric distance from 10 to 2.5 at the eased midpoint 0.5 is 5; a linear one would be
    // 6.25.
    EXPECT_NEAR(v.eye.distanceTo(v.target), 5.0, 1e-12) << "not 6.25";
}

TEST(TransitionPath, LevelPathOfAnUpsideDownCameraStaysValid)
{
    // Rolled 180 degrees, so the camera is upside down.
    const CameraView from = navtest::viewFromAngles({0, -10, 0}, 90 * kDeg, 10 * kDeg, 180 * kDeg);
    CameraView to = from;
    to.eye += Vector3d(3, 0, 1);
    to.target += Vector3d(3, 0, 1);
    // Level roll mode without a pitch limit or the upright rule.
    const CameraViewConstraints level = navtest::constraints(false, false, CameraRollMode::Level);
    const auto path = pathFor(from, to, level);
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->validate(level));
    for (const double t : {0.2, 0.5, 0.9}) {
        CameraView v;
        ASSERT_TRUE(path->evaluate(t, v));
        // Roll holds at a half turn at every sample instead of swinging back upright.
        EXPECT_NEAR(std::fabs(rollAngle(v.target - v.eye, v.up)), kPi, 1e-9) << t;
    }
}

TEST(TransitionPath, PitchLimitHoldsWithinItsToleranceForEverySample)
{
    // Pitch limited and upright.
    const CameraViewConstraints limited = navtest::constraints(true, true);
    // The limit is 89 degrees with a tolerance between 5e-10 and 1e-4 degrees: 89.0000000005
    // passes, 89.0001 fails.
    const struct
    {
        const char* what;
        double endPitchDegrees;
        bool valid;
    } cases[] = {
        {"89 degrees", 89.0, true},
        {"89.0000000005 degrees", 89.0000000005, true},
        {"89.0001 degrees", 89.0001, false},
    };
    for (const auto& c : cases) {
        const CameraView from = navtest::viewFromAngles({0, 0, 0}, 0, 0);
        const CameraView to = navtest::viewFromAngles({0, 0, 0}, 0, c.endPitchDegrees * kDeg);
        bool pitchValid = false;
        EXPECT_EQ(to.satisfies(limited), c.valid) << c.what;
        EXPECT_NEAR(to.pitch(pitchValid), c.endPitchDegrees * kDeg, 1e-15) << c.what;

        // Built by hand so that the end view is not refused before the path exists.
        TransitionPathCommon common{from, to, limited, 1.0, {}};
        // A yaw-pitch plan ending at the case's pitch, set directly so the path exists even for
        // the refused end view.
        common.plan.kind = OrientationPlanKind::YawPitch;
        common.plan.upright = true;
        common.plan.pitch1 = c.endPitchDegrees * kDeg;
        FixedEyeOrientationCameraPath path(common);
        // Both distances match the 10 units between eye and target that viewFromAngles gives.
        path.distance0 = path.distance1 = 10.0;
        EXPECT_EQ(path.validate(limited), c.valid) << c.what;
        EXPECT_TRUE(path.validate(navtest::constraints(false, true))) << c.what << ": no limit";
        CameraView sample;
        // ease(0.9999) differs from 1 by about 1e-11, so the refused case's sample is still about
        // 89.0001 degrees and fails.
        EXPECT_EQ(path.evaluate(0.9999, sample), c.valid) << c.what << ": last sample before the end";
    }
}

TEST(TransitionPath, RollAboutAVerticalDirectionNeedsAFallbackAcrossIt)
{
    // Both views look straight down; the up turns from +y to +x, a quarter turn about the
    // vertical.
    const CameraView from = navtest::lookAt({0, 0, 10}, {0, 0, 0}, {0, 1, 0});
    const CameraView to = navtest::lookAt({0, 0, 10}, {0, 0, 0}, {1, 0, 0});
    TransitionPathCommon common{from, to, {}, 1.0, {}};
    common.plan.kind = OrientationPlanKind::RollAboutAxis;
    // The roll plan turns about straight down to a roll of 1.0 rad.
    common.plan.direction = {0, 0, -1};
    common.plan.roll1 = 1.0;
    const struct
    {
        const char* what;
        Vector3d fallbackUp;
        bool ok;
    } cases[] = {{"fallback across", {0, 1, 0}, true}, {"fallback parallel", {0, 0, 1}, false}};
    for (const auto& c : cases) {
        common.plan.fallbackUp = c.fallbackUp;
        const DirectionConstantCameraPath path(common);
        CameraView v;
        EXPECT_EQ(path.evaluate(0.5, v), c.ok) << c.what;
        EXPECT_EQ(path.validate({}), c.ok) << c.what;
        // The endpoints still succeed, because they return the stored views.
        EXPECT_TRUE(path.evaluate(0.0, v) && path.evaluate(1.0, v)) << c.what << ": endpoints";
    }
}

TEST(TransitionPath, ABrokenPlanKindFailsTheSample)
{
    const CameraView from = navtest::lookAt({0, -10, 0}, {0, 0, 0});
    TransitionPathCommon common{from, from, {}, 1.0, {}};
    // A kind cast from 9, outside the kinds used here; both evaluate and validate refuse it.
    common.plan.kind = static_cast<OrientationPlanKind>(9);
    const FreeCameraTransitionPath path(common);
    CameraView v;
    EXPECT_FALSE(path.evaluate(0.5, v));
    EXPECT_FALSE(path.validate({}));
}

TEST(CameraViewTest, ValidityFramePitchAndOrientationChange)
{
    // Yaw 30, pitch 20, no roll, distance 4.
    const CameraView level = navtest::viewFromAngles({1, 2, 3}, 30 * kDeg, 20 * kDeg, 0.0, 4.0);
    CameraFrame f;
    ASSERT_TRUE(level.frame(f));
    EXPECT_NEAR(f.distance, 4.0, 1e-12);
    // right is direction x up.
    EXPECT_TRUE(near(f.right, f.direction.crossProduct(f.up), 1e-12));
    bool valid = false;
    EXPECT_NEAR(level.pitch(valid), 20 * kDeg, 1e-12);
    EXPECT_TRUE(valid);

    // An up along the direction still counts as a valid view but gives no frame, while an up of
    // (0, 1, 3) need not be unit to give one.
    const struct
    {
        const char* what;
        CameraView view;
        bool isValid, hasFrame;
    } cases[] = {
        {"eye on target", {{1, 1, 1}, {1, 1, 1}, {0, 0, 1}}, false, false},
        {"zero up", {{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}, false, false},
        {"up along the direction", {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}}, true, false},
        {"NaN eye", {{NAN, 0, 0}, {0, 1, 0}, {0, 0, 1}}, false, false},
        {"unnormalised up", {{0, 0, 0}, {0, 5, 0}, {0, 1, 3}}, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.view.isValid(), c.isValid) << c.what;
        EXPECT_EQ(c.view.frame(f), c.hasFrame) << c.what;
    }
    (void)level.pitch(valid);
    // pitch sets valid to true for a good view and to false when the eye sits on the target.
    EXPECT_TRUE(valid);
    (void)cases[0].view.pitch(valid);
    EXPECT_FALSE(valid);

    const CameraView turned2 = navtest::viewFromAngles({1, 2, 3}, 32 * kDeg, 20 * kDeg, 0.0, 4.0);
    const CameraView turned4 = navtest::viewFromAngles({1, 2, 3}, 34 * kDeg, 20 * kDeg, 0.0, 4.0);
    const CameraView rolled4 = navtest::viewFromAngles({1, 2, 3}, 30 * kDeg, 20 * kDeg, 4 * kDeg, 4.0);
    // A 2 degree turn stays under the 3 degree threshold; a 4 degree turn, a 4 degree roll and a
    // degenerate view all count as different.
    EXPECT_FALSE(level.orientationDiffers(turned2, 3 * kDeg));
    EXPECT_TRUE(level.orientationDiffers(turned4, 3 * kDeg));
    EXPECT_TRUE(level.orientationDiffers(rolled4, 3 * kDeg));
    EXPECT_TRUE(level.orientationDiffers(cases[0].view, 3 * kDeg)) << "degenerate view";
}
