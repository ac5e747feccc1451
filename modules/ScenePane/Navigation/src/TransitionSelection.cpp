/*
 * Chooses and builds a camera transition path for a request. prepareTransition checks durations,
 * constraints and both views and gathers the measures that all builders share: frames, rolls,
 * dolly, rotation angle, normalised travel and canonical orientations.
 * createCameraViewTransitionPath tries the kinds in a fixed order and returns the first that
 * builds and passes validate: direction constant, fixed eye, fixed anchor from two anchor solvers,
 * and finally free. buildOrientationPlan chooses the plan from the constraints. Each duration lies
 * between the request's minimum and maximum, placed by a factor in [0, 1].
 */
#include "TransitionSelection.h"

#include "NavigationNumerics.h"
#include "ScenePaneNavigation/CameraMath.h"
#include "TransitionMath.h"

#include <algorithm>
#include <cmath>

using namespace mervik::geometry;
using namespace TransitionMath;

namespace {

constexpr double kDegree = kPi / 180.0;

double turnFraction(const Quaternion& q0, const Quaternion& q1)
{
    // The rotation angle between two orientations as a fraction of pi; |dot| takes the shorter
    // turn, so a 90-degree turn gives 0.5.
    return 2.0 * std::acos(std::clamp(std::fabs(q0.dotProduct(q1)), 0.0, 1.0)) / kPi;
}

bool pointsCoincide(const Point3d& p, const Point3d& q, double scale)
{
    // The tolerance is 1e-5 relative to the scale, and never less than 1e-5 absolute.
    const double bound = std::max(1.0, scale) * 1e-5;
    return p.distanceSqrdTo(q) <= bound * bound;
}

Point3d midpoint(const Point3d& a, const Point3d& b)
{
    return a + (b - a) * 0.5;
}

// The fixed point of the rotation (axis, angle) that carries `eye` by the chord `chord`
// (perpendicular to the axis).
bool turnPivot(const Point3d& eye, const Vector3d& axis, double angle, const Vector3d& chord, Point3d& out)
{
    // A zero sine means no turn, and a rotation with no turn has no unique fixed point.
    const double half = angle / 2.0;
    if (!(std::fabs(std::sin(half)) > 1e-15))
        return false;
    // The midpoint of the chord, shifted along the perpendicular bisector by cot(angle/2). E.g.
    // eye at the origin, axis Z, chord (1, 1, 0), angle pi/2: pivot = ((1,1,0) + (-1,1,0))/2 = (0,
    // 1, 0). For angle pi the pivot is the chord's midpoint.
    const Point3d pivot = eye + (axis.crossProduct(chord) * (std::cos(half) / std::sin(half)) + chord) * 0.5;
    if (!isFinite(pivot))
        return false;
    out = pivot;
    return true;
}

// Distance of `eye` from `anchor`, when the offset is finite and not degenerate.
bool radiusTo(const Point3d& eye, const Point3d& anchor, double& out)
{
    const Vector3d offset = eye - anchor;
    if (!isFinite(offset) || offset.lengthSqrd() < kDegenerateSqrd)
        return false;
    out = offset.length();
    return std::isfinite(out) && out > 0.0;
}

bool isOnViewRay(const Point3d& p, const Point3d& eye, const Vector3d& direction)
{
    const Vector3d offset = p - eye;
    const double lengthSqrd = offset.lengthSqrd();
    // The point must lie ahead of the eye. It must also be off the ray by at most 1e-12 in |offset
    // x direction|^2 / |offset|^2, which is the squared sine of the angle for a unit direction.
    if (!isFinite(offset) || lengthSqrd < kDegenerateSqrd || !(offset.dotProduct(direction) > 0.0))
        return false;
    return offset.crossProduct(direction).lengthSqrd() / lengthSqrd <= 1e-12;
}

bool isOnBothViewRays(const TransitionAnalysis& a, const Point3d& p)
{
    return isOnViewRay(p, a.request.from.eye, a.fromFrame.direction)
        && isOnViewRay(p, a.request.to.eye, a.toFrame.direction);
}

bool intersectViewRays(const TransitionAnalysis& a, Point3d& out)
{
    const CameraView& from = a.request.from;
    const CameraView& to = a.request.to;
    const double scale = std::max({a.fromFrame.distance, a.toFrame.distance, 1.0});
    // When the two targets coincide, their midpoint is the meeting point to try first.
    if ((to.target - from.target).length() <= 1e-6 * scale) {
        const Point3d candidate = midpoint(from.target, to.target);
        if (isOnBothViewRays(a, candidate)) {
            out = candidate;
            return true;
        }
    }
    const Vector3d& d0 = a.fromFrame.direction;
    const Vector3d& d1 = a.toFrame.direction;
    const Vector3d w = from.eye - to.eye;
    const double m = std::clamp(d0.dotProduct(d1), -1.0, 1.0);
    const double denominator = 1.0 - m * m;
    Point3d candidate;
    // Parallel rays: same-facing ones never meet; opposed ones (the cameras facing each other) are
    // tried at the midpoint of the eyes.
    if (denominator <= 1e-10) {
        if (m >= 0.0)
            return false;
        candidate = midpoint(from.eye, to.eye);
    } else {
        // Closest-point parameters of the two lines eye + s * d; both must be positive so the
        // points lie ahead of each eye.
        const double s0 = (d1.dotProduct(w) * m - d0.dotProduct(w)) / denominator;
        const double s1 = (d1.dotProduct(w) - d0.dotProduct(w) * m) / denominator;
        if (!(s0 > 0.0) || !(s1 > 0.0))
            return false;
        candidate = midpoint(from.eye + d0 * s0, to.eye + d1 * s1);
    }
    // Skew rays have closest points far apart, and this check rejects them.
    if (!isOnBothViewRays(a, candidate))
        return false;
    out = candidate;
    return true;
}

bool durationFor(const TransitionAnalysis& a, double factor, double& out)
{
    const double lo = a.request.minDuration;
    // Linear between the bounds, e.g. min 0.2, max 1.0, factor 0.5 gives 0.6.
    const double duration = lo + (a.request.maxDuration - lo) * std::clamp(factor, 0.0, 1.0);
    if (!std::isfinite(duration))
        return false;
    out = duration;
    return true;
}

TransitionPathCommon commonFor(const TransitionAnalysis& a, const OrientationPlan& plan, double duration)
{
    return {a.request.from, a.request.to, a.request.constraints, duration, plan};
}

std::unique_ptr<CameraViewTransitionPath> keepIfValid(std::unique_ptr<CameraViewTransitionPath> path,
                                                      const CameraViewConstraints& constraints)
{
    // A path that fails validation becomes null, so the caller goes on to the next kind.
    if (!path->validate(constraints))
        return nullptr;
    return path;
}

// Pivot, turn axis and travel along the axis of the rotation between the two orientations.
bool solveSwingPivot(const TransitionAnalysis& a, Point3d& pivot, Vector3d& axis, double& axialOffset)
{
    Vector3d turnAxis;
    double angle = 0.0;
    // Turns below 1e-5 radians give no usable pivot.
    if (!rotationAxisAngle(relativeRotation(a.fromOrientation, a.toOrientation), turnAxis, angle) || angle < 1e-5)
        return false;
    const Vector3d v = a.request.to.eye - a.request.from.eye;
    // The eye move splits into travel along the turn axis and a chord perpendicular to it; only
    // the chord fixes the pivot.
    const double axial = v.dotProduct(turnAxis);
    if (!std::isfinite(axial) || !turnPivot(a.request.from.eye, turnAxis, angle, v - turnAxis * axial, pivot))
        return false;
    axis = turnAxis;
    axialOffset = axial;
    return true;
}

double headingOf(const Vector3d& right)
{
    // Z x right is the horizontal forward vector: right (0, -1, 0) gives (1, 0, 0) and heading 0.
    const Vector3d h = Vector3d::kZAxis.crossProduct(right);
    return std::atan2(h.y, h.x);
}

} // namespace

