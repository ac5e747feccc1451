// Fly navigation: the pose geometry, the per-frame integration of smoothed motion, view control,
// the default pose and roll levelling.
#include "ScenePaneNavigation/FlyManipulator.h"

#include "NavigationNumerics.h"
#include "ScenePaneNavigation/CameraMath.h"
#include "ScenePaneNavigation/CameraViewTransitionPath.h"
#include "ScenePaneNavigation/NavigationMotion.h"
#include "ScenePaneNavigation/ViewMatrix.h"

#include <algorithm>
#include <cmath>

using namespace mervik::geometry;

namespace {

// Squared distance per axis used by sameBasis: axes within 1e-9 of each other count as equal.
constexpr double kAxisSqrd = 1e-18;
constexpr double kLookRadiansPerPixel = 0.002617993877991494; // 0.15 degrees
// Symmetric pitch bound used for view-transition constraints and for placing the default eye.
constexpr double kPitchLimitAngle = 1.5533430342749535;
constexpr double kHalfSqrt2 = 0.7071067811865475;
// Duration in seconds of the animated roll reset.
constexpr double kRollResetSeconds = 0.28;

// Unit v, or the fallback when v is degenerate or not finite.
Vector3d unitOr(const Vector3d& v, const Vector3d& fallback)
{
    // Writing !(x >= k) also sends NaN lengths to the fallback.
    if (!isFinite(v) || !(v.lengthSqrd() >= kDegenerateSqrd))
        return fallback;
    return v.normal(kNavTol);
}

Quaternion normalized(const Quaternion& q)
{
    const double n = std::sqrt(q.dotProduct(q));
    // A zero or non-finite norm yields the identity rotation instead of NaN.
    if (!(n > 0.0) || !std::isfinite(n))
        return Quaternion(1.0, 0.0, 0.0, 0.0);
    return Quaternion(q.w / n, q.x / n, q.y / n, q.z / n);
}

// The right-handed rotation by angle about a unit axis.
Quaternion rotation(double angle, const Vector3d& axis)
{
    const double s = std::sin(angle / 2.0);
    return Quaternion(std::cos(angle / 2.0), axis.x * s, axis.y * s, axis.z * s);
}

bool sameBasis(const FlyBasis& a, const FlyBasis& b)
{
    // Each of the three axes must match within 1e-9.
    return (a.forward - b.forward).lengthSqrd() <= kAxisSqrd && (a.right - b.right).lengthSqrd() <= kAxisSqrd
        && (a.up - b.up).lengthSqrd() <= kAxisSqrd;
}

} // namespace

bool FlyNavigationSettings::operator==(const FlyNavigationSettings& o) const
{
    // Exact comparison of every field, so any NaN field makes two settings unequal.
    return keyboardSpeedMode == o.keyboardSpeedMode && keyboardSpeedPercent == o.keyboardSpeedPercent
        && keyboardSpeedAbsolute == o.keyboardSpeedAbsolute && wheelSpeedMode == o.wheelSpeedMode
        && wheelSpeedPercent == o.wheelSpeedPercent && wheelSpeedAbsolute == o.wheelSpeedAbsolute
        && smoothLook == o.smoothLook && smoothMove == o.smoothMove && smoothWheel == o.smoothWheel
        && smoothPan == o.smoothPan && accelerationMultiplier == o.accelerationMultiplier
        && rotationSpeedFactor == o.rotationSpeedFactor && wheelDirectionSign == o.wheelDirectionSign
        && rollPeriod == o.rollPeriod && freeRoll == o.freeRoll && heightLocked == o.heightLocked;
}

FlyManipulator::FlyManipulator()
{
    setDefaultKeyBindings();
}

FlyManipulator::~FlyManipulator() = default;

// ---- Geometry ------------------------------------------------------------------------------------------------

FlyBasis FlyManipulator::orthonormalBasis(const Vector3d& forward, const Vector3d& upHint)
{
    // Forward falls back to +Y and the hint to +Z. Right is forward × hint, with X and then Y
    // tried when they are parallel, and X itself as the last resort. Up = right × forward, so
    // right, forward and up form a right-handed frame. Example: forward Y with hint Z gives right
    // X and up Z.
    FlyBasis b;
    b.forward = unitOr(forward, Vector3d(0, 1, 0));
    const Vector3d hint = unitOr(upHint, Vector3d::kZAxis);
    Vector3d right = b.forward.crossProduct(hint);
    if (!(right.lengthSqrd() >= kDegenerateSqrd))
        right = b.forward.crossProduct(Vector3d::kXAxis);
    if (!(right.lengthSqrd() >= kDegenerateSqrd))
        right = b.forward.crossProduct(Vector3d::kYAxis);
    if (!(right.lengthSqrd() >= kDegenerateSqrd))
        right = Vector3d::kXAxis;
    b.right = right.normal(kNavTol);
    b.up = unitOr(b.right.crossProduct(b.forward), hint);
    return b;
}

