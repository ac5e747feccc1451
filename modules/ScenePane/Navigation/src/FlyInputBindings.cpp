// Fly navigation's input side: the key table, the translation of canvas events, held keys, the
// left-button look and the right-button grab. Inputs only accumulate; stepFrame plays them out.
#include "ScenePaneNavigation/FlyManipulator.h"

#include "NavigationNumerics.h"
#include "ScenePaneNavigation/ViewMatrix.h"


#include <algorithm>
#include <cmath>

using namespace mervik::geometry;

namespace {

// Button numbers as they arrive in CanvasInputEvent::button.
constexpr int kLeftButton = 1;
constexpr int kRightButton = 2;

bool counted(int action)
{
    // Guards indexing into actionHoldCounts; actions outside [0, kCountedActions) can still be
    // held in pressedKeys but are never counted.
    return action >= 0 && action < FlyManipulator::kCountedActions;
}

// Motion actions 0 to 7 block a right-button grab.
bool isMoveAction(int action)
{
    return action >= int(FlyAction::MoveForward) && action <= int(FlyAction::RollLeft);
}

} // namespace

void FlyManipulator::setDefaultKeyBindings()
{
    // Rebuilds the table from scratch. The four horizontal moves each get two keys; because
    // bindKey drops any earlier binding of the same key, a key listed twice would keep only its
    // last action.
    m_keyBindings.clear();
    const std::pair<FlyAction, int> table[] = {
        {FlyAction::MoveForward, 0x57},      {FlyAction::MoveForward, 0x1000013}, {FlyAction::MoveBackward, 0x53},
        {FlyAction::MoveBackward, 0x1000015}, {FlyAction::MoveLeft, 0x41},         {FlyAction::MoveLeft, 0x1000012},
        {FlyAction::MoveRight, 0x44},        {FlyAction::MoveRight, 0x1000014},   {FlyAction::MoveUp, 0x45},
        {FlyAction::MoveDown, 0x51},         {FlyAction::RollLeft, 0x5A},         {FlyAction::RollRight, 0x43},
        {FlyAction::ResetRoll, 0x52},        {FlyAction::Boost, 0x1000020},       {FlyAction::GoHome, 0x20},
    };
    for (const auto& [action, key] : table)
        bindKey(int(action), key);
}

void FlyManipulator::bindKey(int action, int key)
{
    // Keeps at most one binding per key: rebinding a key replaces its action, while one action may
    // keep several keys.
    m_keyBindings.erase(std::remove_if(m_keyBindings.begin(), m_keyBindings.end(),
                                       [key](const FlyKeyBinding& b) { return b.key == key; }),
                        m_keyBindings.end());
    m_keyBindings.push_back({key, action});
}

const FlyKeyBinding* FlyManipulator::findBinding(int key) const
{
    const auto it = std::find_if(m_keyBindings.begin(), m_keyBindings.end(),
                                 [key](const FlyKeyBinding& b) { return b.key == key; });
    // The pointer refers into m_keyBindings and is invalidated when bindKey or
    // setDefaultKeyBindings change the vector.
    return it == m_keyBindings.end() ? nullptr : &*it;
}

int FlyManipulator::holdCount(FlyAction action) const
{
    // Out-of-range actions read as 0 instead of indexing past the end of actionHoldCounts.
    return counted(int(action)) ? actionHoldCounts[std::size_t(action)] : 0;
}

