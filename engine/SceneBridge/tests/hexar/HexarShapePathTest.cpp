// Shape, point, text, outline and hatch loop paths drawn by the real engine: every geometry is stroked on
// its own points, disconnected segments stay apart, a moved marker shows once, text ink stays in its box,
// and a hatch's loops share one path; line-type and hatch styles hold what was pushed.
#include "Register/SceneRuntimeRegistry.h"
#include "SceneGraphic/PolylineUtils.h"
#include "SceneGraphic/SceneWriteBatchScope.h"
#include "SceneResource/HatchImpl.h"
#include "SceneResource/LineTypeImpl.h"
#include "SceneResource/ShapePathImpl.h"
#include "SceneResource/TextPathImpl.h"

#include <SceneBridge/Camera.h>
#include <SceneBridge/FontTypeManager.h>
#include <SceneBridge/Hatch.h>
#include <SceneBridge/IdManager.h>
#include <SceneBridge/LineType.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/ShapePath.h>
#include <SceneBridge/Stage.h>
#include <SceneBridge/TextPath.h>
#include <SceneBridge/Viewer.h>

#include "support/TestIds.h"

#include <ShapeKernel/CircleArc.h>
#include <ShapeKernel/EllipArc.h>
#include <ShapeKernel/Interval.h>
#include <ShapeKernel/LinearEnt.h>
#include <ShapeKernel/NurbCurve.h>

#include "TestSupport.h"
#include "SceneMath.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

namespace mervik::SceneBridge {
namespace {

using geometry::Point2d;
using geometry::Vector2d;

using scenemath::kPi;

using test::freshId;

// Wraps one geometry with its start and end stroke widths, which default to 1.
std::shared_ptr<GeometryUnit> unit(std::shared_ptr<geometry::Geometry> g, float start = 1.0f, float end = 1.0f)
{
    auto u = std::make_shared<GeometryUnit>();
    u->geometry = std::move(g);
    u->startWidth = start;
    u->endWidth = end;
    return u;
}

// Points along a curve's parameter range, ends excluded.
std::vector<Point2d> samples(const geometry::Curve2d& curve, int n = 7)
{
    // The range comes from the curve itself, so NURBS knots and arc angles are sampled the same
    // way.
    geometry::Interval range;
    curve.getInterval(range);
    std::vector<Point2d> out;
    for (int i = 1; i <= n; ++i)
        out.push_back(curve.evalPoint(range.lowerBound() + (range.upperBound() - range.lowerBound()) * i / (n + 1)));
    return out;
}

struct Drawing
{
    Viewer viewer{freshId(), RenderViewerConfig{0, 480, 360}, true};
    std::shared_ptr<Scene> scene = std::make_shared<Scene>(freshId(), SceneType::Scene2d);
    // 24 by 18 world units on a 480 by 360 image is 20 pixels per unit both ways.
    std::shared_ptr<Camera> camera =
        std::make_shared<Camera>(scene->getId(), freshId(), OrthographicProjectionParam{-12, 12, -9, 9});
    std::shared_ptr<Stage> stage = std::make_shared<Stage>(camera, scene);
    // Keeps each engine graphic alive until the Drawing is destroyed.
    std::vector<std::shared_ptr<hxr2d::HxrGraphic>> graphics;

    Drawing()
    {
        viewer.resize(480, 360);
        viewer.addStage(stage);
        stage->setPosition(0, 0);
        stage->setSize(480, 360);
    }

    void show(const std::shared_ptr<hxr2d::HxrPath>& path)
    {
        ASSERT_TRUE(path && path->handle());
        // The batch must stay open across the create call, because findActive looks up this
        // scene's active batch.
        SceneWriteBatchScope batch(scene->getId());
        const hxr2d::HxrNode root(
            hxr2dGetSceneRoot(SceneRuntimeRegistry::instance().findScene2d(scene->getId())->handle()));
        // Each path becomes a graphic directly under the 2D scene root.
        graphics.push_back(std::make_shared<hxr2d::HxrGraphic>(hxr2dCreateGraphic(
            SceneWriteBatchScope::findActive(scene->getId())->scene2d.get(), root.handle(), path->handle())));
    }

