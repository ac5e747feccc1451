// Anchor orbit navigation: anchors and their picks, the observation-point lock, pan, rotation,
// the frame step, state resets, feedback and settings.
#include "ScenePaneNavigation/AnchorOrbitManipulator.h"

#include "OrbitSupport.h"
#include "ScenePaneNavigation/CameraMath.h"
#include "ScenePaneNavigation/NavigationMotion.h"
#include "ScenePaneNavigation/ViewMatrix.h"

#include <SceneBridge/Camera.h>
#include <SceneBridge/Stage.h>

#include <algorithm>
#include <cmath>

using namespace mervik::geometry;
using namespace orbit;
using mervik::SceneBridge::Camera;

bool AnchorOrbitSettings::operator==(const AnchorOrbitSettings& o) const
{
    return zoomDragAxis == o.zoomDragAxis && wheelZoomReversed == o.wheelZoomReversed
        && zoomDragReversed == o.zoomDragReversed && zoomSensitivity == o.zoomSensitivity
        && fixedZoomStep == o.fixedZoomStep && fixedZoomStepDivisor == o.fixedZoomStepDivisor
        && zoomStepBase == o.zoomStepBase && zoomDragPixelsPerStep == o.zoomDragPixelsPerStep
        && dollySpeed == o.dollySpeed && rotationSensitivity == o.rotationSensitivity
        && rotationDistanceCompensation == o.rotationDistanceCompensation && yawInverted == o.yawInverted
        && pitchInverted == o.pitchInverted && smoothPan == o.smoothPan && panAnchor == o.panAnchor
        && rotateAnchor == o.rotateAnchor && zoomAnchor == o.zoomAnchor
        && doubleClickFocusMode == o.doubleClickFocusMode;
}

AnchorOrbitManipulator::AnchorOrbitManipulator() = default;
AnchorOrbitManipulator::~AnchorOrbitManipulator() = default;

// ---- Anchors -------------------------------------------------------------------------------------------------

OrbitAnchorPick AnchorOrbitManipulator::pickAnchor(int interaction, double x, double y)
{
    const bool towardAnchor = interaction == ZoomInteraction || interaction == DollyInteraction;
    // Zoom and dolly need room in front of the eye: a hit at the eye keeps the old zoom anchor.
    const auto fromHit = [&](const Point3d& hit, bool degraded) -> OrbitAnchorPick {
        // For zoom and dolly only, a hit that is not finite or lies closer than
        // kMinimumAnchorDistance to the eye returns the current zoomAnchor, flagged degraded. Pan
        // and rotate take any hit as it is.
        if (towardAnchor && (!isFinite(hit) || (hit - view.eye).length() < kMinimumAnchorDistance))
            return {zoomAnchor, true};
        return {hit, degraded};
    };
    // Fallback order: the pick under the cursor (not degraded), then a pick at the projected view
    // target (degraded), then view.target itself with no pick (degraded). Each picked point still
    // goes through the zoom and dolly distance check above.
    Point3d hit;
    if (pickAt(x, y, hit))
        return fromHit(hit, false);
    if (pickAtViewTarget(hit))
        return fromHit(hit, true);
    return {view.target, true};
}

// Emits only when the flag actually flips, so callers may set it every frame without flooding
// listeners.
void AnchorOrbitManipulator::setAnchorPickDegraded(bool degraded)
{
    if (anchorPickDegraded == degraded)
        return;
    anchorPickDegraded = degraded;
    emit anchorPickDegradationChanged(degraded);
}

// With the observation point locked, the lock point wins over every anchor mode. Otherwise
// kViewportCentre takes view.target without picking and is never degraded. Any interaction other
// than pan or rotate, dolly included, reads the zoom anchor mode.
void AnchorOrbitManipulator::refreshAnchor(int interaction, double x, double y)
{
    OrbitAnchorPick pick;
    if (observationPointLocked) {
        pick = {observationPoint, false};
    } else {
        const std::int32_t mode = interaction == PanInteraction      ? m_settings.panAnchor
                                  : interaction == RotateInteraction ? m_settings.rotateAnchor
                                                                     : m_settings.zoomAnchor;
        pick = mode == AnchorOrbitSettings::kViewportCentre ? OrbitAnchorPick{view.target, false}
                                                            : pickAnchor(interaction, x, y);
    }
    // The result lands in the slot of its interaction. Every interaction other than pan and rotate
    // writes zoomAnchor.
    if (interaction == PanInteraction)
        panAnchor = pick.point;
    else if (interaction == RotateInteraction)
        rotateAnchor = pick.point;
    else
        zoomAnchor = pick.point;
    setAnchorPickDegraded(pick.degraded);
}

