/*
 * Holds the camera pose (eye, target, up) and a home view, and enforces an optional pitch limit.
 * It also runs timed view transitions and queues navigation feedback events. Poses come in through
 * setView, applyView and restoreView, which cancel any navigation before applyViewToCamera stores
 * the view and, when drivesCamera is set, writes a look-at matrix into the stage camera.
 * installViewTransition checks a path's start and end, and advanceViewTransition samples it each
 * frame until it snaps to the target and finishes. Feedback state per kind lives in
 * feedbackActive, and Begin, Update, End and Cancel events accumulate in feedbackEvents.
 */
#include "ScenePaneNavigation/CameraManipulator.h"

#include "NavigationNumerics.h"
#include "ScenePaneNavigation/CameraMath.h"
#include "ScenePaneNavigation/CameraViewTransitionPath.h"
#include "ScenePaneNavigation/ViewMatrix.h"

#include <SceneBridge/Camera.h>
#include <SceneBridge/Stage.h>

#include <algorithm>
#include <cmath>

using namespace mervik::geometry;
using mervik::SceneBridge::Camera;

namespace {

// Squared cross-product length below which direction and up count as parallel.
constexpr double kCrossSqrd = 1e-10;

constexpr std::size_t index(NavigationFeedbackKind kind)
{
    return std::size_t(kind);
}

bool validKind(NavigationFeedbackKind kind)
{
    // Guards every feedbackActive index.
    return index(kind) < std::size_t(kNavigationFeedbackKindCount);
}

bool allFinite(const CameraView& v)
{
    return isFinite(v.eye) && isFinite(v.target) && isFinite(v.up);
}

// The pitch of normalised (d, u): 0 level, -pi/2 straight down.
double pitchOf(const Vector3d& d, const Vector3d& u)
{
    // Z is world up here. For example, 45 degrees down has d.z = -0.707 and u.z = 0.707, giving
    // -pi/4.
    return std::atan2(d.z, u.z);
}

NavigationFeedbackPayload positionPayload(const Point3d& position)
{
    NavigationFeedbackPayload payload;
    payload.position = position;
    payload.hasPosition = true;
    return payload;
}

// A vector across the direction for pitch turns: direction x up, else the auxiliary axes of
// lookAtMatrix. False when none is usable.
bool pitchAxis(const Vector3d& d, const Vector3d& up, Vector3d& right)
{
    // Tries direction x up, then the lookAtMatrix auxiliary axis, then X as a last resort.
    right = d.crossProduct(up);
    if (!(right.lengthSqrd() >= kCrossSqrd))
        right = d.crossProduct(std::abs(d.y) > 0.9 ? Vector3d::kXAxis : Vector3d::kYAxis);
    if (!(right.lengthSqrd() >= kCrossSqrd))
        right = d.crossProduct(Vector3d::kXAxis);
    return right.lengthSqrd() >= kCrossSqrd;
}

} // namespace

CameraManipulator::CameraManipulator()
{
    // Eye at (0, 0, 10) looking at the origin with +Y up. Home and transition targets start equal
    // to it, so both hold a valid view before anything is set.
    view = {Point3d(0, 0, 10), Point3d(0, 0, 0), Vector3d(0, 1, 0)};
    homeView = view;
    transitionTargetView = view;
}

CameraManipulator::~CameraManipulator() = default;

// ---- Poses ---------------------------------------------------------------------------------------------------

void CameraManipulator::setView(const Point3d& eye, const Point3d& target, const Vector3d& up)
{
    // An invalid triple is ignored without cancelling anything. The qualified call runs this
    // class's cancelNavigation even if a subclass overrides it.
    if (!isValidViewTriple(eye, target, up))
        return;
    CameraManipulator::cancelNavigation();
    applyViewToCamera(eye, target, up);
}

void CameraManipulator::setViewMatrix(const Matrix3d& viewMatrix)
{
    Point3d eye;
    Vector3d forward, right, up;
    if (!decomposeViewMatrix(viewMatrix, eye, forward, right, up))
        return;
    CameraManipulator::cancelNavigation();
    // The target is placed one unit along forward.
    applyViewToCamera(eye, eye + forward, up);
}

void CameraManipulator::setViewFromMatrix(const Matrix3d& viewMatrix)
{
    Point3d eye;
    Vector3d forward, right, up;
    // Routes through setView, so the triple is validated again before it is applied.
    if (decomposeViewMatrix(viewMatrix, eye, forward, right, up))
        setView(eye, eye + forward, up);
}

