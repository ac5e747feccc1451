// 2D graphics drawn for real: graphic data on 2D nodes shows a shape path and a hatch's loops where
// they project, and a 3D node whose mesh the rasterizer builds from a hatch shows it once the render
// steps have pumped the data. Both frames go side by side into scenebridge-2d-graphics.png.
#include "hexar/CanvasFixture.h"

#include "SceneGraphic/SceneModelDataImpl.h"

#include <SceneBridge/Hatch.h>
#include <SceneBridge/Material.h>
#include <SceneBridge/Mesh.h>
#include <SceneBridge/SceneGraphicData.h>
#include <SceneBridge/SceneModelData.h>
#include <SceneBridge/SceneNode.h>
#include <SceneBridge/ShapePath.h>

#include <ShapeKernel/LinearEnt.h>

#include <QPainter>

namespace mervik::SceneBridge {
namespace {

using geometry::Point2d;
using geometry::Point3d;
using test::Canvas;
using test::freshId;

// Builds a closed square loop of four 2D line segments a→b→c→d→a, corner at (x0, y0) and side
// size; squareLoop2d(2, -6, 6) spans (2, -6) to (8, 0).
std::vector<std::shared_ptr<geometry::Geometry>> squareLoop2d(double x0, double y0, double size)
{
    const Point2d a{x0, y0}, b{x0 + size, y0}, c{x0 + size, y0 + size}, d{x0, y0 + size};
    return {std::make_shared<geometry::LineSeg2d>(a, b), std::make_shared<geometry::LineSeg2d>(b, c),
            std::make_shared<geometry::LineSeg2d>(c, d), std::make_shared<geometry::LineSeg2d>(d, a)};
}

// Counts a pixel as drawn when it is clearly lighter than the black background the 2D scene is
// given.
bool ink(const QColor& c) { return c.lightness() > 60; }

TEST(HexarGraphicData, TwoDimensionalGraphicsAndARasterizedHatchMesh)
{
    // The 2D viewer: a shape path line and a hatch's square loop, each on a node of its own.
    Viewer viewer2d(freshId(), RenderViewerConfig{0, 480, 360}, true);
    auto scene2d = std::make_shared<Scene>(freshId(), SceneType::Scene2d);
    scene2d->setBackground(geometry::Vector3d(0, 0, 0), 1.0f);
    // The frustum is 24 by 18 world units over a 480 by 360 stage, so one world unit is 20 pixels
    // on both axes.
    auto camera2d = std::make_shared<Camera>(scene2d->getId(), freshId(), OrthographicProjectionParam{-12, 12, -9, 9});
    auto stage2d = std::make_shared<Stage>(camera2d, scene2d);
    viewer2d.resize(480, 360);
    ASSERT_EQ(viewer2d.addStage(stage2d), ResultCode::Success);
    stage2d->setPosition(0, 0);
    stage2d->setSize(480, 360);

    auto shape = std::make_shared<ShapePath>(freshId());
    auto unit = std::make_shared<GeometryUnit>();
    unit->geometry = std::make_shared<geometry::LineSeg2d>(Point2d{-10, 6}, Point2d{-2, 6});
    shape->geometry() = {unit};
    // The path's geometry must be updated before the graphic data wraps it; hatch loops likewise
    // need updateLoop after addLoop.
    ASSERT_TRUE(shape->update());
    auto hatch = std::make_shared<Hatch>(freshId());
    hatch->setHatchType(HatchType::Solid);
    hatch->addLoop(squareLoop2d(2, -6, 6));
    hatch->updateLoop();

    const auto shapeNode = scene2d->createNode();
    const auto hatchNode = scene2d->createNode();
    auto shapeData = std::make_shared<SceneGraphicData>(freshId(), scene2d->getId());
    auto hatchData = std::make_shared<SceneGraphicData>(freshId(), scene2d->getId());
    // Each data object is initialised against its node and updated before it is attached with
    // addData.
    ASSERT_TRUE(shapeData->initShape(shapeNode, shape));
    ASSERT_TRUE(hatchData->initHatch(hatchNode, hatch));
    ASSERT_TRUE(shapeData->update());
    ASSERT_TRUE(hatchData->update());
    ASSERT_EQ(shapeNode->addData(shapeData), ResultCode::Success);
    ASSERT_EQ(hatchNode->addData(hatchData), ResultCode::Success);

    viewer2d.render();
    viewer2d.render();
    QImage flat(480, 360, QImage::Format_RGBA8888);
    // readFrame writes straight into the image's buffer, using its bytesPerLine as the row pitch.
    ASSERT_TRUE(viewer2d.readFrame(flat.bits(), 480, 360, std::uint32_t(flat.bytesPerLine())));
    // Projects a world point to the stage, rounds it to a pixel and searches the 5 by 5 window
    // around it, clipped to the image, so a thin stroke a pixel or two off still counts.
    auto inkNear = [&](const Point2d& world) {
        const Point2d p = stage2d->worldToScreen(world, true);
        const QPoint c(int(std::lround(p.x)), int(std::lround(p.y)));
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (flat.rect().contains(c + QPoint(dx, dy)) && ink(flat.pixelColor(c + QPoint(dx, dy))))
                    return true;
        return false;
    };
    // Three points along the segment from (-10, 6) to (-2, 6).
    for (double x : {-9.0, -6.0, -3.0})
        EXPECT_TRUE(inkNear({x, 6})) << "shape path at x " << x;
    // The midpoints of the four sides of the square from (2, -6) to (8, 0).
    for (const Point2d& p : {Point2d{5, -6}, Point2d{8, -3}, Point2d{5, 0}, Point2d{2, -3}})
        EXPECT_TRUE(inkNear(p)) << "hatch loop at " << p.x << ", " << p.y;
    // (5, -3) is the square's centre: even with a solid hatch type, the 2D graphic is expected to
    // show only the outline there.
    EXPECT_FALSE(inkNear({5, -3})) << "a loop is stroked, not filled";
    EXPECT_FALSE(inkNear({-6, 0}));

    // The 3D canvas: a node whose mesh is rasterized from a hatch, added before its data exists.
    Canvas canvas;
    ASSERT_TRUE(canvas.ready());
    auto hatch3d = std::make_shared<Hatch3d>(freshId());
    hatch3d->setHatchType(HatchType::Solid);
    // A square three units wide in the y = 0 plane, centred on the origin.
    const Point3d a{-1.5, 0, -1.5}, b{1.5, 0, -1.5}, c{1.5, 0, 1.5}, d{-1.5, 0, 1.5};
    hatch3d->setOuterLoop({std::make_shared<geometry::LineSeg3d>(a, b), std::make_shared<geometry::LineSeg3d>(b, c),
                           std::make_shared<geometry::LineSeg3d>(c, d), std::make_shared<geometry::LineSeg3d>(d, a)});
    auto mesh = std::make_shared<Mesh>(freshId());
    ASSERT_EQ(mesh->addRasterizeResource(hatch3d), ResultCode::Success);
    auto model = std::make_shared<SceneModelData>(freshId(), canvas.scene->getId(), mesh,
                                                  std::make_shared<UnlitMaterial>(freshId(), UnlitMaterialConfig{{0, 1, 0, 1}}));
    const auto node = canvas.scene->createNode();
    ASSERT_EQ(node->addData(model), ResultCode::Success);
    const auto green = [](const QColor& c) { return c.green() > 128 && c.red() < 96; };
    QImage solid;
    // Redraws until more than 1000 green pixels appear, since the mesh arrives only after
    // rasterizer results are pumped.
    ASSERT_TRUE(tarsilon::test::waitUntil([&] {
        solid = canvas.draw(); // each render step pumps the rasterizer's ready results
        return !solid.isNull() && Canvas::count(solid, green) > 1000;
    })) << "the rasterized hatch never showed";
    EXPECT_EQ(model->impl()->rasterBindingState(), SceneModelDataImpl::RasterBindingState::Attached);
    // The centre and (1.2, 0, 1.2) lie inside the ±1.5 square; (2, 0, 0) lies outside it.
    EXPECT_TRUE(green(solid.pixelColor(canvas.project({0, 0, 0}))));
    EXPECT_TRUE(green(solid.pixelColor(canvas.project({1.2, 0, 1.2}))));
    EXPECT_FALSE(green(solid.pixelColor(canvas.project({2.0, 0, 0}))));

    // Width is the sum and height the larger of the two frames; the black fill covers any area the
    // shorter frame leaves.
    QImage both(flat.width() + solid.width(), std::max(flat.height(), solid.height()), QImage::Format_RGBA8888);
    both.fill(Qt::black);
    {
        QPainter painter(&both);
        painter.drawImage(0, 0, flat);
        painter.drawImage(flat.width(), 0, solid);
    }
    both.save(tarsilon::test::artifactPath("scenebridge-2d-graphics.png"));
    EXPECT_EQ(node->removeData(SceneDataType::Model), ResultCode::Success);
}

} // namespace
} // namespace mervik::SceneBridge
