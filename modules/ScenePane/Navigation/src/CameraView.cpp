/*
 * Queries on CameraView, an eye, target and up triple: a validity check, an orthonormal frame, a
 * pitch angle, a test against CameraViewConstraints, and a comparison of two views' orientations.
 * Each one first rejects non-finite points, a near-zero eye-to-target offset and a near-zero up
 * vector. satisfies builds on isValid and pitch, and adds checks for perpendicularity, pitch range
 * and roll.
 */
#include "ScenePaneNavigation/CameraView.h"

#include "NavigationNumerics.h"
#include "ScenePaneNavigation/CameraMath.h"

#include <cmath>

using namespace mervik::geometry;

// Valid only needs finite points, distinct eye and target and a nonzero up; up need not be
// perpendicular to the view direction.
bool CameraView::isValid() const
{
    return isFinite(eye) && isFinite(target) && isFinite(up) && (target - eye).lengthSqrd() >= kDegenerateSqrd
        && up.lengthSqrd() >= kDegenerateSqrd;
}

// out is written only when true. Example: eye at the origin, target (0,10,0) and up (0,1,1) give
// direction (0,1,0), up (0,0,1), right (1,0,0) and distance 10.
bool CameraView::frame(CameraFrame& out) const
{
    if (!isFinite(eye) || !isFinite(target) || !isFinite(up))
        return false;
    const Vector3d offset = target - eye;
    if (offset.lengthSqrd() < kDegenerateSqrd || up.lengthSqrd() < kDegenerateSqrd)
        return false;
    const double distance = offset.length();
    if (!(distance > 0.0))
        return false;
    const Vector3d direction = offset.normal(kNavTol);
    // Removes the component of up along the direction. An up parallel to the view direction leaves
    // almost nothing and fails below.
    const Vector3d orthoUp = up - direction * up.dotProduct(direction);
    if (orthoUp.lengthSqrd() < 1e-10)
        return false;
    const Vector3d unitUp = orthoUp.normal(kNavTol);
    const Vector3d right = direction.crossProduct(unitUp);
    if (right.lengthSqrd() < 1e-10)
        return false;
    out.direction = direction;
    out.up = unitUp;
    out.right = right.normal(kNavTol);
    out.distance = distance;
    return true;
}

// valid is cleared first, so every early return reports an invalid pitch.
double CameraView::pitch(bool& valid) const
{
    valid = false;
    if (!isFinite(eye) || !isFinite(target) || !isFinite(up))
        return 0.0;
    const Vector3d direction = target - eye;
    if (direction.lengthSqrd() < kDegenerateSqrd || up.lengthSqrd() < kDegenerateSqrd)
        return 0.0;
    valid = true;
    // For a perpendicular pair this is the elevation of the view direction: a level view gives 0,
    // and a direction tilted 30° upward gives atan2(0.5, 0.866), which is 30°.
    return std::atan2(direction.normal(kNavTol).z, up.normal(kNavTol).z);
}

bool CameraView::satisfies(const CameraViewConstraints& constraints) const
{
    if (!isValid())
        return false;
    bool pitchValid = false;
    const double p = pitch(pitchValid);
    if (!pitchValid)
        return false;
    const Vector3d d = (target - eye).normal(kNavTol);
    const Vector3d u = up.normal(kNavTol);
    // Unlike isValid, this requires direction and up to be perpendicular within 1e-9, so a view
    // with a tilted up fails here.
    if (d.crossProduct(u).lengthSqrd() < 1e-10 || std::fabs(d.dotProduct(u)) > 1e-9)
        return false;
    if (constraints.pitchLimited) {
        const double lo = constraints.minPitch;
        const double hi = constraints.maxPitch;
        if (!std::isfinite(lo) || !std::isfinite(hi) || lo > hi)
            return false;
        // The 1e-9 slack lets a view sitting exactly at a limit pass after rounding.
        if (p < lo - 1e-9 || p > hi + 1e-9)
            return false;
    }
    // The upright flag additionally demands a zero-roll pair in the sense of
    // isLevelOrthonormalPair.
    return !constraints.upright || isLevelOrthonormalPair(d, u, 1e-9);
}

// Non-finite or degenerate views count as different, so callers treat them as changed.
bool CameraView::orientationDiffers(const CameraView& other, double minAngle) const
{
    if (!isFinite(eye) || !isFinite(target) || !isFinite(up) || !isFinite(other.eye) || !isFinite(other.target)
        || !isFinite(other.up))
        return true;
    const Vector3d d0 = target - eye;
    const Vector3d d1 = other.target - other.eye;
    if (!isFinite(d0) || !isFinite(d1) || d0.lengthSqrd() <= kDegenerateSqrd || d1.lengthSqrd() <= kDegenerateSqrd)
        return true;
    // Direction and up are compared separately, and either angle reaching minAngle is enough to
    // count as a difference.
    return angleBetweenVectors(d0, d1) >= minAngle || angleBetweenVectors(up, other.up) >= minAngle;
}
