// The frame buffer a viewer draws into (colour and depth at the viewer size), its presentation in
// the surface's window and its read-back. GL work on the GUI thread with the device current.
#pragma once

#include <cstdint>

namespace hexar {

class Device;
class Surface;

class FrameTarget {
public:
    FrameTarget() = default;
    FrameTarget(const FrameTarget&) = delete;
    FrameTarget& operator=(const FrameTarget&) = delete;
    ~FrameTarget();

    // (Re)allocates the buffers for that size and binds nothing; false (with a panic) when incomplete.
    bool ensure(Device& dev, uint32_t width, uint32_t height);
    uint32_t fbo() const { return fbo_; }
    // Copies the frame into the surface's window (anchored top left) and swaps; marks a frame as drawn.
    void present(Device& dev, Surface& surface);
    // The last drawn frame, rows top first; false without a frame of exactly that size.
    bool read(uint8_t* rgba, uint32_t width, uint32_t height, uint32_t stride);

private:
    uint32_t fbo_ = 0;
    uint32_t renderbuffers_[2] = {0, 0}; // colour, depth
    uint32_t width_ = 0, height_ = 0;
    bool hasFrame_ = false;
};

} // namespace hexar
