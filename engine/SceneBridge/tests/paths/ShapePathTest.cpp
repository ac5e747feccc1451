// Shape, point and 3D shape paths over the recorder: width rules, geometry written as path commands,
// writer use inside and outside write batches, and the graphic attach rule.
#include "resource/RecordedCalls.h"

#include "Register/SceneRuntimeRegistry.h"
#include "SceneGraphic/PolylineUtils.h"
#include "SceneGraphic/SceneWriteBatchScope.h"
#include "SceneResource/ShapePathImpl.h"
#include "SceneMath.h"

#include <SceneBridge/IdManager.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/ShapePath.h>

#include <ShapeKernel/CircleArc.h>
#include <ShapeKernel/EllipArc.h>
#include <ShapeKernel/LinearEnt.h>
#include <ShapeKernel/NurbCurve.h>

#include <hexar/HexarRecorder.h>

#include <gtest/gtest.h>

#include <cmath>

namespace mervik::SceneBridge {
namespace {

namespace rec = hexar::recorder;
using geometry::Point2d;
using geometry::Vector2d;
using test::sentCalls;

using scenemath::kPi;

// Both widths default to 1, a constant width, so a unit built with defaults never lands in the
// variable-width path.
std::shared_ptr<GeometryUnit> unit(std::shared_ptr<geometry::Geometry> g, float start = 1.0f, float end = 1.0f)
{
    auto u = std::make_shared<GeometryUnit>();
    u->geometry = std::move(g);
    u->startWidth = start;
    u->endWidth = end;
    return u;
}

// Returned as the base Geometry type so it can sit in lists next to arcs and splines.
std::shared_ptr<geometry::Geometry> seg(Point2d a, Point2d b)
{
    return std::make_shared<geometry::LineSeg2d>(a, b);
}

class ShapePaths : public ::testing::Test
{
protected:
    // Resetting before each test restarts handle numbering, which the literal PA#6 below depends
    // on.
    void SetUp() override { rec::reset(); }
};

TEST_F(ShapePaths, WidthRules)
{
    struct Case
    {
        float start, end;
        bool variable;
    };
    // Widths that differ by about 6e-8 (0.001 against 0.00100005, or 0.5 and the next float above
    // it) stay constant, while 1.19e-7 (1.0 and the next float) already counts as variable. A NaN
    // end is treated as variable.
    const Case cases[] = {
        {0.001f, 0.00100005f, false}, {0.001f, 0.0011f, true}, {1.0f, 2.0f, true},
        {0.5f, std::nextafter(0.5f, 1.0f), false}, {1.0f, std::nextafter(1.0f, 2.0f), true},
        {1.0f, std::nanf(""), true},
    };
    for (const Case& c : cases) {
        ShapePath shape(1);
        shape.geometry().push_back(unit(seg({0, 0}, {1, 0}), c.start, c.end));
        EXPECT_EQ(shape.isVarLineWidth(), c.variable) << c.start << " " << c.end;
    }

    ShapePath empty(2);
    // With no geometry, update reports nothing to write.
    EXPECT_FALSE(empty.update());
    EXPECT_EQ(empty.getConstantLineWidth(), 1.0f);
    EXPECT_FALSE(empty.isVarLineWidth());

    // Widths of 0 and 1e-8 fall back to 1, while negative and positive widths are returned
    // unchanged: -3 stays -3.
    const std::pair<float, float> constant[] = {{0.0f, 1.0f}, {1e-8f, 1.0f}, {-3.0f, -3.0f}, {2.5f, 2.5f}};
    for (const auto& [width, expected] : constant) {
        ShapePath shape(3);
        shape.geometry().push_back(unit(seg({0, 0}, {1, 0}), width, width));
        EXPECT_EQ(shape.getConstantLineWidth(), expected) << width;
    }
}

TEST_F(ShapePaths, CopiesShareOneResource)
{
    ShapePath shape(4);
    // The copy is taken before the changes and still sees them, since both objects share one
    // resource.
    const ShapePath copy = shape;
    shape.setColor({0.5f, 0.25f, 0.0f, 1.0f});
    shape.setLineWidthType(PathLineWidthType(3));
    EXPECT_EQ(copy.getColor(), (std::array<float, 4>{0.5f, 0.25f, 0.0f, 1.0f}));
    EXPECT_EQ(int(copy.getLineWidthType()), 3);
    EXPECT_EQ(copy.getType(), SceneResourceType::ShapePath);
    EXPECT_EQ(PointPath(5).getType(), SceneResourceType::PointPath);
    EXPECT_EQ(ShapePath3d(6).getType(), SceneResourceType::ShapePath3d);
    // A new shape's default color is opaque white.
    EXPECT_EQ(ShapePath(7).getColor(), (std::array<float, 4>{1, 1, 1, 1}));
}

TEST_F(ShapePaths, CreationWritersAndTagging)
{
    // Outside a batch: one writer creates the path, one tags it.
    { ShapePath shape(42); EXPECT_TRUE(shape.isValid()); }
    EXPECT_EQ(rec::count("hxr2dCreatePathWriter"), 2u);
    EXPECT_EQ(rec::count("hxr2dPathWriterHandleDestroy"), 2u);
    EXPECT_EQ(rec::lines("hxr2dSetPathBusinessId").size(), 1u);
    // The business id, 42, is sent as the last argument of the tag call.
    EXPECT_NE(rec::lines("hxr2dSetPathBusinessId")[0].find(", 42)"), std::string::npos);

    // Inside a batch of a 2D scene: the batch's writer, no writer of its own.
    Scene scene(IdManager::getInstance().getId(), SceneType::Scene2d);
    {
        SceneWriteBatchScope batch(scene.getId());
        rec::clearCalls();
        ShapePath shape(43);
        PointPath point(44);
        point.setPoint({1, 2});
        EXPECT_EQ(rec::count("hxr2dCreatePathWriter"), 0u);
        // Both the shape and the point create their paths through the batch's writer.
        EXPECT_EQ(rec::count("hxr2dCreatePath"), 2u);
        EXPECT_EQ(rec::count("hxr2dPathPoint"), 1u);
    }

    // No writer: the path has no handle, the object is invalid and writes are skipped.
    rec::clearCalls();
    // Only the next writer request fails, so the point's path is never created.
    rec::failNext("hxr2dCreatePathWriter");
    PointPath orphan(45);
    EXPECT_FALSE(orphan.isValid());
    rec::clearCalls();
    orphan.setPoint({3, 4});
    // With no handle, setPoint sends nothing.
    EXPECT_TRUE(rec::calls().empty());
    // The point is not stored locally either; getPoint still returns the origin.
    EXPECT_EQ(orphan.getPoint().x, 0.0);
    EXPECT_EQ(orphan.getPoint().y, 0.0);
}

TEST_F(ShapePaths, SetPointMovesTheOneMarker)
{
    PointPath point(9);
    const std::string path = rec::name(point.impl()->getPath()->handle());
    rec::clearCalls();
    point.setPoint({1, 2});
    point.setPoint({5, 6});
    // Each setPoint clears the path before writing its point, so only the latest marker remains.
    EXPECT_EQ(sentCalls({"PW#"}), (std::vector<std::string>{
        "hxr2dClearPath(" + path + ")", "hxr2dPathPoint(" + path + ", (1, 2))",
        "hxr2dClearPath(" + path + ")", "hxr2dPathPoint(" + path + ", (5, 6))"}));
    EXPECT_EQ(point.getPoint().x, 5.0);
    EXPECT_EQ(point.getPoint().y, 6.0);
}

// The shape's update as written into its paths; path handles print as MAIN and VAR.
std::vector<std::string> updateCalls(ShapePath& shape)
{
    rec::clearCalls();
    // update must report success; otherwise the recorded calls would not be meaningful.
    EXPECT_TRUE(shape.update());
    std::vector<std::pair<std::string, std::string>> labels{{rec::name(shape.impl()->getPath()->handle()), "MAIN"}};
    // The second path may only exist after update has run, so the labels are gathered after it.
    if (shape.impl()->varWidthPath)
        labels.emplace_back(rec::name(shape.impl()->varWidthPath->handle()), "VAR");
    return sentCalls({"PW#"}, labels);
}

TEST_F(ShapePaths, GeometryBecomesPathCommands)
{
    // A degree-2 NURBS with six knots, three control points and weights 1, 0.5, 1; the expected
    // spline call lists each array followed by its count.
    auto nurbs = std::make_shared<geometry::NurbCurve2d>(
        2, geometry::KnotVector(std::vector<double>{0, 0, 0, 1, 1, 1}),
        std::vector<Point2d>{{0, 0}, {1, 1}, {2, 0}}, std::vector<double>{1, 0.5, 1});
    struct Case
    {
        const char* label;
        std::vector<std::shared_ptr<geometry::Geometry>> geometry;
        std::vector<std::string> calls;
    };
    // A partial circular arc is written as a move to its start followed by an arc through its mid
    // point (45 degrees) to its end. cos(pi/2) shows up as 6.1e-17, not 0. The mirrored elliptic
    // arc ends in 0 where the unmirrored one ends in 1.
    const Case cases[] = {
        {"full circle", {std::make_shared<geometry::CircleArc2d>(Point2d(1, 2), 3.0)},
         {"hxr2dClearPath(MAIN)", "hxr2dPathCircle(MAIN, (1, 2), 3, 0)"}},
        {"quarter arc: move and arc",
         {std::make_shared<geometry::CircleArc2d>(Point2d(0, 0), 1.0, 0.0, kPi / 2, Vector2d::kXAxis, false)},
         {"hxr2dClearPath(MAIN)", "hxr2dPathMoveTo(MAIN, (1, 0))",
          "hxr2dPathArcTo(MAIN, (0.7071067811865476, 0.7071067811865475), "
          "(6.123233995736766e-17, 1))"}},
        {"unmirrored elliptic arc",
         {std::make_shared<geometry::EllipArc2d>(Point2d(0, 0), Vector2d(0, 1), Vector2d(-1, 0), 2.0, 1.0, 0.0,
                                                 kPi / 2)},
         {"hxr2dClearPath(MAIN)", "hxr2dPathEllipticArc(MAIN, (0, 0), 2, 1, 0, 90, 90, 1)"}},
        {"mirrored elliptic arc runs clockwise",
         {std::make_shared<geometry::EllipArc2d>(Point2d(0, 0), Vector2d(1, 0), Vector2d(0, -1), 2.0, 1.0, 0.0,
                                                 kPi / 2, true)},
         {"hxr2dClearPath(MAIN)", "hxr2dPathEllipticArc(MAIN, (0, 0), 2, 1, 0, -90, 0, 0)"}},
        {"full ellipse", {std::make_shared<geometry::EllipArc2d>(Point2d(1, 1), Vector2d(0, 1), Vector2d(-1, 0), 2.0, 1.0)},
         {"hxr2dClearPath(MAIN)", "hxr2dPathEllipse(MAIN, (1, 1), 2, 1, 90, 0)"}},
        {"NURBS as one spline", {nurbs},
         {"hxr2dClearPath(MAIN)",
          "hxr2dPathSpline(MAIN, 2, [0, 0, 0, 1, 1, 1], 6, [(0, 0), (1, 1), (2, 0)], 3, [1, 0.5, 1], 3)"}},
        {"first geometry only", {seg({0, 0}, {1, 0}), seg({5, 5}, {6, 6})},
         {"hxr2dClearPath(MAIN)", "hxr2dPathMoveTo(MAIN, (0, 0))", "hxr2dPathLineTo(MAIN, (1, 0))"}},
    };
    for (const Case& c : cases) {
        // One unit per geometry but the last case, which hands updateGeometry a list of two.
        ShapePath shape(11);
        if (c.geometry.size() == 1) {
            shape.geometry().push_back(unit(c.geometry.front()));
            EXPECT_EQ(updateCalls(shape), c.calls) << c.label;
        } else {
            rec::clearCalls();
            // Called directly with a list of two segments: only the first is written, as the
            // expected calls show.
            PolylineUtils::updateGeometry(shape.impl()->getPath(), c.geometry, true);
            const std::string main = rec::name(shape.impl()->getPath()->handle());
            std::vector<std::string> expected;
            for (std::string line : c.calls)
                expected.push_back(line.replace(line.find("MAIN"), 4, main));
            EXPECT_EQ(sentCalls({"PW#"}), expected) << c.label;
        }
        // Default widths are constant, so no case creates the variable-width path.
        EXPECT_EQ(shape.impl()->varWidthPath, nullptr) << c.label;
    }
}

TEST_F(ShapePaths, PolylinesJoinConnectedElementsOnly)
{
    struct Case
    {
        const char* label;
        std::vector<std::shared_ptr<geometry::Geometry>> geometry;
        std::vector<std::string> calls;
    };
    // A segment that starts where the previous one ended continues with LineTo; a gap starts a new
    // MoveTo. A mirrored elliptic arc inside a polyline uses the same parameters as when it stands
    // alone. A leading spline is dropped, so the following segment opens with its own MoveTo.
    const Case cases[] = {
        {"connected segments", {seg({0, 0}, {1, 0}), seg({1, 0}, {1, 1})},
         {"hxr2dClearPath(MAIN)", "hxr2dPathMoveTo(MAIN, (0, 0))", "hxr2dPathLineTo(MAIN, (1, 0))",
          "hxr2dPathLineTo(MAIN, (1, 1))"}},
        {"disconnected segments", {seg({0, 0}, {1, 0}), seg({3, 3}, {4, 3})},
         {"hxr2dClearPath(MAIN)", "hxr2dPathMoveTo(MAIN, (0, 0))", "hxr2dPathLineTo(MAIN, (1, 0))",
          "hxr2dPathMoveTo(MAIN, (3, 3))", "hxr2dPathLineTo(MAIN, (4, 3))"}},
        {"mirrored elliptic arc in a polyline: same frame as alone",
         {seg({0, 0}, {2, 0}), std::make_shared<geometry::EllipArc2d>(Point2d(0, 0), Vector2d(1, 0), Vector2d(0, -1),
                                                                      2.0, 1.0, 0.0, kPi / 2, true)},
         {"hxr2dClearPath(MAIN)", "hxr2dPathMoveTo(MAIN, (0, 0))", "hxr2dPathLineTo(MAIN, (2, 0))",
          "hxr2dPathEllipticArcTo(MAIN, (0, 0), 2, 1, 0, -90, 0, 0)"}},
        {"a leading spline is skipped", {std::make_shared<geometry::NurbCurve2d>(
                                             1, geometry::KnotVector(std::vector<double>{0, 0, 1, 1}),
                                             std::vector<Point2d>{{0, 0}, {1, 1}}, std::vector<double>{}),
                                         seg({0, 0}, {1, 0})},
         {"hxr2dClearPath(MAIN)", "hxr2dPathMoveTo(MAIN, (0, 0))", "hxr2dPathLineTo(MAIN, (1, 0))"}},
    };
    for (const Case& c : cases) {
        ShapePath shape(12);
        for (const auto& g : c.geometry)
            shape.geometry().push_back(unit(g));
        EXPECT_EQ(updateCalls(shape), c.calls) << c.label;
    }
}

TEST_F(ShapePaths, AFlatArcInAPolylineIsALine)
{
    // An arc of huge radius between (0, 0) and about (2, 0): its mid point lies on its chord.
    const double r = 1e9, half = 1.0 / r;
    // The centre is at (1, -1e9) and the sweep is plus or minus 1e-9 around pi/2, so the ends land
    // near (2, 0) and (0, 0) and the mid point near (1, 0), on the chord.
    auto arc = std::make_shared<geometry::CircleArc2d>(Point2d(1, -r), r, kPi / 2 + half, kPi / 2 - half,
                                                       Vector2d::kXAxis, true);
    ShapePath shape(17);
    // The segment starts at the arc's own end point, so the polyline stays connected.
    shape.geometry() = {unit(arc), unit(seg(arc->endPoint(), {3, 1}))};
    const std::vector<std::string> calls = updateCalls(shape);
    ASSERT_EQ(calls.size(), 4u) << ::testing::PrintToString(calls);
    // Only the prefix is checked, because the arc's end coordinates carry rounding from the large
    // radius.
    EXPECT_EQ(calls[1].rfind("hxr2dPathMoveTo(MAIN, ", 0), 0u) << calls[1];
    EXPECT_EQ(calls[2].rfind("hxr2dPathLineTo(MAIN, ", 0), 0u) << calls[2];
    // The segment continues with a LineTo and no new MoveTo, which confirms the flat arc counted
    // as connected.
    EXPECT_EQ(calls[3], "hxr2dPathLineTo(MAIN, (3, 1))");
}

TEST_F(ShapePaths, VariableWidthUnitsGoToTheSecondPath)
{
    ShapePath shape(13);
    // The width runs from 1 to 3 along the segment, so this unit is variable.
    shape.geometry().push_back(unit(seg({0, 0}, {10, 0}), 1.0f, 3.0f));
    const std::vector<std::string> calls = updateCalls(shape);
    ASSERT_NE(shape.impl()->varWidthPath, nullptr);
    ASSERT_GE(calls.size(), 5u);
    // The main path is cleared but gets no commands for the variable-width unit.
    EXPECT_EQ(calls[0], "hxr2dClearPath(MAIN)");
    EXPECT_EQ(calls[1], "hxr2dCreatePath()") << "created on first need";
    EXPECT_EQ(calls[2], "hxr2dClearPath(VAR)");
    EXPECT_EQ(calls[3].rfind("hxr2dPathMoveTo(VAR, ", 0), 0u);
    // Everything after the MoveTo on the second path is LineTo commands.
    for (std::size_t i = 4; i < calls.size(); ++i)
        EXPECT_EQ(calls[i].rfind("hxr2dPathLineTo(VAR, ", 0), 0u) << calls[i];

    // Without a variable-width unit the second path is released.
    shape.geometry().front() = unit(seg({0, 0}, {10, 0}), 2.0f, 2.0f);
    // Once no unit is variable, the second path's handle is destroyed after the main path is
    // written.
    EXPECT_EQ(updateCalls(shape), (std::vector<std::string>{"hxr2dClearPath(MAIN)", "hxr2dPathMoveTo(MAIN, (0, 0))",
                                                            "hxr2dPathLineTo(MAIN, (10, 0))",
                                                            "hxr2dPathHandleDestroy(PA#6)"}));
    EXPECT_EQ(shape.impl()->varWidthPath, nullptr);
}

TEST_F(ShapePaths, UpdateRenderAttachesConstantWidthShapesOnly)
{
    Scene scene(IdManager::getInstance().getId(), SceneType::Scene2d);
    ShapePath shape(14);
    // Each unit has a constant width of its own (1, then 2); the widths differ between units, yet
    // the shape still counts as constant-width for attaching.
    shape.geometry() = {unit(seg({0, 0}, {1, 0}), 1, 1), unit(seg({1, 0}, {2, 0}), 2, 2)};
    // A graphic the engine made through a scene writer.
    Hxr2dGraphicHandle raw = nullptr;
    {
        SceneWriteBatchScope batch(scene.getId());
        const hxr2d::HxrNode root(
            hxr2dGetSceneRoot(SceneRuntimeRegistry::instance().findScene2d(scene.getId())->handle()));
        // The graphic is created through the active batch's scene writer, under the scene root.
        raw = hxr2dCreateGraphic(SceneWriteBatchScope::findActive(scene.getId())->scene2d.get(), root.handle(), nullptr);
    }
    ASSERT_NE(raw, nullptr);
    auto graphic = std::make_shared<hxr2d::HxrGraphic>(raw);

    rec::clearCalls();
    shape.impl()->updateRender(graphic, scene.getId());
    // Outside a batch, updateRender creates its own scene writer to set the path.
    EXPECT_EQ(rec::count("hxr2dSetGraphicPath"), 1u);
    EXPECT_EQ(rec::count("hxr2dCreateSceneWriter"), 1u);

    {
        SceneWriteBatchScope batch(scene.getId());
        rec::clearCalls();
        shape.impl()->updateRender(graphic, scene.getId());
        EXPECT_EQ(rec::count("hxr2dSetGraphicPath"), 1u);
        // Inside a batch, the batch's writer is reused and no new writer is created.
        EXPECT_EQ(rec::count("hxr2dCreateSceneWriter"), 0u);
    }

    // Adding a unit that runs from width 1 to 2 makes the shape variable-width, so it is no longer
    // attached.
    shape.geometry().push_back(unit(seg({2, 0}, {3, 0}), 1, 2));
    ShapePath plain(15);
    plain.geometry() = {unit(seg({0, 0}, {1, 0}))};
    rec::clearCalls();
    shape.impl()->updateRender(graphic, scene.getId());
    // A scene id without a 2D engine scene makes no call either.
    plain.impl()->updateRender(graphic, 987654321);
    EXPECT_TRUE(rec::calls().empty()) << rec::lines().front();
}

TEST_F(ShapePaths, ShapePath3dKeepsDeepCopiesOf3dEntities)
{
    ShapePath3d shape(16);
    // With no geometry the 3D path is invalid.
    EXPECT_FALSE(shape.isValid());
    float start = 0, end = 0;
    // Widths default to 1 at both ends.
    shape.getLineWidth(start, end);
    EXPECT_EQ(start, 1.0f);
    EXPECT_EQ(end, 1.0f);

    auto line3d = std::make_shared<geometry::LineSeg3d>(geometry::Point3d(0, 0, 0), geometry::Point3d(1, 0, 0));
    ASSERT_EQ(shape.setGeometry({line3d}), ResultCode::Success);
    EXPECT_TRUE(shape.isValid());
    EXPECT_TRUE(shape.update());
    // setGeometry stores a copy, so the stored pointer differs from the one passed in.
    EXPECT_NE(shape.geometry().front(), line3d) << "stored as a copy";

    // A list that mixes in a 2D segment is rejected as a whole.
    EXPECT_EQ(shape.setGeometry({line3d, seg({0, 0}, {1, 0})}), ResultCode::InvalidArgument);
    ASSERT_EQ(shape.getGeometry().size(), 1u) << "the previous list stays";

    // getGeometry hands out copies; geometry() the list itself.
    shape.getGeometry().clear();
    EXPECT_EQ(shape.geometry().size(), 1u);
    shape.geometry().push_back(line3d);
    EXPECT_EQ(shape.getGeometry().size(), 2u);

    // Id 0 keeps a 3D path invalid even after geometry is added.
    EXPECT_FALSE(ShapePath3d(0).isValid());
    ShapePath3d zero(0);
    zero.geometry().push_back(line3d);
    EXPECT_FALSE(zero.isValid());

    EXPECT_EQ(shape.setGeometry({}), ResultCode::Success);
    // An empty list is accepted, but update then has nothing to write.
    EXPECT_FALSE(shape.update());
}

} // namespace
} // namespace mervik::SceneBridge
