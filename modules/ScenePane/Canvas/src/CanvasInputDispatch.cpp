// The canvas window's input side: Qt events become canvas input records, offered to the manipulation
// coordinator first and then to the active manipulator; keys of the fly table switch orbit to fly, a plain left double click in fly mode
// returns to orbit, and mode switches hand the camera over between the two manipulators.
#include "ScenePaneCanvas/HexarCanvas.h"

#include <ScenePaneFeedback/NavigationFeedbackPresenter.h>
#include <ScenePaneNavigation/AnchorOrbitManipulator.h>
#include <ScenePaneNavigation/CameraMath.h>
#include <ScenePaneNavigation/FlyManipulator.h>
#include <ScenePaneInteraction/CanvasManipulationCoordinator.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/Stage.h>
#include <SceneBridge/Viewer.h>

#include <QtGui/QtEvents>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace mervik::SceneBridge;
using mervik::geometry::Point3d;
using mervik::geometry::Vector3d;

namespace {

// The largest orientation change, in radians, that switchManipulatorMode lets pass silently; a
// constrained view turned further than this from the view before the switch is reported as
// adjusted to the mode's limits.
constexpr double kOrientationChanged = 0.05235987755982988; // 3 degrees
// Length of the orbit transition that follows a fly-to-orbit switch the user did not ask for; it
// moves the orbit camera back away from the fly eye.
constexpr double kOrbitAroundSeconds = 0.28;

// Truncates toward zero after scaling. For example, 10.7 logical at ratio 1.5 gives 16.05, hence
// 16, and -0.6 gives 0 rather than -1.
int toDevice(qreal logical, qreal ratio)
{
    return int(std::trunc(logical * ratio));
}

// Keeps only the bits in Qt::KeyboardModifierMask, so the tests against zero and against Shift
// alone ignore any other bits the event carries.
int maskedModifiers(Qt::KeyboardModifiers modifiers)
{
    return int(modifiers & Qt::KeyboardModifierMask);
}

} // namespace

// Creates each manipulator only when it is missing, so repeated calls keep the existing camera
// state. Orbit becomes active only when nothing is active yet, and binding runs on every call.
void HexarCanvas::createManipulators()
{
    if (!m_orbitManipulator)
        m_orbitManipulator = std::make_shared<AnchorOrbitManipulator>();
    if (!m_flyManipulator)
        m_flyManipulator = std::make_shared<FlyManipulator>();
    if (!m_activeManipulator) {
        m_manipulatorMode = ViewerCanvasManipulatorMode::Orbit;
        m_activeManipulator = m_orbitManipulator;
    }
    bindActiveManipulator();
}

// The manipulator's answer is dropped: whether or not it consumes the event, no one else is
// offered it afterwards.
void HexarCanvas::handToActive(const CanvasInputEvent& event)
{
    if (m_activeManipulator)
        (void)m_activeManipulator->processInputEvent(event);
}

// Clears the coordinator's grab flag and releases the window grab in one step, so this also ends a
// grab taken for a manipulator drag.
void HexarCanvas::releaseMouseGrab()
{
    m_manipulationMouseGrab = false;
    setMouseGrabEnabled(false);
}

// Converts the position to device pixels at the window's current ratio. The triggering button is
// set only for press, release and double click; a move keeps the record's default button and
// reports only the held buttons.
CanvasInputEvent HexarCanvas::mouseInput(int kind, const QMouseEvent* event) const
{
    const qreal ratio = devicePixelRatio();
    CanvasInputEvent e;
    e.kind = kind;
    e.x = toDevice(event->localPos().x(), ratio);
    e.y = toDevice(event->localPos().y(), ratio);
    if (kind != CanvasInputEvent::MouseMove)
        e.button = int(event->button());
    e.buttons = int(event->buttons());
    e.modifiers = int(event->modifiers());
    return e;
}

// ---- Manipulation targets ------------------------------------------------------------------------------------

void HexarCanvas::requestFrameForManipulation()
{
    // A frame is drawn only when the coordinator reports that a render update was requested, not
    // after every routed event.
    if (m_manipulationCoordinator && m_manipulationCoordinator->takeRenderUpdateRequested())
        requestFrame();
}

