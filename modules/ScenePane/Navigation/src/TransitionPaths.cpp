/*
 * Evaluates the four transition path kinds and validates a built path. evaluate returns the exact
 * end views at t <= 0 and t >= 1; in between it eases t, asks the orientation plan for a direction
 * and up, and lets the kind's place fill eye, target and up. The result is rejected unless it
 * satisfies the constraints. aim is the shared last step for kinds that position the eye and then
 * look along a direction. validate samples the whole path and checks constraints, pitch and roll
 * at each sample.
 */
#include "TransitionPaths.h"

#include "NavigationNumerics.h"
#include "ScenePaneNavigation/CameraMath.h"
#include "TransitionMath.h"

#include <algorithm>
#include <cmath>

using namespace mervik::geometry;
using namespace TransitionMath;

namespace {

// Normalises v; false for a non-finite or degenerate vector.
bool unitDirection(const Vector3d& v, Vector3d& out)
{
    if (!isFinite(v) || v.lengthSqrd() < kDegenerateSqrd)
        return false;
    out = v.normal(kNavTol);
    return true;
}

} // namespace

bool CameraViewTransitionPath::validate(const CameraViewConstraints& constraints) const
{
    CameraView start;
    CameraView end;
    // Both ends come straight from the stored from and to views.
    if (!evaluate(0.0, start) || !evaluate(1.0, end))
        return false;
    bool valid0 = false;
    bool valid1 = false;
    const double a0 = start.pitch(valid0);
    const double a1 = end.pitch(valid1);
    if (!valid0 || !valid1)
        return false;
    // The two-argument rollAngle gives a vertical start direction zero roll.
    const double roll0 = rollAngle(start.target - start.eye, start.up);
    if (!std::isfinite(roll0))
        return false;
    double delta = a1 - a0;
    // Upright with unlimited pitch lets pitch wrap, so the change is taken the shorter way and the
    // corridor follows it.
    const bool unwrapPitch = constraints.upright && !constraints.pitchLimited;
    if (unwrapPitch)
        delta = shorterWay(delta);
    // Pitch must stay between the start and end values, with a 1e-9 slack, so a path that
    // overshoots fails.
    const double corridorLow = std::min(a0, a0 + delta) - 1e-9;
    const double corridorHigh = std::max(a0, a0 + delta) + 1e-9;

    // 65 samples at t = 0, 1/64, ..., 1, both ends included.
    for (int i = 0; i <= 64; ++i) {
        const double t = i / 64.0;
        CameraView sample;
        if (!evaluate(t, sample) || !sample.satisfies(constraints))
            return false;
        const double eased = transitionEase(t);
        if (constraints.upright) {
            bool pitchValid = false;
            double p = sample.pitch(pitchValid);
            if (!pitchValid)
                return false;
            if (unwrapPitch) {
                const double expected = a0 + eased * delta;
                // Moves the sampled pitch to the branch nearest its expected eased value, so a
                // wrap across the seam does not fail the corridor.
                p = expected + shorterWay(p - expected);
            }
            if (p < corridorLow || p > corridorHigh)
                return false;
        }
        const double roll = rollAngle(sample.target - sample.eye, sample.up);
        if (!std::isfinite(roll))
            return false;
        switch (constraints.rollMode) {
        case CameraRollMode::Level:
            // Level needs roll 0 or pi (zero sine) at every sample, equal to the start roll.
            if (std::fabs(std::sin(roll)) > 1e-9 || std::fabs(shorterWay(roll - roll0)) > 1e-9)
                return false;
            break;
        case CameraRollMode::ReturnToLevel:
            // The roll must follow (1 - eased) * roll0, e.g. roll0 = 0.4 at t = 0.5 (eased 0.5)
            // must be 0.2.
            if (std::fabs(shorterWay(roll - (1.0 - eased) * roll0)) > 1e-9)
                return false;
            break;
        case CameraRollMode::Free:
            break;
        }
    }
    return true;
}

bool TransitionPathBase::evaluate(double t, CameraView& out) const
{
    if (!std::isfinite(t))
        return false;
    // Exact end views keep targetView and the path's ends free of rounding.
    if (t <= 0.0) {
        out = m_common.from;
        return true;
    }
    if (t >= 1.0) {
        out = m_common.to;
        return true;
    }
    const double s = transitionEase(t);
    Vector3d d;
    Vector3d u;
    // The plan yields unit direction and up; place turns them into a full view.
    if (!m_common.plan.evaluate(s, d, u) || !place(s, d, u, out))
        return false;
    return out.satisfies(m_common.constraints);
}