double normalizedMagnitude(double value, double scale)
{
    // An unusable scale counts as the largest magnitude, 1; otherwise e.g. 3 over 6 gives 0.5.
    if (!std::isfinite(value) || !std::isfinite(scale) || !(scale > 0.0))
        return 1.0;
    return std::clamp(std::fabs(value) / scale, 0.0, 1.0);
}

double distanceRatioFactor(double d0, double d1)
{
    if (!std::isfinite(d0) || !std::isfinite(d1) || !(d0 > 0.0) || !(d1 > 0.0))
        return 0.0;
    // Equal distances give 0, and the factor saturates at 1 for a large ratio in either direction.
    return std::clamp(std::fabs(std::log(d1 / d0)) / 2.772588722239781, 0.0, 1.0);
}

bool prepareTransition(const CameraViewTransitionRequest& request, TransitionAnalysis& out)
{
    const double lo = request.minDuration;
    const double hi = request.maxDuration;
    // Durations must be finite, non-negative and ordered.
    if (!std::isfinite(lo) || !std::isfinite(hi) || lo < 0.0 || lo > hi)
        return false;
    const CameraViewConstraints& c = request.constraints;
    // Upright views only take the free roll mode.
    if (c.upright && c.rollMode != CameraRollMode::Free)
        return false;
    const CameraView& from = request.from;
    const CameraView& to = request.to;
    if (!from.satisfies(c) || !to.satisfies(c))
        return false;

    TransitionAnalysis a;
    a.request = request;
    if (!from.isValid() || !to.isValid() || !from.frame(a.fromFrame) || !to.frame(a.toFrame))
        return false;
    // The end view needs a non-degenerate eye-to-target offset.
    const Vector3d eyeToEndTarget = from.eye - to.target;
    const Vector3d endOffset = to.eye - to.target;
    if (!isFinite(eyeToEndTarget) || !isFinite(endOffset) || endOffset.lengthSqrd() < kDegenerateSqrd)
        return false;

    a.fromRoll = rollAngle(a.fromFrame.direction, a.fromFrame.up);
    a.toRoll = rollAngle(a.toFrame.direction, a.toFrame.up);
    if (!std::isfinite(a.fromRoll) || !std::isfinite(a.toRoll))
        return false;
    switch (c.rollMode) {
    case CameraRollMode::Level:
        // Level needs both rolls at 0 or pi and equal; ReturnToLevel needs a zero end roll. Any
        // other enumeration value is rejected.
        if (std::fabs(std::sin(a.fromRoll)) > 1e-9 || std::fabs(std::sin(a.toRoll)) > 1e-9
            || std::fabs(shorterWay(a.toRoll - a.fromRoll)) > 1e-9)
            return false;
        break;
    case CameraRollMode::ReturnToLevel:
        if (std::fabs(a.toRoll) > 1e-9)
            return false;
        break;
    case CameraRollMode::Free:
        break;
    default:
        return false;
    }

    const CameraFrame& f0 = a.fromFrame;
    const CameraFrame& f1 = a.toFrame;
    // Dolly is the eye move along the end view direction.
    a.dolly = (to.eye - from.eye).dotProduct(f1.direction);
    // The sum of the dot products of matching axes is the trace of the relative rotation, so
    // acos((trace - 1)/2) is its angle: identical frames give trace 3 and angle 0, and a half turn
    // gives trace -1 and angle pi.
    const double trace =
        f0.right.dotProduct(f1.right) + f0.up.dotProduct(f1.up) + f0.direction.dotProduct(f1.direction);
    a.rotationAngle = std::acos(std::clamp((trace - 1.0) / 2.0, -1.0, 1.0));
    a.eyeToEndTarget = eyeToEndTarget.length();
    const double scale = std::max({a.eyeToEndTarget, f1.distance, 1.0});
    // The part of the start eye's offset from the end target that lies off the end view line; like
    // the travels it is normalised by a scale of at least 1.
    const Vector3d lateral = eyeToEndTarget - f1.direction * eyeToEndTarget.dotProduct(f1.direction);
    a.lateralOffset = normalizedMagnitude(lateral.length(), scale);
    a.eyeTravel = normalizedMagnitude((from.eye - to.eye).length(), scale);
    a.targetTravel = normalizedMagnitude((from.target - to.target).length(), scale);
    a.distanceRatio = distanceRatioFactor(f0.distance, f1.distance);
    a.fromOrientation = canonicalizeQuaternion(quaternionFromAxes(f0.right, f0.direction, f0.up));
    a.toOrientation = canonicalizeQuaternion(quaternionFromAxes(f1.right, f1.direction, f1.up));
    out = a;
    return true;
}

