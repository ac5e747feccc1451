// Clip data over the recorder: the engine object of the scene's kind, planes sent as laid out, an empty
// list or outline clearing the engine side, values of the other kind only stored, and the node mirrors
// attaching and removing the clipping.
#include "resource/RecordedCalls.h"

#include "SceneGraphic/PayloadNode3dImpl.h"
#include "SceneGraphic/SceneClipDataImpl.h"

#include <SceneBridge/IdManager.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneClipData.h>
#include <SceneBridge/SceneNode.h>

#include "support/TestIds.h"

#include <ShapeKernel/LinearEnt.h>

#include <hexar/HexarRecorder.h>

#include <gtest/gtest.h>

namespace mervik::SceneBridge {
namespace {

namespace rec = hexar::recorder;

using test::freshId;

using test::argsOf;

class ClipData : public ::testing::Test
{
protected:
    void SetUp() override { rec::reset(); }
};

TEST_F(ClipData, PlanesOfA3dScene)
{
    Scene scene(freshId(), SceneType::Scene3d);
    auto clip = std::make_shared<SceneClipData>(freshId(), scene.getId());
    ASSERT_TRUE(clip->isValid());
    const std::string clipping = rec::name(clip->impl()->getHxrClipping3d()->handle());
    EXPECT_EQ(clip->impl()->getHxrClipping2d(), nullptr);

    rec::clearCalls();
    clip->setClip3d({{0, 0, 1, -0.5f}, {1, 0, 0, 2}});
    ASSERT_EQ(argsOf("hxr3dSetClippingPlanes").size(), 1u);
    EXPECT_NE(argsOf("hxr3dSetClippingPlanes")[0].find(clipping), std::string::npos);
    EXPECT_NE(argsOf("hxr3dSetClippingPlanes")[0].find("[{0, 0, 1, -0.5}, {1, 0, 0, 2}], 2"), std::string::npos)
        << argsOf("hxr3dSetClippingPlanes")[0];
    EXPECT_EQ(clip->getClip3d().size(), 2u);

    rec::clearCalls();
    clip->setClip3d({});
    ASSERT_EQ(argsOf("hxr3dSetClippingPlanes").size(), 1u);
    EXPECT_NE(argsOf("hxr3dSetClippingPlanes")[0].find("null, 0"), std::string::npos) << argsOf("hxr3dSetClippingPlanes")[0];

    // An outline on a 3D clip is only stored; so is everything on a clip without render context.
    rec::clearCalls();
    clip->setClip2d(Clip2d{{std::make_shared<geometry::LineSeg2d>()}});
    EXPECT_EQ(clip->getClip2d().geometries.size(), 1u);
    SceneClipData orphan(freshId(), freshId());
    EXPECT_FALSE(orphan.isValid());
    orphan.setClip3d({{0, 0, 1, 0}});
    EXPECT_EQ(orphan.getClip3d().size(), 1u);
    EXPECT_TRUE(rec::calls().empty());

    // Resources: only type Clip is taken; update re-sends only with one.
    EXPECT_EQ(clip->addResource(nullptr), ResultCode::InvalidArgument);
    EXPECT_TRUE(clip->update());
    EXPECT_EQ(rec::count("hxr3dSetClippingPlanes"), 0u);

    // Ids: any id is accepted and re-tags the clipping.
    EXPECT_TRUE(test::DataAccess::retag(*clip, 0));
    EXPECT_EQ(argsOf("hxr3dSetClippingBusinessId").size(), 1u);

    // On a node: attached as the node's clipping, removed with a null one.
    const auto node = scene.createNode();
    const std::string engineNode = rec::name(node->payload3d()->engineNode()->handle());
    rec::clearCalls();
    ASSERT_EQ(node->addData(clip), ResultCode::Success);
    ASSERT_EQ(argsOf("hxr3dSetNodeClipping").size(), 1u);
    EXPECT_NE(argsOf("hxr3dSetNodeClipping")[0].find(engineNode + ", " + clipping), std::string::npos);
    ASSERT_EQ(node->removeData(SceneDataType::Clip), ResultCode::Success);
    EXPECT_NE(argsOf("hxr3dSetNodeClipping").back().find(engineNode + ", null"), std::string::npos);
    EXPECT_EQ(node->addData(std::make_shared<SceneClipData>(orphan)), ResultCode::InvalidArgument);
}

TEST_F(ClipData, OutlineOfA2dScene)
{
    Scene scene(freshId(), SceneType::Scene2d);
    SceneClipData clip(freshId(), scene.getId());
    ASSERT_TRUE(clip.isValid());
    ASSERT_TRUE(clip.impl()->getHxrClipPath2d());
    const std::string clipping = rec::name(clip.impl()->getHxrClipping2d()->handle());
    const std::string path = rec::name(clip.impl()->getHxrClipPath2d()->handle());

    // Planes on a 2D clip are only stored.
    rec::clearCalls();
    clip.setClip3d({{0, 0, 1, 0}});
    EXPECT_EQ(clip.getClip3d().size(), 1u);
    EXPECT_TRUE(rec::calls().empty());

    // An outline rewrites the path (cleared first) and hands it to the clipping.
    auto segment = std::make_shared<geometry::LineSeg2d>();
    clip.setClip2d(Clip2d{{segment, segment}});
    EXPECT_EQ(argsOf("hxr2dClearPath").size(), 1u);
    ASSERT_EQ(argsOf("hxr2dSetClippingPath").size(), 1u);
    EXPECT_NE(argsOf("hxr2dSetClippingPath")[0].find(clipping + ", " + path), std::string::npos);

    // An empty outline is stored and clears the engine path, so nothing stays clipped.
    rec::clearCalls();
    clip.setClip2d(Clip2d{});
    EXPECT_TRUE(clip.getClip2d().geometries.empty());
    ASSERT_EQ(argsOf("hxr2dClearPath").size(), 1u);
    EXPECT_NE(argsOf("hxr2dClearPath")[0].find(path), std::string::npos);

    // On a 2D node.
    const auto node = scene.createNode();
    rec::clearCalls();
    ASSERT_EQ(node->addData(std::make_shared<SceneClipData>(clip)), ResultCode::Success);
    ASSERT_EQ(argsOf("hxr2dSetNodeClipping").size(), 1u);
    EXPECT_NE(argsOf("hxr2dSetNodeClipping")[0].find(clipping), std::string::npos);
}

} // namespace
} // namespace mervik::SceneBridge