// Stops any dolly and moves inertia to the Drag kind before the resets, so the three reset calls
// below clear drag fields rather than skipping them. Returns whether the chosen anchor was
// degraded. The anchor rule is the same as in refreshAnchor.
bool AnchorOrbitManipulator::beginPan(double x, double y)
{
    stopDolly();
    ensureDragInertia();
    resetPanState();
    resetRotateState();
    resetZoomState();
    OrbitAnchorPick pick;
    if (observationPointLocked)
        pick = {observationPoint, false};
    else if (m_settings.panAnchor == AnchorOrbitSettings::kViewportCentre)
        pick = {view.target, false};
    else
        pick = pickAnchor(PanInteraction, x, y);
    panAnchor = pick.point;
    setAnchorPickDegraded(pick.degraded);
    // Seeds the pan drag: no accumulated delta yet, the screen origin at the cursor, and the
    // anchor that panStep unprojects screen motion against.
    OrbitInertia::DragState& drag = inertia.drag;
    drag.panX = drag.panY = 0.0;
    drag.panScreenX = x;
    drag.panScreenY = y;
    drag.panActive = true;
    drag.panAnchor = pick.point;
    drag.panAnchorValid = true;
    return pick.degraded;
}

// Applies while the lock is on because activeAnchor would otherwise keep returning the old lock
// point. Passing true keeps the lock and re-reports its feedback as an update.
void AnchorOrbitManipulator::setAnchorsTo(const Point3d& point)
{
    panAnchor = rotateAnchor = zoomAnchor = point;
    if (observationPointLocked)
        applyObservationPoint(point, true);
}

Point3d AnchorOrbitManipulator::activeAnchor(const Point3d& anchor) const
{
    // The locked observation point overrides whichever stored anchor the caller passes.
    return observationPointLocked ? observationPoint : anchor;
}

// ---- Observation-point lock ----------------------------------------------------------------------------------

void AnchorOrbitManipulator::setObservationPointLocked(bool locked)
{
    // Toggling the lock abandons any drag, dolly, inertia and drag feedback. The new point is the
    // end of a running transition if there is one, else the current target, so the lock lands
    // where the camera is heading.
    if (observationPointLocked == locked)
        return;
    interactionMode = OrbitInteractionMode::Idle;
    m_bindings.clearDrag();
    stopDolly();
    cancelDragFeedback();
    inertia.kind = OrbitInertia::Kind::None;
    rotationBasisValid = false;
    setAnchorPickDegraded(false);
    applyObservationPoint(transitionActive ? transitionTargetView.target : view.target, locked);
}

void AnchorOrbitManipulator::applyObservationPoint(const Point3d& point, bool locked)
{
    // The signal fires only on a real change of lock state. The point itself is overwritten every
    // call.
    const bool changed = observationPointLocked != locked;
    observationPoint = point;
    observationPointLocked = locked;
    if (changed)
        emit observationPointLockedChanged(locked);
    // reportFeedback with restart false sends Begin the first time and Update afterwards.
    // Unlocking cancels the ObservationLock feedback rather than ending it.
    if (locked) {
        NavigationFeedbackPayload payload;
        payload.position = point;
        payload.anchorPickDegraded = anchorPickDegraded;
        payload.hasPosition = true;
        reportFeedback(NavigationFeedbackKind::ObservationLock, payload, false);
    } else {
        cancelFeedbackOf(NavigationFeedbackKind::ObservationLock);
    }
}

// ---- Moves ---------------------------------------------------------------------------------------------------

bool AnchorOrbitManipulator::isOrbitViewAcceptable(const Point3d& eye, const Point3d& target, const Vector3d& up) const
{
    // The negated comparisons also reject NaN lengths. Besides being finite and non-degenerate,
    // the pose must have a unit-orthogonal level direction/up pair, and its pitch must be inside
    // the limit.
    if (!isFinite(eye) || !isFinite(target) || !isFinite(up) || !(up.length() > 1e-10))
        return false;
    const Vector3d offset = target - eye;
    if (!(offset.length() > 1e-10))
        return false;
    const Vector3d d = offset.normal(kNavTol);
    // With a zero delta, clampPitchDelta returns the pitch correction. That value is non-zero only
    // when the pitch limit is on and the view lies beyond it by more than kAngleEpsilon.
    return isLevelOrthonormalPair(d, up, 1e-8) && std::abs(clampPitchDelta(d, up, 0.0)) <= 1e-12;
}