// Orthogonalises up, then rotates the direction about right back inside the pitch limit, keeping
// eye and distance. Any failure returns the default result, which is not valid.
ConstrainedCameraView CameraManipulator::constrainView(const CameraView& request)
{
    ConstrainedCameraView result;
    if (!allFinite(request))
        return result;
    const Vector3d direction = request.target - request.eye;
    if (direction.lengthSqrd() < kDegenerateSqrd || request.up.lengthSqrd() < kDegenerateSqrd)
        return result;
    const double distance = direction.length();
    if (!std::isfinite(distance))
        return result;

    CameraView out = request;
    out.up = orthogonalUpVector(direction, request.up);
    const double correction = pitchCorrection(direction, out.up);
    if (std::abs(correction) > kAngleEpsilon) {
        const Vector3d d = direction.normal(kNavTol);
        const Vector3d right = d.crossProduct(out.up);
        if (!isFinite(right) || right.lengthSqrd() < kCrossSqrd)
            return result;
        const Matrix3d r = rotationAboutAxis(correction, right.normal(kNavTol));
        const Vector3d turned = r * d;
        out.target = out.eye + turned * distance;
        out.up = orthogonalUpVector(turned, r * out.up);
    }
    if (!isViewAllowed(out))
        return result;
    result.view = out;
    // orientationKept stays true when the constrained view turned by no more than 3 degrees.
    result.orientationKept = !request.orientationDiffers(out, 3.0 * kPi / 180.0);
    result.valid = true;
    return result;
}

bool CameraManipulator::applyView(const CameraView& v)
{
    if (!isViewAllowed(v))
        return false;
    CameraManipulator::cancelNavigation();
    applyViewToCamera(v);
    return true;
}

// Constraining first means a view slightly beyond the pitch limit is pulled back rather than
// refused, as applyView alone would do.
bool CameraManipulator::restoreView(const CameraView& v)
{
    const ConstrainedCameraView constrained = constrainView(v);
    return constrained.valid && applyView(constrained.view);
}

bool CameraManipulator::isViewAllowed(const CameraView& v) const
{
    if (!v.isValid())
        return false;
    const Vector3d d = (v.target - v.eye).normal(kNavTol);
    const Vector3d u = v.up.normal(kNavTol);
    const Vector3d right = d.crossProduct(u);
    if (!isFinite(right) || right.lengthSqrd() < kCrossSqrd)
        return false;
    // Up must be orthogonal to the direction within 1e-8, and with the limit on the pitch must
    // need no correction.
    if (!(std::abs(d.dotProduct(u)) <= 1e-8))
        return false;
    return !pitchLimitEnabled || std::abs(pitchCorrection(d, u)) <= kAngleEpsilon;
}

bool CameraManipulator::setHomeView(const Point3d& eye, const Point3d& target, const Vector3d& up)
{
    if (!isValidViewTriple(eye, target, up))
        return false;
    homeView = {eye, target, up};
    // An explicit home view replaces the bounds-derived default.
    defaultViewFromBounds = false;
    return true;
}

bool CameraManipulator::currentDefaultView(CameraView& out) const
{
    if (defaultViewFromBounds) {
        CameraView computed;
        if (!computeDefaultView(computed) || !isValidViewTriple(computed.eye, computed.target, computed.up))
            return false;
        out = computed;
        return true;
    }
    if (!isValidViewTriple(homeView.eye, homeView.target, homeView.up))
        return false;
    out = homeView;
    return true;
}

