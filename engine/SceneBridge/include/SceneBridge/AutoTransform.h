// How a scene node turns towards the screen or the camera and keeps its size on screen.
#pragma once

#include <cstdint>

namespace mervik::SceneBridge {

enum class AutoRotateMode : std::uint8_t { None = 0, FaceScreen = 1, FaceCamera = 2 };

struct AutoTransformConfig
{
    AutoRotateMode rotateMode = AutoRotateMode::None;
    // Scale the node so that its bounding-box diagonal keeps `size` screen pixels.
    bool keepScreenSize = false;
    // With keepScreenSize: the on-screen size in pixels; without it: a constant scale factor.
    double size = 1.0;
    // Bounds of the computed scale, each used when positive.
    double minScale = 0;
    double maxScale = 0;

    bool operator==(const AutoTransformConfig& o) const
    {
        return rotateMode == o.rotateMode && keepScreenSize == o.keepScreenSize && size == o.size
               && minScale == o.minScale && maxScale == o.maxScale;
    }
    bool operator!=(const AutoTransformConfig& o) const { return !(*this == o); }
};

} // namespace mervik::SceneBridge
