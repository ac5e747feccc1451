// Stages drawn for real: a 3D viewer on a window shows each stage's scene background in its rectangle
// and follows a resize, a stage's centre ray is its camera's forward axis, and a 2D viewer shows its
// stage's background and converts points on a stage away from the viewer's origin.
#include <SceneBridge/Camera.h>
#include <SceneBridge/IdManager.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/Stage.h>
#include <SceneBridge/Viewer.h>

#include "hexar/CanvasFixture.h"

#include "View/CameraImpl.h"

#include "TestSupport.h"

#include <QImage>
#include <QWindow>

#include <gtest/gtest.h>

#include <vector>

namespace mervik::SceneBridge {
namespace {

using geometry::Point2d;
using geometry::Point3d;
using geometry::Vector3d;

using test::freshId;
using test::readBack;

// Bundles a 3D scene whose background is the given colour with the stages built on it; each
// makeStage call replaces `camera`, so only the last stage's camera stays reachable here.
struct View3d {
    explicit View3d(const Vector3d& colour)
    {
        scene->setBackground(colour, 1.0f);
    }
    std::shared_ptr<Stage> makeStage()
    {
        camera = std::make_shared<Camera>(scene->getId(), freshId(), PerspectiveProjectionParam{60, 1, 0.1, 100});
        // The eye sits at (0,-10,0) and looks at the origin with z up, so the camera's forward
        // axis is +Y; the centre-ray check below relies on this.
        camera->setViewMatrix3d(lookAtView(Point3d(0, -10, 0), Point3d(0, 0, 0), Vector3d(0, 0, 1)));
        return std::make_shared<Stage>(camera, scene);
    }
    std::shared_ptr<Scene> scene = std::make_shared<Scene>(freshId(), SceneType::Scene3d);
    std::shared_ptr<Camera> camera;
};

TEST(HexarStage, StagesShowTheirBackgroundsAndFollowAResize)
{
    QWindow window;
    window.setSurfaceType(QSurface::OpenGLSurface);
    window.resize(640, 480);
    window.show();
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return window.isExposed(); }));
    // Converts logical window sizes to device pixels by the window's device pixel ratio,
    // truncating; with a ratio of 2, px(640) is 1280. The viewer size and the read-back use these
    // values.
    const auto px = [&](int v) { return std::uint32_t(v * window.devicePixelRatio()); };

    View3d red(Vector3d(1, 0, 0)), blue(Vector3d(0, 0, 1));
    Viewer viewer(freshId(), RenderViewerConfig{window.winId(), px(640), px(480)}, false);
    ASSERT_TRUE(viewer.isValid());
    ASSERT_EQ(viewer.resize(px(640), px(480)), ResultCode::Success);
    auto full = red.makeStage(), corner = blue.makeStage();
    ASSERT_EQ(viewer.addStage(full), ResultCode::Success);
    ASSERT_EQ(viewer.addStage(corner), ResultCode::Success);
    // The corner stage covers x from px(640)-200 to px(640) and y from 0 to 200. So (px(640)-100,
    // 100) lies inside it and should be blue, and (px(640)-100, 210) lies below it on the red full
    // stage.
    corner->setPosition(px(640) - 200, 0);
    corner->setSize(200, 200);
    viewer.render();
    QImage frame = readBack(viewer, px(640), px(480));
    ASSERT_FALSE(frame.isNull());
    frame.save(tarsilon::test::artifactPath("scenebridge-stages.png"));
    EXPECT_EQ(frame.pixelColor(10, 10), QColor(255, 0, 0));
    EXPECT_EQ(frame.pixelColor(int(px(640)) - 100, 100), QColor(0, 0, 255));
    EXPECT_EQ(frame.pixelColor(int(px(640)) - 100, 210), QColor(255, 0, 0));
    // One render call is expected to advance the frame index to 1.
    EXPECT_EQ(viewer.getCurrentFrameContext().frameIndex, 1u);

    // The ray through the full stage's centre pixel runs along its camera's forward axis (+Y here).
    const WorldRay3d ray = full->castWorldRay3d(Point2d(px(640) / 2.0, px(480) / 2.0));
    ASSERT_TRUE(ray.valid);
    const Vector3d d = ray.direction.normal();
    EXPECT_NEAR(d.x, 0, 1e-2);
    EXPECT_NEAR(d.y, 1, 1e-3);
    EXPECT_NEAR(d.z, 0, 1e-2);

    // A resize keeps the relative rectangles: the corner stage now spans 400 x 400.
    ASSERT_EQ(viewer.resize(px(1280), px(960)), ResultCode::Success);
    // Doubling the viewer size is expected to scale the corner stage's position and size together:
    // 200 becomes 400, so it spans x from px(1280)-400 to px(1280). Then px(1280)-300 falls inside
    // it (blue) and px(1280)-500 falls outside it (red).
    viewer.render();
    frame = readBack(viewer, px(1280), px(960));
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(corner->getWidth(), 400u);
    EXPECT_EQ(frame.pixelColor(int(px(1280)) - 300, 300), QColor(0, 0, 255));
    EXPECT_EQ(frame.pixelColor(int(px(1280)) - 500, 300), QColor(255, 0, 0));
}