// The view direction is the (1, 1, 1) diagonal, with up (-1, -1, 2), which is orthogonal to it and
// tilts toward +Z. Returns false only without a stage, and unusable bounds fall back to an eye 10
// units from the origin.
bool CameraManipulator::computeDefaultView(CameraView& out) const
{
    if (!getStage())
        return false;
    const Vector3d dir = Vector3d(1, 1, 1).normal(kNavTol);
    const Vector3d up = Vector3d(-1, -1, 2).normal(kNavTol);
    const Point3d min(sceneBounds.minX, sceneBounds.minY, sceneBounds.minZ);
    const Point3d max(sceneBounds.maxX, sceneBounds.maxY, sceneBounds.maxZ);
    const double radius = boundsDiagonalLength(min, max) / 2.0;
    if (isValidBounds(min, max) && radius > 1e-12) {
        // This default distance of 3.5 radii applies unless the camera offers a better fit.
        double distance = 3.5 * radius;
        if (const std::shared_ptr<Camera> camera = getStage()->getCamera()) {
            if (camera->isOrthographic()) {
                const auto ortho = camera->getOrthographicProjectionParam();
                const double half = (ortho.zFar - ortho.zNear) / 2.0;
                if (half > 1e-12)
                    distance = half;
            } else {
                const auto perspective = camera->getPerspectiveProjectionParam();
                const std::uint32_t height = getStage()->getHeight();
                const double aspect =
                    height == 0 ? perspective.aspect : double(getStage()->getWidth()) / double(height);
                const double halfTan = std::tan(perspective.fovY * kPi / 180.0 / 2.0);
                // The narrower half-angle is used, so the bounding sphere fits both ways. For
                // example, fovY 60 with aspect 2 gives t = tan 30 and s = 0.5, so the distance is
                // 2 * radius.
                const double t = std::min(halfTan, halfTan * aspect);
                const double s = std::sin(std::atan2(t, 1.0));
                if (t > 1e-12 && s > 1e-12)
                    distance = radius / s;
            }
        }
        const Point3d centre((min.x + max.x) / 2.0, (min.y + max.y) / 2.0, (min.z + max.z) / 2.0);
        out = {centre + dir * distance, centre, up};
    } else {
        out = {Point3d::kOrigin + dir * 10.0, Point3d::kOrigin, up};
    }
    return true;
}

void CameraManipulator::resetToDefaultView(bool immediate)
{
    CameraView target;
    if (!currentDefaultView(target))
        return;
    const ConstrainedCameraView constrained = constrainView(target);
    if (!constrained.valid)
        return;
    // The immediate path queues Begin and End for DefaultView back to back and jumps straight to
    // the view.
    if (immediate) {
        CameraManipulator::cancelNavigation();
        reportFeedback(NavigationFeedbackKind::DefaultView, {}, false);
        applyViewToCamera(constrained.view);
        // End is queued only if Begin was recorded.
        if (feedbackActive[index(NavigationFeedbackKind::DefaultView)]) {
            feedbackActive[index(NavigationFeedbackKind::DefaultView)] = false;
            queueFeedback(NavigationFeedbackKind::DefaultView, NavigationFeedbackPhase::End);
        }
        emit viewChanged(ViewerCanvasViewChangeType::DefaultViewSet);
        return;
    }
    const CameraView& v = constrained.view;
    // startViewTransition caps this duration at one second.
    if (!startViewTransition(v.eye, v.target, v.up, kDefaultViewTransitionSeconds, NavigationFeedbackKind::DefaultView))
        return;
    emit viewChanged(ViewerCanvasViewChangeType::ReturnedToDefaultView);
}

Vector3d CameraManipulator::viewDirection() const
{
    const Vector3d direction = view.target - view.eye;
    // Falls back to -Z, the view-frame forward, when eye and target coincide.
    if (!(direction.lengthSqrd() >= kDegenerateSqrd))
        return Vector3d(0, 0, -1);
    return direction.normal(kNavTol);
}

void CameraManipulator::applyViewToCamera(const Point3d& eye, const Point3d& target, const Vector3d& up)
{
    // Without a stage the view is not even stored. With drivesCamera off it is stored but the
    // camera is untouched.
    if (!getStage())
        return;
    view = {eye, target, up};
    if (!drivesCamera)
        return;
    if (const std::shared_ptr<Camera> camera = getStage()->getCamera()) {
        camera->setViewMatrix3d(lookAtMatrix(eye, up, viewDirection()));
        (void)camera->update();
    }
}

bool CameraManipulator::worldToScreen(const Point3d& world, double& x, double& y) const
{
    if (!getStage() || !isFinite(world))
        return false;
    const std::shared_ptr<Camera> camera = getStage()->getCamera();
    if (!camera || !camera->isValid())
        return false;
    const Point3d v = camera->getViewMatrix3d() * world;
    // The camera looks along -Z, so only points with a negative view-space z are on screen.
    if (!isFinite(v) || !(v.z < -1e-10))
        return false;
    const Point3d p = camera->getProjectionMatrix3d() * v;
    const Point3d s = camera->getNdcToScreenMatrix3d() * p;
    if (!isFinite(s))
        return false;
    x = s.x;
    y = s.y;
    return true;
}