Vector3d FlyManipulator::perpendicularComponent(const Vector3d& d, const Vector3d& v)
{
    // Unit part of v perpendicular to d. When v is parallel to d, it uses X instead, or Y when d
    // lies close to the X axis (|d·X| ≥ 0.9).
    const Vector3d p = v - d * v.dotProduct(d);
    if (isFinite(p) && p.lengthSqrd() >= kDegenerateSqrd)
        return p.normal(kNavTol);
    const Vector3d h = std::abs(d.dotProduct(Vector3d::kXAxis)) < 0.9 ? Vector3d::kXAxis : Vector3d::kYAxis;
    return unitOr(h - d * h.dotProduct(d), Vector3d(0, 1, 0));
}

static FlyBasis levelBasisImpl(const Vector3d& forward, const Vector3d& upHint, bool followHint)
{
    // Up becomes world Z with its component along forward removed, which means zero roll.
    // followHint flips it when the hint points the other way, so an upside-down view keeps its
    // inverted up. For a vertical forward the hint's perpendicular part decides.
    const Vector3d f = unitOr(forward, Vector3d(0, 1, 0));
    Vector3d up = Vector3d::kZAxis - f * Vector3d::kZAxis.dotProduct(f);
    if (up.lengthSqrd() >= kDegenerateSqrd) {
        up = up.normal(kNavTol);
        // Example: forward (0,1,0) with hint (0,0,-1) gives up -Z here, while the upright variant
        // keeps +Z.
        if (followHint && isFinite(upHint) && upHint.lengthSqrd() >= kDegenerateSqrd && upHint.dotProduct(up) < 0.0)
            up = -up;
    } else {
        up = FlyManipulator::perpendicularComponent(f, upHint);
    }
    return FlyManipulator::orthonormalBasis(f, up);
}

FlyBasis FlyManipulator::levelBasis(const Vector3d& forward, const Vector3d& upHint)
{
    return levelBasisImpl(forward, upHint, true);
}

FlyBasis FlyManipulator::levelBasisUpright(const Vector3d& forward, const Vector3d& upHint)
{
    return levelBasisImpl(forward, upHint, false);
}

Quaternion FlyManipulator::orientationFromBasis(const FlyBasis& basis)
{
    // Column order right, forward, up maps local +X, +Y and +Z to those axes; basisFromOrientation
    // reverses it by rotating the same three axes.
    return quaternionFromAxes(basis.right, basis.forward, basis.up);
}

FlyBasis FlyManipulator::basisFromOrientation(const Quaternion& q)
{
    return {rotateByQuaternion(q, Vector3d(0, 1, 0)), rotateByQuaternion(q, Vector3d(1, 0, 0)),
            rotateByQuaternion(q, Vector3d(0, 0, 1))};
}

double FlyManipulator::basisRollAngle(const FlyBasis& basis)
{
    const FlyBasis b = orthonormalBasis(basis.forward, basis.up);
    const FlyBasis l = levelBasisUpright(b.forward, b.up);
    // The signed roll about forward from the upright level up to the basis up: the sine is the
    // projection of l.up × b.up onto forward and the cosine is their dot product. It gives 0 when
    // level and ±π when upside down.
    return std::atan2(b.forward.dotProduct(l.up.crossProduct(b.up)), std::clamp(l.up.dotProduct(b.up), -1.0, 1.0));
}

FlyBasis FlyManipulator::cameraBasis(const Quaternion& q) const
{
    const FlyBasis b = basisFromOrientation(q);
    // With freeRoll off every orientation is shown levelled, so any stored roll never reaches the
    // view.
    return m_settings.freeRoll ? orthonormalBasis(b.forward, b.up) : levelBasis(b.forward, b.up);
}

Vector3d FlyManipulator::movementForward() const
{
    // With heightLocked, forward is flattened to the horizontal plane so forward motion keeps the
    // height.
    const FlyBasis b = cameraBasis(orientation);
    if (!m_settings.heightLocked)
        return b.forward;
    const Vector3d horizontal(b.forward.x, b.forward.y, 0.0);
    if (horizontal.lengthSqrd() >= kDegenerateSqrd)
        return horizontal.normal(kNavTol);
    // Looking straight up or down leaves no horizontal forward, so Z × the horizontal right is
    // used instead: right X gives forward Y.
    return unitOr(Vector3d::kZAxis.crossProduct(Vector3d(b.right.x, b.right.y, 0.0)), Vector3d(0, 1, 0));
}

Quaternion FlyManipulator::levelOrientation(const Quaternion& q) const
{
    const FlyBasis b = basisFromOrientation(q);
    const FlyBasis o = orthonormalBasis(b.forward, b.up);
    return orientationFromBasis(levelBasis(o.forward, o.up));
}

