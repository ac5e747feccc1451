/*
 * Turns raw canvas input events into orbit gestures. A mouse press looks up a button binding and
 * arms a drag. Moves past a small dead zone start that drag, and later moves and the release
 * produce drag gestures. Wheel, double-click, space key and frame events map to one-shot gestures.
 * Bindings are lists keyed by button plus modifiers, or by modifiers alone for the wheel, and
 * binding again replaces the earlier entry. translate keeps the drag state, press point, active
 * action and button, and the last mouse position between calls, so events must arrive in order.
 */
#include "ScenePaneNavigation/OrbitInputBindings.h"

#include <algorithm>

namespace {

// Builds a gesture that carries only a status, with every other field at its default; it is used
// for the Ignored and Consumed replies.
OrbitGesture status(OrbitGestureStatus s)
{
    OrbitGesture g;
    g.status = s;
    return g;
}

std::int32_t keyboardModifiers(const CanvasInputEvent& event)
{
    // Keeps only the bits in kModifierMask, so binding lookups compare keyboard modifiers and
    // nothing else.
    return event.modifiers & OrbitInputBindings::kModifierMask;
}

} // namespace

void OrbitInputBindings::resetToDefaults()
{
    // Bindings added by callers are dropped here, not merged with the defaults.
    m_buttonBindings.clear();
    m_wheelBindings.clear();
    // Middle and right buttons pan and left rotates; the wheel alone zooms and Alt+wheel dollies.
    bindButton(kMiddleButton, OrbitAction::Pan);
    bindButton(kRightButton, OrbitAction::Pan);
    bindButton(kLeftButton, OrbitAction::Rotate);
    bindWheel(0, OrbitAction::Zoom);
    bindWheel(kAltModifier, OrbitAction::Dolly);
    clearDrag();
    m_lastX = m_lastY = 0.0;
}

void OrbitInputBindings::clearDrag()
{
    m_dragState = DragState::Idle;
    m_pressX = m_pressY = 0.0;
    m_activeAction = OrbitAction::None;
    // Button 0 marks no active button. m_lastX and m_lastY are left alone, so the next move's
    // delta still starts from the last seen mouse position.
    m_activeButton = 0;
}

void OrbitInputBindings::bindButton(std::int32_t button, OrbitAction action)
{
    // Removes any earlier unmodified binding for this button, so the find_if in translate meets
    // the new entry and no stale one.
    m_buttonBindings.erase(std::remove_if(m_buttonBindings.begin(), m_buttonBindings.end(),
                                          [button](const ButtonBinding& b) { return b.button == button && b.modifiers == 0; }),
                           m_buttonBindings.end());
    m_buttonBindings.push_back({button, 0, action});
}

void OrbitInputBindings::bindWheel(std::int32_t modifiers, OrbitAction action)
{
    // Masks the modifiers the same way translate masks event modifiers; an unmasked bit would
    // create an entry that no event could ever match.
    const std::int32_t masked = modifiers & kModifierMask;
    m_wheelBindings.erase(std::remove_if(m_wheelBindings.begin(), m_wheelBindings.end(),
                                         [masked](const WheelBinding& b) { return b.modifiers == masked; }),
                          m_wheelBindings.end());
    m_wheelBindings.push_back({masked, action});
}

// The caller chooses the previous point that dx and dy are measured from: the press point for
// DragStart, and the last mouse position otherwise.
OrbitGesture OrbitInputBindings::dragGesture(OrbitGestureKind kind, const CanvasInputEvent& event, double previousX,
                                             double previousY) const
{
    OrbitGesture g;
    g.status = OrbitGestureStatus::Produced;
    g.kind = kind;
    g.action = m_activeAction;
    g.pressX = m_pressX;
    g.pressY = m_pressY;
    g.x = double(event.x);
    g.y = double(event.y);
    g.previousX = previousX;
    g.previousY = previousY;
    g.dx = g.x - previousX;
    g.dy = g.y - previousY;
    g.button = m_activeButton;
    g.buttons = event.buttons;
    g.modifiers = event.modifiers;
    return g;
}

