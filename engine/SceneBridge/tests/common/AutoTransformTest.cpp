// The auto-transform operator over the recorder: its targets table, and what its per-frame pass makes of
// a node whose box the engine answers (screen size through a dolly, facing the camera through an orbit).
#include "View/CameraImpl.h"

#include <SceneBridge/AutoTransform.h>
#include <SceneBridge/Camera.h>
#include <SceneBridge/IdManager.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneNode.h>
#include <SceneBridge/Stage.h>
#include <SceneBridge/UpdateOperation.h>
#include <SceneBridge/Viewer.h>

#include "support/TestIds.h"

#include <hexar/HexarRecorder.h>

#include <gtest/gtest.h>

#include <cmath>

namespace mervik::SceneBridge {
namespace {

namespace rec = hexar::recorder;
using geometry::Matrix3d;
using geometry::Point3d;
using geometry::Vector3d;

using test::freshId;

// Row-major matrix times a point, with the homogeneous divide.
Point3d project(const Matrix3d& m, const Point3d& p)
{
    double out[4];
    for (int r = 0; r < 4; ++r)
        out[r] = m(r, 0) * p.x + m(r, 1) * p.y + m(r, 2) * p.z + m(r, 3);
    return Point3d(out[0] / out[3], out[1] / out[3], out[2] / out[3]);
}

// An 800 x 600 3D viewer with one full-window stage on a 3D scene, the operator on its continue list.
struct AutoTransformFixture : ::testing::Test {
    void SetUp() override
    {
        rec::reset();
        scene = std::make_shared<Scene>(freshId(), SceneType::Scene3d);
        camera = std::make_shared<Camera>(scene->getId(), freshId(), PerspectiveProjectionParam{60, 800.0 / 600.0, 0.1, 10000});
        stage = std::make_shared<Stage>(camera, scene);
        viewer = std::make_unique<Viewer>(freshId(), RenderViewerConfig{0, 800, 600}, false);
        ASSERT_EQ(viewer->addStage(stage), ResultCode::Success);
        op = std::make_shared<AutoTransformOperator>();
        viewer->getUpdateOperation()->pushContinueOperation(op);
        camera->setViewMatrix3d(lookAtView(Point3d(0, 0, 20), Point3d(0, 0, 0), Vector3d(0, 1, 0)));
    }
    void TearDown() override
    {
        if (viewer)
            viewer->getUpdateOperation()->removeContinueOperation(op);
    }

    // A node at `base` whose engine world box is `worldBox`; its local box is read from it.
    std::shared_ptr<SceneNode> nodeWithBox(const Matrix3d& base, const float worldBox[6])
    {
        auto node = scene->createNode();
        node->setMatrix3d(base);
        rec::setNodeWorldBounding(true, worldBox);
        EXPECT_TRUE(node->update());
        return node;
    }

    Point3d toScreen(const Point3d& world) const
    {
        return project(camera->getNdcToScreenMatrix3d(),
                       project(camera->getProjectionMatrix3d(), project(camera->getViewMatrix3d(), world)));
    }

