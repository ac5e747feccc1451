// The orbit's wheel zoom, zoom drag and Alt+wheel dolly.
#include "ScenePaneNavigation/AnchorOrbitManipulator.h"

#include "OrbitSupport.h"
#include "ScenePaneNavigation/CameraMath.h"
#include "ScenePaneNavigation/NavigationMotion.h"

#include <algorithm>
#include <cmath>

using namespace mervik::geometry;
using namespace orbit;

// Converts wheel or drag steps into a signed distance toward the zoom anchor. In fixed mode each
// step is the scene diagonal divided by the divisor. Otherwise each step shrinks the eye–anchor
// distance geometrically: with distance 10 and base 2, 1 step gives 10−5=5, and −1 step gives
// 10−20=−10, which moves away.
double AnchorOrbitManipulator::zoomStepDistance(double steps) const
{
    if (steps == 0.0 || !std::isfinite(steps))
        return 0.0;
    if (m_settings.fixedZoomStep) {
        const double diagonal = boundsDiagonalLength(boundsMin(sceneBounds), boundsMax(sceneBounds));
        // Empty or degenerate bounds fall through to the proportional mode.
        if (diagonal > 1e-10)
            return diagonal / double(m_settings.fixedZoomStepDivisor) * steps;
    }
    const double distance = (activeAnchor(zoomAnchor) - view.eye).length();
    if (!(distance > 1e-10))
        return 0.0;
    const double factor = std::pow(m_settings.zoomStepBase, steps);
    return std::isfinite(factor) && factor > 0.0 ? distance - distance / factor : 0.0;
}

// Moves the eye along the line to the anchor by the scaled distance while keeping the view
// direction. Forward moves stop kMinimumAnchorDistance short of the anchor; backward moves are not
// clamped.
OrbitDollyResult AnchorOrbitManipulator::dollyTowardAnchor(const Point3d& anchor, double distance)
{
    double x = distance * m_settings.zoomSensitivity;
    if (!std::isfinite(x) || x == 0.0)
        return OrbitDollyResult::NotMoved;
    const Vector3d offset = view.target - view.eye;
    if (!(offset.lengthSqrd() >= kDegenerateSqrd))
        return OrbitDollyResult::NotMoved;
    const Vector3d v = offset.normal(kNavTol);
    const Vector3d toAnchor = anchor - view.eye;
    double room = toAnchor.length();
    if (!(room > 1e-10))
        return OrbitDollyResult::NotMoved;
    const Vector3d w = toAnchor / room;
    bool clamped = false;
    if (x > 0.0) {
        // room becomes the distance left before the minimum. With the anchor 5 away, a minimum of
        // 1 and x=6, room is 4, the move is clamped, and the eye moves 4.
        room -= kMinimumAnchorDistance;
        if (room <= 0.0) {
            emit zoomMinimumDistanceReached();
            return OrbitDollyResult::AtMinimum;
        }
        clamped = x >= room;
        x = std::min(x, room);
    }
    const Point3d eye = view.eye + w * x;
    // The target is placed at the anchor's depth along the old direction, seen from the new eye,
    // so the view direction is unchanged.
    const double depth = (anchor - eye).dotProduct(v);
    if (!std::isfinite(depth) || !(depth > 1e-10))
        return OrbitDollyResult::NotMoved;
    if (!applyLevelledView(eye, eye + v * depth, view.up))
        return OrbitDollyResult::NotMoved;
    if (!clamped)
        return OrbitDollyResult::Moved;
    emit zoomMinimumDistanceReached();
    return OrbitDollyResult::MovedToMinimum;
}

// Each frame takes a decayed share of the wheel remainder, in steps, and dollies by it. The anchor
// is the locked observation point, otherwise the cached wheel anchor, otherwise the zoom anchor.
bool AnchorOrbitManipulator::wheelStep(double seconds)
{
    OrbitInertia::DragState& drag = inertia.drag;
    const double steps = takeDecayStep(drag.wheel, seconds, kWheelHalfLife, kWheelThreshold);
    bool moved = false;
    if (steps != 0.0) {
        const Point3d anchor = observationPointLocked ? observationPoint
            : drag.wheelAnchorValid                  ? drag.wheelAnchor
                                                     : zoomAnchor;
        const double distance = zoomStepDistance(steps);
        const OrbitDollyResult result = dollyTowardAnchor(anchor, distance);
        // Zooming in that reaches the minimum discards the remaining steps, so later frames stop
        // pushing. Zooming out keeps its remainder.
        if ((result == OrbitDollyResult::MovedToMinimum || result == OrbitDollyResult::AtMinimum) && distance > 0.0)
            drag.wheel = 0.0;
        moved = result == OrbitDollyResult::Moved || result == OrbitDollyResult::MovedToMinimum;
        if (moved)
            reportFeedback(NavigationFeedbackKind::Zoom, feedbackPayload(ZoomInteraction), false);
    }
    // Once the remainder is spent, the cached anchor is invalidated, so the next wheel burst picks
    // a fresh one.
    if (!std::isfinite(drag.wheel) || std::abs(drag.wheel) <= kWheelThreshold) {
        drag.wheelAnchorValid = false;
        drag.wheelScreenValid = false;
    }
    return moved;
}

