#pragma once

#include <cstdint>

// One input or frame event as the canvas hands it to the active manipulator and the manipulation
// coordinator. Positions and sizes are device pixels; fields an event does not use are zero.
struct CanvasInputEvent
{
    enum Kind : std::int32_t {
        MousePress = 1, MouseMove = 2, MouseRelease = 3, MouseDoubleClick = 4, Wheel = 5,
        KeyPress = 6, KeyRelease = 7, Resize = 8, Frame = 9, Cancel = 10
    };
    std::int32_t kind = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t wheelDeltaX = 0;
    std::int32_t wheelDeltaY = 0;
    std::int32_t key = 0;
    std::int32_t keyCode = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    double frameSeconds = 0.0;
    std::int32_t button = 0;
    std::int32_t buttons = 0;
    std::int32_t modifiers = 0;
};

enum class ViewerCanvasManipulatorMode : int { Orbit = 0, Fly = 1 };