// Lets the path factory choose a duration between 0.2 and 2 seconds. Fails if the factory returns
// no path.
bool CameraManipulator::startDefaultViewTransition(const CameraView& target)
{
    CameraViewTransitionRequest request;
    request.from = view;
    request.to = target;
    request.minDuration = 0.2;
    request.maxDuration = 2.0;
    request.constraints = viewTransitionConstraints();
    std::unique_ptr<CameraViewTransitionPath> path = createCameraViewTransitionPath(request);
    return path && installViewTransition(std::move(path), NavigationFeedbackKind::DefaultView);
}

bool CameraManipulator::pickAt(double x, double y, Point3d& hit) const
{
    if (!getStage())
        return false;
    // Screen coordinates are rounded to float precision before the stage pick.
    const auto result = getStage()->pick(Point2d(double(float(x)), double(float(y))),
                                         mervik::SceneBridge::PickConfig3d{8191, 10.0f, 10.0f});
    if (!result.hit)
        return false;
    hit = result.position;
    return true;
}

bool CameraManipulator::pickAtViewTarget(Point3d& hit) const
{
    const Matrix3d viewMatrix = lookAtMatrix(view.eye, view.up, viewDirection());
    // Projects the target with the same look-at matrix applyViewToCamera builds, then picks at
    // that screen point.
    const Point3d centre = ndcToScreenMatrix() * (projectionMatrix() * (viewMatrix * view.target));
    return isFinite(centre) && pickAt(centre.x, centre.y, hit);
}

Matrix3d CameraManipulator::projectionMatrix() const
{
    const std::shared_ptr<Camera> camera = getStage() ? getStage()->getCamera() : nullptr;
    // Without a camera both matrices fall back to the identity.
    return camera ? camera->getProjectionMatrix3d() : Matrix3d::kIdentity;
}

Matrix3d CameraManipulator::ndcToScreenMatrix() const
{
    const std::shared_ptr<Camera> camera = getStage() ? getStage()->getCamera() : nullptr;
    return camera ? camera->getNdcToScreenMatrix3d() : Matrix3d::kIdentity;
}

// ---- Pitch ---------------------------------------------------------------------------------------------------

double CameraManipulator::pitchCorrection(const Vector3d& direction, const Vector3d& up) const
{
    // Returns the angle that brings pitch into [-kPitchLimit, kPitchLimit], and 0 when already
    // inside, disabled or degenerate. For example, pitch -1.6 with a limit of 1.55 gives +0.05.
    if (!pitchLimitEnabled || !(direction.lengthSqrd() >= kDegenerateSqrd) || !(up.lengthSqrd() >= kDegenerateSqrd))
        return 0.0;
    const double pitch = pitchOf(direction.normal(kNavTol), up.normal(kNavTol));
    return std::clamp(pitch, -kPitchLimit, kPitchLimit) - pitch;
}

double CameraManipulator::clampPitchDelta(const Vector3d& direction, const Vector3d& up, double delta) const
{
    if (!pitchLimitEnabled)
        return delta;
    if (!std::isfinite(delta))
        return 0.0;
    // An out-of-range view gets its correction regardless of the requested delta.
    const double correction = pitchCorrection(direction, up);
    if (std::abs(correction) > kAngleEpsilon)
        return correction;
    if (std::abs(delta) < kAngleEpsilon || !(direction.lengthSqrd() >= kDegenerateSqrd)
        || !(up.lengthSqrd() >= kDegenerateSqrd))
        return 0.0;
    const double pitch = pitchOf(direction.normal(kNavTol), up.normal(kNavTol));
    // For example, pitch -1.5, delta -0.2 and a limit of 1.55 clamp -1.7 to -1.55, returning
    // -0.05.
    return std::clamp(pitch + delta, -kPitchLimit, kPitchLimit) - pitch;
}

bool CameraManipulator::levelToPitchLimit()
{
    if (!pitchLimitEnabled)
        return false;
    const Vector3d direction = view.target - view.eye;
    const double distance = direction.length();
    if (!(distance > 1e-10))
        return false;
    const Vector3d d = direction.normal(kNavTol);
    Vector3d right;
    if (!pitchAxis(d, view.up, right))
        return false;
    const double correction = pitchCorrection(d, view.up);
    if (!(std::abs(correction) >= kAngleEpsilon))
        return false;
    // Turns about the eye, keeping the eye-to-target distance, and rotates up by the same matrix.
    const Matrix3d r = rotationAboutAxis(correction, right.normal(kNavTol));
    applyViewToCamera(view.eye, view.eye + (r * d) * distance, r * view.up);
    return true;
}