    QImage draw()
    {
        viewer.render();
        viewer.render();
        QImage image(480, 360, QImage::Format_RGBA8888);
        // The stride passed is QImage's own bytesPerLine. A failed read gives a null image, which
        // the test asserts against.
        if (!viewer.readFrame(image.bits(), 480, 360, std::uint32_t(image.bytesPerLine())))
            return {};
        return image;
    }

    QPoint pixel(const Point2d& world) const
    {
        const Point2d p = stage->worldToScreen(world, true);
        // Screen coordinates are rounded to the nearest pixel.
        return QPoint(int(std::lround(p.x)), int(std::lround(p.y)));
    }

    // Ink (anything brighter than the black background) within radius pixels of the world point.
    bool inkNear(const QImage& image, const Point2d& world, int radius = 2) const
    {
        // Searches a (2r + 1)^2 square, which is 25 pixels for the default radius 2. Pixels
        // outside the image are skipped.
        const QPoint c = pixel(world);
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx) {
                const QPoint p = c + QPoint(dx, dy);
                if (image.rect().contains(p) && image.pixelColor(p).lightness() > 60)
                    return true;
            }
        return false;
    }
};

TEST(HexarShapePath, ResourcesDrawOnTheirGeometry)
{
    Drawing d;
    // With a black background, a lightness above 60 tells ink apart.
    d.scene->setBackground(geometry::Vector3d(0, 0, 0), 1.0f);

    // Elliptic arcs rotated by 30 degrees, one counter-clockwise alone, one clockwise (mirrored) in a polyline.
    const Vector2d major(std::cos(kPi / 6), std::sin(kPi / 6));
    auto ellipse = std::make_shared<geometry::EllipArc2d>(Point2d(-2, 5), major, Vector2d(-major.y, major.x), 3.0, 1.5,
                                                          0.2, 2.6);
    auto mirrored = std::make_shared<geometry::EllipArc2d>(Point2d(6, 5), major, Vector2d(major.y, -major.x), 3.0, 1.5,
                                                           0.3, 2.4, true);
    auto circle = std::make_shared<geometry::CircleArc2d>(Point2d(-8, 5), 2.0);
    auto arc = std::make_shared<geometry::CircleArc2d>(Point2d(-8, -1), 2.0, 0.3, 2.8, Vector2d::kXAxis, false);
    auto nurbs = std::make_shared<geometry::NurbCurve2d>(
        3, geometry::KnotVector{0, 0, 0, 0, 1, 1, 1, 1}, std::vector<Point2d>{{-3, -3}, {-2, 1}, {0, -4}, {1, 0}},
        std::vector<double>{1, 2, 1, 1});
    // The lead ends exactly at the mirrored arc's start, so the two units form a connected
    // polyline.
    auto lead = std::make_shared<geometry::LineSeg2d>(mirrored->startPoint() - Vector2d(2, 0), mirrored->startPoint());
    // The two segments leave a gap from x = -7 to x = -4. Its midpoint, -5.5, is 30 pixels from
    // either end, and the no-stroke check probes it.
    auto segA = std::make_shared<geometry::LineSeg2d>(Point2d(-10, -7), Point2d(-7, -7));
    auto segB = std::make_shared<geometry::LineSeg2d>(Point2d(-4, -7), Point2d(-1, -7));
    auto wide = std::make_shared<geometry::LineSeg2d>(Point2d(3, -7), Point2d(9, -7));

    std::vector<std::shared_ptr<ShapePath>> shapes;
    auto shape = [&](std::vector<std::shared_ptr<GeometryUnit>> units) {
        auto s = std::make_shared<ShapePath>(freshId());
        s->geometry() = std::move(units);
        EXPECT_TRUE(s->update());
        shapes.push_back(s);
        return s;
    };
    for (auto g : std::vector<std::shared_ptr<geometry::Geometry>>{circle, arc, ellipse, nurbs})
        d.show(shape({unit(g)})->impl()->getPath());
    d.show(shape({unit(lead), unit(mirrored)})->impl()->getPath());
    d.show(shape({unit(segA), unit(segB)})->impl()->getPath());
    // The width grows from 0.4 to 1.6, so its outline reaches y = -7.2 near the start and -7.8 and
    // -6.2 near the end. The probes below sit on those edges.
    auto varWidth = shape({unit(wide, 0.4f, 1.6f)});
    d.show(varWidth->impl()->varWidthPath);

    PointPath point(freshId());
    point.setPoint({3, -2});
    // Setting the point again moves the single marker rather than adding a second one.
    point.setPoint({6, -2});
    d.show(point.impl()->getPath());

    FontTypeManager& fonts = FontTypeManager::getInstance();
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    // The font file must exist on the machine; without it the test stops here.
    ASSERT_FALSE(fonts.loadFont(dejavu, false).empty());
    TextPath text(freshId(), TextPathBackend::EnginePath);
    text.setFontType(fonts.getFontId(dejavu));
    text.setContent("Tx");
    text.setFontSize(2.0);
    text.setPosition({2, 1});
    text.update();
    d.show(text.impl()->getPath());

    // A solid hatch: a rectangle and a round hole, two loops in one path.
    auto holeRim = std::make_shared<geometry::CircleArc2d>(Point2d(9.5, -3), 0.8);
    // The rectangle spans x 8 to 11 and y -5 to -1. The hole's circle of radius 0.8 around (9.5,
    // -3) lies fully inside it.
    const Point2d corners[] = {{8, -5}, {11, -5}, {11, -1}, {8, -1}};
    std::vector<std::shared_ptr<geometry::LineSeg2d>> rim;
    for (int i = 0; i < 4; ++i)
        rim.push_back(std::make_shared<geometry::LineSeg2d>(corners[i], corners[(i + 1) % 4]));
    Hatch hatch(freshId());
    hatch.setHatchType(HatchType::Solid);
    hatch.addLoop({rim.begin(), rim.end()});
    hatch.addLoop({holeRim});
    hatch.updateLoop();
    d.show(hatch.impl()->getLoop()->getPath());

    const QImage image = d.draw();
    ASSERT_FALSE(image.isNull());
    image.save(tarsilon::test::artifactPath("scene-2d-resources.png"));

    struct Probe
    {
        const char* label;
        std::vector<Point2d> points;
    };
    const Probe probes[] = {
        {"circle", samples(*circle)},          {"arc", samples(*arc)},
        {"elliptic arc", samples(*ellipse)},   {"mirrored elliptic arc in a polyline", samples(*mirrored)},
        {"NURBS", samples(*nurbs)},            {"first segment", samples(*segA)},
        {"second segment", samples(*segB)},    {"variable-width outline", {{3.2, -7.2}, {8.8, -7.8}, {8.8, -6.2}}},
        {"hatch hole loop", samples(*holeRim)},
    };
    for (const Probe& p : probes)
        for (const Point2d& q : p.points)
            EXPECT_TRUE(d.inkNear(image, q)) << p.label << " at " << q.x << ", " << q.y;

    for (const auto& edge : rim)
        for (const Point2d& q : samples(*edge))
            EXPECT_TRUE(d.inkNear(image, q)) << "hatch outer loop at " << q.x << ", " << q.y;
    // A radius of 3 pixels around the hole's centre stays well inside its rim, which is 0.8 * 20 =
    // 16 pixels away.
    EXPECT_FALSE(d.inkNear(image, {9.5, -3}, 3)) << "the loops are strokes: nothing inside the hole";
    EXPECT_FALSE(d.inkNear(image, {-5.5, -7}, 3)) << "no stroke between disconnected segments";
    EXPECT_TRUE(d.inkNear(image, {6, -2})) << "marker at the moved place";
    // Radius 3 at the first point's place checks that no ink is left from before the move.
    EXPECT_FALSE(d.inkNear(image, {3, -2}, 3)) << "no marker at the old place";
    // Text ink lies inside the laid-out box, and there is some.
    const TextOutline& box = text.impl()->outline;
    int inside = 0, outside = 0;
    const QPoint a = d.pixel(box.boxMin), b = d.pixel(box.boxMax);
    // The laid-out text box is widened by 2 pixels for antialiasing. A band 12 pixels wider around
    // it is scanned, and any ink in that band counts as outside.
    const QRect textRect = QRect(a, b).normalized().adjusted(-2, -2, 2, 2);
    const QRect around = textRect.adjusted(-12, -12, 12, 12);
    for (int y = around.top(); y <= around.bottom(); ++y)
        for (int x = around.left(); x <= around.right(); ++x)
            if (image.rect().contains(x, y) && image.pixelColor(x, y).lightness() > 60)
                (textRect.contains(x, y) ? inside : outside) += 1;
    EXPECT_GT(inside, 20);
    EXPECT_EQ(outside, 0);
}

TEST(HexarShapePath, StylesHoldWhatWasPushed)
{
    TextPath text(freshId(), TextPathBackend::EnginePath);
    LineType lineType(freshId());
    lineType.pushPattern(0.5f);
    TextLineTypePatternConfig config;
    // The engine element is expected to report elementType 0 and rotationMode 1, whatever values
    // are pushed here.
    config.elementType = 7;
    config.textPath = std::make_shared<TextPath>(text);
    config.rotationMode = 5;
    config.scale = 2.0f;
    config.offset = Vector2d(0.25, -1);
    lineType.pushPattern(config);
    lineType.pushPattern(-0.25f);

    // The same style handle is read again after clearPatterns, so clearing empties this engine
    // object in place.
    const Hxr2dLineTypeHandle style = lineType.impl()->getLineType()->handle();
    ASSERT_EQ(hxr2dGetLineTypeElementCount(style), 3u);
    Hxr2dLineTypeElement element{};
    // Index 1 is the text element, pushed between the 0.5 dash and the -0.25 gap.
    ASSERT_TRUE(hxr2dGetLineTypeElement(style, 1, &element));
    EXPECT_EQ(element.path, text.impl()->getPath()->handle());
    EXPECT_EQ(element.params.elementType, 0);
    EXPECT_EQ(element.params.rotationMode, 1);
    EXPECT_EQ(element.params.scale, 2.0f);
    EXPECT_EQ(element.params.offsetX, 0.25f);
    EXPECT_EQ(element.params.offsetY, -1.0f);
    ASSERT_TRUE(hxr2dGetLineTypeElement(style, 2, &element));
    EXPECT_EQ(element.length, -0.25f);
    lineType.clearPatterns();
    EXPECT_EQ(hxr2dGetLineTypeElementCount(style), 0u);

    HatchGraphicPattern pattern;
    const float dashes[] = {0.5f, -0.25f};
    // Takes a dash count and a pointer to that many dash lengths. A negative length is a gap.
    HatchPatternItem item(2, dashes);
    item.angle = 45.0f;
    item.base = Vector2d(1, 2);
    item.offset = Vector2d(0, 0.5);
    pattern.pushPattern(item);
    const Hxr2dHatchHandle hatch = pattern.impl()->getHatch()->handle();
    ASSERT_EQ(hxr2dGetHatchPatternCount(hatch), 1u);
    Hxr2dHatchPatternLine line{};
    ASSERT_TRUE(hxr2dGetHatchPattern(hatch, 0, &line));
    EXPECT_EQ(line.angle, 45.0f);
    EXPECT_EQ(line.baseX, 1.0f);
    EXPECT_EQ(line.baseY, 2.0f);
    EXPECT_EQ(line.offsetY, 0.5f);
    ASSERT_EQ(line.dashCount, 2u);
    // The engine keeps both dashes in order, the gap still negative.
    EXPECT_EQ(std::vector<float>(line.dashes, line.dashes + 2), (std::vector<float>{0.5f, -0.25f}));
}

} // namespace
} // namespace mervik::SceneBridge