Quaternion FlyManipulator::clampOrientationPitch(const Quaternion& q) const
{
    Quaternion n = normalized(q);
    if (!pitchLimitEnabled)
        return n;
    const FlyBasis b = basisFromOrientation(n);
    // pitchCorrection gives the angle to rotate about right; anything below kAngleEpsilon leaves
    // the orientation unchanged.
    const double c = pitchCorrection(b.forward, b.up);
    if (std::abs(c) >= kAngleEpsilon)
        n = normalized(rotation(c, unitOr(b.right, Vector3d::kXAxis)) * n);
    return n;
}

Quaternion FlyManipulator::normalizeOrientation(const Quaternion& q) const
{
    // With freeRoll off the orientation is levelled before and after the pitch clamp, so the clamp
    // works about a level right axis and the result is level again.
    Quaternion n = normalized(q);
    if (!m_settings.freeRoll)
        n = levelOrientation(n);
    n = clampOrientationPitch(n);
    if (!m_settings.freeRoll)
        n = levelOrientation(n);
    return n;
}

double FlyManipulator::limitRoll(const Quaternion& q, double roll) const
{
    // Non-finite or negligible roll requests become 0.
    if (!std::isfinite(roll) || std::abs(roll) < kAngleEpsilon)
        return 0.0;
    const Vector3d forward = unitOr(basisFromOrientation(q).forward, Vector3d(0, 1, 0));
    const auto acceptable = [&](double s) {
        if (!pitchLimitEnabled)
            return true;
        const FlyBasis b = basisFromOrientation(rotation(s * roll, forward) * q);
        return std::abs(pitchCorrection(b.forward, b.up)) <= kAngleEpsilon;
    };
    // The full roll is kept when it stays within the pitch limit. Otherwise 16 bisection steps
    // find the largest acceptable fraction in [0, 1] to within 1/65536, and 0 when even tiny
    // fractions fail.
    if (acceptable(1.0))
        return roll;
    double lower = 0.0, upper = 1.0;
    for (int i = 0; i < 16; ++i) {
        const double mid = (lower + upper) / 2.0;
        if (acceptable(mid))
            lower = mid;
        else
            upper = mid;
    }
    return roll * lower;
}

Quaternion FlyManipulator::rotateOrientation(const Quaternion& q0, double yaw, double pitch, double roll) const
{
    // Order: yaw about world Z (about the camera up with freeRoll), pitch about the new right, a
    // pitch clamp, roll about forward only with freeRoll, then final normalization.
    Quaternion q = normalized(q0);
    if (!m_settings.freeRoll)
        q = levelOrientation(q);
    const Vector3d yawAxis = m_settings.freeRoll ? unitOr(basisFromOrientation(q).up, Vector3d::kZAxis) : Vector3d::kZAxis;
    q = normalized(rotation(yaw, yawAxis) * q);
    q = normalized(rotation(pitch, unitOr(basisFromOrientation(q).right, Vector3d::kXAxis)) * q);
    q = clampOrientationPitch(q);
    if (m_settings.freeRoll) {
        const double r = limitRoll(q, roll);
        if (std::abs(r) >= kAngleEpsilon)
            q = rotation(r, unitOr(basisFromOrientation(q).forward, Vector3d(0, 1, 0))) * q;
    }
    return normalizeOrientation(q);
}

// ---- Motion --------------------------------------------------------------------------------------------------

