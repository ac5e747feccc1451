// Viewers and stages over the recorder: engine lists, layer config, layout, hit tests, picks, the
// camera's pose push and the order of destruction.
#include "View/StageImpl.h"

#include <SceneBridge/Camera.h>
#include <SceneBridge/IdManager.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/Stage.h>
#include <SceneBridge/Viewer.h>

#include "support/TestIds.h"

#include <hexar/HexarRecorder.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace mervik::SceneBridge {
namespace {

namespace rec = hexar::recorder;

using test::freshId;

struct Fixture : ::testing::Test {
    void SetUp() override { rec::reset(); }
    // A 3D scene gets a perspective camera and any other scene an orthographic one, each bound to
    // the scene's id.
    std::shared_ptr<Stage> stage(const std::shared_ptr<Scene>& scene)
    {
        std::shared_ptr<Camera> camera;
        if (scene->getSceneType() == SceneType::Scene3d)
            camera = std::make_shared<Camera>(scene->getId(), freshId(), PerspectiveProjectionParam{});
        else
            camera = std::make_shared<Camera>(scene->getId(), freshId(), OrthographicProjectionParam{});
        return std::make_shared<Stage>(camera, scene);
    }
    std::string last(const std::string& fn)
    {
        const auto l = rec::lines(fn);
        // Returns the most recent recorded call of that name, or an empty string if there is none.
        return l.empty() ? "" : l.back();
    }
    std::shared_ptr<Scene> scene3d = std::make_shared<Scene>(freshId(), SceneType::Scene3d);
    std::shared_ptr<Scene> scene2d = std::make_shared<Scene>(freshId(), SceneType::Scene2d);
};

TEST_F(Fixture, TheEngineListKeepsFirstAddedOrder)
{
    Viewer viewer(freshId(), RenderViewerConfig{0, 800, 600}, false);
    ASSERT_TRUE(viewer.isValid());
    EXPECT_NE(last("hxr3dSetPipelineLayerConfig").find(", 32767, 0, 32768)"), std::string::npos);
    const std::string created = last("hxr3dCreateViewer");
    // The viewer's handle name is the text after "-> " in the recorded creation call.
    const std::string v = created.substr(created.rfind("-> ") + 3);
    auto a = stage(scene3d), b = stage(scene3d), c = stage(scene3d);
    const auto view = [](const std::shared_ptr<Stage>& s) { return rec::name(s->impl()->half3d->viewHandle()); };
    // Builds the exact call text expected: the viewer handle, the stages' view handles in order,
    // and their count.
    const auto sent = [&](std::initializer_list<std::shared_ptr<Stage>> order) {
        std::string list;
        for (const auto& s : order)
            list += (list.empty() ? "" : ", ") + view(s);
        return "hxr3dSetViewerSceneViews(" + v + ", [" + list + "], " + std::to_string(order.size()) + ")";
    };
    // First-added order, whatever the stage ids; re-adding keeps the stage where it was.
    for (const auto& s : {c, a, b, a, c})
        ASSERT_EQ(viewer.addStage(s), ResultCode::Success);
    EXPECT_EQ(last("hxr3dSetViewerSceneViews"), sent({c, a, b}));
    // Removal drops the stage's every entry; adding it again puts it last.
    ASSERT_EQ(viewer.removeStage(a), ResultCode::Success);
    EXPECT_EQ(last("hxr3dSetViewerSceneViews"), sent({c, b}));
    ASSERT_EQ(viewer.addStage(a), ResultCode::Success);
    EXPECT_EQ(last("hxr3dSetViewerSceneViews"), sent({c, b, a}));
    // A failed removal sends no new list, so the last one stays c, b, a.
    EXPECT_EQ(viewer.removeStage(stage(scene3d)), ResultCode::InvalidArgument) << "never attached";
    EXPECT_EQ(last("hxr3dSetViewerSceneViews"), sent({c, b, a}));
    // A viewer made with false rejects a 2D stage. The viewer made with true in
    // TwoDPicksAnswerNodeAndGraphicIds accepts one.
    EXPECT_EQ(viewer.addStage(stage(scene2d)), ResultCode::InvalidArgument) << "2D scene on a 3D viewer";
    EXPECT_EQ(viewer.addStage(nullptr), ResultCode::Failed);
    EXPECT_EQ(viewer.setPreferredRenderingMode(RenderingMode::Preferred), ResultCode::Success);
    // The engine call reports false, yet the viewer still returns Success.
    EXPECT_EQ(last("hxrSetPreferRenderMode"), "hxrSetPreferRenderMode(true) -> false");
}

TEST_F(Fixture, ViewerCreationDestructionAndGpuInfo)
{
    {
        Viewer first(freshId(), RenderViewerConfig{0, 10, 10}, false);
        {
            // On a viewer made with true, the GPU query is empty and the rendering mode cannot be
            // set.
            Viewer second(freshId(), RenderViewerConfig{0, 10, 10}, true);
            EXPECT_EQ(second.gpuInfoQuery(), "");
            EXPECT_EQ(second.setPreferredRenderingMode(RenderingMode::Preferred), ResultCode::InvalidArgument);
        }
        EXPECT_LE(rec::count("hxrSetPanicHandler"), 1u) << "installed once per process";
        rec::setGpuInfo({"Renderer: x", "", "Version: 3.3"});
        // The lines are joined with newlines, and the empty entry is left out.
        EXPECT_EQ(first.gpuInfoQuery(), "Renderer: x\nVersion: 3.3");
        EXPECT_EQ(first.resize(0, 600), ResultCode::InvalidArgument);
        ASSERT_EQ(first.addStage(stage(scene3d)), ResultCode::Success);
        // The calls are cleared inside the scope, so only calls made while the viewer is destroyed
        // are examined below.
        rec::clearCalls();
    }
    std::vector<std::string> order;
    for (const auto& c : rec::calls())
        if (c.name == "hxr3dSetViewerSceneViews" || c.name == "hxr3dViewerHandleDestroy"
            || c.name == "hxrSurfaceHandleDestroy")
            order.push_back(c.name);
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], "hxr3dSetViewerSceneViews") << "stages detached first";
    EXPECT_EQ(order[1], "hxr3dViewerHandleDestroy");
    EXPECT_EQ(order[2], "hxrSurfaceHandleDestroy");
}

