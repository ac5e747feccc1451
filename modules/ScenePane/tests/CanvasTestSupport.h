// Shared helpers of the canvas tests: a canvas shown at a size, frames waited for, pixels read.
#pragma once

#include "TestSupport.h"

#include <ScenePaneCanvas/HexarCanvas.h>
#include <SceneBridge/Viewer.h>

#include <QColor>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace scenepane::test {

using tarsilon::test::spin;
using tarsilon::test::waitUntil;

inline bool onOwnDisplay()
{
    return qEnvironmentVariableIsSet("TARSILON_OWN_DISPLAY");
}

// Frames drawn by the canvas's viewer so far.
inline std::uint64_t frameIndex(const HexarCanvas& canvas)
{
    return canvas.viewer() ? canvas.viewer()->getCurrentFrameContext().frameIndex : 0;
}

inline std::unique_ptr<HexarCanvas> shownCanvas(int width = 320, int height = 240)
{
    auto canvas = std::make_unique<HexarCanvas>();
    canvas->resize(width, height);
    canvas->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(canvas.get()));
    return canvas;
}

// Waits until the canvas drew at least `frames` more frames, then answers the last frame.
inline QImage drawnFrame(HexarCanvas& canvas, int frames = 2)
{
    canvas.requestFrame();
    const std::uint64_t start = frameIndex(canvas);
    if (!waitUntil([&] { return frameIndex(canvas) >= start + std::uint64_t(frames); }, 10000))
        return {};
    return canvas.grabFrame();
}

inline bool near(const QColor& c, double r, double g, double b, double tolerance = 1.5 / 255.0)
{
    return std::abs(c.redF() - r) <= tolerance && std::abs(c.greenF() - g) <= tolerance
           && std::abs(c.blueF() - b) <= tolerance;
}

} // namespace scenepane::test