FlyMotionStep FlyManipulator::integrateFlyMotion(const FlyInputSnapshot& in, double a, double b, double sceneSize)
{
    // a is the time step for look, pan, roll and wheel, and b the time step for keyboard movement,
    // both capped by stepFrame. Pending amounts gather raw input and takeDecayStep removes this
    // frame's part, using a smoothing constant of 0 when the matching smoothing is off.
    const FlyNavigationSettings& s = m_settings;
    FlyMotionStep step;
    motion.pendingPanX += in.panX;
    motion.pendingPanY += in.panY;
    step.panX = takeDecayStep(motion.pendingPanX, a, s.smoothPan ? 0.025 : 0.0, 0.1);
    step.panY = takeDecayStep(motion.pendingPanY, a, s.smoothPan ? 0.025 : 0.0, 0.1);

    motion.pendingYaw += in.lookX;
    motion.pendingPitch += in.lookY;
    const double dy = takeDecayStep(motion.pendingPitch, a, s.smoothLook ? 0.035 : 0.0, 0.001);
    const double dx = takeDecayStep(motion.pendingYaw, a, s.smoothLook ? 0.035 : 0.0, 0.001);

    if (in.roll != 0.0)
        m_settings.freeRoll = true; // the first roll key unlocks roll until it is levelled again
    // One full turn per rollPeriod seconds: with rollPeriod 24 and in.roll = 1 the target is
    // 2π/24, about 0.262 rad/s.
    const double targetRoll = 2.0 * kPi / s.rollPeriod * in.roll;
    if (s.smoothMove)
        motion.rollRate += (targetRoll - motion.rollRate) * (1.0 - std::pow(0.5, a / 0.055));
    else
        motion.rollRate = targetRoll;

    // Look input is in pixels. Example: 10 pixels with factor 1 give a step of -0.0262 rad, and
    // the negation makes positive mouse deltas turn the camera the negative way.
    step.yaw = -dx * kLookRadiansPerPixel * s.rotationSpeedFactor;
    step.pitch = -dy * kLookRadiansPerPixel * s.rotationSpeedFactor;
    step.roll = a * motion.rollRate;

    const double boost = in.boost ? s.accelerationMultiplier : 1.0;
    Vector3d direction(in.strafe, in.forward, in.vertical);
    // Normalizing the input direction keeps diagonal movement from being faster than straight
    // movement.
    direction = direction.lengthSqrd() < kDegenerateSqrd ? Vector3d(0, 0, 0) : direction.normal(kNavTol);
    // Absolute speed in mode 1 or without a scene, otherwise a percentage of the scene diagonal: a
    // diagonal of 50 at 20% gives 10 units per second.
    const double speed = (s.keyboardSpeedMode == 1 || sceneSize <= 0.0) ? s.keyboardSpeedAbsolute
                                                                        : sceneSize * s.keyboardSpeedPercent / 100.0;
    const Vector3d v = direction * (speed * boost);
    if (std::isfinite(b) && b > 0.0) {
        if (s.smoothMove) {
            // The velocity approaches the target with a 0.083 s half-life while keys are held and
            // 0.055 s when stopping. k is the fraction of the gap closed in b, so b = h gives k =
            // 0.5.
            const double h = v.lengthSqrd() < kDegenerateSqrd ? 0.055 : 0.083;
            const double k = 1.0 - std::pow(0.5, b / h);
            // The exact integral of a velocity approaching v exponentially.
            step.displacement = v * b + (motion.velocity - v) * (k / (std::log(2.0) / h));
            motion.velocity += (v - motion.velocity) * k;
        } else {
            motion.velocity = v;
            step.displacement = v * b;
        }
    }

    if (std::abs(in.wheelSteps) > 1e-12) {
        const double unit = (s.wheelSpeedMode == 1 || sceneSize <= 0.0) ? s.wheelSpeedAbsolute
                                                                         : sceneSize * s.wheelSpeedPercent / 100.0;
        // Each wheel step queues a quarter of the unit distance: unit 10 and 2 steps give 5 units,
        // with the sign set by wheelDirectionSign.
        motion.pendingWheel += unit * boost * in.wheelSteps * 0.25 * s.wheelDirectionSign;
    }
    step.wheel = takeDecayStep(motion.pendingWheel, a, s.smoothWheel ? 0.049 : 0.0, 1e-6);
    return step;
}

void FlyManipulator::applyMotion(const FlyMotionStep& step)
{
    // The rotation is skipped when negligible and discarded when the result is not finite.
    if (std::abs(step.yaw) > kAngleEpsilon || std::abs(step.pitch) > kAngleEpsilon || std::abs(step.roll) > kAngleEpsilon) {
        // yAxisInverted flips only the pitch.
        const Quaternion q = rotateOrientation(orientation, step.yaw, yAxisInverted ? -step.pitch : step.pitch, step.roll);
        if (isFinite(q))
            orientation = q;
    }
    if (step.displacement.lengthSqrd() >= kDegenerateSqrd) {
        const FlyBasis b = cameraBasis(orientation);
        // x moves along right, y along movementForward (horizontal when height is locked), and z
        // always along world Z.
        const Vector3d move = movementForward() * step.displacement.y + b.right * step.displacement.x
            + Vector3d::kZAxis * step.displacement.z;
        if (isFinite(move))
            position += move;
    }
    if (step.wheel != 0.0 && std::isfinite(step.wheel))
        position += movementForward() * step.wheel;
}

void FlyManipulator::stepPan(const FlyMotionStep& step)
{
    // Each frame unprojects from the last advanced screen point to the new one, with the anchor
    // fixing the depth. Feedback is reported only while the button is held, so the drift after
    // release moves the camera without feedback.
    if (step.panX == 0.0 && step.panY == 0.0)
        return;
    if (!panScreenPointValid) {
        endPanGesture();
        return;
    }
    const Point2d from(panScreenX, panScreenY);
    const Point2d to(panScreenX + step.panX, panScreenY + step.panY);
    Vector3d translation;
    if (!screenDragToWorldTranslation(lookAtMatrix(view.eye, view.up, viewDirection()), projectionMatrix(),
                                      ndcToScreenMatrix(), from, to, panAnchor, 1e-9, translation)) {
        endPanGesture();
        return;
    }
    position += translation;
    panScreenX = to.x;
    panScreenY = to.y;
    if (panActive) {
        NavigationFeedbackPayload payload;
        payload.position = panAnchor;
        payload.hasPosition = true;
        reportFeedback(NavigationFeedbackKind::Pan, payload, false);
    }
}