void CameraManipulator::setPitchLimitEnabled(bool enabled)
{
    if (pitchLimitEnabled == enabled)
        return;
    // The transition is cancelled first because its path was built with the old constraints.
    cancelViewTransition();
    pitchLimitEnabled = enabled;
    if (enabled && levelToPitchLimit())
        emit viewChanged(ViewerCanvasViewChangeType::PitchLimitApplied);
}

CameraViewConstraints CameraManipulator::viewTransitionConstraints() const
{
    CameraViewConstraints constraints;
    constraints.pitchLimited = pitchLimitEnabled;
    constraints.minPitch = -1.5533430342749535;
    constraints.maxPitch = 1.5533430342749535;
    constraints.upright = false;
    constraints.rollMode = CameraRollMode::Free;
    return constraints;
}

// ---- Navigation and transitions ------------------------------------------------------------------------------

void CameraManipulator::cancelNavigation()
{
    if (transitionActive)
        cancelViewTransition();
    // Cancels each active kind below ObservationLock, so the lock's feedback survives navigation
    // cancels.
    for (int k = 0; k < int(NavigationFeedbackKind::ObservationLock); ++k) {
        if (!feedbackActive[std::size_t(k)])
            continue;
        feedbackActive[std::size_t(k)] = false;
        queueFeedback(NavigationFeedbackKind(k), NavigationFeedbackPhase::Cancel);
    }
}

void CameraManipulator::handleFocusLost()
{
    cancelNavigation();
}

bool CameraManipulator::processInputEvent(const CanvasInputEvent& event)
{
    if (event.kind == CanvasInputEvent::Frame)
        return advanceViewTransition(event.frameSeconds);
    return false;
}

void CameraManipulator::syncPressedKeys(const std::vector<int>&) {}
void CameraManipulator::onViewTransitionFinished() {}
void CameraManipulator::onViewTransitionStarted() {}
void CameraManipulator::onViewTransitionCanceled() {}

void CameraManipulator::setViewTransitionsEnabled(bool enabled)
{
    if (viewTransitionsEnabled == enabled)
        return;
    viewTransitionsEnabled = enabled;
    // Turning transitions off mid-flight jumps to the end view when it is allowed, and otherwise
    // abandons the transition.
    if (enabled || !transitionActive)
        return;
    const CameraView& end = transitionTargetView;
    if (isValidViewTriple(end.eye, end.target, end.up) && isViewAllowed(end)) {
        applyViewToCamera(end);
        finishViewTransition();
    } else {
        cancelViewTransition();
    }
}

bool CameraManipulator::startViewTransition(const Point3d& eye, const Point3d& target, const Vector3d& up,
                                            double duration, NavigationFeedbackKind kind)
{
    CameraViewTransitionRequest request;
    request.from = view;
    request.to = {eye, target, up};
    // A finite positive duration is capped at 1 second, and anything else becomes 0. Equal min and
    // max fix the length, and a 0 length makes installViewTransition apply the view at once.
    const double seconds = std::isfinite(duration) && duration > 0.0 ? std::min(duration, 1.0) : 0.0;
    request.minDuration = seconds;
    request.maxDuration = seconds;
    request.constraints = viewTransitionConstraints();
    return installViewTransition(createCameraViewTransitionPath(request), kind);
}

bool CameraManipulator::installViewTransition(std::unique_ptr<CameraViewTransitionPath> path,
                                              NavigationFeedbackKind kind)
{
    if (!getStage() || !path)
        return false;
    const CameraView end = path->targetView();
    // Both ends are checked before anything is cancelled, so a rejected path leaves the current
    // navigation running.
    if (!isValidViewTriple(end.eye, end.target, end.up) || !isViewAllowed(end))
        return false;
    CameraView start;
    if (!path->evaluate(0.0, start) || !isViewAllowed(start))
        return false;

    CameraManipulator::cancelNavigation();
    transitionFeedbackKind = kind;
    transitionTargetView = end;
    const double duration = path->duration();
    // A path whose end matches the current pose within these tolerances is applied immediately
    // instead of animated.
    const bool moves = (view.eye - end.eye).lengthSqrd() > 1e-16 || (view.target - end.target).lengthSqrd() > 1e-16
        || (view.up.normal(kNavTol) - end.up.normal(kNavTol)).lengthSqrd() > 1e-12;
    if (viewTransitionsEnabled && std::isfinite(duration) && duration > 0.0 && moves) {
        transitionActive = true;
        transitionElapsed = 0.0;
        transitionDuration = duration;
        transitionPath = std::move(path);
        beginTransitionFeedback(kind, end.target);
        return true;
    }
    // The non-animated path still sends Begin then End, so listeners see a complete transition.
    beginTransitionFeedback(kind, end.target);
    applyViewToCamera(end);
    finishViewTransition();
    return true;
}

