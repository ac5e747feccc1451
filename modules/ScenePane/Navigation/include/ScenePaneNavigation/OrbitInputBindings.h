#pragma once
// How the orbit reads canvas input: a drag tracker (a bound press becomes a drag after 3 pixels)
// and the button and wheel bindings that map input to orbit actions. Input without a binding is
// Ignored so that the canvas can use it. GUI thread only.

#include <ScenePaneCanvas/CanvasInputEvent.h>

#include <cstdint>
#include <vector>

enum class OrbitAction : std::int32_t { None = 0, Pan = 1, Rotate = 2, Zoom = 3, Dolly = 4 };

enum class OrbitGestureStatus : std::int32_t { Ignored = 0, Consumed = 1, Produced = 2 };

enum class OrbitGestureKind : std::int32_t {
    None = 0,
    DragStart = 1,
    DragMove = 2,
    DragEnd = 3,
    DragAborted = 4,
    Wheel = 5,
    DoubleClick = 6,
    HomeKey = 7,
    Frame = 8,
};

struct OrbitGesture
{
    OrbitGestureStatus status = OrbitGestureStatus::Ignored;
    OrbitGestureKind kind = OrbitGestureKind::None;
    OrbitAction action = OrbitAction::None;
    double pressX = 0.0;
    double pressY = 0.0;
    double x = 0.0;
    double y = 0.0;
    double previousX = 0.0;
    double previousY = 0.0;
    double dx = 0.0;
    double dy = 0.0;
    std::int32_t wheelDelta = 0;
    double frameSeconds = 0.0;
    std::int32_t button = 0;
    std::int32_t buttons = 0;
    std::int32_t modifiers = 0;
};

class OrbitInputBindings
{
public:
    // Qt's keyboard-modifier mask: mouse-button bits are not modifiers.
    static constexpr std::int32_t kModifierMask = std::int32_t(0xfe000000u);
    static constexpr std::int32_t kLeftButton = 1;
    static constexpr std::int32_t kRightButton = 2;
    static constexpr std::int32_t kMiddleButton = 4;
    static constexpr std::int32_t kAltModifier = 0x08000000;
    static constexpr std::int32_t kSpaceKey = 0x20;

    enum class DragState : std::int32_t { Idle = 0, Pressed = 1, Dragging = 2 };

    OrbitInputBindings() { resetToDefaults(); }

    OrbitGesture translate(const CanvasInputEvent& event);
    // Replaces the unmodified binding of the button.
    void bindButton(std::int32_t button, OrbitAction action);
    // Replaces the binding of the (masked) modifiers.
    void bindWheel(std::int32_t modifiers, OrbitAction action);
    // Middle and right pan, left rotates, the wheel zooms and Alt+wheel dollies; no drag.
    void resetToDefaults();
    // Forgets a pressed or dragged button.
    void clearDrag();

    DragState dragState() const { return m_dragState; }

private:
    struct ButtonBinding
    {
        std::int32_t button;
        std::int32_t modifiers;
        OrbitAction action;
    };
    struct WheelBinding
    {
        std::int32_t modifiers;
        OrbitAction action;
    };

    OrbitGesture dragGesture(OrbitGestureKind kind, const CanvasInputEvent& event, double previousX,
                             double previousY) const;

    DragState m_dragState = DragState::Idle;
    double m_lastX = 0.0;
    double m_lastY = 0.0;
    double m_pressX = 0.0;
    double m_pressY = 0.0;
    OrbitAction m_activeAction = OrbitAction::None;
    std::int32_t m_activeButton = 0;
    std::vector<ButtonBinding> m_buttonBindings;
    std::vector<WheelBinding> m_wheelBindings;
};
