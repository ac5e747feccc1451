// The orbit's input dispatch and its drag and wheel handlers.
#include "ScenePaneNavigation/AnchorOrbitManipulator.h"

#include "OrbitSupport.h"

#include <cmath>

using namespace mervik::geometry;
using namespace orbit;

namespace {

// True for the four modes in which a held button owns the input, PanPending included; the
// dispatcher uses it to swallow new drags, wheels and double clicks until that drag ends.
bool isDragMode(OrbitInteractionMode mode)
{
    return mode == OrbitInteractionMode::Pan || mode == OrbitInteractionMode::PanPending
        || mode == OrbitInteractionMode::Rotate || mode == OrbitInteractionMode::ZoomDrag;
}

// Compares squared distances, so no square root is needed; with a threshold of 4 pixels, a move of
// 3 and 3 gives 18 > 16 and releases, while a point exactly on the radius does not.
bool beyondLockRelease(const OrbitGesture& g)
{
    const double ex = g.x - g.pressX;
    const double ey = g.y - g.pressY;
    return ex * ex + ey * ey > AnchorOrbitManipulator::kPanLockReleasePixels * AnchorOrbitManipulator::kPanLockReleasePixels;
}

} // namespace

// Returns true when the event is consumed and false when it should pass on; Cancel skips the
// bindings and stops navigation outright.
bool AnchorOrbitManipulator::processInputEvent(const CanvasInputEvent& event)
{
    if (event.kind == CanvasInputEvent::Cancel) {
        cancelNavigation();
        return true;
    }
    const OrbitGesture g = m_bindings.translate(event);
    if (g.status == OrbitGestureStatus::Ignored)
        return false;
    if (g.status == OrbitGestureStatus::Consumed)
        return true;

    // During a drag, a second press, a nonzero wheel or a double click is reported as consumed but
    // has no effect.
    const bool busy = isDragMode(interactionMode);
    if (busy
        && (g.kind == OrbitGestureKind::DragStart || (g.kind == OrbitGestureKind::Wheel && g.wheelDelta != 0)
            || g.kind == OrbitGestureKind::DoubleClick))
        return true;
    // A zero wheel delta is consumed without touching any state, busy or not.
    if (g.kind == OrbitGestureKind::Wheel && g.wheelDelta == 0)
        return true;
    if (g.kind == OrbitGestureKind::HomeKey)
        cancelNavigation();
    // PanPending is left out, so a drag move that has not yet released the lock does not cancel a
    // running view transition.
    const bool movingDrag = interactionMode == OrbitInteractionMode::Pan || interactionMode == OrbitInteractionMode::Rotate
        || interactionMode == OrbitInteractionMode::ZoomDrag;
    if ((g.kind == OrbitGestureKind::DragMove && movingDrag) || g.kind == OrbitGestureKind::Wheel
        || g.kind == OrbitGestureKind::DoubleClick)
        cancelViewTransition();

    switch (g.kind) {
    case OrbitGestureKind::DragStart: return onDragStart(g);
    case OrbitGestureKind::DragMove: return onDragMove(g);
    case OrbitGestureKind::DragEnd: return onDragEnd(g);
    case OrbitGestureKind::DragAborted: return onDragAborted(g);
    case OrbitGestureKind::Wheel: return onWheel(g);
    // Stops the dolly, drag feedback, inertia and rotation basis first, so no leftover motion
    // moves the camera after the focus; the coordinates are truncated to whole pixels.
    case OrbitGestureKind::DoubleClick:
        stopDolly();
        interactionMode = OrbitInteractionMode::Idle;
        cancelDragFeedback();
        inertia.kind = OrbitInertia::Kind::None;
        rotationBasisValid = false;
        return focusOnScreenPoint(int(g.x), int(g.y), m_settings.doubleClickFocusMode);
    case OrbitGestureKind::HomeKey: resetToDefaultView(false); return true;
    case OrbitGestureKind::Frame: return advanceFrame(g.frameSeconds);
    default: return false;
    }
}