bool buildOrientationPlan(const TransitionAnalysis& a, OrientationPlan& out)
{
    const CameraViewConstraints& c = a.request.constraints;
    OrientationPlan plan;
    plan.upright = c.upright;
    plan.rollMode = c.rollMode;
    plan.fallbackUp = a.fromFrame.up;
    if (c.upright) {
        plan.kind = OrientationPlanKind::YawPitch;
        // Upright pitch comes from the z parts of direction and up: a horizontal view with up Z
        // gives atan2(0, 1) = 0, and a view straight down gives -pi/2.
        plan.pitch0 = std::atan2(a.fromFrame.direction.z, a.fromFrame.up.z);
        double delta = std::atan2(a.toFrame.direction.z, a.toFrame.up.z) - plan.pitch0;
        // Limited pitch keeps the raw difference, so the path never crosses the vertical.
        if (!c.pitchLimited)
            delta = shorterWay(delta);
        plan.pitch1 = plan.pitch0 + delta;
        plan.yaw0 = headingOf(a.fromFrame.right);
        plan.yawDelta = shorterWay(headingOf(a.toFrame.right) - plan.yaw0);
    } else if (c.pitchLimited || c.rollMode != CameraRollMode::Free) {
        plan.kind = OrientationPlanKind::YawPitch;
        bool valid0 = false;
        bool valid1 = false;
        plan.pitch0 = a.request.from.pitch(valid0);
        plan.pitch1 = a.request.to.pitch(valid1);
        double elevation = 0.0;
        double yaw1 = 0.0;
        if (!valid0 || !valid1 || !elevationAzimuth(a.fromFrame.direction, a.fromFrame.up, elevation, plan.yaw0)
            || !elevationAzimuth(a.toFrame.direction, a.toFrame.up, elevation, yaw1))
            return false;
        plan.yawDelta = shorterWay(yaw1 - plan.yaw0);
        plan.roll0 = a.fromRoll;
        plan.roll1 = a.toRoll;
    } else {
        plan.kind = OrientationPlanKind::Slerp;
        plan.q0 = a.fromOrientation;
        plan.q1 = a.toOrientation;
    }
    out = plan;
    return true;
}