FlyCommand FlyManipulator::translateInput(const CanvasInputEvent& e) const
{
    // Position and key are copied for every event kind. Unmatched buttons, a zero wheel delta and
    // unbound key presses leave type as the default-constructed command has it.
    FlyCommand c;
    c.x = e.x;
    c.y = e.y;
    c.key = e.key;
    switch (e.kind) {
    case CanvasInputEvent::MousePress:
        c.type = e.button == kLeftButton ? FlyCommandType::LeftPress
               : e.button == kRightButton ? FlyCommandType::RightPress
                                          : FlyCommandType::None;
        break;
    case CanvasInputEvent::MouseMove: c.type = FlyCommandType::MouseMove; break;
    case CanvasInputEvent::MouseRelease:
        c.type = e.button == kLeftButton ? FlyCommandType::LeftRelease
               : e.button == kRightButton ? FlyCommandType::RightRelease
                                          : FlyCommandType::None;
        break;
    case CanvasInputEvent::Wheel:
        if (e.wheelDeltaY != 0) {
            c.type = FlyCommandType::Wheel;
            // Example: a wheelDeltaY of 240 gives 2.0 steps, and -60 gives -0.5.
            c.wheelSteps = double(e.wheelDeltaY) / 120.0;
        }
        break;
    case CanvasInputEvent::KeyPress:
        if (const FlyKeyBinding* b = findBinding(e.key)) {
            c.type = FlyCommandType::KeyPress;
            c.action = b->action;
        }
        break;
    case CanvasInputEvent::KeyRelease:
        if (const FlyKeyBinding* b = findBinding(e.key)) {
            c.type = FlyCommandType::KeyRelease;
            c.action = b->action;
        } else {
            // Unbound releases still reach releaseKey, which looks a key up in pressedKeys alone,
            // so a key whose binding changed while it was held is still cleared.
            c.type = FlyCommandType::UnboundKeyRelease;
        }
        break;
    case CanvasInputEvent::Frame:
        c.type = FlyCommandType::Frame;
        c.frameSeconds = e.frameSeconds;
        break;
    default: break;
    }
    return c;
}

// ---- Held keys -----------------------------------------------------------------------------------------------

void FlyManipulator::recordKey(int key, int action)
{
    // A repeated press of a key already held for the same action changes nothing, so counts do not
    // grow. A key held under a different action moves its count to the new action. Counts are per
    // action: two keys for MoveForward give 2, and releasing one keeps the action held.
    const auto it = std::find_if(pressedKeys.begin(), pressedKeys.end(),
                                 [key](const FlyKeyBinding& b) { return b.key == key; });
    if (it != pressedKeys.end()) {
        if (it->action == action)
            return;
        if (counted(it->action) && actionHoldCounts[std::size_t(it->action)] > 0)
            --actionHoldCounts[std::size_t(it->action)];
        it->action = action;
    } else {
        pressedKeys.push_back({key, action});
    }
    if (counted(action))
        ++actionHoldCounts[std::size_t(action)];
}

void FlyManipulator::releaseKey(int key)
{
    const auto it = std::find_if(pressedKeys.begin(), pressedKeys.end(),
                                 [key](const FlyKeyBinding& b) { return b.key == key; });
    // Releasing a key that was never recorded is ignored.
    if (it == pressedKeys.end())
        return;
    if (counted(it->action) && actionHoldCounts[std::size_t(it->action)] > 0)
        --actionHoldCounts[std::size_t(it->action)];
    pressedKeys.erase(it);
}

void FlyManipulator::syncPressedKeys(const std::vector<int>& keys)
{
    // Rebuilds held state from the keys actually down, for example after focus returns, and ends
    // any pan first.
    endPanGesture();
    pressedKeys.clear();
    actionHoldCounts.fill(0);
    for (const int key : keys) {
        const FlyKeyBinding* b = findBinding(key);
        // ResetRoll and GoHome act once on press, so they are never restored as held.
        if (!b || b->action == int(FlyAction::ResetRoll) || b->action == int(FlyAction::GoHome))
            continue;
        recordKey(key, b->action);
    }
}

// ---- Gesture state -------------------------------------------------------------------------------------------

void FlyManipulator::endPanGesture()
{
    // The Cancel feedback is queued only while Pan feedback is active, so ending a pan twice
    // reports it once.
    if (feedbackActive[std::size_t(NavigationFeedbackKind::Pan)]) {
        feedbackActive[std::size_t(NavigationFeedbackKind::Pan)] = false;
        queueFeedback(NavigationFeedbackKind::Pan, NavigationFeedbackPhase::Cancel);
    }
    panDeltaX = panDeltaY = 0;
    motion.pendingPanX = motion.pendingPanY = 0.0;
    panActive = false;
    panScreenPointValid = false;
    panAnchor = Point3d::kOrigin;
}

