// The canvas's end while the software rasterizer still draws a heavy frame of splats: the canvas gives the
// frame up itself, when its shutdown begins and when it goes, whoever else still holds its viewer. Run with
// HEXAR_PRESENT_WAIT_US=0 (its own ctest entry), so that every heavy frame is finished over later turns of
// the event loop, as in the viewer on a slow machine; the splats come from a PLY through the splat plug-in.
#include "CanvasTestSupport.h"
#include "PlyTestFiles.h"

#include <ScenePaneNavigation/CameraManipulator.h>
#include <RadianceLoader/GaussianSplatPlugin.h>

#include <cmath>

extern "C" mervik::SceneBridge::Plugin* CreatePlugin();
extern "C" void DestroyPlugin(mervik::SceneBridge::Plugin* plugin);

using namespace scenepane::test;
using mervik::geometry::Point3d;
using mervik::geometry::Vector3d;

namespace {

// 120 x 120 translucent splats of 0.6 across, 0.06 apart in the XZ plane: from 10 units away some 90
// million pixels of point sprites, drawn in parts of at most about 4 million.
std::string writeHeavyModel()
{
    constexpr int kSide = 120;
    std::vector<plytest::Splat> grid;
    grid.reserve(kSide * kSide);
    for (int row = 0; row < kSide; ++row)
        for (int col = 0; col < kSide; ++col) {
            plytest::Splat s;
            s.x = (col - (kSide - 1) / 2.0f) * 0.06f;
            s.y = 0.002f * row;
            s.z = (row - (kSide - 1) / 2.0f) * 0.06f;
            s.dc[0] = s.dc[1] = s.dc[2] = 0.5f;
            s.opacity = std::log(0.3f / 0.7f);
            s.scale[0] = s.scale[1] = s.scale[2] = std::log(0.6f);
            grid.push_back(s);
        }
    return plytest::writeGaussianPly("heavy-grid.ply", grid);
}

class CanvasEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!onOwnDisplay())
            GTEST_SKIP() << "runs only on an X server of its own (tests/support/run-on-display.sh)";
        ASSERT_EQ(qgetenv("HEXAR_PRESENT_WAIT_US"), "0") << "heavy frames must be left in flight";
        ASSERT_NE(plugin, nullptr);
        model = writeHeavyModel();
    }
    void TearDown() override { DestroyPlugin(object); }

    // A canvas showing the whole model, streamed to its end, looking at it from the front; null on failure.
    std::unique_ptr<HexarCanvas> canvasWithModel()
    {
        auto canvas = shownCanvas(320, 240);
        if (!waitUntil([&] { return bool(canvas->viewer()); }, 30000))
            return nullptr;
        auto manipulator = std::make_shared<CameraManipulator>();
        canvas->setActiveManipulatorForTesting(manipulator);
        if (!manipulator->applyView(
                manipulator->constrainView({Point3d(0, -10, 0), Point3d(0, 0, 0), Vector3d(0, 0, 1)}).view))
            return nullptr;
        const TarsilonDataLoadResult loaded = plugin->load({{model, false}, canvas->scene(), {}});
        if (!loaded.success)
            return nullptr;
        session = loaded.sessionId;
        TarsilonDataLoadProgress progress;
        const bool ended = waitUntil(
            [&] {
                canvas->requestFrame();
                return plugin->queryProgress(session, progress) && progress.sessionState != TarsilonDataSessionState::Loading;
            },
            120000);
        return ended && progress.loadStage == TarsilonDataLoadStage::Completed ? std::move(canvas) : nullptr;
    }

    // Draws until a frame the canvas rendered is still drawn by the GL.
    static bool frameInFlight(HexarCanvas& canvas)
    {
        return waitUntil(
            [&] {
                if (canvas.viewer()->isFramePending())
                    return true;
                canvas.requestFrame();
                return false;
            },
            60000);
    }

    mervik::SceneBridge::Plugin* object = CreatePlugin();
    radiance::GaussianSplatPlugin* plugin = dynamic_cast<radiance::GaussianSplatPlugin*>(object);
    std::string model;
    std::uint64_t session = 0;
};

TEST_F(CanvasEnd, TheCanvasGivesUpItsFrameInFlightAtItsEnd)
{
    const struct
    {
        const char* label;
        bool destroy; // else the shutdown begins
    } ends[] = {{"the shutdown begins", false}, {"the canvas goes while another holds its viewer", true}};
    for (const auto& end : ends) {
        SCOPED_TRACE(end.label);
        std::unique_ptr<HexarCanvas> canvas = canvasWithModel();
        ASSERT_NE(canvas, nullptr) << "the model did not load";
        const std::shared_ptr<mervik::SceneBridge::Viewer> viewer = canvas->viewer();
        ASSERT_TRUE(frameInFlight(*canvas));
        ASSERT_FALSE(viewer->isFrameDropped());
        if (end.destroy)
            canvas.reset();
        else
            ASSERT_TRUE(canvas->beginShutdown());
        // Given up at once: nothing more of it goes to the GL, whatever turns the event loop takes next.
        EXPECT_TRUE(viewer->isFrameDropped());
        EXPECT_FALSE(viewer->isFramePending());
        plugin->unload(session);
    }
}

} // namespace