std::unique_ptr<CameraViewTransitionPath> buildDirectionConstantPath(const TransitionAnalysis& a)
{
    const CameraViewTransitionRequest& r = a.request;
    const CameraFrame& f0 = a.fromFrame;
    const CameraFrame& f1 = a.toFrame;
    const Vector3d turn = f0.direction - f1.direction;
    // The view directions must agree to within 1e-9 in length.
    if (!isFinite(turn) || turn.lengthSqrd() > 1e-18)
        return nullptr;

    OrientationPlan plan;
    if (r.constraints.upright) {
        // An upright view that is not vertical must keep its up too; a vertical one may turn its
        // up, because its heading is carried by the up.
        if (f0.direction.crossProduct(Vector3d::kZAxis).lengthSqrd() > kDegenerateSqrd
            && (f0.up - f1.up).lengthSqrd() > 1e-18)
            return nullptr;
        if (!buildOrientationPlan(a, plan))
            return nullptr;
    } else {
        // Off upright, only roll about the fixed end direction changes.
        plan.kind = OrientationPlanKind::RollAboutAxis;
        plan.rollMode = r.constraints.rollMode;
        plan.direction = f1.direction;
        plan.fallbackUp = f0.up;
        plan.roll0 = a.fromRoll;
        // Measured from the start's zero roll, so that a vertical direction turns too.
        plan.roll1 = rollAngle(f1.direction, f1.up, f0.up);
    }

    const double maxDistance = std::max(f0.distance, f1.distance);
    const double tolerance = 1e-9 * std::max(maxDistance, 1.0);
    const double dollyShare = normalizedMagnitude(a.dolly, maxDistance);
    const Vector3d eyeMove = r.to.eye - r.from.eye;
    const Vector3d targetMove = r.to.target - r.from.target;
    double factor = std::max({a.lateralOffset, a.eyeTravel, a.targetTravel, dollyShare});
    bool scaled = false;
    Point3d centre;
    double startScale = 1.0;
    // Eye and target moving differently means a slide about a centre of similarity. The centre
    // solves from.eye = centre + (to.eye - centre) * startScale: to.eye at the origin, from.eye
    // (2, 0, 0) and startScale 2 give centre (-2, 0, 0).
    if (!((eyeMove - targetMove).length() <= tolerance)) {
        startScale = f0.distance / f1.distance;
        // A scale of 1 gives no centre, since only a pure translation fits it and that was tested
        // above.
        if (!std::isfinite(startScale) || !(startScale > 0.0) || !(std::fabs(1.0 - startScale) > 1e-6)
            || !(a.eyeToEndTarget > tolerance))
            return nullptr;
        centre = r.to.eye + (r.from.eye - r.to.eye) / (1.0 - startScale);
        if (!isFinite(centre))
            return nullptr;
        // Eye and target must both fit the same similarity, else no slide fits.
        if (!((centre + (r.to.eye - centre) * startScale - r.from.eye).length() <= tolerance)
            || !((centre + (r.to.target - centre) * startScale - r.from.target).length() <= tolerance))
            return nullptr;
        // Scaling adds the distance ratio to the duration factor.
        factor = std::max(factor, a.distanceRatio);
        scaled = true;
    }
    double duration = 0.0;
    if (!durationFor(a, factor, duration))
        return nullptr;
    auto path = std::make_unique<DirectionConstantCameraPath>(commonFor(a, plan, duration));
    path->scaled = scaled;
    path->zoomCentre = centre;
    path->startScale = startScale;
    return keepIfValid(std::move(path), r.constraints);
}