// Every routed event reaches the coordinator first, together with the active manipulator. When
// there is no coordinator the result is false, so the caller hands the event to the manipulator.
// The grab is dropped as soon as the session has ended, so it does not outlive the manipulation
// that took it.
bool HexarCanvas::routeToManipulationCoordinator(const CanvasInputEvent& event)
{
    if (!m_manipulationCoordinator)
        return false;
    const bool consumed = m_manipulationCoordinator->handleInputEvent(event, m_activeManipulator.get());
    requestFrameForManipulation();
    if (m_manipulationMouseGrab && !m_manipulationCoordinator->hasActiveSession())
        releaseMouseGrab();
    return consumed;
}

// Takes the grab at most once per session, and only while a session is active. If the window
// refuses the grab, the session is cancelled instead of continuing without one, and the resulting
// redraw is requested.
void HexarCanvas::grabMouseForManipulation()
{
    if (m_manipulationMouseGrab || !m_manipulationCoordinator || !m_manipulationCoordinator->hasActiveSession())
        return;
    m_manipulationMouseGrab = setMouseGrabEnabled(true);
    if (!m_manipulationMouseGrab) {
        m_manipulationCoordinator->cancelSession();
        requestFrameForManipulation();
    }
}

// Skips the coordinator once it has shut down. The frame is still requested when asked for, with
// or without a coordinator.
void HexarCanvas::updateManipulationPixelRatio(bool requestFrameAfter)
{
    if (m_manipulationCoordinator && !m_manipulationCoordinator->isShutDown())
        m_manipulationCoordinator->setDevicePixelRatio(currentDevicePixelRatio());
    if (requestFrameAfter)
        requestFrame();
}

// ---- Hooks ---------------------------------------------------------------------------------------------------

void HexarCanvas::onMouseMoveEvent(QMouseEvent* event)
{
    // Without a viewer, every input hook in this file drops its event.
    if (!m_viewer)
        return;
    const CanvasInputEvent input = mouseInput(CanvasInputEvent::MouseMove, event);
    if (!routeToManipulationCoordinator(input))
        handToActive(input);
}

void HexarCanvas::onMousePressEvent(QMouseEvent* event)
{
    if (!m_viewer)
        return;
    const CanvasInputEvent input = mouseInput(CanvasInputEvent::MousePress, event);
    if (routeToManipulationCoordinator(input)) {
        grabMouseForManipulation();
        return;
    }
    // A press that the coordinator did not take grabs the mouse only when there is a manipulator
    // to drag; whether the grab succeeded is not checked.
    if (!m_activeManipulator)
        return;
    (void)setMouseGrabEnabled(true);
    handToActive(input);
}

void HexarCanvas::onMouseReleaseEvent(QMouseEvent* event)
{
    if (!m_viewer)
        return;
    const CanvasInputEvent input = mouseInput(CanvasInputEvent::MouseRelease, event);
    if (!routeToManipulationCoordinator(input))
        handToActive(input);
    // Releases the grab only when no buttons are left down, so letting go of one of two pressed
    // buttons keeps the drag going.
    if (event->buttons() == Qt::NoButton)
        releaseMouseGrab();
}

void HexarCanvas::onMouseDoubleClickEvent(QMouseEvent* event)
{
    if (!m_viewer)
        return;
    const CanvasInputEvent input = mouseInput(CanvasInputEvent::MouseDoubleClick, event);
    if (routeToManipulationCoordinator(input)) {
        grabMouseForManipulation();
        return;
    }
    // In fly mode, an unmodified left double click returns to orbit. The switch is user-requested,
    // so the focus distance is picked at the stage centre. The click then goes to the orbit
    // manipulator, which is now active, and not to fly.
    if (m_manipulatorMode == ViewerCanvasManipulatorMode::Fly && event->button() == Qt::LeftButton
        && maskedModifiers(event->modifiers()) == 0) {
        switchManipulatorMode(ViewerCanvasManipulatorMode::Fly, ViewerCanvasManipulatorMode::Orbit, true);
        emit manipulatorModeChanged(m_manipulatorMode);
        if (m_orbitManipulator)
            (void)m_orbitManipulator->processInputEvent(input);
        return;
    }
    handToActive(input);
}

