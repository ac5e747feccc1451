// The render window under a real X server with Mesa: render context on the first usable show, the
// continuous frame loop, the frame rate on an exact clock, pauses and device-pixel sizes.
#include "CanvasTestSupport.h"

#include <SceneBridge/Camera.h>
#include <SceneBridge/Stage.h>

#include <QCoreApplication>

using namespace scenepane::test;

namespace {

class HexarCanvasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!onOwnDisplay())
            GTEST_SKIP() << "runs only on an X server of its own (tests/support/run-on-display.sh)";
    }
    void TearDown() override { CanvasClock::setSourceForTesting({}); }
};

TEST_F(HexarCanvasTest, FirstUsableShowBuildsTheRenderContext)
{
    HexarCanvas canvas;
    EXPECT_EQ(canvas.viewer(), nullptr);
    EXPECT_EQ(canvas.scene(), nullptr);
    canvas.resize(200, 150);
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    ASSERT_NE(canvas.viewer(), nullptr);
    EXPECT_TRUE(canvas.viewer()->isValid());
    ASSERT_NE(canvas.stage(), nullptr);
    EXPECT_EQ(canvas.stage()->getScene(), canvas.scene());
    const QSize pixels = canvas.pixelSize();
    EXPECT_EQ(canvas.stage()->getWidth(), std::uint32_t(pixels.width()));
    EXPECT_EQ(canvas.stage()->getHeight(), std::uint32_t(pixels.height()));
    const auto projection = canvas.camera()->getPerspectiveProjectionParam();
    EXPECT_DOUBLE_EQ(projection.fovY, 60.0);
    EXPECT_DOUBLE_EQ(projection.zNear, double(0.05f));
    EXPECT_DOUBLE_EQ(projection.zFar, 1e8);

    // A later show never rebuilds it.
    const auto viewer = canvas.viewer();
    canvas.hide();
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    EXPECT_EQ(canvas.viewer(), viewer);
}

TEST_F(HexarCanvasTest, FramesFollowUpdateRequestsWhileVisibleAndStopWhenHidden)
{
    auto canvas = shownCanvas();
    const std::uint64_t start = frameIndex(*canvas);
    // Nothing asks for frames but the loop itself.
    ASSERT_TRUE(waitUntil([&] { return frameIndex(*canvas) >= start + 10; }, 30000));

    canvas->hide();
    spin(50);
    const std::uint64_t hidden = frameIndex(*canvas);
    spin(300);
    EXPECT_EQ(frameIndex(*canvas), hidden);

    canvas->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(canvas.get()));
    EXPECT_TRUE(waitUntil([&] { return frameIndex(*canvas) >= hidden + 5; }, 30000));
}

TEST_F(HexarCanvasTest, FrameRateOnAnExactClockAndPauseAfterHide)
{
    qint64 now = 1000;
    CanvasClock::setSourceForTesting([&now] { return now; });
    auto canvas = shownCanvas();
    std::vector<double> rates;
    std::uint64_t indexAtReport = 0;
    QObject::connect(canvas.get(), &HexarCanvas::frameRateChanged, [&](double rate) {
        rates.push_back(rate);
        indexAtReport = frameIndex(*canvas);
    });
    std::vector<CanvasInputEvent> frameEvents;
    canvas->setFrameEventProbeForTesting([&](const CanvasInputEvent& e) {
        if (e.kind == CanvasInputEvent::Frame)
            frameEvents.push_back(e);
    });

    // Let the running loop close a rate window at t1; the next window opens there.
    const qint64 t1 = now + 5000;
    now = t1;
    ASSERT_TRUE(waitUntil([&] { return !rates.empty(); }, 30000));
    rates.clear();
    // From here no event loop runs: exactly the frames sent below are drawn. The loop may have drawn
    // some more at t1 after the report; they belong to the window too.
    const int extra = int(frameIndex(*canvas) - indexAtReport);
    ASSERT_LT(extra, 60);
    const auto frameAt = [&](qint64 t) {
        now = t;
        QEvent update(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(canvas.get(), &update);
    };
    for (int i = extra; i < 60; ++i)
        frameAt(t1 + 999);
    EXPECT_TRUE(rates.empty()) << "a window of 999 ms reports nothing";
    frameAt(t1 + 1016);
    ASSERT_EQ(rates.size(), 1u);
    EXPECT_DOUBLE_EQ(rates[0], 61000.0 / 1016.0);
    ASSERT_FALSE(frameEvents.empty());
    EXPECT_DOUBLE_EQ(frameEvents.back().frameSeconds, 0.017);

    // Hiding reports -1 once.
    canvas->hide();
    spin(50);
    canvas->hide();
    spin(50);
    ASSERT_EQ(rates.size(), 2u);
    EXPECT_DOUBLE_EQ(rates[1], -1.0);

    // The first frame after showing again sends no frame event; the later ones do.
    frameEvents.clear();
    const std::uint64_t hiddenIndex = frameIndex(*canvas);
    canvas->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(canvas.get()));
    ASSERT_TRUE(waitUntil([&] { return frameIndex(*canvas) >= hiddenIndex + 3; }, 30000));
    EXPECT_EQ(frameEvents.size(), std::size_t(frameIndex(*canvas) - hiddenIndex - 1));
}

// Run again by ctest with QT_SCALE_FACTOR=2 (ScenePaneCanvasScaledTests).
TEST_F(HexarCanvasTest, ViewerAndStageUseDevicePixels)
{
    auto canvas = shownCanvas(200, 120);
    const qreal ratio = canvas->devicePixelRatio();
    if (qEnvironmentVariable("QT_SCALE_FACTOR") == "2")
        EXPECT_DOUBLE_EQ(ratio, 2.0);
    ASSERT_NE(canvas->stage(), nullptr);
    EXPECT_EQ(canvas->stage()->getWidth(), std::uint32_t(std::lround(200 * ratio)));
    EXPECT_EQ(canvas->stage()->getHeight(), std::uint32_t(std::lround(120 * ratio)));
    const QImage frame = drawnFrame(*canvas);
    EXPECT_EQ(frame.size(), QSize(int(std::lround(200 * ratio)), int(std::lround(120 * ratio))));
}

} // namespace