std::unique_ptr<CameraViewTransitionPath> buildFixedEyeOrientationPath(const TransitionAnalysis& a)
{
    // Needs a real turn with an eye that stays put.
    if (!(a.rotationAngle > 1e-6) || !(a.eyeTravel <= 1e-6))
        return nullptr;
    OrientationPlan plan;
    double duration = 0.0;
    if (!buildOrientationPlan(a, plan) || !durationFor(a, turnFraction(a.fromOrientation, a.toOrientation), duration))
        return nullptr;
    auto path = std::make_unique<FixedEyeOrientationCameraPath>(commonFor(a, plan, duration));
    path->distance0 = a.fromFrame.distance;
    path->distance1 = a.toFrame.distance;
    return keepIfValid(std::move(path), a.request.constraints);
}

bool solveRotationAnchor(const TransitionAnalysis& a, AnchorSolution& out)
{
    const CameraView& from = a.request.from;
    const CameraView& to = a.request.to;
    const Quaternion rotation = relativeRotation(a.fromOrientation, a.toOrientation);
    Vector3d axis;
    double angle = 0.0;
    if (!rotationAxisAngle(rotation, axis, angle) || angle < 1e-5)
        return false;
    const Vector3d v = to.eye - from.eye;
    const double scale = std::max({a.fromFrame.distance, a.toFrame.distance, v.length(), 1.0});
    const double axial = v.dotProduct(axis);
    // A pure rotation about an anchor cannot move the eye along the turn axis.
    if (!(std::fabs(axial) <= 1e-6 * scale))
        return false;
    Point3d anchor;
    double radius0 = 0.0;
    double radius1 = 0.0;
    if (!turnPivot(from.eye, axis, angle, v - axis * axial, anchor) || !radiusTo(from.eye, anchor, radius0)
        || !radiusTo(to.eye, anchor, radius1))
        return false;
    const double checkScale = std::max({scale, radius0, radius1, 1.0});
    // Turning the start eye and target about the anchor must reproduce the end ones.
    if (!pointsCoincide(anchor + rotateByQuaternion(rotation, from.eye - anchor), to.eye, checkScale)
        || !pointsCoincide(anchor + rotateByQuaternion(rotation, from.target - anchor), to.target, checkScale))
        return false;
    // The start up, turned, must also match the end up within a small squared distance.
    const Vector3d turnedUp = rotateByQuaternion(rotation, a.fromFrame.up).normal(kNavTol);
    if (!((turnedUp - a.toFrame.up.normal(kNavTol)).lengthSqrd() <= 1.0000000000000002e-10))
        return false;
    // The radii must agree to a relative 1e-5, since this solution has no scaling.
    if (!(std::fabs(radius1 - radius0) <= 1e-5 * std::max({radius0, radius1, 1.0})))
        return false;
    out = {anchor, a.fromOrientation, a.toOrientation, radius0, radius1, a.fromFrame.distance, a.toFrame.distance,
           AnchorSolution::PureRotation};
    return true;
}