bool FlyManipulator::stepFrame(double seconds)
{
    const bool usable = std::isfinite(seconds) && seconds > 0.0;
    // Rotation, pan and wheel use steps capped at 1/30 s, movement at 0.1 s: a 0.05 s frame gives
    // a = 0.0333 and b = 0.05. Non-finite or non-positive times give 0 for both.
    const double a = usable ? std::min(seconds, 1.0 / 30.0) : 0.0;
    const double b = usable ? std::min(seconds, 0.1) : 0.0;

    // A running view transition takes the whole frame. Once it has ended, the pose is re-read from
    // the view.
    if (advanceViewTransition(a)) {
        if (!transitionActive)
            (void)syncPoseFromView();
        return true;
    }
    if (a <= 0.0 || b <= 0.0)
        return false;
    if (!poseValid && !syncPoseFromView())
        return false;

    FlyInputSnapshot in;
    in.lookX = lookDeltaX;
    in.lookY = lookDeltaY;
    in.panX = panDeltaX;
    in.panY = panDeltaY;
    in.wheelSteps = wheelSteps;
    // The deltas are taken and zeroed once per frame, so the input that arrived since the last
    // frame is used exactly once.
    lookDeltaX = lookDeltaY = panDeltaX = panDeltaY = 0;
    wheelSteps = 0.0;
    const auto held = [this](FlyAction action) { return holdCount(action) > 0 ? 1.0 : 0.0; };
    in.forward = held(FlyAction::MoveForward) - held(FlyAction::MoveBackward);
    in.strafe = held(FlyAction::MoveRight) - held(FlyAction::MoveLeft);
    in.vertical = held(FlyAction::MoveUp) - held(FlyAction::MoveDown);
    in.roll = held(FlyAction::RollRight) - held(FlyAction::RollLeft);
    in.boost = holdCount(FlyAction::Boost) > 0;

    const Point3d before = position;
    const FlyBasis basisBefore = cameraBasis(orientation);
    const double sceneSize = boundsDiagonalLength(Point3d(sceneBounds.minX, sceneBounds.minY, sceneBounds.minZ),
                                                  Point3d(sceneBounds.maxX, sceneBounds.maxY, sceneBounds.maxZ));
    const FlyMotionStep step = integrateFlyMotion(in, a, b, sceneSize);
    stepPan(step);
    applyMotion(step);

    // After release, the grab point is dropped once the pending pan has drained.
    if (!panActive && panScreenPointValid && !hasPendingPair(motion.pendingPanX, motion.pendingPanY, 0.0)) {
        panDeltaX = panDeltaY = 0;
        motion.pendingPanX = motion.pendingPanY = 0.0;
        panScreenPointValid = false;
        panAnchor = Point3d::kOrigin;
    }

    // false (nothing to redraw) only when nothing moved and nothing is still pending; otherwise
    // the pose is written to the camera.
    const bool still = position == before && sameBasis(cameraBasis(orientation), basisBefore)
        && !hasPendingPair(motion.pendingYaw, motion.pendingPitch, 0.001)
        && !hasPendingPair(motion.pendingPanX, motion.pendingPanY, 1e-9) && motion.velocity.lengthSqrd() < 1e-16
        && std::abs(motion.rollRate) < 1e-9
        && (!std::isfinite(motion.pendingWheel) || std::abs(motion.pendingWheel) <= 1e-6);
    if (still)
        return false;
    applyPose();
    return true;
}

// ---- Pose and view control -----------------------------------------------------------------------------------

bool FlyManipulator::syncPoseFromView()
{
    Point3d eye;
    Vector3d forward, right, up;
    // Position and orientation are rebuilt from the current view. A failed decomposition clears
    // poseValid, so later callers try again.
    if (!decomposeViewMatrix(lookAtMatrix(view.eye, view.up, viewDirection()), eye, forward, right, up)) {
        poseValid = false;
        return false;
    }
    const FlyBasis b = orthonormalBasis(forward, up);
    position = eye;
    orientation = normalizeOrientation(orientationFromBasis(b));
    poseValid = true;
    return true;
}

void FlyManipulator::applyPose()
{
    const FlyBasis b = cameraBasis(orientation);
    // The target is placed one unit ahead of the eye.
    applyViewToCamera(position, position + b.forward, b.up);
}

CameraRollMode FlyManipulator::rollRule() const
{
    // A nonzero override (1 set by the resets, 2 during a transition) makes transitionRollMode
    // take precedence over freeRoll.
    if (transitionRollOverride != 0)
        return transitionRollMode;
    return m_settings.freeRoll ? CameraRollMode::Free : CameraRollMode::Level;
}