// The press point is stored for every action, including the default one that returns false.
bool AnchorOrbitManipulator::onDragStart(const OrbitGesture& g)
{
    pressX = g.pressX;
    pressY = g.pressY;
    OrbitInertia::DragState& drag = inertia.drag;
    switch (g.action) {
    case OrbitAction::Pan:
        // With the observation point locked, the pan waits in PanPending; once the pointer leaves
        // the release radius, the lock is dropped and the pan starts at the current point, so
        // motion inside the radius is never applied.
        if (observationPointLocked) {
            interactionMode = OrbitInteractionMode::PanPending;
            if (beyondLockRelease(g)) {
                applyObservationPoint(observationPoint, false);
                cancelViewTransition();
                beginPan(g.x, g.y);
                interactionMode = OrbitInteractionMode::Pan;
            }
            return true;
        }
        cancelViewTransition();
        stopDolly();
        cancelDragFeedback();
        inertia.kind = OrbitInertia::Kind::None;
        // The pan starts at the press point, and then this event's own delta is added, so the
        // first step of the drag is kept.
        beginPan(g.pressX, g.pressY);
        interactionMode = OrbitInteractionMode::Pan;
        addFinite(drag.panX, g.dx);
        addFinite(drag.panY, g.dy);
        return true;
    case OrbitAction::Rotate:
        cancelViewTransition();
        stopDolly();
        resetPanState();
        resetZoomState();
        ensureDragInertia();
        // The start basis is stored before the mode changes to Rotate, so later rotation deltas
        // are measured against the orientation at the press.
        storeRotationStartBasis();
        interactionMode = OrbitInteractionMode::Rotate;
        refreshAnchor(RotateInteraction, g.pressX, g.pressY);
        addFinite(drag.rotateX, g.dx);
        addFinite(drag.rotateY, g.dy);
        return true;
    case OrbitAction::Zoom: {
        cancelViewTransition();
        stopDolly();
        resetPanState();
        resetRotateState();
        ensureDragInertia();
        resetZoomState();
        refreshAnchor(ZoomInteraction, g.pressX, g.pressY);
        // The zoom anchor and press point are copied into the drag state and marked valid, so zoom
        // inertia keeps centring on the press point.
        drag.wheelAnchor = activeAnchor(zoomAnchor);
        drag.wheelAnchorValid = true;
        drag.wheelScreenX = g.pressX;
        drag.wheelScreenY = g.pressY;
        drag.wheelScreenValid = true;
        reportFeedback(NavigationFeedbackKind::Zoom, feedbackPayload(ZoomInteraction), true);
        interactionMode = OrbitInteractionMode::ZoomDrag;
        // The start feedback is reported first; a second report follows only if this first motion
        // actually moved the camera.
        const OrbitDollyResult result = zoomByMotion(float(g.dx), float(g.dy));
        if (result == OrbitDollyResult::Moved || result == OrbitDollyResult::MovedToMinimum)
            reportFeedback(NavigationFeedbackKind::Zoom, feedbackPayload(ZoomInteraction), false);
        return true;
    }
    default:
        interactionMode = OrbitInteractionMode::Idle;
        return false;
    }
}

bool AnchorOrbitManipulator::onDragMove(const OrbitGesture& g)
{
    OrbitInertia::DragState& drag = inertia.drag;
    switch (interactionMode) {
    case OrbitInteractionMode::Pan:
        // If drag inertia was replaced or the pan was reset since the press, the pan restarts at
        // the previous pointer position before this delta is added.
        if (inertia.kind != OrbitInertia::Kind::Drag || !drag.panActive)
            beginPan(g.previousX, g.previousY);
        stopDolly();
        addFinite(drag.panX, g.dx);
        addFinite(drag.panY, g.dy);
        return true;
    case OrbitInteractionMode::PanPending:
        if (beyondLockRelease(g)) {
            applyObservationPoint(observationPoint, false);
            cancelViewTransition();
            beginPan(g.x, g.y);
            interactionMode = OrbitInteractionMode::Pan;
        }
        return true;
    case OrbitInteractionMode::Rotate:
        stopDolly();
        addFinite(drag.rotateX, g.dx);
        addFinite(drag.rotateY, g.dy);
        return true;
    case OrbitInteractionMode::ZoomDrag: {
        stopDolly();
        const OrbitDollyResult result = zoomByMotion(float(g.dx), float(g.dy));
        if (result == OrbitDollyResult::Moved || result == OrbitDollyResult::MovedToMinimum)
            reportFeedback(NavigationFeedbackKind::Zoom, feedbackPayload(ZoomInteraction), false);
        return true;
    }
    default:
        return false;
    }
}

