// Rasterized 2D meshes drawn for real: a dash-dot line of width 0.2 from the line-type builder and a
// solid hatch with a square hole from the hatch builder, each an unlit mesh on a node of its own. Along
// the line ink runs and gaps alternate; the hole stays background while the hatch is filled around it.
#include "hexar/CanvasFixture.h"

#include "SceneResource/OwnedMeshConfig.h"
#include "SceneResource/RasterMeshBuilders.h"

#include <SceneBridge/Material.h>
#include <SceneBridge/Mesh.h>
#include <SceneBridge/SceneModelData.h>
#include <SceneBridge/SceneNode.h>

#include <ShapeKernel/LinearEnt.h>

#include <array>

namespace mervik::SceneBridge {
namespace {

using geometry::Point3d;
using test::Canvas;
using test::freshId;

GeometryPtrList squareLoop(double x0, double y0, double size)
{
    const Point3d a{x0, y0, 0}, b{x0 + size, y0, 0}, c{x0 + size, y0 + size, 0}, d{x0, y0 + size, 0};
    return {std::make_shared<geometry::LineSeg3d>(a, b), std::make_shared<geometry::LineSeg3d>(b, c),
            std::make_shared<geometry::LineSeg3d>(c, d), std::make_shared<geometry::LineSeg3d>(d, a)};
}

// The builders work in the x-y plane; the canvas camera looks along +y with z up: stand the mesh up
// (y -> z) and move it to its config's origin.
geometry::Matrix3d placement(const Point3d& origin)
{
    geometry::Matrix3d m;
    m.entry[1][1] = 0, m.entry[1][2] = -1, m.entry[2][1] = 1, m.entry[2][2] = 0;
    m.entry[0][3] = origin.x, m.entry[1][3] = -origin.z, m.entry[2][3] = origin.y;
    return m;
}

struct Drawn
{
    std::shared_ptr<SceneNode> node;
    std::shared_ptr<SceneModelData> model;
};

Drawn addUnlit(Canvas& canvas, const OwnedMeshConfig& config, const std::array<float, 4>& colour)
{
    auto mesh = std::make_shared<Mesh>(freshId(), config.view());
    auto material = std::make_shared<UnlitMaterial>(freshId(), UnlitMaterialConfig{colour});
    Drawn d{canvas.scene->createNode(), std::make_shared<SceneModelData>(freshId(), canvas.scene->getId(), mesh, material)};
    d.node->setMatrix3d(placement(config.origin));
    EXPECT_EQ(d.node->addData(d.model), ResultCode::Success);
    return d;
}

bool red(const QColor& c) { return c.red() > 128 && c.green() < 96 && c.blue() < 96; }
bool green(const QColor& c) { return c.green() > 128 && c.red() < 96 && c.blue() < 96; }

TEST(HexarRasterized, DashDotLineAndHatchWithHole)
{
    Canvas canvas;
    ASSERT_TRUE(canvas.ready());

    // Dash 0.5, gap 0.25, dot, gap 0.25 along y = 2 from x = -4 to 4, 0.2 wide.
    ShapePathSnapshot path;
    path.id = 1;
    path.geometry = {std::make_shared<geometry::LineSeg3d>(Point3d{-4, 2, 0}, Point3d{4, 2, 0})};
    path.startWidth = path.endWidth = 0.2f;
    LineTypeSnapshot dashDot;
    for (float length : {0.5f, -0.25f, 0.0f, -0.25f})
        dashDot.patterns.push_back(LineTypePatternEntry::pen(length));
    std::shared_ptr<OwnedMeshConfig> line;
    ASSERT_EQ(buildLineTypeMeshConfig(path, dashDot, 1.0f, line), ResultCode::Success);
    ASSERT_EQ(line->topology, PrimitiveTopology::TriangleList);

    // A 3 x 3 square from (-1.5, -3) with a 1 x 1 hole in its middle.
    HatchSnapshot hatch;
    hatch.id = 2;
    hatch.hatchType = HatchType::Solid;
    hatch.outerLoop = squareLoop(-1.5, -3, 3);
    hatch.innerLoops = {squareLoop(-0.5, -2, 1)};
    std::shared_ptr<OwnedMeshConfig> fill;
    ASSERT_EQ(buildHatchMeshConfig(hatch, 1.0f, fill), ResultCode::Success);

    const Drawn lineNode = addUnlit(canvas, *line, {1, 0, 0, 1});
    const Drawn hatchNode = addUnlit(canvas, *fill, {0, 1, 0, 1});
    auto at = [&](double x, double y) { return canvas.project(Point3d(x, 0.0, y)); };

    QImage frame;
    ASSERT_TRUE(tarsilon::test::waitUntil([&] {
        frame = canvas.draw();
        return !frame.isNull() && Canvas::count(frame, red) > 100 && Canvas::count(frame, green) > 1000;
    }));
    frame.save(tarsilon::test::artifactPath("rasterized-2d.png"));

    // Along the line's middle row: runs of ink split by gaps, one dash and one dot per pattern length of 1
    // over a length of 8, the dashes about twice as long as a gap.
    const int row = at(0, 2).y();
    std::vector<int> runs; // ink run lengths in pixels
    int gaps = 0, run = 0;
    for (int x = at(-4, 2).x() + 1; x < at(4, 2).x() - 1; ++x) {
        if (red(frame.pixelColor(x, row))) {
            ++run;
        } else if (run > 0) {
            runs.push_back(run), run = 0, ++gaps;
        }
    }
    if (run > 0)
        runs.push_back(run);
    EXPECT_GE(runs.size(), 14u) << "dashes and dots along the line";
    EXPECT_GE(gaps, 13);
    const double pixelsPerUnit = at(1, 2).x() - at(0, 2).x();
    int dashes = 0;
    for (int r : runs)
        dashes += r >= 0.4 * pixelsPerUnit ? 1 : 0;
    EXPECT_GE(dashes, 7) << "dash-length runs";
    EXPECT_FALSE(red(frame.pixelColor(at(0, 2.5)))) << "nothing above the line";

    // The hole is background; the hatch is filled on each side of it.
    EXPECT_EQ(frame.pixelColor(at(0, -1.5)), QColor(0, 0, 0, 255)) << "the hole";
    for (const auto& [x, y] : {std::pair{-1.0, -1.5}, std::pair{1.0, -1.5}, std::pair{0.0, -2.5}, std::pair{0.0, -0.5}})
        EXPECT_TRUE(green(frame.pixelColor(at(x, y)))) << "hatch at " << x << "," << y;
    EXPECT_FALSE(green(frame.pixelColor(at(-2.0, -1.5)))) << "outside the hatch";

    EXPECT_EQ(lineNode.node->removeData(SceneDataType::Model), ResultCode::Success);
    EXPECT_EQ(hatchNode.node->removeData(SceneDataType::Model), ResultCode::Success);
}

} // namespace
} // namespace mervik::SceneBridge
