// Drawing one frame of a viewer into its frame buffer.
#pragma once

#include <cstdint>

namespace hexar {

class Device;
class Sampler;
class Viewer;

// Draws the viewer's scene views, in list order, into the frame buffer fbo (viewer size).
void renderFrame(Device& dev, Viewer& viewer, uint32_t fbo);

// The GL texture of a sampler, uploaded on first use; 0 when it has no pixels.
uint32_t textureOf(Device& dev, Sampler& sampler);

} // namespace hexar