namespace {

// The feedback kind and interaction of a drag mode.
bool dragFeedbackOf(OrbitInteractionMode mode, NavigationFeedbackKind& kind, int& interaction)
{
    // PanPending and Idle give false and leave kind unset; the caller reads kind only on true.
    switch (mode) {
    case OrbitInteractionMode::Pan:
        kind = NavigationFeedbackKind::Pan;
        interaction = AnchorOrbitManipulator::PanInteraction;
        return true;
    case OrbitInteractionMode::Rotate:
        kind = NavigationFeedbackKind::Rotate;
        interaction = AnchorOrbitManipulator::RotateInteraction;
        return true;
    case OrbitInteractionMode::ZoomDrag:
        kind = NavigationFeedbackKind::Zoom;
        interaction = AnchorOrbitManipulator::ZoomInteraction;
        return true;
    default:
        return false;
    }
}

} // namespace

void AnchorOrbitManipulator::endDrag()
{
    // The ended mode is captured before the reset to Idle, because it selects which feedback to
    // cancel.
    const OrbitInteractionMode ended = interactionMode;
    interactionMode = OrbitInteractionMode::Idle;
    NavigationFeedbackKind kind;
    int interaction = NoInteraction;
    if (dragFeedbackOf(ended, kind, interaction))
        cancelFeedbackOf(kind, feedbackPayload(interaction));
    endFinishedFeedback();
}

bool AnchorOrbitManipulator::onDragEnd(const OrbitGesture& g)
{
    if (interactionMode == OrbitInteractionMode::Idle)
        return false;
    // A pending pan never released its lock, so nothing moved and there is no drag feedback to
    // cancel.
    if (interactionMode == OrbitInteractionMode::PanPending) {
        interactionMode = OrbitInteractionMode::Idle;
        return true;
    }
    OrbitInertia::DragState& drag = inertia.drag;
    // Only a pan applies the release event's final delta; rotate and zoom drop it.
    if (interactionMode == OrbitInteractionMode::Pan && (g.dx != 0.0 || g.dy != 0.0)) {
        if (inertia.kind != OrbitInertia::Kind::Drag || !drag.panActive)
            beginPan(g.previousX, g.previousY);
        stopDolly();
        ensureDragInertia();
        addFinite(drag.panX, g.dx);
        addFinite(drag.panY, g.dy);
    }
    endDrag();
    return true;
}

bool AnchorOrbitManipulator::onDragAborted(const OrbitGesture&)
{
    // Unlike onDragEnd, an abort while idle still reports the event as consumed.
    if (interactionMode == OrbitInteractionMode::Idle)
        return true;
    endDrag();
    return true;
}

bool AnchorOrbitManipulator::onWheel(const OrbitGesture& g)
{
    if (g.action == OrbitAction::Zoom) {
        resetPanState();
        resetRotateState();
        stopDolly();
        ensureDragInertia();
        // Any earlier pan or rotate inertia is cleared, so the wheel feeds only zoom; the anchor
        // choice tells the feedback whether this zoom starts afresh.
        const bool restart = chooseWheelAnchor(inertia, g.x, g.y);
        reportFeedback(NavigationFeedbackKind::Zoom, feedbackPayload(ZoomInteraction), restart);
        // The delta is counted in units of 120 per step, so 240 gives 2 steps and -60 gives -0.5;
        // the steps add up in the drag state rather than being applied at once.
        double steps = double(g.wheelDelta) / 120.0;
        if (m_settings.wheelZoomReversed)
            steps = -steps;
        addFinite(inertia.drag.wheel, steps);
    } else if (g.action == OrbitAction::Dolly) {
        beginDolly(g.wheelDelta, g.x, g.y);
    }
    return true;
}
