// Primitives drawn for real through a viewer on a window: a box and a sphere in their colours where
// they project, a Phong sphere brighter on the side its directional light comes from, a clip plane
// cutting the box in half, a pick answering the model data's id and a point on the face, and a node's
// boxes under a scaled parent.
#include "hexar/CanvasFixture.h"

#include <SceneBridge/Light.h>
#include <SceneBridge/Material.h>
#include <SceneBridge/SceneClipData.h>
#include <SceneBridge/SceneModelData.h>
#include <SceneBridge/SceneNode.h>
#include <SceneBridge/ScenePrimitiveHelper.h>

#include "SceneGraphic/PayloadNode3dImpl.h"

namespace mervik::SceneBridge {
namespace {

using geometry::Point3d;
using geometry::Vector3d;
using test::Canvas;
using test::freshId;

using test::isRed;

TEST(HexarPrimitives, BoxAndSpheresShowLitClippedAndPicked)
{
    Canvas canvas;
    ASSERT_TRUE(canvas.ready());
    const auto& scene = canvas.scene;

    const auto box = ScenePrimitiveHelper::createCuber(scene, Point3d(-2.2, 0, 0), Vector3d(1.6, 1.6, 1.6),
                                                       {1, 0, 0, 1});
    const auto sphere = ScenePrimitiveHelper::createSphere(scene, Point3d(2.2, 0, 0), 0.9, 0, 1, 0, 1, 24);
    const auto lit = ScenePrimitiveHelper::createSphere(scene, Point3d(0, 0, 0), 1.0, {1, 1, 1, 1}, 24);
    ASSERT_TRUE(box && sphere && lit);
    // The middle sphere turns Phong, lit from above (a directional light shines along -Z).
    auto litModel = std::dynamic_pointer_cast<SceneModelData>(lit->getData(SceneDataType::Model).at(0));
    ASSERT_EQ(litModel->addResource(std::make_shared<PhongMaterial>(
                  freshId(), PhongMaterialConfig{{0.8f, 0.8f, 0.8f}, {0, 0, 0}, 0.0f, 1.0f})),
              ResultCode::Success);
    DirectionalLight sun(freshId(), scene->getId(), {1, 1, 1});

    QImage frame = canvas.draw();
    ASSERT_FALSE(frame.isNull());
    frame.save(tarsilon::test::artifactPath("scenebridge-primitives.png"));
    EXPECT_TRUE(isRed(frame.pixelColor(canvas.project(Point3d(-2.2, -0.8, 0)))));
    const QColor green = frame.pixelColor(canvas.project(Point3d(2.2, -0.9, 0)));
    EXPECT_TRUE(green.green() > 200 && green.red() < 40 && green.blue() < 40) << green.name().toStdString();
    EXPECT_EQ(frame.pixelColor(canvas.project(Point3d(0, 0, 2.5))), QColor(0, 0, 0)) << "background above";

    const QColor top = frame.pixelColor(canvas.project(Point3d(0, -0.6, 0.75)));
    const QColor bottom = frame.pixelColor(canvas.project(Point3d(0, -0.6, -0.75)));
    EXPECT_GT(top.lightness(), bottom.lightness() + 60)
        << "lit " << top.name().toStdString() << " unlit " << bottom.name().toStdString();

    // A 3D pick at the box's centre pixel hits its front face and answers the model data's id.
    const auto boxModel = box->getData(SceneDataType::Model).at(0);
    const QPoint centre = canvas.project(Point3d(-2.2, -0.8, 0));
    const PickResult3d pick = canvas.stage->pick(geometry::Point2d(centre.x(), centre.y()), PickConfig3d{});
    ASSERT_TRUE(pick.hit);
    EXPECT_EQ(pick.nodeId, boxModel->getId());
    EXPECT_NEAR(pick.position.y, -0.8, 0.02);
    EXPECT_NEAR(pick.position.x, -2.2, 0.1);
    EXPECT_NEAR(pick.position.z, 0.0, 0.1);

    // A plane through the box's centre cuts it in half.
    const int whole = Canvas::count(frame, isRed);
    auto clip = std::make_shared<SceneClipData>(freshId(), scene->getId());
    clip->setClip3d({{0, 0, 1, 0}});
    ASSERT_EQ(box->addData(clip), ResultCode::Success);
    frame = canvas.draw();
    const int half = Canvas::count(frame, isRed);
    EXPECT_GT(whole, 1000);
    EXPECT_NEAR(double(half) / whole, 0.5, 0.08) << half << " of " << whole;
    EXPECT_FALSE(isRed(frame.pixelColor(canvas.project(Point3d(-2.2, -0.8, 0.5)))));
    EXPECT_TRUE(isRed(frame.pixelColor(canvas.project(Point3d(-2.2, -0.8, -0.5)))));
    ASSERT_EQ(box->removeData(SceneDataType::Clip), ResultCode::Success);
    EXPECT_EQ(Canvas::count(canvas.draw(), isRed), whole);

    // Under a parent scaled by 2 a unit box at (0.5, 0, 0) spans x 0..2 in the world and keeps its own
    // box in its own space.
    const auto parent = scene->createNode();
    parent->setMatrix3d(geometry::Matrix3d::translation(Vector3d(0, 0, -30)) * geometry::Matrix3d::scaling(2.0));
    const auto cube = ScenePrimitiveHelper::createCuber(scene, Point3d(0.5, 0, 0), Vector3d(1, 1, 1), {0, 0, 1, 1});
    ASSERT_TRUE(cube);
    parent->addChild(cube);
    canvas.draw();
    const BoundingBox3D world = cube->getBounding3d();
    EXPECT_NEAR(world.minX, 0, 1e-4);
    EXPECT_NEAR(world.maxX, 2, 1e-4);
    EXPECT_NEAR(world.minY, -1, 1e-4);
    EXPECT_NEAR(world.maxY, 1, 1e-4);
    EXPECT_NEAR(world.minZ, -31, 1e-4);
    EXPECT_NEAR(world.maxZ, -29, 1e-4);
    ASSERT_TRUE(cube->update());
    const BoundingBox3D own = cube->payload3d()->autoState()->nodeBox;
    EXPECT_NEAR(own.minX, -0.5, 1e-4);
    EXPECT_NEAR(own.maxX, 0.5, 1e-4);
    EXPECT_NEAR(own.minZ, -0.5, 1e-4);
    EXPECT_NEAR(own.maxZ, 0.5, 1e-4);
}

} // namespace
} // namespace mervik::SceneBridge