bool AnchorOrbitManipulator::applyLevelledView(const Point3d& eye, const Point3d& target, const Vector3d& up)
{
    Vector3d levelled = up;
    (void)levelUpVector(target - eye, levelled, levelled);
    if (!isOrbitViewAcceptable(eye, target, levelled))
        return false;
    applyViewToCamera(eye, target, levelled);
    return true;
}

// Orthographic cameras are refused. With distance compensation on, k = sqrt(h / f), clamped to
// [0.25, 1.5], where h is half the scene diagonal and f is the eye-to-anchor distance. For
// example, h = 10 and f = 40 give k = 0.5, while f = 2.5 gives 2, clamped to 1.5.
bool AnchorOrbitManipulator::orbitAbout(const Point3d& anchor, float dx, float dy)
{
    const std::shared_ptr<Camera> camera = getStage() ? getStage()->getCamera() : nullptr;
    if (!camera || camera->isOrthographic())
        return false;

    double k = 1.0;
    if (m_settings.rotationDistanceCompensation && boundsOrdered(sceneBounds)) {
        const double h = (boundsMax(sceneBounds) - boundsMin(sceneBounds)).length() / 2.0;
        const double f = (view.eye - anchor).length();
        if (h > 1e-12 && f > 1e-10 && f / h > 1e-12)
            k = std::clamp(std::sqrt(h / f), 0.25, 1.5);
    }
    // Per pixel this is 0.15 * kDegree, times sensitivity and k. For example, dx = 10 with
    // sensitivity 1 and k = 1 gives a yaw of 1.5 * kDegree.
    const double scale = 0.15 * kDegree * m_settings.rotationSensitivity * k;
    double yaw = double(dx) * scale;
    if (m_settings.yawInverted)
        yaw = -yaw;
    double pitchTerm = double(dy);
    if (m_settings.pitchInverted)
        pitchTerm = -pitchTerm;
    // The settings inversion and the canvas Y inversion each flip the sign, so both together
    // cancel.
    if (yAxisInverted)
        pitchTerm = -pitchTerm;
    const double pitch = -(pitchTerm * scale);

    // Yaw turns about world Z, so Z is treated as world up. The angle is negated so that positive
    // yaw, from a rightward drag, turns the view accordingly.
    const Matrix3d yawRotation = rotationAboutAxis(-yaw, Vector3d::kZAxis);
    const Vector3d offset = view.target - view.eye;
    if (!(offset.lengthSqrd() >= kDegenerateSqrd))
        return false;
    const Vector3d d = offset.normal(kNavTol);
    // Same auxiliary-axis fallback as lookAtMatrix when up is parallel to the view direction.
    Vector3d right = d.crossProduct(view.up);
    if (!(right.lengthSqrd() >= 1e-10))
        right = d.crossProduct(std::abs(d.y) > 0.9 ? Vector3d::kXAxis : Vector3d::kYAxis);
    if (!(right.lengthSqrd() >= 1e-10))
        return false;
    right.normalize(kNavTol);
    // Either the requested pitch clipped to the limit, or the full correction when the view is
    // already beyond it.
    const double allowed = clampPitchDelta(d, view.up, pitch);
    // Nothing to turn, so the camera is left untouched and the caller sees no movement.
    if (std::abs(yaw) <= 1e-12 && std::abs(allowed) <= 1e-12)
        return false;
    // Matrix order applies the pitch about right first, then the yaw about Z. When the limit
    // leaves no pitch, only the yaw is used.
    const Matrix3d rotation = pitchLimitEnabled && std::abs(allowed) <= 1e-12
        ? yawRotation
        : yawRotation * rotationAboutAxis(allowed, right);

    const Vector3d up = rotation * view.up;
    const Vector3d eyeOffset = view.eye - anchor;
    const double eyeDistance = eyeOffset.length();
    if (!(eyeDistance > 1e-10))
        return false;
    const Vector3d targetOffset = view.target - anchor;
    const double targetDistance = targetOffset.length();
    // Eye and target are rotated about the anchor, each keeping its own distance. A target sitting
    // on the anchor is left where it is.
    const Point3d eye = anchor + (rotation * (eyeOffset / eyeDistance)) * eyeDistance;
    const Point3d target =
        targetDistance > 1e-10 ? anchor + (rotation * (targetOffset / targetDistance)) * targetDistance : view.target;
    // The result is levelled and validated once more. A rejected pose leaves the camera unchanged
    // and returns false.
    return applyLevelledView(eye, target, up);
}