TEST_F(Fixture, LayoutHitTestAndPickStage)
{
    Viewer viewer(freshId(), RenderViewerConfig{0, 800, 600}, false);
    viewer.resize(800, 600);
    auto s = stage(scene3d);
    // The size is set while the stage has no viewer and is lost. Adding the stage gives it the
    // viewer's full 800 x 600.
    s->setSize(400, 300); // before it is added: lost
    ASSERT_EQ(viewer.addStage(s), ResultCode::Success);
    EXPECT_EQ(s->getWidth(), 800u);
    s->setPosition(400, 150);
    s->setSize(400, 300);
    // The bound is the stage's rectangle as fractions of the 800 x 600 viewer: 400/800 and 300/600
    // give 0.5, and the 150 px vertical offset gives 0.25.
    EXPECT_NE(last("hxr3dSetCameraViewBound").find("[0.5, 0.5, 0.5, 0.25]"), std::string::npos);
    // The aspect follows the stage: 400 / 300 = 4/3.
    EXPECT_NEAR(s->getCamera()->getPerspectiveProjectionParam().aspect, 4.0 / 3.0, 1e-12);
    // Doubling the viewer doubles the stage's rectangle: (400, 150, 400, 300) becomes (800, 300,
    // 800, 600).
    viewer.resize(1600, 1200);
    EXPECT_EQ((std::vector<std::uint32_t>{s->getX(), s->getY(), s->getWidth(), s->getHeight()}),
              (std::vector<std::uint32_t>{800, 300, 800, 600}));

    auto small = stage(scene3d);
    ASSERT_EQ(viewer.addStage(small), ResultCode::Success);
    small->setPosition(10, 10);
    small->setSize(100, 50);
    const struct {
        std::uint32_t x, y;
        bool hit;
    } cases[] = {{10, 10, true}, {110, 60, true}, {111, 60, false}, {9, 10, false}};
    for (const auto& c : cases)
        EXPECT_EQ(small->hitTest(c.x, c.y), c.hit) << c.x << "," << c.y;
    EXPECT_EQ(viewer.pickStage(50, 30), small) << "the smaller of two overlapping stages";
    EXPECT_EQ(viewer.pickStage(1000, 500), s);
    // (1599, 10) lies above the large stage, whose y starts at 300, and outside the small one, so
    // no stage is picked.
    EXPECT_EQ(viewer.pickStage(1599, 10), nullptr);

    auto other = std::make_shared<Scene>(freshId(), SceneType::Scene3d);
    // The camera belongs to another scene, so the stage is invalid: its id is 0 and it has no
    // camera, but it keeps the scene.
    Stage foreign(std::make_shared<Camera>(other->getId(), freshId(), PerspectiveProjectionParam{}), scene3d);
    EXPECT_FALSE(foreign.isValid());
    EXPECT_EQ(foreign.getId(), 0u);
    EXPECT_EQ(foreign.getScene(), scene3d);
    EXPECT_EQ(foreign.getCamera(), nullptr);
}

