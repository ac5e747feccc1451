#include "../src/HatchFill.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

namespace mervik::geometry::test {
namespace {

using namespace hatch;

TEST(HatchLoopsTest, Normalisation)
{
    Loop out;
    // Clockwise unit square: reversed, starting at its former last point.
    const Loop cw{{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    ASSERT_TRUE(normalizeLoop2d(cw, 1e-9, out));
    EXPECT_EQ(out, (Loop{{1, 0}, {1, 1}, {0, 1}, {0, 0}}));

    const Loop closed{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 1e-10}};
    ASSERT_TRUE(normalizeLoop2d(closed, 1e-9, out));
    EXPECT_EQ(out.size(), 4u) << "the repeated closing point goes";

    EXPECT_FALSE(normalizeLoop2d(Loop{{0, 0}, {1, 0}, {1 + 1e-10, 0}}, 1e-9, out)) << "two points left";

    // A triangle of area exactly t^2 = 2^-20 fails; a hair more passes.
    const double t = 1.0 / 1024.0;
    EXPECT_FALSE(normalizeLoop2d(Loop{{0, 0}, {2, 0}, {1, t * t}}, t, out));
    EXPECT_TRUE(normalizeLoop2d(Loop{{0, 0}, {2, 0}, {1, 1.01 * t * t}}, t, out));
}

TEST(HatchLoopsTest, PointInOrOnLoop)
{
    const Loop sq = square(0, 0, 1);
    const struct
    {
        const char* label;
        Point2d p;
        bool inside;
    } cases[] = {
        {"inside", {0.5, 0.5}, true},
        {"5e-10 beside an edge", {0.5, -5e-10}, true},
        {"on the edge line beyond the widened box", {1.5, 0}, false},
        {"outside", {2, 0.5}, false},
        {"corner", {1, 1}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pointInOrOnLoop(c.p, sq), c.inside) << c.label;
    EXPECT_FALSE(pointInOrOnLoop({0, 0}, Loop{{0, 0}, {1, 0}}));
}

TEST(HatchLoopsTest, PreparedLoopsStrictAndLenient)
{
    const Loop outer = square(0, 0, 10);
    const std::vector<Loop> outside{square(20, 20, 1)};
    std::vector<PreparedLoop> loops;
    EXPECT_FALSE(buildPreparedLoops(outer, outside, {}, 0, 1e-9, true, loops)) << "strict";
    ASSERT_TRUE(buildPreparedLoops(outer, outside, {}, 0, 1e-9, false, loops)) << "lenient";
    EXPECT_EQ(loops.size(), 1u);

    // Outer, hole, island: depths 0, 1, 2 and the hole bits per fill style.
    const std::vector<Loop> nested{square(2, 2, 6), square(4, 4, 2)};
    ASSERT_TRUE(buildPreparedLoops(outer, nested, {}, 0, 1e-9, true, loops));
    ASSERT_EQ(loops.size(), 3u);
    EXPECT_EQ(loops[1].depth, 1);
    EXPECT_EQ(loops[2].depth, 2);
    EXPECT_EQ(loops[2].parent, 1);
    EXPECT_EQ(loops[0].children, (std::vector<std::int32_t>{1}));
    EXPECT_EQ(loops[2].sourceIndex, 1);
    const struct
    {
        std::int32_t style;
        std::vector<bool> holes;
    } styles[] = {{0, {true, false}}, {1, {true, true}}, {2, {false, false}}};
    for (const auto& s : styles) {
        std::vector<bool> bits;
        ASSERT_TRUE(classifyHoleLoops(s.style, {1, 2}, bits));
        EXPECT_EQ(bits, s.holes) << "fill style " << s.style;
    }
    std::vector<bool> bits{true};
    EXPECT_FALSE(classifyHoleLoops(3, {1}, bits));
    EXPECT_EQ(bits, std::vector<bool>{true}) << "left as it was";

    // Equal areas containing each other's mean: neither is the other's parent.
    const std::vector<Loop> twins{square(2, 2, 4), square(2, 2, 4)};
    ASSERT_TRUE(buildPreparedLoops(outer, twins, {}, 0, 1e-9, true, loops));
    EXPECT_EQ(loops[1].parent, 0);
    EXPECT_EQ(loops[2].parent, 0);

    // Type words: a text box is never a hole; bit 8 drops a hole under style 0 only.
    const std::uint32_t types[] = {8, 256};
    ASSERT_TRUE(buildPreparedLoops(outer, twins, ArrayView<std::uint32_t>(types, 2), 0, 1e-9, true, loops));
    EXPECT_EQ(loops.size(), 1u);
    ASSERT_TRUE(buildPreparedLoops(outer, twins, ArrayView<std::uint32_t>(types, 2), 1, 1e-9, false, loops));
    EXPECT_EQ(loops.size(), 2u) << "lenient keeps everything but text boxes";
}

std::size_t countNodes(const LoopTree& t)
{
    std::size_t n = 0;
    for (const auto& node : t)
        n += 1 + countNodes(node->children);
    return n;
}

TEST(HatchLoopsTest, NestingTree)
{
    LoopTree tree;
    insertLoop(tree, square(4, 4, 2));
    insertLoop(tree, square(0, 0, 10)); // takes the first as its child
    insertLoop(tree, square(20, 0, 1));
    insertLoop(tree, Loop{{0, 0}, {1, 1}}); // too short: dropped
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree[0]->points.front().x, 0.0);
    ASSERT_EQ(tree[0]->children.size(), 1u);

    // Overlapping siblings: A's first point lies in the new loop N, but N's first point lies in B,
    // so B takes N. A stays where it was instead of being lost.
    LoopTree overlap;
    insertLoop(overlap, square(0, 0, 2));                      // B
    insertLoop(overlap, square(5, 5, 2));                      // A, visited first
    insertLoop(overlap, Loop{{1, 1}, {8, 1}, {8, 8}, {1, 8}}); // N, first point inside B
    EXPECT_EQ(countNodes(overlap), 3u) << "no loop dropped";
    ASSERT_EQ(overlap.size(), 2u);
    EXPECT_EQ(overlap[1]->points.front().x, 5.0) << "A kept its place";
    EXPECT_EQ(overlap[0]->children.size(), 1u) << "B took N";
}

TEST(HatchLoopsTest, PlaneFrames)
{
    const struct
    {
        const char* label;
        Vector3d normal;
        Vector3d x;
        Vector3d y;
    } cases[] = {
        {"+Z", {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
        {"zero", {0, 0, 0}, {0, 1, 0}, {-1, 0, 0}},
        {"+X", {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
    };
    for (const auto& c : cases) {
        const PlaneFrame f = buildPlaneFrame({1, 2, 3}, c.normal);
        EXPECT_TRUE(near(f.xAxis, c.x)) << c.label;
        EXPECT_TRUE(near(f.yAxis, c.y)) << c.label;
        EXPECT_TRUE(near(f.toPlane(f.toWorld(2, -3)), Point2d(2, -3))) << c.label << ": round trip";
        EXPECT_TRUE(near(f.toPlane(Point3d(1, 2, 3) + f.normal * 5), Point2d(0, 0))) << c.label << ": along the normal";
    }
}

} // namespace
} // namespace mervik::geometry::test
