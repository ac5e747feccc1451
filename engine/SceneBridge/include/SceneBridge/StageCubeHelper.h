// Records of a 3D stage's orientation cube: how it looks and sits (StageCubeHelperConfig) and how the
// camera flies when one of its pieces is chosen (MoveToBoxOptions). Plain values; fields stay in this
// order.
#pragma once

#include <SceneBridge/Types.h>

#include <cstdint>

namespace mervik::SceneBridge {

// Time curve of a camera flight; any other value behaves as Linear.
enum class MoveToBoxEasing : std::uint8_t { Linear = 0, EaseOutCubic = 1, EaseInOutCubic = 2, SmoothStep = 3 };

// How a camera flight to a box runs.
struct MoveToBoxOptions
{
    double durationSeconds = 0.8; // positive and finite, else no flight starts
    double screenFillRatio = 0.85; // share of the view the box fills; 0.85 when not positive and finite
    std::uint8_t easing = std::uint8_t(MoveToBoxEasing::EaseOutCubic);
    bool interruptible = true;
    // Per StageCubeHelperInterruptSource value: whether that input cuts the flight short.
    bool interruptBySource[4] = {true, true, true, false};

    bool operator==(const MoveToBoxOptions& o) const
    {
        for (int i = 0; i < 4; ++i)
            if (interruptBySource[i] != o.interruptBySource[i])
                return false;
        return durationSeconds == o.durationSeconds && screenFillRatio == o.screenFillRatio && easing == o.easing
               && interruptible == o.interruptible;
    }
    bool operator!=(const MoveToBoxOptions& o) const { return !(*this == o); }
};

struct CubeHelperColor
{
    float r = 1;
    float g = 1;
    float b = 1;
    float a = 1;

    bool operator==(const CubeHelperColor& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const CubeHelperColor& o) const { return !(*this == o); }
};

// A pickable piece of the orientation cube, and so a camera action; the cube decides what each does.
enum class StageCubeHelperAction : std::uint8_t {
    Front = 0, Back, Left, Right, Top, Bottom,
    FrontLeft, FrontRight, BackLeft, BackRight, TopFront, TopBack, TopLeft, TopRight,
    BottomFront, BottomBack, BottomLeft, BottomRight,
    TopFrontLeft, TopFrontRight, BottomFrontLeft, BottomFrontRight,
    TopBackLeft, TopBackRight, BottomBackLeft, BottomBackRight,
    RollMinus90, RollPlus90,
};

// The orientation cube of a stage.
struct StageCubeHelperConfig
{
    bool enabled = true; // attached to the viewer and drawn
    bool interactive = true; // answers pointer hover and press
    bool showAxes = false;
    std::uint8_t anchor = 1; // corner of the main stage: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right
    std::uint32_t size = 200; // side of the square cube stage, pixels
    std::uint32_t margin = 3; // gap to the main stage's edges, pixels
    CubeHelperColor faceColor{0.86f, 0.86f, 0.86f, 1.0f};
    CubeHelperColor edgeColor{0.76f, 0.76f, 0.76f, 1.0f};
    CubeHelperColor cornerColor{0.66f, 0.66f, 0.66f, 1.0f};
    CubeHelperColor hoverColor{0.25f, 0.62f, 1.0f, 1.0f};
    CubeHelperColor selectedColor{1.0f, 0.74f, 0.2f, 1.0f};
    float opacity = 1; // multiplies the alpha of the piece colours
    MoveToBoxOptions moveToBox; // the flight a chosen piece starts

    bool operator==(const StageCubeHelperConfig& o) const
    {
        return enabled == o.enabled && interactive == o.interactive && showAxes == o.showAxes && anchor == o.anchor
               && size == o.size && margin == o.margin && faceColor == o.faceColor && edgeColor == o.edgeColor
               && cornerColor == o.cornerColor && hoverColor == o.hoverColor && selectedColor == o.selectedColor
               && opacity == o.opacity && moveToBox == o.moveToBox;
    }
    bool operator!=(const StageCubeHelperConfig& o) const { return !(*this == o); }
};

} // namespace mervik::SceneBridge