void FlyManipulator::clearMotion()
{
    // Drops everything: deltas, wheel steps, held keys, look drag, pan and all smoothed motion.
    lookDeltaX = lookDeltaY = panDeltaX = panDeltaY = 0;
    wheelSteps = 0.0;
    pressedKeys.clear();
    actionHoldCounts.fill(0);
    hasLastMouse = false;
    lookDragActive = false;
    endPanGesture();
    motion = FlyMotionState{};
}

void FlyManipulator::cancelNavigation()
{
    CameraManipulator::cancelNavigation();
    transitionRollOverride = 0;
    transitionRollMode = CameraRollMode::Level;
    clearMotion();
}

void FlyManipulator::handleFocusLost()
{
    // Unlike clearMotion, this keeps pressedKeys, hold counts, velocity and roll rate. Only the
    // pending look and wheel amounts, the deltas and the pan are dropped.
    lookDeltaX = lookDeltaY = panDeltaX = panDeltaY = 0;
    wheelSteps = 0.0;
    hasLastMouse = false;
    lookDragActive = false;
    endPanGesture();
    motion.pendingYaw = motion.pendingPitch = motion.pendingWheel = 0.0;
}

void FlyManipulator::storeMouse(double x, double y)
{
    lastMouseX = x;
    lastMouseY = y;
    hasLastMouse = true;
}

bool FlyManipulator::trackMouseMove(double x, double y)
{
    // The first move after hasLastMouse was cleared only sets the reference position.
    if (!hasLastMouse) {
        storeMouse(x, y);
        return true;
    }
    // Deltas are truncated to int while the exact position is stored, so moves of 2.7 pixels each
    // add 2 and the fraction is lost every time.
    const int dx = int(x - lastMouseX);
    const int dy = int(y - lastMouseY);
    storeMouse(x, y);
    // During a grab every move feeds the pan deltas. Without a grab point the move is reported
    // unhandled.
    if (panActive) {
        if (!panScreenPointValid)
            return false;
        panDeltaX += dx;
        panDeltaY += dy;
        return true;
    }
    // Look deltas accumulate only while the left button is held, and any real look movement
    // cancels a running view transition.
    if ((dx != 0 || dy != 0) && lookDragActive) {
        cancelViewTransition();
        lookDeltaX += dx;
        lookDeltaY += dy;
    }
    return true;
}

Point3d FlyManipulator::pickPanAnchor(double x, double y)
{
    Point3d hit;
    // The anchor is the scene hit under the cursor, else the hit at the view target, else
    // view.target itself.
    if (pickAt(x, y, hit))
        return hit;
    if (pickAtViewTarget(hit))
        return hit;
    return view.target;
}

bool FlyManipulator::startGrab(double x, double y)
{
    // A grab is refused while the left-button look is active or any move or roll key is held. Only
    // the mouse is stored, and true is still returned.
    const bool blocked = lookDragActive
        || std::any_of(pressedKeys.begin(), pressedKeys.end(), [](const FlyKeyBinding& b) { return isMoveAction(b.action); });
    if (blocked) {
        storeMouse(x, y);
        return true;
    }
    cancelViewTransition();
    if (!poseValid && !syncPoseFromView()) {
        storeMouse(x, y);
        return true;
    }
    // Earlier deltas and smoothed motion are dropped so the grab starts from a still camera.
    lookDeltaX = lookDeltaY = panDeltaX = panDeltaY = 0;
    wheelSteps = 0.0;
    motion = FlyMotionState{};
    endPanGesture();
    storeMouse(x, y);
    panScreenX = x;
    panScreenY = y;
    panScreenPointValid = true;
    panAnchor = pickPanAnchor(x, y);
    if (isFinite(panAnchor)) {
        panActive = true;
        return true;
    }
    // A non-finite anchor abandons the grab. Clearing hasLastMouse makes the next move
    // re-establish the reference position.
    hasLastMouse = false;
    lookDragActive = false;
    endPanGesture();
    storeMouse(x, y);
    return true;
}