TEST_F(Fixture, TwoDPicksAnswerNodeAndGraphicIds)
{
    Viewer viewer(freshId(), RenderViewerConfig{0, 200, 100}, true);
    auto s = stage(scene2d);
    ASSERT_EQ(viewer.addStage(s), ResultCode::Success);
    // The engine returns two hits and four coordinates, one (x, y) pair per hit. The second hit
    // has no node, and its position comes from the pair (3, 4).
    rec::setPickList2dResult({{7, true, 70}, {8, false, 0}}, {1, 2, 3, 4});
    const auto hits = s->pick(geometry::Point2d(5, 6), PickConfig2d{1, 5});
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].nodeId, 70u);
    EXPECT_EQ(hits[1].nodeId, 0u) << "a graphic without node";
    EXPECT_EQ(hits[1].position.x, 3);
    EXPECT_NE(last("hxr2dSceneViewPickList").find(", 5, 6, " + std::to_string(0x40A0000000000001ull) + ")"), std::string::npos)
        << last("hxr2dSceneViewPickList"); // mask 1, tolerance 5.0f in the high half
    rec::setPickList2dResult({{7, true, 70}}, {1, 2, 3, 4});
    // One hit with four coordinates does not match, so the pick returns nothing.
    EXPECT_TRUE(s->pick(geometry::Point2d(5, 6), PickConfig2d{}).empty()) << "unequal counts";
    rec::setPickArea2dResult({7, 8});
    EXPECT_EQ(s->pickArea(geometry::Point2d(0, 0), geometry::Point2d(9, 9), PickArea2d{}),
              (std::vector<std::uint64_t>{7, 8}));
    rec::setCamera2dProjectResult({1, 2}, {3, 4});
    EXPECT_EQ(s->worldToScreen(geometry::Point2d(0, 0), true).x, 1);
    EXPECT_EQ(s->screenToWorld(geometry::Point2d(0, 0), true).y, 4);
    // With is2d false the answer is 1, the x of the first recorded pair, where the call with true
    // gave the second pair.
    EXPECT_EQ(s->screenToWorld(geometry::Point2d(0, 0), false).x, 1) << "is2d false";
    EXPECT_EQ(stage(scene3d)->worldToScreen(geometry::Point2d(5, 5), true).x, 0) << "a 3D stage";
}

TEST_F(Fixture, TheThreeDPushSendsTheInverseOfTheView)
{
    Camera camera(scene3d->getId(), freshId(), PerspectiveProjectionParam{});
    geometry::Matrix3d view = geometry::Matrix3d::translation(geometry::Vector3d(-1, -2, -3));
    camera.setViewMatrix3d(view);
    // The view is a translation by (-1, -2, -3), so its inverse moves by (1, 2, 3). That shows in
    // the last four entries, 1, 2, 3, 1, of the sixteen sent.
    EXPECT_NE(last("hxr3dSetNodeMatrix").find("[1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1]"), std::string::npos)
        << last("hxr3dSetNodeMatrix");
    const std::size_t sent = rec::count("hxr3dSetNodeMatrix");
    // A single NaN makes the pose non-finite, so update returns false and nothing new is sent.
    view(0, 3) = NAN;
    camera.setViewMatrix3d(view);
    EXPECT_FALSE(camera.update());
    EXPECT_EQ(rec::count("hxr3dSetNodeMatrix"), sent) << "a non-finite pose is not sent";
}

} // namespace
} // namespace mervik::SceneBridge
