/*
 * Property tests for createCameraViewTransitionPath. A seeded generator builds thousands of random
 * requests, and each returned path is sampled at 256 evenly spaced points to check four things:
 * the duration range, the constraints at every sample, small steps between samples, and an exact
 * landing on the end view. RequestGenerator picks the constraint set first and then draws rolls
 * that already obey it. A second test breaks generated requests in ways that must be refused, and
 * a third checks the up vector between two straight-down views.
 */
#include "NavigationNumerics.h"
#include "NavigationTestViews.h"
#include "ScenePaneNavigation/CameraMath.h"
#include "TransitionMath.h"
#include "TransitionPaths.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

using namespace mervik::geometry;
using navtest::constraints;
using navtest::kDeg;
using navtest::viewFromAngles;

namespace {

// Random requests shaped like real moves: each kind of move the selection tells apart, under
// every constraint set the manipulators use.
class RequestGenerator
{
public:
    // A fixed seed makes every run draw the same requests, so a failing request index can be
    // replayed.
    explicit RequestGenerator(std::uint64_t seed) : m_rng(seed) {}

    CameraViewTransitionRequest next()
    {
        CameraViewTransitionRequest r;
        r.constraints = nextConstraints();
        const bool upright = r.constraints.upright;
        const bool levelOnly = r.constraints.rollMode == CameraRollMode::Level;
        // Upright and Level sets get a zero roll range, so both rolls are 0. Level then copies the
        // start roll, and ReturnToLevel forces the end roll to 0, so the generated end view fits
        // its constraints.
        const double rollRange = upright || levelOnly ? 0.0 : 60 * kDeg;
        const double fromRoll = uniform(-rollRange, rollRange);
        double toRoll = levelOnly ? fromRoll : uniform(-rollRange, rollRange);
        if (r.constraints.rollMode == CameraRollMode::ReturnToLevel)
            toRoll = 0.0;
        r.from = randomView(fromRoll);
        // Cases 0 to 2 take one fifth each; the default takes the remaining two fifths.
        switch (pick(5)) {
        case 0: { // shift or zoom along the same direction
            r.to = r.from;
            const Vector3d d = (r.from.target - r.from.eye).normal();
            // Half the time this is a random shift. Otherwise it slides the eye along the view
            // direction by up to 8 units, which is a zoom.
            const Vector3d shift = pick(2) ? randomVector(5.0) : d * uniform(-8.0, 8.0);
            r.to.eye += shift;
            // Moving the target by the same shift keeps the view direction; otherwise only the eye
            // moves and the direction changes.
            if (pick(2))
                r.to.target += shift;
            // The up vector is rebuilt from the new direction's heading and pitch, so it stays
            // consistent with that direction and carries toRoll.
            r.to.up = viewFromAngles({0, 0, 0}, headingOf(r.to), pitchOf(r.to), toRoll).up;
            break;
        }
        case 1: // turn in place
            r.to = viewFromAngles(r.from.eye, uniform(-3.1, 3.1), uniform(-80, 80) * kDeg, toRoll, uniform(1, 20));
            break;
        case 2: { // orbit about the target at another distance
            const double distance = uniform(1, 30);
            const double yaw = uniform(-3.1, 3.1);
            const double pitch = uniform(-80, 80) * kDeg;
            const CameraView unit = viewFromAngles({0, 0, 0}, yaw, pitch, toRoll, distance);
            // The eye is placed so the target stays fixed and the eye sits at the drawn distance,
            // yaw and pitch from it.
            r.to = {r.from.target - (unit.target - unit.eye), r.from.target, unit.up};
            break;
        }
        default: // anything
            r.to = randomView(toRoll);
            break;
        }
        r.minDuration = uniform(0.0, 0.5);
        // maxDuration is never below minDuration.
        r.maxDuration = r.minDuration + uniform(0.0, 2.0);
        return r;
    }

    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(m_rng); }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

private:
    CameraViewConstraints nextConstraints()
    {
        static const std::array<CameraViewConstraints, 6> sets = {
            constraints(false, false),
            constraints(true, false),
            constraints(true, true),
            constraints(false, true),
            constraints(true, false, CameraRollMode::Level),
            constraints(true, false, CameraRollMode::ReturnToLevel),
        };
        // None of the roll-mode sets sets the second argument. The refusal test shows that
        // combination is refused.
        return sets[pick(static_cast<int>(sets.size()))];
    }

    Vector3d randomVector(double extent)
    {
        return {uniform(-extent, extent), uniform(-extent, extent), uniform(-extent, extent)};
    }

    CameraView randomView(double roll)
    {
        // Pitch stays within 80 degrees, well away from straight up or down, and the eye-target
        // distance is at least 0.5.
        return viewFromAngles(Point3d::kOrigin + randomVector(20.0), uniform(-3.1, 3.1), uniform(-80, 80) * kDeg, roll,
                              uniform(0.5, 30.0));
    }

    static double headingOf(const CameraView& v) { return std::atan2(v.target.y - v.eye.y, v.target.x - v.eye.x); }
    static double pitchOf(const CameraView& v)
    {
        const Vector3d d = (v.target - v.eye).normal();
        // Clamping keeps asin in its domain when rounding pushes the z component just past ±1.
        return std::asin(std::clamp(d.z, -1.0, 1.0));
    }

    std::mt19937_64 m_rng;
};