// While the right button holds the grabbed point.
bool FlyManipulator::handlePanning(const FlyCommand& c)
{
    switch (c.type) {
    case FlyCommandType::MouseMove: return trackMouseMove(c.x, c.y);
    case FlyCommandType::RightRelease:
        // The last movement before release is added to the pan deltas so stepFrame still applies
        // it. panScreenPointValid stays true so the remaining pan plays out.
        if (hasLastMouse) {
            panDeltaX += int(c.x - lastMouseX);
            panDeltaY += int(c.y - lastMouseY);
        }
        storeMouse(c.x, c.y);
        panActive = false;
        if (feedbackActive[std::size_t(NavigationFeedbackKind::Pan)]) {
            feedbackActive[std::size_t(NavigationFeedbackKind::Pan)] = false;
            NavigationFeedbackPayload payload;
            payload.position = panAnchor;
            payload.hasPosition = true;
            // This Cancel carries the anchor position, unlike the one queued by endPanGesture.
            queueFeedback(NavigationFeedbackKind::Pan, NavigationFeedbackPhase::Cancel, payload);
        }
        return true;
    case FlyCommandType::KeyPress:
        // During a grab, Boost is the only key press recorded. Releases are always processed, so
        // no key stays stuck.
        if (c.action == int(FlyAction::Boost))
            recordKey(c.key, c.action);
        return true;
    case FlyCommandType::KeyRelease:
    case FlyCommandType::UnboundKeyRelease: releaseKey(c.key); return true;
    default: return true;
    }
}

bool FlyManipulator::processInputEvent(const CanvasInputEvent& event)
{
    const FlyCommand c = translateInput(event);
    // Frame events bypass the grab handling so the camera keeps updating during a drag.
    if (c.type == FlyCommandType::Frame)
        return stepFrame(c.frameSeconds);
    if (panActive)
        return handlePanning(c);

    // After a grab is released its pending drag keeps playing out until one of these inputs takes
    // over.
    if (panScreenPointValid) {
        const bool endsPan = (c.type == FlyCommandType::MouseMove && lookDragActive) || c.type == FlyCommandType::Wheel
            || c.type == FlyCommandType::LeftPress
            || (c.type == FlyCommandType::KeyPress && c.action != int(FlyAction::Boost));
        if (endsPan)
            endPanGesture();
    }
    // These inputs take control of the camera, so a running view transition is cancelled first.
    if (c.type == FlyCommandType::Wheel || c.type == FlyCommandType::LeftPress || c.type == FlyCommandType::KeyPress)
        cancelViewTransition();

    switch (c.type) {
    case FlyCommandType::MouseMove: return trackMouseMove(c.x, c.y);
    case FlyCommandType::Wheel: wheelSteps += c.wheelSteps; return true;
    case FlyCommandType::LeftPress:
        lookDragActive = true;
        storeMouse(c.x, c.y);
        return true;
    case FlyCommandType::LeftRelease:
        lookDragActive = false;
        storeMouse(c.x, c.y);
        return true;
    case FlyCommandType::RightPress: return startGrab(c.x, c.y);
    case FlyCommandType::RightRelease: storeMouse(c.x, c.y); return true;
    case FlyCommandType::KeyPress:
        if (c.action == int(FlyAction::ResetRoll)) {
            // When resetRoll reports no change, the key is recorded as held instead.
            if (!resetRoll(true))
                recordKey(c.key, c.action);
            return true;
        }
        if (c.action == int(FlyAction::GoHome)) {
            resetToDefaultView(false);
            return true;
        }
        recordKey(c.key, c.action);
        return true;
    case FlyCommandType::KeyRelease: releaseKey(c.key); return true;
    // The unbound release is cleared from the held keys but reported as unhandled.
    case FlyCommandType::UnboundKeyRelease: releaseKey(c.key); return false;
    default: return false;
    }
}
