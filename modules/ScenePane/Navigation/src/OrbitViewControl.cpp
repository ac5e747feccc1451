// The orbit's view overrides, cancel, the return to the default view and the double-click focus.
#include "ScenePaneNavigation/AnchorOrbitManipulator.h"

#include "OrbitSupport.h"
#include "ScenePaneNavigation/CameraMath.h"
#include "ScenePaneNavigation/CameraViewTransitionPath.h"
#include "ScenePaneNavigation/ViewMatrix.h"

#include <cmath>

using namespace mervik::geometry;
using namespace orbit;

// Keeps the target and the eye distance but levels the up vector and brings the pitch within the
// limit that clampPitchDelta applies. Forward and up are rotated together about their cross
// product, then the eye is placed back along the new forward. Returns false for non-finite input,
// coinciding eye and target, a degenerate up, or a view that fails isOrbitViewAcceptable.
bool AnchorOrbitManipulator::normalizeOrbitView(Point3d& eye, Point3d& target, Vector3d& up) const
{
    if (!isFinite(eye) || !isFinite(target) || !isFinite(up) || up.lengthSqrd() < kDegenerateSqrd)
        return false;
    const Vector3d offset = target - eye;
    const double length = offset.length();
    if (!isFinite(offset) || !std::isfinite(length) || !(length > 1e-10))
        return false;
    Vector3d f = offset.normal(kNavTol);
    Vector3d u = up;
    if (!levelUpVector(f, u, u))
        return false;
    // A zero requested delta makes clampPitchDelta return only the rotation needed to bring the
    // current pitch back into range.
    const double correction = clampPitchDelta(f, u, 0.0);
    if (std::abs(correction) > 1e-12) {
        const Vector3d axis = f.crossProduct(u);
        if (!isFinite(axis) || axis.lengthSqrd() < 1e-10)
            return false;
        const Matrix3d r = rotationAboutAxis(correction, axis.normal(kNavTol));
        f = r * f;
        u = r * u;
        if (!isFinite(f) || f.lengthSqrd() < kDegenerateSqrd)
            return false;
        f.normalize(kNavTol);
        // The target is fixed, and the eye moves so that the eye–target distance is unchanged.
        eye = target - f * length;
        if (!levelUpVector(f, u, u))
            return false;
    }
    up = u;
    return isOrbitViewAcceptable(eye, target, up);
}

// Runs after a view has been imposed from outside. Drag feedback, inertia and any pending drag are
// dropped so nothing continues from the old view, the rotation basis is invalidated, and all three
// anchors move to the new target.
void AnchorOrbitManipulator::endOutsideViewChange()
{
    cancelDragFeedback();
    inertia.kind = OrbitInertia::Kind::None;
    interactionMode = OrbitInteractionMode::Idle;
    m_bindings.clearDrag();
    rotationBasisValid = false;
    applyObservationPoint(observationPoint, false);
    panAnchor = rotateAnchor = zoomAnchor = view.target;
}

void AnchorOrbitManipulator::setView(const Point3d& eye, const Point3d& target, const Vector3d& up)
{
    Point3d e = eye;
    Point3d t = target;
    Vector3d u = up;
    // A view that cannot be normalized is dropped with no error, and the camera keeps its current
    // view.
    if (!normalizeOrbitView(e, t, u))
        return;
    CameraManipulator::setView(e, t, u);
    endOutsideViewChange();
}

void AnchorOrbitManipulator::setViewMatrix(const Matrix3d& viewMatrix)
{
    setViewFromMatrix(viewMatrix);
}

bool AnchorOrbitManipulator::applyView(const CameraView& v)
{
    // Unlike setView, no correction is made here; a view that fails the orbit checks is rejected
    // as given.
    if (!isViewAllowed(v))
        return false;
    CameraManipulator::setView(v.eye, v.target, v.up);
    endOutsideViewChange();
    return true;
}

ConstrainedCameraView AnchorOrbitManipulator::constrainView(const CameraView& request)
{
    ConstrainedCameraView result;
    CameraView v = request;
    if (!normalizeOrbitView(v.eye, v.target, v.up))
        return result;
    result.view = v;
    result.valid = true;
    // orientationKept is true when normalization turned the view by no more than 3 degrees.
    result.orientationKept = !request.orientationDiffers(v, 3.0 * kDegree);
    return result;
}

bool AnchorOrbitManipulator::isViewAllowed(const CameraView& v) const
{
    return CameraManipulator::isViewAllowed(v) && isOrbitViewAcceptable(v.eye, v.target, v.up);
}

CameraViewConstraints AnchorOrbitManipulator::viewTransitionConstraints() const
{
    CameraViewConstraints constraints = CameraManipulator::viewTransitionConstraints();
    // Transitions stay upright with free roll, matching the levelled views that normalizeOrbitView
    // produces.
    constraints.upright = true;
    constraints.rollMode = CameraRollMode::Free;
    return constraints;
}