TEST(HexarStage, A2dViewerShowsItsStageAndConvertsPoints)
{
    auto scene = std::make_shared<Scene>(freshId(), SceneType::Scene2d);
    scene->setBackground(Vector3d(0, 1, 0), 1.0f);
    auto camera = std::make_shared<Camera>(scene->getId(), freshId(), OrthographicProjectionParam{-10, 10, -5, 5});
    auto stage = std::make_shared<Stage>(camera, scene);
    // Builds a 200 x 100 viewer with window id 0 and the last argument true, and compares its
    // output against fixed pixel coordinates without any device-pixel scaling.
    Viewer viewer(freshId(), RenderViewerConfig{0, 200, 100}, true);
    ASSERT_TRUE(viewer.isValid());
    ASSERT_EQ(viewer.resize(200, 100), ResultCode::Success);
    ASSERT_EQ(viewer.addStage(stage), ResultCode::Success);
    // The stage takes the lower-right quarter, x 100..200 and y 50..100, so its centre is (150,75)
    // and (50,25) is outside it.
    stage->setPosition(100, 50);
    stage->setSize(100, 50);
    viewer.render();
    const QImage frame = readBack(viewer, 200, 100);
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.pixelColor(150, 75), QColor(0, 255, 0));
    EXPECT_EQ(frame.pixelColor(50, 25), QColor(0, 0, 0)) << "outside the stage";

    // The orthographic frustum is 20 x 10 world units on a 100 x 50 pixel stage, which is 5 pixels
    // per unit. The world origin lands at (100+50, 50+25) = (150,75). World (-10,5) lands at the
    // stage's top-left (100,50), so world +y points up the screen.
    const Point2d screen = stage->worldToScreen(Point2d(0, 0), true);
    EXPECT_NEAR(screen.x, 150, 1e-9) << "the frustum's centre at the stage's centre, in viewer pixels";
    EXPECT_NEAR(screen.y, 75, 1e-9);
    const Point2d corner = stage->worldToScreen(Point2d(-10, 5), true);
    EXPECT_NEAR(corner.x, 100, 1e-9);
    EXPECT_NEAR(corner.y, 50, 1e-9);
    // A round trip through screenToWorld and back should return the same non-integer screen point,
    // within 1e-9.
    const geometry::Vector2d world = stage->screenToWorld(Point2d(123.5, 61.25), true);
    const Point2d back = stage->worldToScreen(Point2d(world.x, world.y), true);
    EXPECT_NEAR(back.x, 123.5, 1e-9);
    EXPECT_NEAR(back.y, 61.25, 1e-9);
}

} // namespace
} // namespace mervik::SceneBridge
