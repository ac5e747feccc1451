/*
 * Evaluates a camera direction and up vector at transition parameter s by one of three plans: a
 * quaternion slerp, a roll about a fixed direction, or interpolated yaw and pitch. Roll follows
 * the roll mode, and each plan returns false rather than a degenerate frame.
 */
#include "OrientationPlan.h"

#include "NavigationNumerics.h"
#include "ScenePaneNavigation/CameraMath.h"
#include "TransitionMath.h"

#include <cmath>

using namespace mervik::geometry;
using namespace TransitionMath;

namespace {

// Requires a finite, non-degenerate direction and a finite up.
bool usable(const Vector3d& d, const Vector3d& u)
{
    return isFinite(d) && isFinite(u) && d.lengthSqrd() >= kDegenerateSqrd;
}

} // namespace

double OrientationPlan::roll(double s) const
{
    switch (rollMode) {
    case CameraRollMode::Level:
        return roll0;
    case CameraRollMode::ReturnToLevel:
        // ReturnToLevel eases the roll linearly from roll0 to zero; Level holds roll0 throughout.
        return (1.0 - s) * roll0;
    case CameraRollMode::Free:
        break;
    }
    // Free mode rolls toward roll1 the shorter way round.
    return roll0 + s * shorterWay(roll1 - roll0);
}

bool OrientationPlan::evaluate(double s, Vector3d& directionOut, Vector3d& upOut) const
{
    switch (kind) {
    case OrientationPlanKind::Slerp: {
        const Quaternion q = slerpQuaternion(q0, q1, s);
        // The quaternion's frame has Y as forward and Z as up.
        Vector3d d = rotateByQuaternion(q, Vector3d::kYAxis);
        const Vector3d u = rotateByQuaternion(q, Vector3d::kZAxis);
        if (!isFinite(d) || d.lengthSqrd() < kDegenerateSqrd)
            return false;
        d.normalize(kNavTol);
        const Vector3d up = orthogonalUpVector(d, u);
        if (!isFinite(up))
            return false;
        directionOut = d;
        upOut = up;
        return true;
    }
    case OrientationPlanKind::RollAboutAxis: {
        const Vector3d u = upFromRoll(direction, fallbackUp, roll(s));
        if (!usable(direction, u))
            return false;
        directionOut = direction;
        upOut = u;
        return true;
    }
    case OrientationPlanKind::YawPitch: {
        const double yaw = yaw0 + s * yawDelta;
        const double pitch = pitch0 + (pitch1 - pitch0) * s;
        // An upright plan ignores roll; up is the pitched Z axis, perpendicular to d.
        if (upright) {
            const Vector3d h(std::cos(yaw), std::sin(yaw), 0.0);
            const Vector3d d = Vector3d::kZAxis * std::sin(pitch) + h * std::cos(pitch);
            const Vector3d u = Vector3d::kZAxis * std::cos(pitch) - h * std::sin(pitch);
            if (!isLevelOrthonormalPair(d, u, 1e-9))
                return false;
            directionOut = d;
            upOut = u;
            return true;
        }
        const double r = roll(s);
        // Folds the elevation into the forward half-range. Example: roll π and pitch 0.3 give
        // atan2(−sin 0.3, cos 0.3) = −0.3.
        double e = std::atan2(std::cos(r) * std::sin(pitch), std::cos(pitch));
        if (e > kPi / 2.0)
            e -= kPi;
        else if (e < -kPi / 2.0)
            e += kPi;
        const Vector3d d(std::cos(yaw) * std::cos(e), std::sin(yaw) * std::cos(e), std::sin(e));
        const Vector3d u = upFromRoll(d, fallbackUp, r);
        if (!usable(d, u))
            return false;
        directionOut = d;
        upOut = u;
        return true;
    }
    }
    return false;
}