bool AnchorOrbitManipulator::panStep(double seconds, bool& abortFrame)
{
    OrbitInertia::DragState& drag = inertia.drag;
    const double halfLife = m_settings.smoothPan ? kPanHalfLife : 0.0;
    // halfLife is 0 when smooth pan is off. Each call takes a share of the accumulated screen
    // delta out of panX and panY.
    const double dx = takeDecayStep(drag.panX, seconds, halfLife, kPanThreshold);
    const double dy = takeDecayStep(drag.panY, seconds, halfLife, kPanThreshold);
    if (dx == 0.0 && dy == 0.0)
        return false;
    const Point2d from(drag.panScreenX, drag.panScreenY);
    const Point2d to(drag.panScreenX + dx, drag.panScreenY + dy);
    const auto clearPan = [&drag] {
        drag.panX = drag.panY = 0.0;
        drag.panActive = false;
        drag.panAnchorValid = false;
    };
    // abortFrame tells stepInertia to skip rotation and wheel for this frame once the pan anchor
    // is lost.
    if (!drag.panAnchorValid || !isFinite(drag.panAnchor)) {
        clearPan();
        abortFrame = true;
        return false;
    }
    Vector3d translation;
    const Matrix3d viewMatrix = lookAtMatrix(view.eye, view.up, viewDirection());
    // The screen segment from the last consumed position to the new one is unprojected at the
    // anchor's depth. Eye and target then move by the same world translation, so the anchor stays
    // under the cursor.
    if (!screenDragToWorldTranslation(viewMatrix, projectionMatrix(), ndcToScreenMatrix(), from, to, drag.panAnchor,
                                      1e-9, translation)
        || !applyLevelledView(view.eye + translation, view.target + translation, view.up)) {
        clearPan();
        return false;
    }
    // The screen origin advances only after a successful move, so the next step continues from the
    // point actually reached.
    drag.panScreenX = to.x;
    drag.panScreenY = to.y;
    if (interactionMode == OrbitInteractionMode::Pan)
        reportFeedback(NavigationFeedbackKind::Pan, feedbackPayload(PanInteraction), false);
    return true;
}

// ---- Frame step ----------------------------------------------------------------------------------------------

bool AnchorOrbitManipulator::advanceFrame(double seconds)
{
    // Non-finite or non-positive frame times count as 0, and long frames are capped at
    // kMaxFrameStep. A running transition takes precedence, and inertia is not stepped while one
    // is active.
    const double t = std::isfinite(seconds) && seconds > 0.0 ? std::min(seconds, kMaxFrameStep) : 0.0;
    if (advanceViewTransition(t) || transitionActive)
        return true;
    if (t == 0.0)
        return false;
    switch (inertia.kind) {
    case OrbitInertia::Kind::Drag: {
        const bool moved = stepInertia(t);
        endFinishedFeedback();
        // Drag inertia drops to None once nothing is pending, unless a pan drag is still held. A
        // held pan keeps its anchor alive between mouse moves.
        const bool panHeld = interactionMode == OrbitInteractionMode::Pan && inertia.drag.panActive;
        if (!hasPendingMotion() && !panHeld)
            inertia.kind = OrbitInertia::Kind::None;
        return moved || isAnimating();
    }
    case OrbitInertia::Kind::Dolly: {
        bool moved = false;
        dollyStep(t, moved);
        return moved || isAnimating();
    }
    default:
        return false;
    }
}

// Order per frame is pan, rotate, then wheel. A pan abort returns before the other two consume
// anything.
bool AnchorOrbitManipulator::stepInertia(double seconds)
{
    OrbitInertia::DragState& drag = inertia.drag;
    bool moved = false;
    if (drag.panActive) {
        bool abortFrame = false;
        moved = panStep(seconds, abortFrame);
        if (abortFrame)
            return moved;
    }
    const double dy = takeDecayStep(drag.rotateY, seconds, kRotateHalfLife, kRotateThreshold);
    const double dx = takeDecayStep(drag.rotateX, seconds, kRotateHalfLife, kRotateThreshold);
    if (dx != 0.0 || dy != 0.0) {
        if (orbitAbout(activeAnchor(rotateAnchor), float(dx), float(dy))) {
            moved = true;
            if (interactionMode == OrbitInteractionMode::Rotate)
                reportFeedback(NavigationFeedbackKind::Rotate, feedbackPayload(RotateInteraction), false);
        }
    }
    // wheelStep is evaluated on the left so the wheel still advances when an earlier step has
    // already moved the view.
    moved = wheelStep(seconds) || moved;
    // The pan is released only when its deltas are drained and the user is no longer in pan mode.
    if (!hasPendingPair(drag.panX, drag.panY, 1e-9) && interactionMode != OrbitInteractionMode::Pan) {
        drag.panActive = false;
        drag.panAnchorValid = false;
    }
    return moved;
}

