// Shape, point and 3D shape paths over the recorder: width rules, geometry written as path commands,
// writer use inside and outside write batches, and the graphic attach rule.
#include "resource/RecordedCalls.h"

#include "SceneGraphic/PolylineUtils.h"
#include "SceneGraphic/SceneWriteBatchScope.h"
#include "SceneResource/ShapePathImpl.h"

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

constexpr double kPi = 3.14159265358979323846;

std::shared_ptr<GeometryUnit> unit(std::shared_ptr<geometry::Geometry> g, float start = 1.0f, float end = 1.0f)
{
    auto u = std::make_shared<GeometryUnit>();
    u->geometry = std::move(g);
    u->startWidth = start;
    u->endWidth = end;
    return u;
}

std::shared_ptr<geometry::Geometry> seg(Point2d a, Point2d b)
{
    return std::make_shared<geometry::LineSeg2d>(a, b);
}

// The calls after the path's creation, with the path handle left in.
std::vector<std::string> pathCalls()
{
    return sentCalls({});
}

class ShapePaths : public ::testing::Test
{
protected:
    void SetUp() override { rec::reset(); }
};

TEST_F(ShapePaths, WidthRules)
{
    struct Case
    {
        float start, end;
        bool variable;
    };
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
    EXPECT_FALSE(empty.update());
    EXPECT_EQ(empty.getConstantLineWidth(), 1.0f);
    EXPECT_FALSE(empty.isVarLineWidth());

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
    const ShapePath copy = shape;
    shape.setColor({0.5f, 0.25f, 0.0f, 1.0f});
    shape.setLineWidthType(PathLineWidthType(3));
    EXPECT_EQ(copy.getColor(), (std::array<float, 4>{0.5f, 0.25f, 0.0f, 1.0f}));
    EXPECT_EQ(int(copy.getLineWidthType()), 3);
    EXPECT_EQ(copy.getType(), SceneResourceType::ShapePath);
    EXPECT_EQ(PointPath(5).getType(), SceneResourceType::PointPath);
    EXPECT_EQ(ShapePath3d(6).getType(), SceneResourceType::ShapePath3d);
    EXPECT_EQ(ShapePath(7).getColor(), (std::array<float, 4>{1, 1, 1, 1}));
}

TEST_F(ShapePaths, CreationWritersAndTagging)
{
    // Outside a batch: one writer creates the path, one tags it.
    { ShapePath shape(42); EXPECT_TRUE(shape.isValid()); }
    EXPECT_EQ(rec::count("hxr2dCreatePathWriter"), 2u);
    EXPECT_EQ(rec::count("hxr2dPathWriterHandleDestroy"), 2u);
    EXPECT_EQ(rec::lines("hxr2dSetPathBusinessId").size(), 1u);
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
        EXPECT_EQ(rec::count("hxr2dCreatePath"), 2u);
        EXPECT_EQ(rec::count("hxr2dPathPoint"), 1u);
    }

    // No writer: the path has no handle, the object is invalid and writes are skipped.
    rec::clearCalls();
    rec::failNext("hxr2dCreatePathWriter");
    PointPath orphan(45);
    EXPECT_FALSE(orphan.isValid());
    rec::clearCalls();
    orphan.setPoint({3, 4});
    EXPECT_TRUE(rec::calls().empty());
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
    EXPECT_EQ(sentCalls({"PW#"}), (std::vector<std::string>{
        "hxr2dClearPath(" + path + ")", "hxr2dPathPoint(" + path + ", (1, 2))",
        "hxr2dClearPath(" + path + ")", "hxr2dPathPoint(" + path + ", (5, 6))"}));
    EXPECT_EQ(point.getPoint().x, 5.0);
    EXPECT_EQ(point.getPoint().y, 6.0);
}

} // namespace
} // namespace mervik::SceneBridge