bool FlyManipulator::isViewAllowed(const CameraView& v) const
{
    if (!CameraManipulator::isViewAllowed(v))
        return false;
    const FlyBasis first = orthonormalBasis(v.target - v.eye, v.up);
    const FlyBasis b = orthonormalBasis(first.forward, first.up);
    // The basis is orthonormalized twice, then checked against the pitch limit.
    if (pitchLimitEnabled && !(std::abs(pitchCorrection(b.forward, b.up)) <= kAngleEpsilon))
        return false;
    const double roll = basisRollAngle(b);
    switch (rollRule()) {
    // Level accepts a roll of 0 or π, since only sin(roll) ≈ 0 is required; ReturnToLevel only
    // needs a finite roll.
    case CameraRollMode::Level: return std::isfinite(roll) && std::abs(std::sin(roll)) <= 1e-10;
    case CameraRollMode::ReturnToLevel: return std::isfinite(roll);
    case CameraRollMode::Free: return true;
    }
    return true;
}

CameraViewConstraints FlyManipulator::viewTransitionConstraints() const
{
    CameraViewConstraints c;
    c.pitchLimited = pitchLimitEnabled;
    c.minPitch = -kPitchLimitAngle;
    c.maxPitch = kPitchLimitAngle;
    c.upright = false;
    c.rollMode = rollRule();
    return c;
}

ConstrainedCameraView FlyManipulator::constrainView(const CameraView& request)
{
    // Non-finite or degenerate requests return the default-constructed result.
    ConstrainedCameraView result;
    if (!isFinite(request.eye) || !isFinite(request.target) || !isFinite(request.up))
        return result;
    const Vector3d direction = request.target - request.eye;
    if (direction.lengthSqrd() < kDegenerateSqrd || request.up.lengthSqrd() < kDegenerateSqrd)
        return result;
    // The request is projected onto the manipulator's rules (levelled unless freeRoll, pitch
    // clamped), keeping the eye with the target one unit ahead.
    const Quaternion q = normalizeOrientation(orientationFromBasis(orthonormalBasis(direction, request.up)));
    const FlyBasis b = cameraBasis(q);
    const CameraView out{request.eye, request.eye + b.forward, b.up};
    if (!isViewAllowed(out))
        return result;
    const double limit = 3.0 * kPi / 180.0;
    result.view = out;
    // orientationKept is true only when both the direction and the up moved by less than 3
    // degrees.
    result.orientationKept = angleBetweenVectors(direction, b.forward) < limit && angleBetweenVectors(request.up, b.up) < limit;
    result.valid = true;
    return result;
}

bool FlyManipulator::applyView(const CameraView& v)
{
    // Held keys survive an applied view, while transition overrides, pan, look drag and smoothed
    // motion are reset.
    if (!isViewAllowed(v))
        return false;
    position = v.eye;
    orientation = orientationFromBasis(orthonormalBasis(v.target - v.eye, v.up));
    transitionRollOverride = 0;
    transitionRollMode = CameraRollMode::Level;
    endPanGesture();
    hasLastMouse = false;
    lookDragActive = false;
    motion = FlyMotionState{};
    poseValid = true;
    applyPose();
    return true;
}

void FlyManipulator::setViewMatrix(const Matrix3d& viewMatrix)
{
    setViewFromMatrix(viewMatrix);
}

void FlyManipulator::setView(const Point3d& eye, const Point3d& target, const Vector3d& up)
{
    // Requests that cannot be constrained are dropped without any change.
    const ConstrainedCameraView c = constrainView({eye, target, up});
    if (c.valid)
        (void)applyView(c.view);
}

bool FlyManipulator::flyPoseForView(const CameraView& v, CameraView& outView, Point3d& outPosition,
                                    Quaternion& outOrientation)
{
    const Vector3d direction = v.target - v.eye;
    const double d = direction.length();
    if (!std::isfinite(d) || !(direction.lengthSqrd() >= kDegenerateSqrd))
        return false;
    const ConstrainedCameraView c = constrainView(v);
    if (!c.valid)
        return false;
    const Vector3d cd = c.view.target - c.view.eye;
    if (!(cd.lengthSqrd() >= kDegenerateSqrd))
        return false;
    const Vector3d n = cd.normal(kNavTol);
    // The candidate keeps v's eye and its eye-to-target distance but takes the constrained
    // direction and up.
    const CameraView candidate{v.eye, v.eye + n * d, c.view.up};
    if (!isViewAllowed(candidate))
        return false;
    outView = candidate;
    outPosition = v.eye;
    outOrientation = orientationFromBasis(orthonormalBasis(n, c.view.up));
    return true;
}

