// Canvas input records for the orbit tests.
#pragma once

#include <ScenePaneCanvas/CanvasInputEvent.h>

namespace navtest {

// Buttons are distinct bits, so a buttons mask can combine them, as release's stillHeld does.
inline constexpr int kLeft = 1;
inline constexpr int kRight = 2;
inline constexpr int kMiddle = 4;
// Modifier flags, ORed into modifiers.
inline constexpr int kShift = 0x02000000;
inline constexpr int kControl = 0x04000000;
inline constexpr int kAlt = 0x08000000;

// button is the one that changed; buttons is the mask held after the event.
inline CanvasInputEvent mouse(int kind, int x, int y, int button, int buttons, int modifiers = 0)
{
    CanvasInputEvent e;
    e.kind = kind;
    e.x = x;
    e.y = y;
    e.button = button;
    e.buttons = buttons;
    e.modifiers = modifiers;
    return e;
}
// A press's mask holds only the pressed button.
inline CanvasInputEvent press(int button, int x, int y, int modifiers = 0)
{
    return mouse(CanvasInputEvent::MousePress, x, y, button, button, modifiers);
}
inline CanvasInputEvent move(int x, int y, int buttons)
{
    // No button changes on a move; buttons says which are held, 0 for none.
    return mouse(CanvasInputEvent::MouseMove, x, y, 0, buttons);
}
inline CanvasInputEvent release(int button, int x, int y, int stillHeld = 0)
{
    // stillHeld is the mask of other buttons still down after this one goes up.
    return mouse(CanvasInputEvent::MouseRelease, x, y, button, stillHeld);
}
inline CanvasInputEvent doubleClick(int button, int x, int y, int modifiers = 0)
{
    return mouse(CanvasInputEvent::MouseDoubleClick, x, y, button, button, modifiers);
}
inline CanvasInputEvent wheel(int x, int y, int deltaY, int modifiers = 0, int deltaX = 0)
{
    // 120 per notch in these tests; deltaX is horizontal.
    CanvasInputEvent e = mouse(CanvasInputEvent::Wheel, x, y, 0, 0, modifiers);
    e.wheelDeltaY = deltaY;
    e.wheelDeltaX = deltaX;
    return e;
}
inline CanvasInputEvent keyPress(int key, int modifiers = 0)
{
    CanvasInputEvent e;
    e.kind = CanvasInputEvent::KeyPress;
    // key and keyCode carry the same value.
    e.key = e.keyCode = key;
    e.modifiers = modifiers;
    return e;
}

} // namespace navtest