bool AnchorOrbitManipulator::hasPendingMotion() const
{
    const OrbitInertia::DragState& drag = inertia.drag;
    // A non-finite wheel value counts as nothing pending.
    return hasPendingPair(drag.panX, drag.panY, 1e-9) || hasPendingPair(drag.rotateX, drag.rotateY, 1e-9)
        || (std::isfinite(drag.wheel) && std::abs(drag.wheel) > kWheelThreshold);
}

bool AnchorOrbitManipulator::isAnimating() const
{
    switch (inertia.kind) {
    case OrbitInertia::Kind::Drag: return hasPendingMotion();
    case OrbitInertia::Kind::Dolly:
        // A dolly is animating while its remaining amount is finite and larger than kDollyDone.
        return std::isfinite(inertia.dolly.remaining) && std::abs(inertia.dolly.remaining) > kDollyDone;
    default: return false;
    }
}

// ---- State and feedback --------------------------------------------------------------------------------------

void AnchorOrbitManipulator::ensureDragInertia()
{
    // Entering Drag from Dolly or None wipes all inertia. An existing drag keeps its accumulated
    // deltas.
    if (inertia.kind != OrbitInertia::Kind::Drag)
        inertia.reset();
}

void AnchorOrbitManipulator::cancelFeedbackOf(NavigationFeedbackKind kind, const NavigationFeedbackPayload& payload)
{
    // Queues Cancel only for a kind whose feedback is active, so repeated cancels are silent.
    bool& active = feedbackActive[std::size_t(kind)];
    if (!active)
        return;
    active = false;
    queueFeedback(kind, NavigationFeedbackPhase::Cancel, payload);
}

void AnchorOrbitManipulator::resetPanState()
{
    cancelFeedbackOf(NavigationFeedbackKind::Pan);
    // Feedback is always cancelled. The drag fields are cleared only when inertia is already of
    // the Drag kind.
    if (inertia.kind != OrbitInertia::Kind::Drag)
        return;
    inertia.drag.panX = inertia.drag.panY = 0.0;
    inertia.drag.panActive = false;
    inertia.drag.panAnchorValid = false;
}

void AnchorOrbitManipulator::resetRotateState()
{
    cancelFeedbackOf(NavigationFeedbackKind::Rotate);
    // Also drops the stored rotation frame, so rotate feedback stops carrying axes until
    // storeRotationStartBasis runs again.
    rotationBasisValid = false;
    if (inertia.kind == OrbitInertia::Kind::Drag)
        inertia.drag.rotateX = inertia.drag.rotateY = 0.0;
}

void AnchorOrbitManipulator::resetZoomState()
{
    cancelFeedbackOf(NavigationFeedbackKind::Zoom);
    if (inertia.kind != OrbitInertia::Kind::Drag)
        return;
    inertia.drag.wheel = 0.0;
    inertia.drag.wheelAnchorValid = false;
    inertia.drag.wheelScreenValid = false;
}

void AnchorOrbitManipulator::cancelDragFeedback()
{
    for (const NavigationFeedbackKind kind : {NavigationFeedbackKind::Pan, NavigationFeedbackKind::Rotate,
                                              NavigationFeedbackKind::Zoom, NavigationFeedbackKind::DollyTarget})
        cancelFeedbackOf(kind);
}

void AnchorOrbitManipulator::endFinishedFeedback()
{
    const bool drag = inertia.kind == OrbitInertia::Kind::Drag;
    const OrbitInertia::DragState& d = inertia.drag;
    // Each kind ends only when its drag mode is no longer held and the drag inertia has no
    // leftover motion for it. Rotation therefore keeps its feedback while it coasts.
    if (interactionMode != OrbitInteractionMode::Pan && !(drag && hasPendingPair(d.panX, d.panY, 1e-9)))
        endFeedback(NavigationFeedbackKind::Pan, feedbackPayload(PanInteraction));
    if (interactionMode != OrbitInteractionMode::Rotate && !(drag && hasPendingPair(d.rotateX, d.rotateY, 1e-9)))
        endFeedback(NavigationFeedbackKind::Rotate, feedbackPayload(RotateInteraction));
    if (interactionMode != OrbitInteractionMode::ZoomDrag && !(drag && std::abs(d.wheel) > kWheelThreshold))
        endFeedback(NavigationFeedbackKind::Zoom, feedbackPayload(ZoomInteraction));
}

