// Drawing one frame of a viewer into its frame buffer.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace hexar {

class Device;
class Sampler;
class Viewer;

// A frame whose splat points a software rasterizer had no room for by the render's deadline. The rest
// is drawn from where it stopped, over later turns of the event loop, with the cameras the frame began
// with; dropping it abandons the frame and queues nothing more of it.
class FrameInFlight {
public:
    enum class Step {
        Left,   // parts are left for a later turn
        Done,   // the whole frame is handed to the GL
        Stale,  // the scene, the viewer's size, its views or a view's viewport changed since the frame began:
                // the rest would draw another state than the part drawn; nothing more is queued
    };
    virtual ~FrameInFlight() = default;
    // Goes on with the device current.
    virtual Step resume(std::chrono::steady_clock::time_point deadline) = 0;
};

// Draws the viewer's scene views, in list order, into the frame buffer fbo (viewer size). Returns the
// frame when a software rasterizer's splat points are left at the deadline.
std::unique_ptr<FrameInFlight> renderFrame(
    Device& dev, Viewer& viewer, uint32_t fbo,
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

// The GL texture of a sampler, uploaded on first use; 0 when it has no pixels.
uint32_t textureOf(Device& dev, Sampler& sampler);

} // namespace hexar