bool solveScaledRotationAnchor(const TransitionAnalysis& a, AnchorSolution& out)
{
    const CameraView& from = a.request.from;
    const CameraView& to = a.request.to;
    Point3d anchor;
    double radius0 = 0.0;
    double radius1 = 0.0;
    // The anchor is where the view rays meet, and the radius ratio k is the scale about it.
    if (!intersectViewRays(a, anchor) || !radiusTo(from.eye, anchor, radius0) || !radiusTo(to.eye, anchor, radius1))
        return false;
    const double k = radius1 / radius0;
    if (!std::isfinite(k) || !(k > 0.0))
        return false;
    const Quaternion rotation = relativeRotation(a.fromOrientation, a.toOrientation);
    const double scale = std::max({a.fromFrame.distance, a.toFrame.distance, radius0, radius1, 1.0});
    // Only the eye is checked; the rotation scaled by k about the anchor must carry the start eye
    // to the end eye.
    if (!pointsCoincide(anchor + rotateByQuaternion(rotation, from.eye - anchor) * k, to.eye, scale))
        return false;
    out = {anchor, a.fromOrientation, a.toOrientation, radius0, radius1, a.fromFrame.distance, a.toFrame.distance,
           AnchorSolution::ViewRayIntersection};
    return true;
}

std::unique_ptr<CameraViewTransitionPath> buildFixedAnchorPath(const TransitionAnalysis& a,
                                                               const AnchorSolution& solution)
{
    const CameraViewConstraints& c = a.request.constraints;
    OrientationPlan plan;
    double duration = 0.0;
    // The longer of the turn and the radius change sets the duration.
    const double factor =
        std::max(turnFraction(solution.q0, solution.q1), distanceRatioFactor(solution.radius0, solution.radius1));
    if (!buildOrientationPlan(a, plan) || !durationFor(a, factor, duration))
        return nullptr;
    auto path = std::make_unique<FixedAnchorCameraPath>(commonFor(a, plan, duration));
    path->anchor = solution.anchor;
    path->q0 = solution.q0;
    path->q1 = solution.q1;
    path->radius0 = solution.radius0;
    path->radius1 = solution.radius1;
    path->distance0 = solution.distance0;
    path->distance1 = solution.distance1;
    path->aimAtAnchor = solution.kind == AnchorSolution::ViewRayIntersection;
    // Same condition under which buildOrientationPlan gives a YawPitch plan off upright, so eye
    // and view share elevation, azimuth and roll.
    path->sphericalForm = !c.upright && (c.pitchLimited || c.rollMode != CameraRollMode::Free);
    if (path->sphericalForm) {
        const CameraView& from = a.request.from;
        const CameraView& to = a.request.to;
        double azimuth1 = 0.0;
        if (!elevationAzimuth(from.eye - solution.anchor, from.up, path->elevation0, path->azimuth0)
            || !elevationAzimuth(to.eye - solution.anchor, to.up, path->elevation1, azimuth1))
            return nullptr;
        // Azimuth goes the shorter way round the anchor.
        path->azimuthDelta = shorterWay(azimuth1 - path->azimuth0);
    }
    return keepIfValid(std::move(path), c);
}

