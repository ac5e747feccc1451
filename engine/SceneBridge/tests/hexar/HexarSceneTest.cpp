// Scenes over the real engine: engine nodes tagged with their ids, and nothing left behind.
#include "SceneGraphic/PayloadNode2dImpl.h"
#include "SceneGraphic/PayloadNode3dImpl.h"

#include <SceneBridge/IdManager.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneNode.h>

#include <hexar/hexar.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace mervik::SceneBridge {
namespace {

// Parents come from index (i - 1) / 4: nodes 1 to 4 go under node 0 and 5 to 8 under node 1. Node
// 999 goes under 998 / 4 = 249.
TEST(HexarScene, AThousandNodeHierarchyIsTaggedAndReleased)
{
    const std::uint64_t liveBefore = hxrLiveObjectCount();
    {
        Scene scene(IdManager::getInstance().getId(), SceneType::Scene3d);
        ASSERT_TRUE(scene.isValid());
        scene.resizeNode(1000);
        std::vector<std::shared_ptr<SceneNode>> nodes;
        for (int i = 0; i < 1000; ++i) {
            nodes.push_back(scene.createNode());
            if (i > 0)
                nodes[std::size_t(i - 1) / 4]->addChild(nodes.back()); // four children per node
        }
        for (const auto& node : nodes) {
            ASSERT_TRUE(node->isValid());
            // Each engine node carries the id of the SceneNode that made it.
            EXPECT_EQ(hxr3dGetNodeBusinessId(node->payload3d()->engineNode()->handle()), node->getId());
        }
        EXPECT_EQ(nodes[999]->getParent(), nodes[249].get());
        // More than 1000 new engine objects, at least one per node, must exist while the scene
        // lives.
        EXPECT_GT(hxrLiveObjectCount(), liveBefore + 1000);
    }
    // Destroying the scene and dropping the node pointers at the end of the block must release all
    // of them.
    EXPECT_EQ(hxrLiveObjectCount(), liveBefore);
}

TEST(HexarScene, A2dSceneTagsItsNodesAndIsReleased)
{
    const std::uint64_t liveBefore = hxrLiveObjectCount();
    {
        Scene scene(IdManager::getInstance().getId(), SceneType::Scene2d);
        ASSERT_TRUE(scene.isValid());
        auto a = scene.createNode(), b = scene.createNode();
        a->addChild(b);
        for (const auto& node : {a, b}) {
            ASSERT_TRUE(node->isValid());
            // The same id tagging holds for 2D engine nodes.
            EXPECT_EQ(hxr2dGetNodeBusinessId(node->payload2d()->engineNode()->handle()), node->getId());
        }
        scene.setBackground(geometry::Vector3d(0.2, 0.4, 0.6), 1.0f);
    }
    EXPECT_EQ(hxrLiveObjectCount(), liveBefore);
}

} // namespace
} // namespace mervik::SceneBridge