// Both eye-target distances are included, so a turn in place with no travel still gets a nonzero
// scale. For example, a zoom from (0,-10,0) to (0,-5,0) at the origin gives 5 + 0 + 10 + 5 = 20,
// so each step may move at most 1.0.
double moveScale(const CameraViewTransitionRequest& r)
{
    return r.from.eye.distanceTo(r.to.eye) + r.from.target.distanceTo(r.to.target)
        + r.from.eye.distanceTo(r.from.target) + r.to.eye.distanceTo(r.to.target);
}

} // namespace

TEST(TransitionProperties, ReturnedPathsKeepTheirConstraintsAndNeverJump)
{
    RequestGenerator generate(0x5eedcafe);
    int built = 0;
    // One counter per path kind, indexed by the kind's integer value.
    std::array<int, 4> kinds{};
    for (int i = 0; i < 3000; ++i) {
        const CameraViewTransitionRequest r = generate.next();
        const auto path = createCameraViewTransitionPath(r);
        if (!path)
            continue;
        ++built;
        ++kinds[static_cast<int>(transitionPathDetails(*path)->kind())];
        const double scale = moveScale(r);
        // 1e-12 of slack allows for rounding at the ends of the range.
        ASSERT_TRUE(std::isfinite(path->duration()) && path->duration() >= r.minDuration - 1e-12
                    && path->duration() <= r.maxDuration + 1e-12)
            << "request " << i;
        // Starting from the request's start view means the first sample must already lie close to
        // it.
        CameraView previous = r.from;
        for (int step = 1; step <= 256; ++step) {
            CameraView v;
            ASSERT_TRUE(path->evaluate(step / 256.0, v)) << "request " << i << " step " << step;
            ASSERT_TRUE(v.satisfies(r.constraints)) << "request " << i << " step " << step;
            // Bounded change per 1/256 of the path: positions by a share of the move's size, the
            // view direction and up by a few degrees.
            EXPECT_LE(v.eye.distanceTo(previous.eye), 0.05 * scale) << "request " << i << " step " << step;
            EXPECT_LE(v.target.distanceTo(previous.target), 0.05 * scale) << "request " << i << " step " << step;
            EXPECT_LE(angleBetweenVectors(v.target - v.eye, previous.target - previous.eye), 4 * kDeg)
                << "request " << i << " step " << step;
            EXPECT_LE(angleBetweenVectors(v.up, previous.up), 4 * kDeg) << "request " << i << " step " << step;
            previous = v;
        }
        // The sample at 1.0 must equal the end view bit for bit, not merely approximately.
        ASSERT_TRUE(navtest::sameBits(previous, r.to)) << "request " << i;
    }
    // The generator reaches every kind, and most requests get a path.
    EXPECT_GT(built, 2000);
    for (std::size_t k = 0; k < kinds.size(); ++k)
        EXPECT_GT(kinds[k], 50) << "kind " << k;
}

TEST(TransitionProperties, RefusedRequestsYieldNoPath)
{
    RequestGenerator generate(0xbadca11);
    for (int i = 0; i < 500; ++i) {
        CameraViewTransitionRequest r = generate.next();
        // After the swap minDuration is at least maxDuration, and adding 0.01 makes it strictly
        // greater.
        switch (generate.pick(4)) {
        case 0:
            std::swap(r.minDuration, r.maxDuration);
            r.minDuration += 0.01;
            break;
        case 1:
            r.constraints =
                constraints(false, true, generate.pick(2) ? CameraRollMode::Level : CameraRollMode::ReturnToLevel);
            break;
        case 2: // the end view rolled under upright constraints
            r.constraints = constraints(generate.pick(2) == 1, true);
            // Rotating up about the view direction rolls the end view by 1 to 170 degrees.
            r.to.up.rotateBy(generate.uniform(1.0, 170.0) * kDeg, r.to.target - r.to.eye);
            break;
        default: // the end view tilted past the pitch limit
            r.constraints = constraints(true, generate.pick(2) == 1);
            r.to = viewFromAngles(r.to.eye, generate.uniform(-3.0, 3.0), generate.uniform(89.001, 90) * kDeg);
            break;
        }
        // Every broken request must yield a null path.
        EXPECT_EQ(createCameraViewTransitionPath(r), nullptr) << "request " << i;
    }
}

TEST(TransitionProperties, StraightDownViewsWithAnotherHeadingTurnSmoothly)
{
    // Both views look straight down from (0,0,10); only the up vector differs, by 90 degrees.
    const CameraView from = navtest::lookAt({0, 0, 10}, {0, 0, 0}, {0, 1, 0});
    const CameraView to = navtest::lookAt({0, 0, 10}, {0, 0, 0}, {1, 0, 0});
    for (const CameraViewConstraints& c : {constraints(false, false), constraints(false, true)}) {
        const auto path = createCameraViewTransitionPath({from, to, 0.2, 2.0, c});
        ASSERT_TRUE(path);
        CameraView nearEnd;
        ASSERT_TRUE(path->evaluate(255.0 / 256.0, nearEnd));
        // Within a degree of the end just before it, so the up vector does not snap at the last
        // step.
        EXPECT_LT(angleBetweenVectors(nearEnd.up, to.up), 1 * kDeg) << "upright " << c.upright;
        CameraView mid;
        ASSERT_TRUE(path->evaluate(0.5, mid));
        // Exactly half of the 90-degree turn at the midpoint, under both constraint sets.
        EXPECT_NEAR(angleBetweenVectors(mid.up, to.up), 45 * kDeg, 1e-9) << "upright " << c.upright;
    }
}