bool CameraManipulator::advanceViewTransition(double seconds)
{
    if (!transitionActive)
        return false;
    if (!transitionPath) {
        cancelViewTransition();
        return false;
    }
    // Zero or invalid frame time keeps the transition alive without moving it.
    if (!std::isfinite(seconds) || !(seconds > 0.0))
        return true;
    transitionElapsed += std::min(seconds, kMaxFrameStep);
    // For example, 0.3 s elapsed of 0.6 gives t = 0.5.
    const double t = std::clamp(transitionElapsed / transitionDuration, 0.0, 1.0);
    CameraView sample;
    if (!transitionPath->evaluate(t, sample) || !isViewAllowed(sample)) {
        cancelViewTransition();
        return false;
    }
    applyViewToCamera(sample);
    if (t < 1.0)
        return true;
    // Snaps exactly to the stored target so rounding in the path cannot leave the camera short of
    // it.
    if (!isViewAllowed(transitionTargetView)) {
        cancelViewTransition();
        return false;
    }
    applyViewToCamera(transitionTargetView);
    finishViewTransition();
    return true;
}

void CameraManipulator::clearTransition()
{
    transitionActive = false;
    transitionElapsed = 0.0;
    transitionDuration = 0.0;
    transitionPath.reset();
}

bool CameraManipulator::cancelViewTransition()
{
    if (!transitionActive)
        return false;
    clearTransition();
    // Cancel feedback carries the abandoned target position.
    if (validKind(transitionFeedbackKind) && feedbackActive[index(transitionFeedbackKind)]) {
        feedbackActive[index(transitionFeedbackKind)] = false;
        queueFeedback(transitionFeedbackKind, NavigationFeedbackPhase::Cancel,
                      positionPayload(transitionTargetView.target));
    }
    onViewTransitionCanceled();
    return true;
}

void CameraManipulator::finishViewTransition()
{
    clearTransition();
    // endFeedback ignores inactive kinds, so finishing twice queues only one End.
    endFeedback(transitionFeedbackKind, positionPayload(transitionTargetView.target));
    onViewTransitionFinished();
}

// ---- Feedback ------------------------------------------------------------------------------------------------

void CameraManipulator::queueFeedback(NavigationFeedbackKind kind, NavigationFeedbackPhase phase,
                                      const NavigationFeedbackPayload& payload)
{
    feedbackEvents.push_back({kind, phase, payload});
}

void CameraManipulator::reportFeedback(NavigationFeedbackKind kind, const NavigationFeedbackPayload& payload,
                                       bool restart)
{
    if (!validKind(kind))
        return;
    bool& active = feedbackActive[index(kind)];
    // restart sends Cancel and then a fresh Begin.
    if (active && restart) {
        active = false;
        queueFeedback(kind, NavigationFeedbackPhase::Cancel);
    }
    if (!active) {
        active = true;
        queueFeedback(kind, NavigationFeedbackPhase::Begin, payload);
        return;
    }
    // Consecutive updates coalesce. If the latest queued event of this kind is an Update, its
    // payload is overwritten instead of a new event being added.
    const auto last = std::find_if(feedbackEvents.rbegin(), feedbackEvents.rend(),
                                   [kind](const NavigationFeedbackEvent& e) { return e.kind == kind; });
    if (last != feedbackEvents.rend() && last->phase == NavigationFeedbackPhase::Update)
        last->payload = payload;
    else
        queueFeedback(kind, NavigationFeedbackPhase::Update, payload);
}

void CameraManipulator::endFeedback(NavigationFeedbackKind kind, const NavigationFeedbackPayload& payload)
{
    // ObservationLock feedback is never ended here, and only a cancel clears it.
    if (kind == NavigationFeedbackKind::ObservationLock || !validKind(kind) || !feedbackActive[index(kind)])
        return;
    feedbackActive[index(kind)] = false;
    queueFeedback(kind, NavigationFeedbackPhase::End, payload);
}

void CameraManipulator::beginTransitionFeedback(NavigationFeedbackKind kind, const Point3d& position)
{
    reportFeedback(kind, positionPayload(position), false);
    onViewTransitionStarted();
}

#include "ScenePaneNavigation/moc_CameraManipulator.cpp"