void HexarCanvas::onWheelEvent(QWheelEvent* event)
{
    if (!m_viewer)
        return;
    const qreal ratio = devicePixelRatio();
    CanvasInputEvent e;
    e.kind = CanvasInputEvent::Wheel;
    e.x = toDevice(event->position().x(), ratio);
    e.y = toDevice(event->position().y(), ratio);
    // Passes Qt's angle deltas unscaled, in eighths of a degree, on both axes.
    e.wheelDeltaX = event->angleDelta().x();
    e.wheelDeltaY = event->angleDelta().y();
    e.buttons = int(event->buttons());
    e.modifiers = int(event->modifiers());
    if (!routeToManipulationCoordinator(e))
        handToActive(e);
}

void HexarCanvas::onKeyPressEvent(QKeyEvent* event)
{
    if (!m_viewer)
        return;
    CanvasInputEvent e;
    e.kind = CanvasInputEvent::KeyPress;
    // Both key fields carry the Qt key. The auto-repeat flag travels separately to handleKeyPress.
    e.key = e.keyCode = event->key();
    e.modifiers = int(event->modifiers());
    handleKeyPress(e, event->isAutoRepeat());
}

void HexarCanvas::onKeyReleaseEvent(QKeyEvent* event)
{
    if (!m_viewer)
        return;
    // Modifiers are refreshed even by auto-repeat releases. Those releases are otherwise dropped,
    // so a held key stays in m_pressedKeys until its real release.
    m_keyboardModifiers = maskedModifiers(event->modifiers());
    if (event->isAutoRepeat())
        return;
    // The release goes only to the active manipulator, never to the coordinator; erasing a key
    // that is not recorded does nothing.
    m_pressedKeys.erase(event->key());
    CanvasInputEvent e;
    e.kind = CanvasInputEvent::KeyRelease;
    e.key = e.keyCode = event->key();
    e.modifiers = int(event->modifiers());
    handToActive(e);
}

// The first press of a key is recorded; repeats are forwarded only for keys whose first press was
// recorded. In orbit mode with no modifier, or Shift alone, a key that the fly table binds to an
// action from MoveForward to RollLeft switches to fly. For example, Shift plus a key bound to
// MoveForward switches, while Ctrl plus the same key goes to the orbit manipulator.
void HexarCanvas::handleKeyPress(const CanvasInputEvent& event, bool autoRepeat)
{
    m_keyboardModifiers = event.modifiers & int(Qt::KeyboardModifierMask);
    const bool held = m_pressedKeys.count(event.key) > 0;
    if (autoRepeat || held) {
        // A repeat whose first press was not seen here is dropped.
        if (held)
            handToActive(event);
        return;
    }
    m_pressedKeys.insert(event.key);
    // Clears the Shift bit and tests the rest, so both no modifier and Shift alone count as true.
    const bool onlyShift = (m_keyboardModifiers & ~int(Qt::ShiftModifier)) == 0;
    if (m_manipulatorMode == ViewerCanvasManipulatorMode::Fly || !onlyShift) {
        handToActive(event);
        return;
    }
    int action = -1;
    // Compares enum values, so the actions ordered from MoveForward to RollLeft switch the mode
    // and any other bound action does not.
    if (!findFlyKeyAction(event.key, action) || action < int(FlyAction::MoveForward) || action > int(FlyAction::RollLeft)) {
        handToActive(event);
        return;
    }
    switchManipulatorMode(ViewerCanvasManipulatorMode::Orbit, ViewerCanvasManipulatorMode::Fly, true);
    emit manipulatorModeChanged(m_manipulatorMode);
    // The switch handed the held keys over; the press itself still counts for a key the table maps.
    if (m_manipulatorMode == ViewerCanvasManipulatorMode::Fly)
        (void)m_flyManipulator->processInputEvent(event);
}

// Takes a release record that was already built: it refreshes the modifiers and forgets the key
// before handing the record on. Unlike onKeyReleaseEvent, it has no auto-repeat filter.
void HexarCanvas::handleRoutedKeyRelease(const CanvasInputEvent& event)
{
    m_keyboardModifiers = event.modifiers & int(Qt::KeyboardModifierMask);
    m_pressedKeys.erase(event.key);
    handToActive(event);
}

// Searches a copy of the fly manipulator's binding table, and the first binding with the key wins.
// On a miss, action is left untouched and the result is false.
bool HexarCanvas::findFlyKeyAction(int key, int& action) const
{
    if (!m_flyManipulator)
        return false;
    const std::vector<FlyKeyBinding> table = m_flyManipulator->keyBindings();
    const auto it = std::find_if(table.begin(), table.end(), [key](const FlyKeyBinding& b) { return b.key == key; });
    if (it == table.end())
        return false;
    action = it->action;
    return true;
}