bool FlyManipulator::flyDefaultPose(Point3d& eye, Quaternion& outOrientation, Point3d& centre) const
{
    // Example: bounds (0,0,0) to (10,10,2) give centre (5,5,1), c1 ≈ 14.14, z ≈ 1.13 and t ≈ 7.78.
    // The eye lands at about (10.5, 10.5, 1.13), looking toward the centre along the diagonal.
    const Point3d min(sceneBounds.minX, sceneBounds.minY, sceneBounds.minZ);
    const Point3d max(sceneBounds.maxX, sceneBounds.maxY, sceneBounds.maxZ);
    if (!isValidBounds(min, max))
        return false;
    const Vector3d s = max - min;
    const double c = std::hypot(s.x, s.y);
    double e = s.length();
    if (!std::isfinite(e))
        e = 0.0;
    if ((!std::isfinite(c) || c <= 1e-20) && e <= 0.0)
        return false;
    centre = Point3d((min.x + max.x) / 2.0, (min.y + max.y) / 2.0, (min.z + max.z) / 2.0);
    const double c1 = std::max(1.0, c);
    const double m = std::max(c1, std::max(s.z, 0.0));
    // The eye height is 8% of the larger extent above the floor, kept between 2% of c1 and 35% of
    // m.
    const double z = min.z + std::clamp(0.08 * m, 0.02 * c1, 0.35 * m);
    double t = kHalfSqrt2 * s.x / 2.0 + kHalfSqrt2 * s.y / 2.0 + 0.05 * c1;
    if (pitchLimitEnabled)
        t = std::max(t, std::abs(centre.z - z) / std::tan(kPitchLimitAngle));
    eye = Point3d(centre.x + kHalfSqrt2 * t, centre.y + kHalfSqrt2 * t, z);
    Vector3d direction = centre - eye;
    if (!isFinite(direction) || direction.lengthSqrd() < kDegenerateSqrd)
        direction = Vector3d(-0.7071067811865476, -0.7071067811865476, 0.0);
    const FlyBasis basis = levelBasis(direction, Vector3d::kZAxis);
    if (pitchLimitEnabled && std::abs(pitchCorrection(basis.forward, basis.up)) >= kAngleEpsilon)
        return false;
    outOrientation = orientationFromBasis(basis);
    return true;
}

// Without a pose from the scene bounds, the base-class default view is used.
bool FlyManipulator::computeDefaultView(CameraView& out) const
{
    Point3d eye, centre;
    Quaternion q;
    if (!flyDefaultPose(eye, q, centre))
        return CameraManipulator::computeDefaultView(out);
    out = {eye, centre, cameraBasis(q).up};
    return true;
}

void FlyManipulator::resetToDefaultView(bool immediate)
{
    // Free roll is switched off. The animated path uses override 1 with ReturnToLevel so the
    // transition may pass through rolled views while it levels; the immediate path applies Level
    // at once.
    CameraManipulator::cancelNavigation();
    m_settings.freeRoll = false;
    transitionRollOverride = immediate ? 0 : 1;
    transitionRollMode = immediate ? CameraRollMode::Level : CameraRollMode::ReturnToLevel;

    CameraView home, target;
    Point3d eye;
    Quaternion q;
    // On failure the roll rule goes back to Level, the pose is re-read from the view and all
    // motion is cleared.
    const auto fail = [this] {
        transitionRollOverride = 0;
        transitionRollMode = CameraRollMode::Level;
        (void)syncPoseFromView();
        clearMotion();
    };
    if (!currentDefaultView(home) || !flyPoseForView(home, target, eye, q)) {
        fail();
        return;
    }
    if (immediate) {
        reportFeedback(NavigationFeedbackKind::DefaultView, {}, false);
        position = eye;
        orientation = q;
        poseValid = true;
        applyViewToCamera(target);
        endFeedback(NavigationFeedbackKind::DefaultView, {});
        emit viewChanged(ViewerCanvasViewChangeType::DefaultViewSet);
    } else {
        if (!startDefaultViewTransition(target)) {
            fail();
            return;
        }
        emit viewChanged(ViewerCanvasViewChangeType::ReturnedToDefaultView);
    }
    // Both successful paths end with all input and smoothed motion cleared.
    clearMotion();
}

