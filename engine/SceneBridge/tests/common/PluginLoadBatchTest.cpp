// A plug-in's batched load over the recorder: the loader runs inside one write batch on the scene of the
// viewer's stage, and not at all without option, viewer or stage.
#include "SceneGraphic/SceneWriteBatchScope.h"

#include <SceneBridge/Camera.h>
#include <SceneBridge/IdManager.h>
#include <SceneBridge/Plugin.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneNode.h>
#include <SceneBridge/Stage.h>
#include <SceneBridge/Viewer.h>

#include "support/TestIds.h"

#include <hexar/HexarRecorder.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace mervik::SceneBridge {
namespace {

namespace rec = hexar::recorder;

using test::freshId;

// Builds a few nodes into the scene of the viewer's stage; notes whether a batch was open for it.
class ScriptedPlugin : public Plugin
{
public:
    // The loader counts its runs and notes whether a write batch is open when it starts; it takes
    // the scene from the viewer's first stage, so it needs a viewer with at least one stage.
    std::shared_ptr<SceneNode> loader(Option* option, Viewer* viewer) override
    {
        ++calls;
        const auto scene = viewer->getStages().begin()->second->getScene();
        // findActive answers non-null only while a SceneWriteBatchScope is open for that scene id.
        batched = SceneWriteBatchScope::findActive(scene->getId()) != nullptr;
        // The "throw" path makes the loader throw after it has noted the batch, which the cleanup
        // test relies on.
        if (option->getOptionString("FilePath") == "throw")
            throw std::runtime_error("unreadable");
        // One top node and three translated children make several scene writes, each of which
        // opens a writer of its own when no batch is open.
        auto top = scene->createNode();
        for (int i = 0; i < 3; ++i) {
            auto child = scene->createNode();
            top->addChild(child);
            child->setMatrix3d(geometry::Matrix3d::translation(geometry::Vector3d(i, 0, 0)));
        }
        return top;
    }

    int calls = 0;
    bool batched = false;
};

// Each test starts with a reset recorder and a viewer holding one 3D stage whose camera is bound
// to the fixture's scene.
struct LoadBatch : ::testing::Test {
    void SetUp() override
    {
        // rec::reset drops calls recorded by earlier tests.
        rec::reset();
        ASSERT_EQ(viewer.addStage(std::make_shared<Stage>(
                      std::make_shared<Camera>(scene->getId(), freshId(), PerspectiveProjectionParam{}), scene)),
                  ResultCode::Success);
        option.setOptionString("FilePath", "model.ply");
    }

    std::shared_ptr<Scene> scene = std::make_shared<Scene>(freshId(), SceneType::Scene3d);
    Viewer viewer{freshId(), RenderViewerConfig{0, 640, 480}, false};
    Option option;
    ScriptedPlugin plugin;
};

TEST_F(LoadBatch, TheLoaderWritesThroughOneSetOfWriters)
{
    // Calls are cleared so the counts below cover loadBatch alone.
    rec::clearCalls();
    const auto top = plugin.loadBatch(&option, &viewer);
    ASSERT_TRUE(top);
    EXPECT_EQ(plugin.calls, 1);
    EXPECT_TRUE(plugin.batched);
    EXPECT_EQ(top->getChildCount(), 3u) << "the loader's own answer";
    // One created and one destroyed writer show that the whole load went through a single batch.
    EXPECT_EQ(rec::count("hxr3dCreateSceneWriter"), 1u);
    EXPECT_EQ(rec::count("hxr3dSceneWriterHandleDestroy"), 1u) << "closed when the load ends";
    EXPECT_EQ(SceneWriteBatchScope::findActive(scene->getId()), nullptr);

    // The same loader called directly opens a writer per write.
    rec::clearCalls();
    ASSERT_TRUE(plugin.loader(&option, &viewer));
    EXPECT_FALSE(plugin.batched);
    // Unbatched, the four node creations, the child links and the three matrices each open a
    // writer, so more than four are counted.
    EXPECT_GT(rec::count("hxr3dCreateSceneWriter"), 4u);
}

TEST_F(LoadBatch, NothingLoadsWithoutOptionViewerOrStage)
{
    // bare has no stage, so loadBatch must refuse it before the loader runs.
    Viewer bare(freshId(), RenderViewerConfig{0, 640, 480}, false);
    EXPECT_EQ(plugin.loadBatch(nullptr, &viewer), nullptr);
    EXPECT_EQ(plugin.loadBatch(&option, nullptr), nullptr);
    EXPECT_EQ(plugin.loadBatch(&option, &bare), nullptr);
    // No case reached the loader.
    EXPECT_EQ(plugin.calls, 0);
}

TEST_F(LoadBatch, AThrowingLoaderStillClosesTheBatch)
{
    option.setOptionString("FilePath", "throw");
    rec::clearCalls();
    EXPECT_THROW(plugin.loadBatch(&option, &viewer), std::runtime_error);
    EXPECT_TRUE(plugin.batched);
    EXPECT_EQ(SceneWriteBatchScope::findActive(scene->getId()), nullptr);
    // Equal create and destroy counts show that the writer was destroyed even though the loader
    // threw.
    EXPECT_EQ(rec::count("hxr3dSceneWriterHandleDestroy"), rec::count("hxr3dCreateSceneWriter"));
}

} // namespace
} // namespace mervik::SceneBridge
