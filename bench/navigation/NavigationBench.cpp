// Creation and sampling cost of camera transition paths, one case per path kind.
#include "ScenePaneNavigation/CameraMath.h"
#include "ScenePaneNavigation/CameraViewTransitionPath.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

using namespace mervik::geometry;

namespace {

// Multiplier from degrees to radians.
constexpr double kDeg = 3.141592653589793 / 180.0;

// The up vector is always +Z.
CameraView lookAt(const Point3d& eye, const Point3d& target)
{
    return {eye, target, Vector3d::kZAxis};
}

// The target lies 10 units ahead in the horizontal plane; a yaw of 0 looks along +X, and 90
// degrees looks along +Y.
CameraView heading(const Point3d& eye, double yaw)
{
    return {eye, eye + Vector3d(std::cos(yaw), std::sin(yaw), 0.0) * 10.0, Vector3d::kZAxis};
}

CameraViewConstraints constraintsOf(bool pitchLimited, bool upright)
{
    CameraViewConstraints c;
    c.pitchLimited = pitchLimited;
    c.upright = upright;
    return c;
}

// Cases 0 to 2 start from the same view, with the eye at (0, -10, 0) looking at the origin, and
// keep both constraints on. The default case turns both constraints off.
CameraViewTransitionRequest requestFor(int index)
{
    const CameraView home = lookAt({0, -10, 0}, {0, 0, 0});
    switch (index) {
    case 0: // zoom along the view direction
        return {home, lookAt({0, -5, 0}, {0, 0, 0}), 0.2, 2.0, constraintsOf(true, true)};
    case 1: // turn in place
        return {home, lookAt({0, -10, 0}, {10, -10, 0}), 0.2, 2.0, constraintsOf(true, true)};
    case 2: // orbit about the target
        return {home, lookAt({0, 10, 0}, {0, 0, 0}), 0.2, 2.0, constraintsOf(true, true)};
    default: // free move with a swinging eye
        return {heading({0, 0, 0}, 90 * kDeg), heading({4, 0, 5}, 210 * kDeg), 0.2, 2.0, constraintsOf(false, false)};
    }
}

// Indexed by state.range(0), so the order must match the switch cases above and DenseRange(0, 3).
const char* const kCaseNames[] = {"DirectionConstant", "FixedEyeOrientation", "FixedAnchor", "Free"};

void BM_CreatePath(benchmark::State& state)
{
    const CameraViewTransitionRequest request = requestFor(static_cast<int>(state.range(0)));
    state.SetLabel(kCaseNames[state.range(0)]);
    for (auto _ : state) {
        auto path = createCameraViewTransitionPath(request);
        // Aborting rather than skipping makes a path that cannot be built stop the whole run.
        if (!path)
            std::abort();
        benchmark::DoNotOptimize(path.get());
    }
}
BENCHMARK(BM_CreatePath)->DenseRange(0, 3);

void BM_EvaluatePath(benchmark::State& state)
{
    const auto path = createCameraViewTransitionPath(requestFor(static_cast<int>(state.range(0))));
    if (!path)
        std::abort();
    state.SetLabel(kCaseNames[state.range(0)]);
    CameraView view;
    double t = 0.0;
    for (auto _ : state) {
        // t advances by 1/97 and wraps into [0, 1), so each evaluation samples a different point
        // on the path rather than repeating one value.
        t += 1.0 / 97.0;
        if (t >= 1.0)
            t -= 1.0;
        benchmark::DoNotOptimize(path->evaluate(t, view));
        benchmark::DoNotOptimize(view);
    }
}
BENCHMARK(BM_EvaluatePath)->DenseRange(0, 3);

void BM_LevelUpVector(benchmark::State& state)
{
    Vector3d up(0.1, 0.2, 1.0);
    const Vector3d direction(0.3, 0.9, -0.2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(levelUpVector(direction, up, up));
        benchmark::DoNotOptimize(up);
    }
}
BENCHMARK(BM_LevelUpVector);

} // namespace