OrbitGesture OrbitInputBindings::translate(const CanvasInputEvent& event)
{
    const double x = double(event.x);
    const double y = double(event.y);
    // The previous position is read before the update below, so this event's delta is measured
    // from the last mouse event.
    const double previousX = m_lastX;
    const double previousY = m_lastY;
    const bool mouse = event.kind == CanvasInputEvent::MousePress || event.kind == CanvasInputEvent::MouseMove
        || event.kind == CanvasInputEvent::MouseRelease;
    // Only mouse events move the tracked position, so wheel and key events cannot disturb drag
    // deltas.
    if (mouse) {
        m_lastX = x;
        m_lastY = y;
    }

    switch (event.kind) {
    case CanvasInputEvent::MousePress: {
        // A second button pressed during a drag is swallowed; it neither starts a new drag nor
        // reaches other handlers.
        if (m_dragState != DragState::Idle)
            return status(OrbitGestureStatus::Consumed);
        const std::int32_t modifiers = keyboardModifiers(event);
        const auto binding = std::find_if(m_buttonBindings.begin(), m_buttonBindings.end(), [&](const ButtonBinding& b) {
            return b.button == event.button && b.modifiers == modifiers;
        });
        // Unbound buttons, and buttons bound to None, are Ignored and the state stays Idle, which
        // leaves them to other consumers.
        if (binding == m_buttonBindings.end() || binding->action == OrbitAction::None)
            return status(OrbitGestureStatus::Ignored);
        m_pressX = x;
        m_pressY = y;
        // The state is Pressed, not Dragging; the drag only starts once the pointer leaves the
        // dead zone.
        m_dragState = DragState::Pressed;
        m_activeAction = binding->action;
        m_activeButton = binding->button;
        return status(OrbitGestureStatus::Consumed);
    }
    case CanvasInputEvent::MouseMove: {
        if (m_dragState == DragState::Idle)
            return status(OrbitGestureStatus::Ignored);
        // event.buttons is a bitmask tested against the active button. If that button is no longer
        // held, for example because its release was lost, the drag aborts with zero delta.
        if ((event.buttons & m_activeButton) == 0) {
            OrbitGesture g = dragGesture(OrbitGestureKind::DragAborted, event, previousX, previousY);
            g.dx = g.dy = 0.0;
            clearDrag();
            return g;
        }
        if (m_dragState == DragState::Pressed) {
            const double ex = x - m_pressX;
            const double ey = y - m_pressY;
            // The dead zone has a radius of 3 pixels, compared squared. From a press at (100,100),
            // a move to (102,102) gives 8, which is consumed; a move to (103,101) gives 10, which
            // starts the drag.
            if (ex * ex + ey * ey <= 9.0)
                return status(OrbitGestureStatus::Consumed);
            m_dragState = DragState::Dragging;
            // DragStart is measured from the press point, so the motion swallowed inside the dead
            // zone still counts.
            return dragGesture(OrbitGestureKind::DragStart, event, m_pressX, m_pressY);
        }
        return dragGesture(OrbitGestureKind::DragMove, event, previousX, previousY);
    }
    case CanvasInputEvent::MouseRelease: {
        if (m_dragState == DragState::Idle)
            return status(OrbitGestureStatus::Ignored);
        // Releasing any other button is consumed, and the drag carries on.
        if (event.button != m_activeButton)
            return status(OrbitGestureStatus::Consumed);
        // A release still inside the dead zone is a plain click: no gesture is produced and the
        // state is reset.
        if (m_dragState == DragState::Pressed) {
            clearDrag();
            return status(OrbitGestureStatus::Consumed);
        }
        OrbitGesture g = dragGesture(OrbitGestureKind::DragEnd, event, previousX, previousY);
        g.button = event.button;
        clearDrag();
        return g;
    }
    case CanvasInputEvent::MouseDoubleClick: {
        if (event.button != kLeftButton || keyboardModifiers(event) != 0)
            return status(OrbitGestureStatus::Ignored);
        // A pending press is dropped, so the second click does not turn into a drag. A drag
        // already past the dead zone is left running.
        if (m_dragState == DragState::Pressed)
            clearDrag();
        OrbitGesture g;
        g.status = OrbitGestureStatus::Produced;
        g.kind = OrbitGestureKind::DoubleClick;
        g.x = x;
        g.y = y;
        g.button = event.button;
        g.buttons = event.buttons;
        g.modifiers = event.modifiers;
        // Double clicks are not in the mouse set checked above, so the tracked position is updated
        // here.
        m_lastX = x;
        m_lastY = y;
        return g;
    }
    case CanvasInputEvent::Wheel: {
        // The wheel is swallowed while a press is pending. Once dragging has started, wheel events
        // are handled normally.
        if (m_dragState == DragState::Pressed)
            return status(OrbitGestureStatus::Consumed);
        const std::int32_t modifiers = keyboardModifiers(event);
        const auto binding = std::find_if(m_wheelBindings.begin(), m_wheelBindings.end(),
                                          [&](const WheelBinding& b) { return b.modifiers == modifiers; });
        if (binding == m_wheelBindings.end() || binding->action == OrbitAction::None)
            return status(OrbitGestureStatus::Ignored);
        OrbitGesture g;
        g.status = OrbitGestureStatus::Produced;
        g.kind = OrbitGestureKind::Wheel;
        g.action = binding->action;
        g.x = x;
        g.y = y;
        // The vertical delta wins; the horizontal delta is used only when the vertical one is
        // zero.
        g.wheelDelta = event.wheelDeltaY != 0 ? event.wheelDeltaY : event.wheelDeltaX;
        g.buttons = event.buttons;
        g.modifiers = event.modifiers;
        return g;
    }
    case CanvasInputEvent::KeyPress: {
        // Only an unmodified space key produces HomeKey.
        if (event.key != kSpaceKey || keyboardModifiers(event) != 0)
            return status(OrbitGestureStatus::Ignored);
        OrbitGesture g;
        g.status = OrbitGestureStatus::Produced;
        g.kind = OrbitGestureKind::HomeKey;
        return g;
    }
    // Frame events always produce a gesture, carrying the elapsed seconds for time-based steps.
    case CanvasInputEvent::Frame: {
        OrbitGesture g;
        g.status = OrbitGestureStatus::Produced;
        g.kind = OrbitGestureKind::Frame;
        g.frameSeconds = event.frameSeconds;
        return g;
    }
    default:
        return status(OrbitGestureStatus::Ignored);
    }
}
