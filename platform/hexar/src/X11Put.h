// Pixels put into an X11 window directly, past the GL.
#pragma once

#include <cstdint>
#include <functional>

class QWindow;

namespace hexar {

// Puts a frame of width x height into the window as blit() shows one: scaled to the window's height and
// centred (black at the sides) when the sizes differ. `read` fills the frame, RGBA rows bottom first; it is
// called only once the window can take the pixels, which are converted to the window's TrueColor visual by
// its masks (any depth). False (nothing put) on another platform or a visual of another class.
bool putOnX11Window(QWindow* window, uint32_t width, uint32_t height, const std::function<void(uint8_t* rgba)>& read);

} // namespace hexar