bool FlyManipulator::resetRoll(bool animated)
{
    // The current view is levelled with the upright basis, so up goes toward +Z even when the view
    // was upside down. The stored pose is updated even when false is returned because nothing
    // needed levelling.
    cancelViewTransition();
    Point3d eye;
    Vector3d forward, right, up;
    if (!decomposeViewMatrix(lookAtMatrix(view.eye, view.up, viewDirection()), eye, forward, right, up)) {
        m_settings.freeRoll = false;
        transitionRollOverride = 0;
        transitionRollMode = CameraRollMode::Level;
        poseValid = false;
        return false;
    }
    const FlyBasis b = orthonormalBasis(forward, up);
    m_settings.freeRoll = false;
    const Quaternion q = normalizeOrientation(orientationFromBasis(levelBasisUpright(b.forward, b.up)));
    position = eye;
    orientation = q;
    poseValid = true;
    motion = FlyMotionState{};
    transitionRollOverride = 0;
    transitionRollMode = CameraRollMode::Level;
    const FlyBasis levelled = cameraBasis(q);
    if (sameBasis(levelled, b))
        return false;
    // The animation keeps the current target distance (1 if unusable) and lasts kRollResetSeconds.
    // If the transition cannot start, the level pose is applied at once.
    if (animated) {
        double d = (view.target - view.eye).length();
        if (!std::isfinite(d) || d <= 0.0)
            d = 1.0;
        transitionRollOverride = 1;
        transitionRollMode = CameraRollMode::ReturnToLevel;
        if (startViewTransition(eye, eye + levelled.forward * d, levelled.up, kRollResetSeconds,
                                NavigationFeedbackKind::ViewTransition))
            return true;
        transitionRollOverride = 0;
        transitionRollMode = CameraRollMode::Level;
    }
    applyPose();
    return true;
}

bool FlyManipulator::levelToPitchLimit()
{
    if (!poseValid && !syncPoseFromView())
        return false;
    // The stored orientation is normalized again under the current rules; true is returned only
    // when the visible basis changes.
    const Quaternion q = normalizeOrientation(orientation);
    if (sameBasis(cameraBasis(q), cameraBasis(orientation)))
        return false;
    orientation = q;
    applyPose();
    return true;
}

void FlyManipulator::setSettings(const FlyNavigationSettings& requested)
{
    FlyNavigationSettings s = requested;
    // Percentages are clamped to [1, 100] with 20 for non-finite values, absolute speeds are kept
    // at or above 1e-9 with 2 as default, and the roll period is at least 0.1 s with 24 as
    // default.
    s.keyboardSpeedPercent = std::isfinite(s.keyboardSpeedPercent) ? std::clamp(s.keyboardSpeedPercent, 1.0, 100.0) : 20.0;
    s.wheelSpeedPercent = std::isfinite(s.wheelSpeedPercent) ? std::clamp(s.wheelSpeedPercent, 1.0, 100.0) : 20.0;
    s.keyboardSpeedAbsolute = std::isfinite(s.keyboardSpeedAbsolute) ? std::max(s.keyboardSpeedAbsolute, 1e-9) : 2.0;
    s.wheelSpeedAbsolute = std::isfinite(s.wheelSpeedAbsolute) ? std::max(s.wheelSpeedAbsolute, 1e-9) : 2.0;
    s.accelerationMultiplier = std::isnan(s.accelerationMultiplier) ? 1.0 : std::max(s.accelerationMultiplier, 1.0);
    s.rotationSpeedFactor = std::isnan(s.rotationSpeedFactor) ? 0.01 : std::max(s.rotationSpeedFactor, 0.01);
    s.wheelDirectionSign = s.wheelDirectionSign >= 0.0 ? 1.0 : -1.0;
    s.rollPeriod = std::isfinite(s.rollPeriod) ? std::max(s.rollPeriod, 0.1) : 24.0;

    // Switching freeRoll cancels any transition. Switching it off levels the camera immediately,
    // without animation.
    const bool rollChanged = s.freeRoll != m_settings.freeRoll;
    const bool rollSwitchedOff = rollChanged && !s.freeRoll;
    if (rollChanged)
        cancelViewTransition();
    m_settings = s;
    endPanGesture();
    motion = FlyMotionState{};
    if (rollSwitchedOff)
        (void)resetRoll(false);
}

void FlyManipulator::resetForModeExit()
{
    m_settings.freeRoll = false;
    motion = FlyMotionState{};
    transitionRollOverride = 0;
    transitionRollMode = CameraRollMode::Level;
    // Clearing poseValid forces a resync from the view the next time the mode is used.
    poseValid = false;
}

void FlyManipulator::onViewTransitionStarted()
{
    endPanGesture();
    // Override 1, from the default-view and roll resets, keeps its requested mode; other
    // transitions freeze the current roll rule. Override 2 marks a transition in progress.
    if (transitionRollOverride != 1)
        transitionRollMode = m_settings.freeRoll ? CameraRollMode::Free : CameraRollMode::Level;
    transitionRollOverride = 2;
}

void FlyManipulator::onViewTransitionFinished()
{
    transitionRollOverride = 0;
    transitionRollMode = CameraRollMode::Level;
    (void)syncPoseFromView();
}

void FlyManipulator::onViewTransitionCanceled()
{
    // A cancelled transition is handled like a finished one: the rule returns to Level and the
    // pose is re-read from the view.
    onViewTransitionFinished();
}

#include "ScenePaneNavigation/moc_FlyManipulator.cpp"