    std::shared_ptr<Scene> scene;
    std::shared_ptr<Camera> camera;
    std::shared_ptr<Stage> stage;
    std::unique_ptr<Viewer> viewer;
    std::shared_ptr<AutoTransformOperator> op;
};

TEST_F(AutoTransformFixture, TargetsTable)
{
    const float box[6] = {-1, -1, -1, 1, 1, 1};
    auto node = nodeWithBox(Matrix3d::kIdentity, box);

    // Refusals add nothing and enable nothing.
    for (double size : {0.0, -1.0, std::nan("")})
        EXPECT_EQ(op->addScreenSizeOnlyTarget(node, size, 0, 0), ResultCode::InvalidArgument) << size;
    EXPECT_EQ(op->addScreenSizeOnlyTarget(nullptr, 10, 0, 0), ResultCode::InvalidArgument);
    EXPECT_EQ(op->addTarget(nullptr, AutoTransformConfig{}), ResultCode::InvalidArgument);
    EXPECT_EQ(op->targetCount(), 0u);
    EXPECT_FALSE(node->isAutoTransformEnabled3d());

    // A node already present keeps its one entry; only its config changes (it is not enabled again).
    ASSERT_EQ(op->addScreenSizeOnlyTarget(node, 72, 0, 0), ResultCode::Success);
    EXPECT_TRUE(node->isAutoTransformEnabled3d());
    node->disableAutoTransform3d();
    AutoTransformConfig facing;
    facing.rotateMode = AutoRotateMode::FaceCamera;
    facing.size = 2;
    ASSERT_EQ(op->addTarget(node, facing), ResultCode::Success);
    EXPECT_EQ(op->targetCount(), 1u);
    EXPECT_EQ(node->getAutoTransformConfig3d(), facing);
    EXPECT_FALSE(node->isAutoTransformEnabled3d());

    EXPECT_EQ(op->removeTarget(node), ResultCode::Success);
    EXPECT_EQ(op->removeTarget(node), ResultCode::InvalidArgument) << "not a target any more";
    EXPECT_EQ(op->targetCount(), 0u);

    // A target destroyed elsewhere is dropped on the next pass; the others stay, in order.
    auto first = nodeWithBox(Matrix3d::kIdentity, box);
    auto doomed = nodeWithBox(Matrix3d::kIdentity, box);
    auto last = nodeWithBox(Matrix3d::kIdentity, box);
    for (const auto& n : {first, doomed, last})
        ASSERT_EQ(op->addScreenSizeOnlyTarget(n, 50, 0, 0), ResultCode::Success);
    scene->removeNode(doomed->getId());
    std::weak_ptr<SceneNode> gone = doomed;
    doomed.reset();
    ASSERT_TRUE(gone.expired());
    viewer->render();
    EXPECT_EQ(op->targetCount(), 2u);
    EXPECT_TRUE(op->hasTarget(first));
    EXPECT_TRUE(op->hasTarget(last));

    op->clearTargets();
    EXPECT_EQ(op->targetCount(), 0u);
    EXPECT_FALSE(first->isAutoTransformEnabled3d());
    EXPECT_FALSE(last->isAutoTransformEnabled3d());
}

TEST_F(AutoTransformFixture, ANodeUnderAnAutoTransformedAncestorIsSkipped)
{
    const float box[6] = {-1, -1, -1, 1, 1, 1};
    auto parent = nodeWithBox(Matrix3d::kIdentity, box);
    auto child = nodeWithBox(Matrix3d::translation(Vector3d(3, 0, 0)), box);
    parent->addChild(child);
    ASSERT_TRUE(child->update());
    const Matrix3d childBefore = child->getMatrix3d();

    ASSERT_EQ(op->addScreenSizeOnlyTarget(parent, 100, 0, 0), ResultCode::Success);
    ASSERT_EQ(op->addScreenSizeOnlyTarget(child, 300, 0, 0), ResultCode::Success);
    viewer->render();
    EXPECT_FALSE(parent->getMatrix3d().isEqualTo(Matrix3d::kIdentity, geometry::Context::gTol)) << "parent scaled";
    EXPECT_TRUE(child->getMatrix3d().isEqualTo(childBefore, geometry::Context::gTol)) << "child left alone";

    // Once the ancestor lets go, the child is processed.
    ASSERT_EQ(op->removeTarget(parent), ResultCode::Success);
    viewer->render();
    EXPECT_FALSE(child->getMatrix3d().isEqualTo(childBefore, geometry::Context::gTol));
}

TEST_F(AutoTransformFixture, AScreenSizedNodeKeepsItsDiagonalWhileTheCameraDollies)
{
    // A flat box of diagonal 10 in the node's XY plane, the node off the view axis at (2, 1, 0).
    const Matrix3d base = Matrix3d::translation(Vector3d(2, 1, 0));
    const float worldBox[6] = {-1, -3, 0, 5, 5, 0};
    auto node = nodeWithBox(base, worldBox);
    constexpr double size = 72;
    ASSERT_EQ(op->addScreenSizeOnlyTarget(node, size, 0, 0), ResultCode::Success);

    double firstScale = 0;
    for (double distance : {4.0, 10.0, 37.5, 250.0, 2000.0}) {
        camera->setViewMatrix3d(lookAtView(Point3d(0, 0, distance), Point3d(0, 0, 0), Vector3d(0, 1, 0)));
        viewer->render();
        const Matrix3d world = node->getMatrix3d();
        const Point3d a = toScreen(world * Point3d(-3, -4, 0));
        const Point3d b = toScreen(world * Point3d(3, 4, 0));
        EXPECT_NEAR(std::hypot(b.x - a.x, b.y - a.y), size, 1.0) << "distance " << distance;
        const double scale = (world * Vector3d(1, 0, 0)).length();
        if (firstScale == 0)
            firstScale = scale;
        else
            EXPECT_GT(scale, firstScale) << "the node grows as the camera backs off";
    }
}

TEST_F(AutoTransformFixture, ACameraFacingNodePointsItsZAtTheEyeThroughAnOrbit)
{
    // The node's own rotation is dropped while it faces the camera; its box is centred on its origin.
    const Point3d origin(2, 1, -1);
    const Matrix3d base = Matrix3d::translation(origin - Point3d::kOrigin) * Matrix3d::rotation(0.7, Vector3d(1, 0, 0));
    const float worldBox[6] = {1, 0, -2, 3, 2, 0};
    auto node = nodeWithBox(base, worldBox);
    AutoTransformConfig facing;
    facing.rotateMode = AutoRotateMode::FaceCamera;
    ASSERT_EQ(op->addTarget(node, facing), ResultCode::Success);

    constexpr double pi = 3.14159265358979323846;
    for (int step = 0; step < 12; ++step) {
        const double azimuth = step * pi / 6, elevation = 0.3 * std::sin(step);
        const Point3d eye(30 * std::cos(elevation) * std::cos(azimuth), 30 * std::cos(elevation) * std::sin(azimuth),
                          30 * std::sin(elevation));
        const Vector3d up(0, 0, 1);
        camera->setViewMatrix3d(lookAtView(eye, Point3d(0, 0, 0), up));
        viewer->render();
        const Matrix3d world = node->getMatrix3d();
        EXPECT_NEAR((world * Point3d::kOrigin - origin).length(), 0, 1e-9) << "the node stays in place";
        const Vector3d z = (world * Vector3d(0, 0, 1)).normal();
        const Vector3d toEye = (eye - origin).normal();
        EXPECT_NEAR(z.dotProduct(toEye), 1.0, 1e-9) << "step " << step;
        EXPECT_GT((world * Vector3d(0, 1, 0)).dotProduct(up), 0) << "+Y follows the camera's up, step " << step;
    }
}

} // namespace
} // namespace mervik::SceneBridge