std::unique_ptr<CameraViewTransitionPath> buildFreePath(const TransitionAnalysis& a)
{
    const CameraViewConstraints& c = a.request.constraints;
    const CameraView& from = a.request.from;
    const CameraView& to = a.request.to;
    OrientationPlan plan;
    if (!buildOrientationPlan(a, plan))
        return nullptr;

    const Vector3d eyeMove = to.eye - from.eye;
    double swingWeight = 0.0;
    Point3d pivot;
    Vector3d axis;
    double axialOffset = 0.0;
    // The swing arc is used only when orientation is unconstrained.
    if (!c.pitchLimited && !c.upright && c.rollMode == CameraRollMode::Free) {
        const double turn =
            std::acos(std::clamp(a.fromFrame.direction.dotProduct(a.toFrame.direction), -1.0, 1.0));
        // Eased over the view-direction turn: 0 up to 100 degrees, 1 from 150 degrees, e.g. 125
        // degrees gives 0.5.
        swingWeight = transitionEase((turn - 100.0 * kDegree) / (50.0 * kDegree));
        // Without a pivot the eye path stays straight.
        if (swingWeight > 0.0 && !solveSwingPivot(a, pivot, axis, axialOffset))
            swingWeight = 0.0;
    }
    // Any eye move gives factor 1, so a moving free path takes the maximum duration.
    const double moves = isFinite(eyeMove) && eyeMove.lengthSqrd() >= kDegenerateSqrd ? 1.0 : 0.0;
    double duration = 0.0;
    if (!durationFor(a, std::max(turnFraction(a.fromOrientation, a.toOrientation), moves), duration))
        return nullptr;
    auto path = std::make_unique<FreeCameraTransitionPath>(commonFor(a, plan, duration));
    path->q0 = a.fromOrientation;
    path->q1 = a.toOrientation;
    path->pivot = pivot;
    path->axis = axis;
    path->axialOffset = axialOffset;
    path->swingWeight = swingWeight;
    path->distance0 = a.fromFrame.distance;
    path->distance1 = a.toFrame.distance;
    return keepIfValid(std::move(path), c);
}

std::unique_ptr<CameraViewTransitionPath> createCameraViewTransitionPath(const CameraViewTransitionRequest& request)
{
    TransitionAnalysis a;
    if (!prepareTransition(request, a))
        return nullptr;
    // Each builder returns null when its kind does not fit or fails validation, so the first match
    // wins.
    if (auto path = buildDirectionConstantPath(a))
        return path;
    if (auto path = buildFixedEyeOrientationPath(a))
        return path;
    using Solver = bool (*)(const TransitionAnalysis&, AnchorSolution&);
    const bool upright = request.constraints.upright;
    // Upright requests try the view-ray intersection first, the others the pure rotation first.
    const Solver solvers[2] = {upright ? solveScaledRotationAnchor : solveRotationAnchor,
                               upright ? solveRotationAnchor : solveScaledRotationAnchor};
    for (const Solver solve : solvers) {
        AnchorSolution solution;
        if (!solve(a, solution))
            continue;
        if (auto path = buildFixedAnchorPath(a, solution))
            return path;
    }
    // The free path is the last resort; it is null too if it fails validation.
    return buildFreePath(a);
}