NavigationFeedbackPayload AnchorOrbitManipulator::feedbackPayload(int interaction) const
{
    NavigationFeedbackPayload payload;
    if (interaction == NoInteraction)
        return payload;
    // The lock point wins. Zoom in viewport-centre mode reports view.target rather than the stored
    // zoom anchor.
    if (observationPointLocked)
        payload.position = observationPoint;
    else if (interaction == PanInteraction)
        payload.position = panAnchor;
    else if (interaction == RotateInteraction)
        payload.position = rotateAnchor;
    else
        payload.position = m_settings.zoomAnchor == AnchorOrbitSettings::kViewportCentre ? view.target : zoomAnchor;
    payload.anchorPickDegraded = anchorPickDegraded;
    payload.hasPosition = true;
    // Only rotate payloads carry a frame, and only when the start basis is valid.
    if (interaction == RotateInteraction && rotationBasisValid) {
        payload.axisX = rotationRight;
        payload.axisY = rotationUp;
        payload.axisZ = rotationBack;
        payload.hasFrame = true;
    }
    return payload;
}

void AnchorOrbitManipulator::storeRotationStartBasis()
{
    // Cleared first, so every early return leaves the basis invalid.
    rotationBasisValid = false;
    const Vector3d d = viewDirection();
    const Vector3d& up = view.up;
    if (!isFinite(d) || !isFinite(up) || d.lengthSqrd() < kDegenerateSqrd || up.lengthSqrd() < kDegenerateSqrd)
        return;
    const Vector3d r = d.crossProduct(up);
    if (!isFinite(r) || r.lengthSqrd() < 1e-10)
        return;
    const Vector3d right = r.normal(kNavTol);
    // right = d x up and trueUp = right x d re-orthogonalise a slightly tilted up. back = -d
    // completes the frame, and validity rests on isOrthonormalFrame.
    const Vector3d trueUp = right.crossProduct(d).normal(kNavTol);
    if (!isFinite(trueUp) || trueUp.lengthSqrd() < kDegenerateSqrd)
        return;
    rotationRight = right;
    rotationUp = trueUp;
    rotationBack = -d;
    rotationBasisValid = isOrthonormalFrame(rotationRight, rotationUp, rotationBack);
}

// ---- Settings ------------------------------------------------------------------------------------------------

void AnchorOrbitManipulator::setSettings(const AnchorOrbitSettings& requested)
{
    // atLeast also replaces NaN with the bound, because a NaN comparison is false. For example,
    // zoomStepBase 1.0 becomes 1.001.
    const auto atLeast = [](double value, double bound) { return value >= bound ? value : bound; };
    AnchorOrbitSettings s = requested;
    s.zoomSensitivity = atLeast(s.zoomSensitivity, 0.0);
    s.fixedZoomStepDivisor = std::clamp(s.fixedZoomStepDivisor, 1, 1000000);
    s.zoomStepBase = atLeast(s.zoomStepBase, 1.001);
    s.zoomDragPixelsPerStep = atLeast(s.zoomDragPixelsPerStep, 1e-6);
    s.dollySpeed = atLeast(s.dollySpeed, 1e-6);
    s.rotationSensitivity = atLeast(s.rotationSensitivity, 0.0);
    const AnchorOrbitSettings previous = m_settings;
    m_settings = s;
    // Changing an anchor mode resets only the state of that interaction. A zoom mode change during
    // a dolly stops the dolly instead.
    if (s.panAnchor != previous.panAnchor)
        resetPanState();
    if (s.rotateAnchor != previous.rotateAnchor)
        resetRotateState();
    if (s.zoomAnchor != previous.zoomAnchor) {
        if (inertia.kind == OrbitInertia::Kind::Drag)
            resetZoomState();
        else if (inertia.kind == OrbitInertia::Kind::Dolly)
            stopDolly();
    }
    const bool anchorModeChanged = s.panAnchor != previous.panAnchor || s.rotateAnchor != previous.rotateAnchor
        || s.zoomAnchor != previous.zoomAnchor;
    if (anchorModeChanged)
        setAnchorPickDegraded(false);
}

#include "ScenePaneNavigation/moc_AnchorOrbitManipulator.cpp"
