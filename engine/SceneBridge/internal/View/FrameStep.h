// The pure parts of a viewer's render step: the frame-context step and the per-frame budgets.
#pragma once

#include <SceneBridge/Records.h>

#include <cstdint>

namespace mervik::SceneBridge::framestep {

// Advances the context to the frame drawn at `now` (seconds of a steady clock): frameIndex + 1; the
// delta clamped to 0.1 s; a first frame, a clock going backwards or not finite, or a gap above 0.5 s
// is a discontinuity with delta 0.
void advance(RenderFrameContext& context, bool& hasTimestamp, double& lastTimestamp, double now);

// Bytes of streaming commands applied in a frame after one drawn in lastRenderMs (0: none drawn).
std::uint64_t streamingPayloadBudget(double lastRenderMs);
// Bytes of LOD results applied in that frame.
std::uint64_t lodResultBudget(double lastRenderMs);

constexpr std::uint32_t kLodVoxelBudget = 256;

} // namespace mervik::SceneBridge::framestep