void AnchorOrbitManipulator::cancelNavigation()
{
    // The dolly is stopped first, so a dolly that moved is reanchored before the base cancel runs.
    stopDolly();
    cancelDragFeedback();
    inertia.kind = OrbitInertia::Kind::None;
    CameraManipulator::cancelNavigation();
    interactionMode = OrbitInteractionMode::Idle;
    rotationBasisValid = false;
    m_bindings.clearDrag();
}

void AnchorOrbitManipulator::resetToDefaultView(bool immediate)
{
    stopDolly();
    cancelDragFeedback();
    inertia.kind = OrbitInertia::Kind::None;
    CameraManipulator::cancelNavigation();
    interactionMode = OrbitInteractionMode::Idle;
    m_bindings.clearDrag();
    rotationBasisValid = false;

    // This value is handed to currentDefaultView. If that call returns false or the view fails
    // normalization, the view is not changed.
    CameraView target{Point3d(0, 0, 10), Point3d(0, 0, 0), Vector3d(0, 1, 0)};
    if (currentDefaultView(target) && normalizeOrbitView(target.eye, target.target, target.up)) {
        // Immediate mode wraps a single apply in begin and end feedback; otherwise the change is
        // animated as a transition.
        if (immediate) {
            reportFeedback(NavigationFeedbackKind::DefaultView, {}, false);
            applyViewToCamera(target);
            endFeedback(NavigationFeedbackKind::DefaultView, {});
            emit viewChanged(ViewerCanvasViewChangeType::DefaultViewSet);
        } else {
            if (startDefaultViewTransition(target))
                emit viewChanged(ViewerCanvasViewChangeType::ReturnedToDefaultView);
        }
    }
    applyObservationPoint(observationPoint, false);
    // While a transition runs, the anchors take its end target, so navigation after the animation
    // orbits the right point.
    setAnchorsTo(transitionActive ? transitionTargetView.target : view.target);
    // Repeated after the view change, so neither branch above can leave drag feedback or inertia
    // behind.
    cancelDragFeedback();
    inertia.kind = OrbitInertia::Kind::None;
}

// Keeps the eye and turns the camera to face the point. When the pitch limit is on, a direction
// that would need pitch correction fails instead of being clamped.
bool AnchorOrbitManipulator::lookAtPoint(const Point3d& point, CameraView& out) const
{
    const Vector3d offset = point - view.eye;
    if (!isFinite(offset) || offset.lengthSqrd() < kDegenerateSqrd)
        return false;
    const Vector3d direction = offset.normal(kNavTol);
    Vector3d up = view.up;
    if (!levelUpVector(direction, up, up))
        return false;
    if (pitchLimitEnabled && std::abs(pitchCorrection(direction, up)) > 1e-12)
        return false;
    out = {view.eye, point, up};
    return true;
}

bool AnchorOrbitManipulator::focusOnScreenPoint(int x, int y, int focusMode)
{
    Point3d hit;
    if (!getStage() || !pickAt(double(x), double(y), hit) || !isFinite(hit))
        return false;
    CameraView next;
    // ViewPlane keeps the viewing direction and shifts the eye so the hit lies straight ahead at
    // its current depth. EqualDistance translates the whole view by keeping the eye–target offset.
    // LookAt keeps the eye where it is.
    switch (focusMode) {
    case AnchorOrbitSettings::kViewPlaneFocus: {
        const Vector3d offset = view.target - view.eye;
        if (!isFinite(offset) || offset.lengthSqrd() < kDegenerateSqrd)
            return false;
        const Vector3d v = offset.normal(kNavTol);
        // Example: with the eye at the origin looking along +Z and a hit at (2,0,5), the depth is
        // 5, the new eye is (2,0,0) and the target is (2,0,5).
        const double depth = (hit - view.eye).dotProduct(v);
        if (!std::isfinite(depth) || !(depth > 1e-10))
            return false;
        next = {hit - v * depth, hit, view.up};
        break;
    }
    case AnchorOrbitSettings::kEqualDistanceFocus: {
        const Vector3d offset = view.eye - view.target;
        if (!isFinite(offset) || offset.lengthSqrd() < kDegenerateSqrd)
            return false;
        next = {hit + offset, hit, view.up};
        break;
    }
    case AnchorOrbitSettings::kLookAtFocus:
        if (!lookAtPoint(hit, next))
            return false;
        break;
    default:
        return false;
    }
    // The dolly and any inertia are stopped before the transition so they do not act against it.
    stopDolly();
    cancelDragFeedback();
    inertia.kind = OrbitInertia::Kind::None;
    if (!startViewTransition(next.eye, next.target, next.up, kDefaultViewTransitionSeconds,
                             NavigationFeedbackKind::FocusTarget))
        return false;
    // The anchors move to the hit only after the transition has started.
    setAnchorsTo(hit);
    return true;
}