// Keeps the cached anchor and returns false when it is still finite and far enough from the eye,
// and the new event counts as the same spot. Otherwise it resets the zoom state, picks a new
// anchor at (x,y) and returns true.
bool AnchorOrbitManipulator::chooseWheelAnchor(OrbitInertia& state, double x, double y)
{
    OrbitInertia::DragState& drag = state.drag;
    const double ex = x - drag.wheelScreenX;
    const double ey = y - drag.wheelScreenY;
    // Position is ignored when the point is locked or zoom centres on the viewport. Otherwise
    // "same spot" means within 2 pixels, since 4 is the squared distance.
    const bool sameSpot = observationPointLocked || m_settings.zoomAnchor == AnchorOrbitSettings::kViewportCentre
        || ex * ex + ey * ey <= 4.0;
    if (drag.wheelAnchorValid && drag.wheelScreenValid && sameSpot && isFinite(drag.wheelAnchor)
        && (drag.wheelAnchor - view.eye).length() >= kMinimumAnchorDistance)
        return false;
    resetZoomState();
    refreshAnchor(ZoomInteraction, x, y);
    drag.wheelAnchor = activeAnchor(zoomAnchor);
    drag.wheelAnchorValid = true;
    drag.wheelScreenX = x;
    drag.wheelScreenY = y;
    drag.wheelScreenValid = true;
    return true;
}

OrbitDollyResult AnchorOrbitManipulator::zoomByMotion(float dx, float dy)
{
    // A non-zero zoomDragAxis selects horizontal motion; zero selects vertical.
    const double c = m_settings.zoomDragAxis != 0 ? double(dx) : double(dy);
    double distance = 0.0;
    if (std::isfinite(c) && c != 0.0) {
        // Example: 30 pixels of motion at 15 pixels per step gives 2 steps.
        double steps = c / m_settings.zoomDragPixelsPerStep;
        if (m_settings.zoomDragReversed)
            steps = -steps;
        distance = zoomStepDistance(steps);
    }
    // Called even with a zero distance; dollyTowardAnchor then reports NotMoved.
    return dollyTowardAnchor(activeAnchor(zoomAnchor), distance);
}

// Eye and target move together, so the view direction and the eye–target distance are kept.
bool AnchorOrbitManipulator::translateAlong(double distance, const Vector3d& direction)
{
    if (!std::isfinite(distance) || distance == 0.0 || !isFinite(direction))
        return false;
    const Point3d eye = view.eye + direction * distance;
    const Point3d target = view.target + direction * distance;
    if (!isFinite(eye) || !isFinite(target))
        return false;
    return applyLevelledView(eye, target, view.up);
}

// A running dolly is reanchored and its remainder discarded, so each Alt+wheel event restarts from
// the current position with only its own length. Without a usable anchor, dolly or drag inertia
// stops and nothing moves.
void AnchorOrbitManipulator::beginDolly(int wheelDelta, double x, double y)
{
    applyObservationPoint(observationPoint, false);
    bool restart = false;
    if (inertia.kind == OrbitInertia::Kind::Dolly) {
        if (inertia.dolly.moved)
            (void)reanchorAfterDolly(inertia.dolly);
        inertia.dolly.remaining = 0.0;
        inertia.dolly.moved = false;
        restart = true;
    }
    // One notch is 120 wheel units, and length = notches × dollySpeed × 0.25; one notch at speed 4
    // gives 1 unit.
    double notches = double(wheelDelta) / 120.0;
    if (m_settings.wheelZoomReversed)
        notches = -notches;
    const double length = notches * m_settings.dollySpeed * 0.25;

    refreshAnchor(DollyInteraction, x, y);
    const Point3d anchor = zoomAnchor;
    if (!isFinite(anchor) || !isFinite(view.eye) || !((anchor - view.eye).length() > 1e-10)) {
        if (inertia.kind == OrbitInertia::Kind::Dolly) {
            stopDolly();
        } else if (inertia.kind == OrbitInertia::Kind::Drag) {
            cancelDragFeedback();
            inertia.kind = OrbitInertia::Kind::None;
        }
        return;
    }
    const Vector3d offset = anchor - view.eye;
    const double distance = offset.length();
    double sx = 0.0, sy = 0.0;
    // The anchor's screen position is stored so that reanchorAfterDolly can pick again at the same
    // spot.
    const bool projected = worldToScreen(anchor, sx, sy);
    if (inertia.kind == OrbitInertia::Kind::Drag) {
        cancelDragFeedback();
        inertia.kind = OrbitInertia::Kind::None;
    }
    OrbitInertia::DollyState& dolly = inertia.dolly;
    if (inertia.kind != OrbitInertia::Kind::Dolly) {
        // A fresh dolly starts from default state; a restarted one has its fields overwritten
        // below.
        dolly = {};
        inertia.kind = OrbitInertia::Kind::Dolly;
    }
    dolly.direction = offset / distance;
    dolly.anchorDistance = distance;
    dolly.screenX = sx;
    dolly.screenY = sy;
    dolly.projected = projected;
    reportFeedback(NavigationFeedbackKind::DollyTarget, feedbackPayload(DollyInteraction), restart);
    addFinite(dolly.remaining, length);
    // A dolly backwards has a negative remainder: done is measured by magnitude.
    if (!std::isfinite(dolly.remaining) || std::abs(dolly.remaining) <= kDollyDone)
        finishDolly();
}

