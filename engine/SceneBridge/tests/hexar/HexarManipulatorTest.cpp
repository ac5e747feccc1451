// Camera control measured through the real engine: the 2D manipulator on a stage away from the viewer's
// origin keeps the grabbed world point under the pointer (pan and rotate) and zooms about the pointer,
// as the engine's own 2D projection sees it.
#include <SceneBridge/Camera.h>
#include <SceneBridge/IdManager.h>
#include <SceneBridge/Manipulator2d.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/Stage.h>
#include <SceneBridge/Viewer.h>

#include "support/TestIds.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mervik::SceneBridge {
namespace {

using geometry::Matrix2d;
using geometry::Point2d;
using geometry::Vector2d;

using test::freshId;

struct Offset2dStage {
    Offset2dStage()
    {
        // A camera placed off the origin and turned, so that the matrix's role matters.
        camera->setCameraMat2d(Matrix2d::translation(Vector2d(1, 2)) * Matrix2d::rotation(0.5));
        viewer.resize(400, 300);
        viewer.addStage(stage);
        stage->setPosition(100, 50);
        stage->setSize(200, 150);
        stage->setManipulator(manipulator);
        viewer.render();
    }
    Point2d world(const Point2d& pixel) const
    {
        const Vector2d w = stage->screenToWorld(pixel, true);
        return Point2d(w.x, w.y);
    }
    Point2d pixel(const Point2d& world)
    {
        viewer.render(); // the engine takes the camera with the frame
        return stage->worldToScreen(world, true);
    }

    Viewer viewer{freshId(), RenderViewerConfig{0, 400, 300}, true};
    std::shared_ptr<Scene> scene = std::make_shared<Scene>(freshId(), SceneType::Scene2d);
    std::shared_ptr<Camera> camera =
        std::make_shared<Camera>(scene->getId(), freshId(), OrthographicProjectionParam{-4, 4, -3, 3});
    std::shared_ptr<Stage> stage = std::make_shared<Stage>(camera, scene);
    std::shared_ptr<Manipulator2d> manipulator = std::make_shared<Manipulator2d>();
};

void expectPixel(const Point2d& got, const Point2d& want, const char* what)
{
    EXPECT_NEAR(got.x, want.x, 1e-3) << what;
    EXPECT_NEAR(got.y, want.y, 1e-3) << what;
}

TEST(HexarManipulator, A2dDragKeepsTheGrabbedPointUnderThePointer)
{
    Offset2dStage rig;
    ASSERT_TRUE(rig.viewer.isValid());
    const Point2d grabbed = rig.world(Point2d(150, 80));
    expectPixel(rig.pixel(grabbed), Point2d(150, 80), "round trip before the drag");

    rig.manipulator->onMousePress(150, 80, 2, 0);
    rig.manipulator->onMouseMove(230, 160);
    expectPixel(rig.pixel(grabbed), Point2d(230, 160), "pan");
    rig.manipulator->onMouseRelease(230, 160);

    // Rotation turns about the stage's centre (200, 125): a point 50 px right of it follows the
    // pointer to 50 px below it, and the centre stays.
    const Point2d centre = rig.world(Point2d(200, 125)), right = rig.world(Point2d(250, 125));
    rig.manipulator->onMousePress(250, 125, 1, 0);
    rig.manipulator->onMouseMove(200, 175);
    expectPixel(rig.pixel(right), Point2d(200, 175), "rotate: the grabbed point");
    expectPixel(rig.pixel(centre), Point2d(200, 125), "rotate: the centre");
    rig.manipulator->onMouseRelease(200, 175);
}

TEST(HexarManipulator, The2dWheelZoomsAboutThePointer)
{
    Offset2dStage rig;
    const Point2d under = rig.world(Point2d(160, 90)), centre = rig.world(Point2d(200, 125));
    const double width = rig.camera->getCameraFrustum2d().width;
    rig.manipulator->onMouseMove(160, 90);
    rig.manipulator->onMouseWheel(160, 90, 120);
    expectPixel(rig.pixel(under), Point2d(160, 90), "the point under the pointer stays");
    const double f = double(std::pow(1.2f, 1.2f));
    EXPECT_NEAR(rig.camera->getCameraFrustum2d().width, width / f, 1e-9);
    // The stage's centre moves away from the pointer by the factor.
    const Point2d moved = rig.pixel(centre);
    EXPECT_NEAR(moved.x, 160 + 40 * f, 1e-3);
    EXPECT_NEAR(moved.y, 90 + 35 * f, 1e-3);
}

} // namespace
} // namespace mervik::SceneBridge