// Cancels the coordinator's session before the manipulator's navigation, and clears keys,
// modifiers and the grab in between, so nothing still held can restart either one.
void HexarCanvas::cancelActiveInteraction()
{
    if (m_manipulationCoordinator) {
        m_manipulationCoordinator->cancelSession();
        requestFrameForManipulation();
    }
    m_pressedKeys.clear();
    m_keyboardModifiers = 0;
    releaseMouseGrab();
    if (m_activeManipulator)
        m_activeManipulator->cancelNavigation();
}

// ---- Modes ---------------------------------------------------------------------------------------------------

bool HexarCanvas::setManipulatorMode(ViewerCanvasManipulatorMode mode)
{
    // Fails without a stage or either manipulator, or for a mode other than orbit or fly. Asking
    // for the current mode still succeeds, and it cancels navigation and rebinds.
    if (!m_stage || !m_orbitManipulator || !m_flyManipulator
        || (mode != ViewerCanvasManipulatorMode::Orbit && mode != ViewerCanvasManipulatorMode::Fly))
        return false;
    releaseMouseGrab();
    if (m_activeManipulator) {
        m_activeManipulator->cancelNavigation();
        // The orbit observation lock, set after a fly-to-orbit switch the user did not ask for, is
        // cleared whenever orbit stops being active or is set again.
        if (m_activeManipulator == m_orbitManipulator)
            m_orbitManipulator->setObservationPointLocked(false);
    }
    // Feedback is synced while the old manipulator, now cancelled, is still active.
    syncNavigationFeedback();
    const std::shared_ptr<CameraManipulator> target = mode == ViewerCanvasManipulatorMode::Fly
        ? std::static_pointer_cast<CameraManipulator>(m_flyManipulator)
        : std::static_pointer_cast<CameraManipulator>(m_orbitManipulator);
    // The target is reset only when it really changes; setting the same mode again keeps its
    // feedback events and bounds.
    if (target != m_activeManipulator) {
        target->cancelNavigation();
        target->feedbackEvents.clear();
        // Both modes navigate the same scene.
        if (m_activeManipulator)
            target->sceneBounds = m_activeManipulator->sceneBounds;
    }
    m_manipulatorMode = mode;
    m_activeManipulator = target;
    bindActiveManipulator();
    return true;
}

// Works from b, the diagonal of the scene bounds (0 when the bounds are invalid or not finite),
// and d, the depth of a pick at the stage centre, or 10 when there is no usable hit. Without
// bounds, the result is d, at least 0.001. Otherwise d is clamped to [max(0.005b, 0.001), max(2b,
// that lower limit)]. For example, with b = 100 and d = 300 the result is 200; with b = 1 and no
// hit, 10 becomes 2.
double HexarCanvas::estimateFocusDistance(bool pick, const Point3d& eye, const Vector3d& direction) const
{
    double b = 0.0;
    if (m_activeManipulator) {
        const BoundingBox3D& box = m_activeManipulator->sceneBounds;
        const Point3d min(box.minX, box.minY, box.minZ);
        const Point3d max(box.maxX, box.maxY, box.maxZ);
        if (isValidBounds(min, max))
            b = boundsDiagonalLength(min, max);
        if (!std::isfinite(b))
            b = 0.0;
    }
    double d = 0.0;
    bool found = false;
    if (pick && m_stage && m_stage->getWidth() > 0 && m_stage->getHeight() > 0) {
        const PickResult3d hit = m_stage->pick(
            mervik::geometry::Point2d(m_stage->getWidth() * 0.5, m_stage->getHeight() * 0.5), PickConfig3d{8191, 10.0f, 10.0f});
        if (hit.hit && std::isfinite(hit.position.x) && std::isfinite(hit.position.y) && std::isfinite(hit.position.z)) {
            // Depth along the view direction, not straight-line distance; a hit at or behind the
            // eye gives 0.001 or less and falls back to 10.
            d = (hit.position - eye).dotProduct(direction);
            found = true;
        }
    }
    if (!found || !std::isfinite(d) || d <= 0.001)
        d = 10.0;
    if (b <= 0.0)
        return std::max(d, 0.001);
    const double lower = std::max(0.005 * b, 0.001);
    return std::clamp(d, lower, std::max(2.0 * b, lower));
}