void AnchorOrbitManipulator::dollyStep(double seconds, bool& moved)
{
    OrbitInertia::DollyState& dolly = inertia.dolly;
    // The step is taken from the remainder with the dolly half-life and threshold. A remainder
    // whose magnitude falls to kDollyDone or below ends the dolly.
    const double step = takeDecayStep(dolly.remaining, seconds, kDollyHalfLife, kDollyThreshold);
    if (step != 0.0 && translateAlong(step, dolly.direction)) {
        moved = true;
        dolly.moved = true;
        reportFeedback(NavigationFeedbackKind::DollyTarget, feedbackPayload(DollyInteraction), false);
    }
    if (!std::isfinite(dolly.remaining) || std::abs(dolly.remaining) <= kDollyDone)
        finishDolly();
}

// Normal end of a dolly: reanchor if the eye moved, end the feedback, and clear the inertia.
// stopDolly cancels the feedback instead and may be called when no dolly is running.
void AnchorOrbitManipulator::finishDolly()
{
    if (inertia.kind != OrbitInertia::Kind::Dolly)
        return;
    if (inertia.dolly.moved)
        (void)reanchorAfterDolly(inertia.dolly);
    endFeedback(NavigationFeedbackKind::DollyTarget, feedbackPayload(DollyInteraction));
    inertia.kind = OrbitInertia::Kind::None;
}

void AnchorOrbitManipulator::stopDolly()
{
    if (inertia.kind == OrbitInertia::Kind::Dolly && inertia.dolly.moved)
        (void)reanchorAfterDolly(inertia.dolly);
    cancelFeedbackOf(NavigationFeedbackKind::DollyTarget);
    if (inertia.kind == OrbitInertia::Kind::Dolly)
        inertia.kind = OrbitInertia::Kind::None;
}

// Starts from the point at the old anchor distance along the dolly direction. A fresh pick at the
// stored screen point replaces it when the hit lies ahead between near and far. Near is 2% of that
// distance, at least the minimum anchor distance; far is the scene diagonal, or 10× the distance.
bool AnchorOrbitManipulator::reanchorAfterDolly(const OrbitInertia::DollyState& dolly)
{
    const double a = dolly.anchorDistance;
    if (!std::isfinite(a) || !(a > 1e-10) || !isFinite(dolly.direction) || !isFinite(view.eye))
        return false;
    Point3d point = view.eye + dolly.direction * a;
    bool degraded = true;
    Point3d hit;
    if (dolly.projected && getStage() && pickAt(dolly.screenX, dolly.screenY, hit) && isFinite(hit)) {
        const double near = std::max(0.02 * a, kMinimumAnchorDistance);
        const double diagonal = boundsDiagonalLength(boundsMin(sceneBounds), boundsMax(sceneBounds));
        const double far = std::isfinite(diagonal) && diagonal > near ? diagonal : 10.0 * a;
        const double ahead = (hit - view.eye).dotProduct(dolly.direction);
        if (std::isfinite(ahead) && ahead >= near && (!std::isfinite(far) || near >= far || ahead <= far)) {
            point = hit;
            degraded = false;
        }
    }
    if (!isFinite(point))
        return false;
    Point3d anchor = point;
    // In viewport-centre mode the target moves to the new point's depth along the view, and that
    // target becomes the anchor, so the pick result is not flagged as degraded.
    if (m_settings.zoomAnchor == AnchorOrbitSettings::kViewportCentre) {
        Point3d target = view.target;
        const Vector3d offset = view.target - view.eye;
        if (isFinite(offset) && offset.lengthSqrd() >= kDegenerateSqrd) {
            const Vector3d n = offset.normal(kNavTol);
            const double depth = (point - view.eye).dotProduct(n);
            if (std::isfinite(depth) && depth > kMinimumAnchorDistance)
                target = view.eye + n * depth;
        }
        if (!applyLevelledView(view.eye, target, view.up))
            return false;
        setAnchorPickDegraded(false);
        anchor = view.target;
    } else {
        setAnchorPickDegraded(degraded);
    }
    setAnchorsTo(anchor);
    return true;
}
