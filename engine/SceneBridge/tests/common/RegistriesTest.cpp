// The render-context registry, and the least forms of the LOD runtime and the rasterize scheduler.
#include "Register/LodRuntimeRegistry.h"
#include "Register/RasterizeMeshScheduler.h"
#include "Register/RenderContextRegistry.h"

#include <gtest/gtest.h>

namespace mervik::SceneBridge {
namespace {

TEST(SceneBridgeRegistries, RenderContextsAreEnteredFoundAndRemovedByScene)
{
    RenderContextRegistry& registry = RenderContextRegistry::instance();
    const std::uint64_t a = 0x5EB0001, b = 0x5EB0002;
    EXPECT_EQ(registry.find(a), nullptr);

    auto first = registry.acquire(a, SceneType::Scene3d);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getSceneType(), SceneType::Scene3d);
    // A second acquire answers the same context; the type it gives is ignored.
    EXPECT_EQ(registry.acquire(a, SceneType::Scene2d), first);
    EXPECT_EQ(first->getSceneType(), SceneType::Scene3d);
    EXPECT_EQ(registry.find(a), first);

    auto other = registry.acquire(b, SceneType::Scene2d);
    EXPECT_EQ(other->getSceneType(), SceneType::Scene2d);
    EXPECT_NE(other, first);

    // Removing erases the entry; holders keep their copy; a second removal finds nothing.
    EXPECT_EQ(registry.remove(a), 1u);
    EXPECT_EQ(registry.remove(a), 0u);
    EXPECT_EQ(registry.find(a), nullptr);
    EXPECT_EQ(first->getSceneType(), SceneType::Scene3d);
    EXPECT_EQ(registry.find(b), other);
    EXPECT_EQ(registry.remove(b), 1u);
}

TEST(SceneBridgeRegistries, LodRuntimeCountsViewersAndHasNothingQueued)
{
    LodRuntimeRegistry& runtime = LodRuntimeRegistry::instance();
    EXPECT_EQ(&runtime, &LodRuntimeRegistry::instance());
    const std::int32_t before = runtime.viewerCount();
    runtime.attachViewer();
    runtime.attachViewer();
    EXPECT_EQ(runtime.viewerCount(), before + 2);
    runtime.detachViewer();
    runtime.detachViewer();
    EXPECT_EQ(runtime.viewerCount(), before);
    for (std::int32_t i = 0; i <= before; ++i)
        runtime.detachViewer(); // never below 0
    EXPECT_EQ(runtime.viewerCount(), 0);

    runtime.registerScene(nullptr); // ignored
    runtime.pumpStreamingCommands(1u << 20);
    EXPECT_FALSE(runtime.pumpAll(256, 1u << 20));
    EXPECT_FALSE(runtime.releaseStreamingObject(1, 2, 3));

    RasterizeMeshScheduler::instance().pumpReadyResults();
    EXPECT_EQ(&RasterizeMeshScheduler::instance(), &RasterizeMeshScheduler::instance());
}

} // namespace
} // namespace mervik::SceneBridge