// Orbit to fly keeps the eye and aims at the eye plus the orbit view direction. Fly to orbit puts
// the target at the focus distance, so orbit turns around what lies ahead. Any other pair yields
// no view.
bool HexarCanvas::computeModeSwitchView(ViewerCanvasManipulatorMode from, ViewerCanvasManipulatorMode to, bool pick,
                                        CameraView& out) const
{
    if (from == ViewerCanvasManipulatorMode::Orbit && to == ViewerCanvasManipulatorMode::Fly) {
        const CameraView& v = m_orbitManipulator->view;
        out = {v.eye, v.eye + m_orbitManipulator->viewDirection(), v.up};
        return true;
    }
    if (from == ViewerCanvasManipulatorMode::Fly && to == ViewerCanvasManipulatorMode::Orbit) {
        const CameraView& v = m_flyManipulator->view;
        const Vector3d direction = m_flyManipulator->viewDirection();
        out = {v.eye, v.eye + direction * estimateFocusDistance(pick, v.eye, direction), v.up};
        return true;
    }
    return false;
}

void HexarCanvas::switchManipulatorMode(ViewerCanvasManipulatorMode from, ViewerCanvasManipulatorMode to,
                                        bool userRequested)
{
    // Acts only when from is the current mode and differs from to. Both switch views are computed
    // before setManipulatorMode changes the active manipulator.
    if (from != m_manipulatorMode || from == to || !m_orbitManipulator || !m_flyManipulator)
        return;
    CameraView switchView;
    const bool hasSwitchView = computeModeSwitchView(from, to, userRequested, switchView);
    CameraView source;
    if (from == ViewerCanvasManipulatorMode::Orbit) {
        source = m_orbitManipulator->view;
    } else {
        const CameraView& v = m_flyManipulator->view;
        source = {v.eye, v.eye + m_flyManipulator->viewDirection(), v.up};
    }
    if (!setManipulatorMode(to))
        return;
    // The fly manipulator is reset only after it has stopped being the active one.
    if (from == ViewerCanvasManipulatorMode::Fly)
        m_flyManipulator->resetForModeExit();

    CameraManipulator& active = *m_activeManipulator;
    // With no switch view, the default ConstrainedCameraView is used and the switch falls through
    // to the default view below.
    const ConstrainedCameraView constrained = hasSwitchView ? active.constrainView(switchView) : ConstrainedCameraView{};
    if (constrained.valid && active.applyView(constrained.view)) {
        // On a switch the user did not ask for, the orbit camera moves from d behind the fly eye
        // toward the fly eye, where d is the switch view's focus distance (10 when it is
        // unusable), and the observation point stays locked.
        if (from == ViewerCanvasManipulatorMode::Fly && !userRequested) {
            double d = (switchView.target - switchView.eye).length();
            if (!std::isfinite(d) || d <= 0.001)
                d = 10.0;
            const Point3d flyEye = switchView.eye;
            (void)m_orbitManipulator->startViewTransition(flyEye - m_orbitManipulator->viewDirection() * d, flyEye,
                                                          m_orbitManipulator->view.up, kOrbitAroundSeconds,
                                                          NavigationFeedbackKind::ViewTransition);
            m_orbitManipulator->setObservationPointLocked(true);
        }
        // Reported when the constraint dropped the orientation, or turned the view more than
        // kOrientationChanged away from the view before the switch.
        if (!constrained.orientationKept || constrained.view.orientationDiffers(source, kOrientationChanged))
            emit active.viewChanged(ViewerCanvasViewChangeType::ViewAdjustedToModeLimits);
    } else {
        // Used when there is no switch view, or when the new manipulator rejects it or fails to
        // apply it.
        active.resetToDefaultView(false);
        emit active.viewChanged(ViewerCanvasViewChangeType::ModeSwitchDefaultViewRestored);
    }
    // Hands the keys still held to the new manipulator, so a key held across the switch keeps
    // acting.
    active.syncPressedKeys(std::vector<int>(m_pressedKeys.begin(), m_pressedKeys.end()));
    syncNavigationFeedback();
    requestFrame();
}