bool TransitionPathBase::aim(const Point3d& eye, const Vector3d& d, const Vector3d& u, double distance0,
                             double distance1, double s, CameraView& out)
{
    // Distance changes geometrically, e.g. 2 to 8 gives 4 at s = 0.5. A non-positive or non-finite
    // length fails.
    const double length = interpolateGeometric(distance0, distance1, s);
    if (!std::isfinite(length) || !(length > 0.0))
        return false;
    out.eye = eye;
    out.target = eye + d * length;
    out.up = u;
    return true;
}

bool DirectionConstantCameraPath::place(double s, const Vector3d& d, const Vector3d& u, CameraView& out) const
{
    const CameraView& from = m_common.from;
    const CameraView& to = m_common.to;
    Point3d eye;
    Point3d target;
    // Unscaled: eye and target move linearly. Scaled: both are the end points scaled about
    // zoomCentre by k, which runs from startScale to 1. At s = 0 this reproduces the start view,
    // as the builder checked.
    if (!scaled) {
        eye = from.eye + (to.eye - from.eye) * s;
        target = from.target + (to.target - from.target) * s;
    } else {
        const double k = interpolateGeometric(startScale, 1.0, s);
        if (!std::isfinite(k) || !(k > 0.0))
            return false;
        eye = zoomCentre + (to.eye - zoomCentre) * k;
        target = zoomCentre + (to.target - zoomCentre) * k;
    }
    Vector3d direction;
    if (!unitDirection(target - eye, direction))
        return false;
    out.eye = eye;
    out.target = target;
    // Off upright, the plan's roll is re-expressed about the placed direction, measured from the
    // start up, so up stays perpendicular to the actual view even for a vertical direction.
    out.up = m_common.constraints.upright ? u : upFromRoll(direction, from.up, rollAngle(d, u, from.up));
    return true;
}

bool FixedAnchorCameraPath::place(double s, const Vector3d& d, const Vector3d& u, CameraView& out) const
{
    Point3d eye;
    if (!sphericalForm) {
        // The current orientation relative to q0 turns the start eye offset about the anchor,
        // while its length scales geometrically by the radius ratio.
        const Quaternion current =
            m_common.constraints.upright ? quaternionFromAxes(d.crossProduct(u), d, u) : slerpQuaternion(q0, q1, s);
        const Quaternion r = relativeRotation(q0, current);
        const double k = interpolateGeometric(1.0, radius1 / radius0, s);
        if (!std::isfinite(k) || !(k > 0.0))
            return false;
        eye = anchor + rotateByQuaternion(r, m_common.from.eye - anchor) * k;
    } else {
        // Spherical form: the eye lies at the interpolated elevation and azimuth on a sphere about
        // the anchor whose radius changes geometrically.
        const double rho = interpolateGeometric(radius0, radius1, s);
        if (!std::isfinite(rho) || !(rho > 0.0))
            return false;
        const double elevation = elevation0 + (elevation1 - elevation0) * s;
        const double azimuth = azimuth0 + s * azimuthDelta;
        eye = anchor
            + Vector3d(std::cos(azimuth) * std::cos(elevation), std::sin(azimuth) * std::cos(elevation),
                       std::sin(elevation))
                * rho;
    }
    // The view is re-aimed at the anchor so that the ray keeps passing through it, with the plan's
    // roll carried over to the new direction.
    if (aimAtAnchor && !m_common.constraints.upright) {
        Vector3d direction;
        if (!unitDirection(anchor - eye, direction))
            return false;
        const Vector3d& fromUp = m_common.from.up;
        const Vector3d up = upFromRoll(direction, fromUp, rollAngle(d, u, fromUp));
        return aim(eye, direction, up, distance0, distance1, s, out);
    }
    return aim(eye, d, u, distance0, distance1, s, out);
}

bool FixedEyeOrientationCameraPath::place(double s, const Vector3d& d, const Vector3d& u, CameraView& out) const
{
    // The eye moves linearly; the builder requires it to be nearly still.
    const Point3d eye = m_common.from.eye + (m_common.to.eye - m_common.from.eye) * s;
    return aim(eye, d, u, distance0, distance1, s, out);
}

bool FreeCameraTransitionPath::place(double s, const Vector3d& d, const Vector3d& u, CameraView& out) const
{
    const CameraView& from = m_common.from;
    const Point3d straight = from.eye + (m_common.to.eye - from.eye) * s;
    Point3d eye = straight;
    // Blends the straight eye line towards an arc: the start eye rotated about the pivot by the
    // partial turn, plus linear travel along the axis. swingWeight 0.5 takes the point halfway
    // between the two.
    if (swingWeight > 0.0) {
        const Quaternion r = relativeRotation(q0, slerpQuaternion(q0, q1, s));
        const Point3d arc = pivot + rotateByQuaternion(r, from.eye - pivot) + axis * (axialOffset * s);
        eye = straight + (arc - straight) * swingWeight;
    }
    return aim(eye, d, u, distance0, distance1, s, out);
}
