/*
 * Checks the shape kernel's box tree against a brute-force scan, then the boundary loop rebuild,
 * raw loop classification by fill rule, fill-point classification, and normalization by the raw
 * adapter. Most checks compare signed areas, where counter-clockwise counts positive, together
 * with loop counts and nesting depths. Adapter requests are served through the serve callback,
 * which reads a Served record through userData and counts its calls so a test can see where
 * normalization stopped. Random loop sets are checked against an even-odd sample count on a grid,
 * and the refusal tests make sure a rejected request does not disturb an earlier result.
 */
#include "ShapeKernel/BoundaryLoopRebuild.h"
#include "ShapeKernel/GeHatchRawAdapter.h"
#include "ShapeKernel/HatchPatternOps.h"

#include "../src/BoxTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace mervik::geometry::test {
namespace {

using Loop = std::vector<Point2d>;

// The loop is counter-clockwise, with positive area, when x1 > x0 and y1 > y0; passing it through
// reversed gives the clockwise form with negative area.
Loop rect(double x0, double y0, double x1, double y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

Loop reversed(Loop l)
{
    std::reverse(l.begin(), l.end());
    return l;
}

double area(ArrayView<Point2d> v)
{
    return signedPolygonArea(v);
}

// The tree lists exactly the boxes a scan of all of them finds, NaN and unbounded boxes included.
TEST(BoxTreeTest, QueriesMatchAFullScan)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The fixed seed keeps the boxes and the queries the same on every run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0.0, 100.0);
    for (std::size_t n : {0u, 1u, 9u, 300u}) {
        std::vector<AlignedBox> boxes;
        for (std::size_t i = 0; i < n; ++i) {
            // Every seventh box, where i % 7 == 0, may be up to 100 wide and the rest at most 5,
            // which mixes large and small boxes; each box is half as tall as it is wide.
            const double x = u(rng), y = u(rng), w = u(rng) * (i % 7 == 0 ? 1.0 : 0.05);
            boxes.push_back({x, y, x + w, y + w * 0.5});
        }
        // Once there are at least three boxes, index 1 gets a NaN coordinate and index 2 covers
        // the whole plane, so the tree must deal with both.
        if (n > 2) {
            boxes[1] = {nan, 0, 1, 1};
            boxes[2] = {-inf, -inf, inf, inf};
        }
        const BoxTree tree(boxes);
        for (int q = 0; q < 200; ++q) {
            const Point2d p(u(rng), u(rng));
            const AlignedBox b{p.x, p.y, p.x + u(rng) * 0.1, p.y + u(rng) * 0.1};
            std::vector<std::uint32_t> expectPoint, expectBox, gotPoint, gotBox;
            for (std::uint32_t i = 0; i < boxes.size(); ++i) {
                // The expected lists count a NaN box as a hit for every query, so the tree has to
                // report such boxes without testing them.
                if (boxes[i].hasNaN() || boxes[i].contains(p))
                    expectPoint.push_back(i);
                if (boxes[i].hasNaN() || boxes[i].overlaps(b))
                    expectBox.push_back(i);
            }
            tree.forEachContaining(p, [&](std::uint32_t i) { gotPoint.push_back(i); });
            tree.forEachOverlapping(b, [&](std::uint32_t i) { gotBox.push_back(i); });
            // The tree may report hits in any order, so its lists are sorted before comparison,
            // while the expected lists are already ascending.
            std::sort(gotPoint.begin(), gotPoint.end());
            std::sort(gotBox.begin(), gotBox.end());
            EXPECT_EQ(gotPoint, expectPoint);
            EXPECT_EQ(gotBox, expectBox);
        }
    }
}

TEST(BoundaryLoopRebuildTest, OverlappingSquaresGiveTheUnionAndTheCommonSquareAsHole)
{
    GeHatchRawAdapter::RebuildResult out;
    // The two 2 by 2 squares share the unit square from (1, 1) to (2, 2); the union has 8 corners
    // and area 4 + 4 − 1 = 7, and the shared square comes back at depth 1 as a clockwise hole of
    // area −1. The arguments after the loops are the tolerance 1e-6 and fill rule 0.
    ASSERT_TRUE(rebuildBoundaryLoops({{rect(0, 0, 2, 2), 0, 1}, {rect(1, 1, 3, 3), 0, 2}}, 1e-6, 0, out));
    ASSERT_EQ(out.boundaryLoopCount(), 2u);
    GeHatchRawAdapter::PointView v;
    ASSERT_TRUE(out.boundaryLoopView(0, v));
    EXPECT_EQ(v.size(), 8u);
    EXPECT_NEAR(area(v), 7.0, 1e-9) << "the union, counter-clockwise";
    EXPECT_EQ(out.boundaryLoopDepthsView()[0], 0);
    ASSERT_TRUE(out.boundaryLoopView(1, v));
    EXPECT_NEAR(area(v), -1.0, 1e-9) << "the common square, clockwise";
    EXPECT_EQ(out.boundaryLoopDepthsView()[1], 1);
    ASSERT_EQ(out.holeLoopCount(), 1u);
    EXPECT_EQ(out.holeLoopDepthsView()[0], 1);
    EXPECT_EQ(out.outerLoopCount(), 1u);
}

TEST(BoundaryLoopRebuildTest, Cases)
{
    struct Case
    {
        const char* label;
        std::vector<RawLoop> loops;
        bool ok;
        std::vector<double> areas; // signed, in output order
    };
    const Case cases[] = {
        {"squares touching at a vertex: one loop of 8 points",
         {{rect(-1, -1, 0, 0), 0, 1}, {rect(0, 0, 1, 1), 0, 2}}, true, {2.0}},
        {"a repeated loop adds no fill", {{rect(0, 0, 1, 1), 0, 1}, {rect(0, 0, 1, 1), 0, 2}}, true, {1.0}},
        {"a reversed repeat adds no fill",
         {{rect(0, 0, 1, 1), 0, 1}, {reversed(rect(0, 0, 1, 1)), 0, 2}}, true, {1.0}},
        {"square with a hole", {{rect(0, 0, 4, 4), 6, 0}, {rect(1, 1, 2, 2), 0, 1}}, true, {16.0, -1.0}},
        {"edges below tol disappear", {{{{0, 0}, {1e-8, 0}, {0, 1e-8}}, 0, 1}}, false, {}},
        {"a face below tol squared is dropped", {{{{0, 0}, {1, 0}, {2, 1e-13}}, 0, 1}}, false, {}},
        {"no loop", {}, false, {}},
        {"non-finite point takes its loop out", {{{{0, 0}, {NAN, 0}, {1, 1}}, 0, 1}, {rect(0, 0, 1, 1), 0, 2}},
         true, {1.0}},
    };
    for (const Case& c : cases) {
        GeHatchRawAdapter::RebuildResult out;
        EXPECT_EQ(rebuildBoundaryLoops(c.loops, 1e-6, 0, out), c.ok) << c.label;
        // The count is compared even when the call is expected to fail, so a refused rebuild must
        // leave no boundary loops behind.
        ASSERT_EQ(out.boundaryLoopCount(), c.areas.size()) << c.label;
        for (std::size_t i = 0; i < c.areas.size(); ++i) {
            GeHatchRawAdapter::PointView v;
            ASSERT_TRUE(out.boundaryLoopView(i, v));
            EXPECT_NEAR(area(v), c.areas[i], 1e-9) << c.label << " loop " << i;
        }
    }
    GeHatchRawAdapter::RebuildResult touching;
    // The vertex count is checked separately because the cases above check only areas; two squares
    // touching at a corner become a single 8-point loop of area 2.
    ASSERT_TRUE(rebuildBoundaryLoops({{rect(-1, -1, 0, 0), 0, 1}, {rect(0, 0, 1, 1), 0, 2}}, 1e-6, 0, touching));
    GeHatchRawAdapter::PointView v;
    ASSERT_TRUE(touching.boundaryLoopView(0, v));
    EXPECT_EQ(v.size(), 8u);
}

TEST(RawLoopClassifyTest, FillRulesAndDuplicates)
{
    const Loop outer = rect(0, 0, 10, 10);
    const Loop hole = rect(2, 2, 4, 4);
    struct Case
    {
        const char* label;
        std::vector<RawLoop> loops;
        int rule;
        int applied, fallback;
        std::vector<int> fill;
    };
    // Each fill vector holds one entry per input loop, with 1 when that loop is a fill boundary. A
    // repeat of a loop in either direction is set to 0, but the same square listed from another
    // corner is kept as a second boundary.
    const Case cases[] = {
        {"rule 0", {{outer, 6, 0}, {hole, 0, 1}, {hole, 0, 2}}, 0, 0, 0, {1, 1, 0}},
        {"rule 2, hole without bit 1 takes no part", {{outer, 6, 0}, {hole, 0, 1}}, 2, 1, 0, {1, 0}},
        {"rule 2, loop outside the outer", {{outer, 6, 0}, {rect(20, 20, 21, 21), 2, 1}}, 2, 0, 1, {1, 1}},
        {"reversed repeat", {{hole, 0, 0}, {reversed(hole), 0, 1}}, 0, 0, 0, {1, 0}},
        {"repeat from another corner", {{hole, 0, 0}, {{{4, 2}, {4, 4}, {2, 4}, {2, 2}}, 0, 1}}, 0, 0, 0, {1, 1}},
        {"short loop", {{{{0, 0}, {1, 1}}, 4, 0}}, 1, 0, 1, {0}},
        {"open loop excluded", {{outer, 6, 0}, {hole, 1, 1}}, 0, 0, 0, {1, 0}},
    };
    for (const Case& c : cases) {
        // The classification uses tolerance 1e-6, and applied and fallback report which fill rule
        // was finally used and whether a fallback was taken.
        const LoopClassification r = classifyRawLoops(c.loops, c.rule, 1e-6);
        EXPECT_EQ(r.appliedFillRule, c.applied) << c.label;
        EXPECT_EQ(r.fallbackPolicy, c.fallback) << c.label;
        EXPECT_EQ(r.fillBoundary, std::vector<std::int32_t>(c.fill.begin(), c.fill.end())) << c.label;
    }
}

TEST(RawLoopClassifyTest, FillPoints)
{
    // A (raw 0x2) with island B (no bits); the point lies in both.
    const std::vector<RawLoop> loops{{rect(0, 0, 10, 10), 0x2, 0}, {rect(2, 2, 6, 6), 0, 1}};
    const std::vector<std::int32_t> on{1, 1};
    struct Case
    {
        const char* label;
        int mode, applied;
        std::uint8_t filled;
    };
    const Case cases[] = {
        {"mode 0, rule 1: one non-outer loop", 0, 1, 0},
        {"mode 1, rule 1", 1, 1, 1},
        {"mode 0, rule 0: parity even", 0, 0, 0},
        {"mode 2, rule 1 without primary", 2, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(classifyFillPoints({{3, 3}}, loops, on, {0, 0}, c.mode, c.applied, 1e-6)[0], c.filled) << c.label;
    const std::vector<RawLoop> open{{rect(0, 0, 10, 10), 0x1, 0}};
    EXPECT_EQ(classifyFillPoints({{3, 3}}, open, {1}, {0}, 0, 0, 1e-6)[0], 0) << "open loop";
    // A point exactly on the largest x of the loop counts as outside it.
    EXPECT_EQ(classifyFillPoints({{10, 5}}, {{rect(0, 0, 10, 10), 0, 0}}, {1}, {0}, 0, 0, 1e-6)[0], 0)
        << "at the loop's largest x the loop is gone";
    // With no points the result is empty, and with no loops every point is reported as unfilled.
    EXPECT_TRUE(classifyFillPoints({}, loops, on, {}, 0, 0, 1e-6).empty());
    EXPECT_EQ(classifyFillPoints({{1, 1}, {3, 3}}, {}, {}, {}, 0, 0, 1e-6), (std::vector<std::uint8_t>{0, 0}));
}

// Normalisation over a view: loops served by a callback.
struct Served
{
    std::vector<Loop> loops;
    std::vector<std::uint32_t> flags;
    int calls = 0;
};

// Returns loop i and its flag word, or 0 when flags is shorter than loops, through the out
// pointers; the counter lets a test check how many loops were read before normalize gave up.
bool serve(std::uint64_t i, GeHatchRawAdapter::PointView* v, std::uint32_t* f, void* user)
{
    auto* s = static_cast<Served*>(user);
    ++s->calls;
    *v = s->loops[i];
    *f = i < s->flags.size() ? s->flags[i] : 0;
    return true;
}

// The request holds pointers into primary and served, so both must stay alive until normalize
// returns; countSweepEvents is turned on so the tests can check sweepEventCount.
GeHatchRawAdapter::RequestView view(const Loop& primary, Served& served, std::uint32_t mode = 0)
{
    GeHatchRawAdapter::RequestView r;
    r.primaryPoints = primary.data();
    r.primaryPointCount = primary.size();
    r.loopCount = served.loops.size();
    r.loopAt = serve;
    r.userData = &served;
    r.fillMode = mode;
    r.countSweepEvents = true;
    return r;
}

// Clockwise holes have negative area, so adding them subtracts them; the square with a 2 by 2 hole
// gives 100 + (−4) = 96.
double componentArea(const GeHatchRawAdapter::Result& r)
{
    double total = 0;
    for (std::uint64_t i = 0; i < r.solidFillComponentCount(); ++i) {
        HatchSolidFillComponent2d c;
        r.solidFillComponentAt(i, c);
        total += area(c.outerView());
        for (std::size_t h = 0; h < c.holeCount(); ++h) {
            ArrayView<Point2d> v;
            c.holeView(h, v);
            total += area(v);
        }
    }
    return total;
}

TEST(GeHatchRawAdapterTest, Fixtures)
{
    struct Case
    {
        const char* label;
        Loop primary;
        std::vector<Loop> loops;
        std::uint32_t mode;
        std::size_t components;
        double filled;
        std::size_t inner;
    };
    // "Overlapping squares" fills 7 − 1 = 6 under even-odd, and "island in a hole" keeps 100 − 36
    // in one component and the 4 of the island in another, 68 in all; mode 1 drops the island and
    // leaves 64.
    const Case cases[] = {
        {"square with hole", rect(0, 0, 10, 10), {rect(2, 2, 4, 4)}, 0, 1, 96, 1},
        {"clockwise primary", reversed(rect(0, 0, 10, 10)), {reversed(rect(2, 2, 4, 4))}, 0, 1, 96, 1},
        {"overlapping squares", rect(0, 0, 2, 2), {rect(1, 1, 3, 3)}, 0, 1, 6, 1},
        {"island in a hole", rect(0, 0, 10, 10), {rect(2, 2, 8, 8), rect(4, 4, 6, 6)}, 0, 2, 100 - 36 + 4, 1},
        {"outermost drops the island", rect(0, 0, 10, 10), {rect(2, 2, 8, 8), rect(4, 4, 6, 6)}, 1, 1, 64, 1},
        {"primary alone", rect(0, 0, 1, 1), {}, 0, 1, 1, 0},
        {"short request loops take no part", rect(0, 0, 10, 10), {{{1, 1}, {2, 2}}, rect(2, 2, 4, 4)}, 0, 1, 96,
         1},
    };
    for (const Case& c : cases) {
        Served served{c.loops, {}};
        GeHatchRawAdapter::Result r;
        ASSERT_TRUE(GeHatchRawAdapter::normalize(view(c.primary, served, c.mode), r)) << c.label;
        EXPECT_TRUE(r.isValid());
        EXPECT_EQ(r.solidFillComponentCount(), c.components) << c.label;
        EXPECT_NEAR(componentArea(r), c.filled, 1e-9) << c.label;
        // Whatever the input direction, the primary outer loop comes back counter-clockwise and
        // each inner loop clockwise.
        EXPECT_GT(area(r.primaryOuterLoopView()), 0) << c.label;
        EXPECT_EQ(r.primaryInnerLoopCount(), c.inner) << c.label;
        for (std::uint64_t i = 0; i < r.primaryInnerLoopCount(); ++i) {
            GeHatchRawAdapter::PointView v;
            r.primaryInnerLoopView(i, v);
            EXPECT_LT(area(v), 0) << c.label;
        }
        EXPECT_GT(r.sweepEventCount(), 0u) << c.label;
    }
}

TEST(GeHatchRawAdapterTest, RefusalsLeaveTheResultAsItWas)
{
    const Loop primary = rect(0, 0, 1, 1);
    Served none;
    GeHatchRawAdapter::Result r;
    ASSERT_TRUE(GeHatchRawAdapter::normalize(view(primary, none), r));
    // A snapshot of the successful result lets the tests below check that each refusal left it
    // unchanged.
    const GeHatchRawAdapter::Result before = r;

    GeHatchRawAdapter::RequestView empty = view(primary, none);
    empty.primaryPointCount = 0;
    EXPECT_FALSE(GeHatchRawAdapter::normalize(empty, r));
    GeHatchRawAdapter::RequestView noCallback = view(primary, none);
    noCallback.loopCount = 2;
    noCallback.loopAt = nullptr;
    EXPECT_FALSE(GeHatchRawAdapter::normalize(noCallback, r));
    Served withEmpty{{rect(0, 0, 1, 1), {}, rect(2, 2, 3, 3)}, {}};
    // The second served loop is empty, so normalize stops after two callback calls without asking
    // for the third, and the earlier result is kept.
    EXPECT_FALSE(GeHatchRawAdapter::normalize(view(primary, withEmpty), r));
    EXPECT_EQ(withEmpty.calls, 2);
    EXPECT_TRUE(r.isValid());
    EXPECT_EQ(r.solidFillComponentCount(), before.solidFillComponentCount());

    const Loop two{{0, 0}, {1, 1}};
    // Unlike the refusals above, a two-point primary invalidates the result, and the sweep counter
    // is reset before the refusal.
    EXPECT_FALSE(GeHatchRawAdapter::normalize(view(two, none), r));
    EXPECT_FALSE(r.isValid());
    EXPECT_EQ(r.sweepEventCount(), 0u) << "reset before counting";
}

TEST(GeHatchRawAdapterTest, RecordsCopyClearAndViews)
{
    GeHatchRawAdapter::SimpleLoop loop;
    EXPECT_EQ(loop.depth(), 0);
    EXPECT_FALSE(loop.isOuterBoundary());
    EXPECT_TRUE(loop.isFillBoundary());
    const Loop pts = rect(0, 0, 1, 1);
    loop.setPoints(pts);
    Point2d p(7, 7);
    // An out-of-range index returns false and leaves the output point as it was.
    EXPECT_FALSE(loop.pointAt(4, p));
    EXPECT_EQ(p.x, 7);
    loop = loop;
    EXPECT_EQ(loop.pointCount(), 4u);

    Served served{{rect(2, 2, 4, 4)}, {}};
    GeHatchRawAdapter::Result r;
    ASSERT_TRUE(GeHatchRawAdapter::normalize(view(rect(0, 0, 10, 10), served), r));
    GeHatchRawAdapter::Result copy = r;
    r = r;
    r.clear();
    EXPECT_FALSE(r.isValid());
    EXPECT_EQ(r.solidFillComponentCount() + r.fillBoundaryCount() + r.primaryInnerLoopCount(), 0u);
    EXPECT_EQ(r.sweepEventCount(), 0u);
    EXPECT_TRUE(r.primaryOuterLoopView().empty());
    GeHatchRawAdapter::PointView v(pts.data(), 4);
    // A failed view lookup also clears the view to a null pointer with a count of zero.
    EXPECT_FALSE(r.fillBoundaryView(0, v));
    EXPECT_EQ(v.data, nullptr);
    EXPECT_EQ(v.count, 0u);
    EXPECT_TRUE(copy.isValid()) << "a copy is independent";
    // The copy keeps both fill boundaries, the outer square and the hole, after the original has
    // been cleared.
    EXPECT_EQ(copy.fillBoundaryCount(), 2u);
    HatchSolidFillComponent2d comp;
    EXPECT_FALSE(copy.solidFillComponentAt(5, comp));
    ASSERT_TRUE(copy.solidFillComponentAt(0, comp));
    // Clearing the extracted component must not change the copy, which shows that
    // solidFillComponentAt hands out its own points.
    comp.outer().clear();
    HatchSolidFillComponent2d again;
    copy.solidFillComponentAt(0, again);
    EXPECT_EQ(again.outerView().size(), 4u) << "the component was copied out";
    EXPECT_FALSE(again.holeView(1, v));

    GeHatchRawAdapter::RebuildResult rb;
    // Rule 1 with a loop outside the primary one falls back; that loop is no rule-1 type.
    ASSERT_TRUE(rebuildBoundaryLoops({{rect(0, 0, 1, 1), 4, 0}, {rect(5, 5, 6, 6), 0, 1}}, 1e-6, 1, rb));
    EXPECT_EQ(rb.fallbackPolicy(), GeHatchRawAdapter::RebuildResult::EvenOddFallback);
    GeHatchRawAdapter::RebuildResult moved = std::move(rb);
    // A move empties the source's loops but keeps its fallback policy.
    EXPECT_EQ(rb.boundaryLoopCount(), 0u);
    EXPECT_EQ(rb.fallbackPolicy(), GeHatchRawAdapter::RebuildResult::EvenOddFallback) << "kept by a move";
    EXPECT_EQ(moved.boundaryLoopCount(), 1u);
    EXPECT_FALSE(moved.holeLoopView(0, v));
}

// Even-odd pixel count of the input against the filled area of the components.
double evenOddArea(const std::vector<Loop>& loops, double cell, double extent)
{
    double filled = 0;
    // Samples the centre of each cell and casts a ray towards +x, flipping inside at every edge it
    // crosses across all loops together, so overlapping areas cancel in pairs; a cell of 0.05 over
    // 20 gives 400 × 400 samples.
    for (double y = cell / 2; y < extent; y += cell) {
        for (double x = cell / 2; x < extent; x += cell) {
            bool inside = false;
            for (const Loop& l : loops) {
                // j starts at the last point, so the closing edge from the last point back to the
                // first is tested as well.
                for (std::size_t i = 0, j = l.size() - 1; i < l.size(); j = i++) {
                    if ((l[i].y > y) != (l[j].y > y) &&
                        x < l[j].x + (y - l[j].y) * (l[i].x - l[j].x) / (l[i].y - l[j].y))
                        inside = !inside;
                }
            }
            if (inside)
                filled += cell * cell;
        }
    }
    return filled;
}

TEST(GeHatchRawAdapterTest, RandomLoopSetsNormaliseToTheEvenOddArea)
{
    std::mt19937 rng(3);
    // The points stay between 0.5 and 19.5, inside the 20 by 20 sampled square, so no filled area
    // falls outside the grid.
    std::uniform_real_distribution<double> u(0.5, 19.5);
    int checked = 0;
    for (int round = 0; round < 40; ++round) {
        std::vector<Loop> loops;
        // Each round has 1 to 4 loops of 3 to 6 random points, so loops often cross themselves and
        // each other.
        const int count = 1 + round % 4;
        for (int k = 0; k < count; ++k) {
            Loop l;
            const int n = 3 + (round + k) % 4;
            for (int i = 0; i < n; ++i)
                l.emplace_back(u(rng), u(rng));
            loops.push_back(l);
        }
        GeHatchRawAdapter::OwnedRequest req;
        req.primaryLoop = loops.front();
        req.loops.assign(loops.begin() + 1, loops.end());
        GeHatchRawAdapter::Result r;
        // Requests that normalize refuses are skipped, but at least 30 of the 40 rounds must go
        // through.
        if (!GeHatchRawAdapter::normalizeOwned(req, r))
            continue;
        // Every rebuilt loop has at least three points and runs by its depth; even-odd over the
        // rebuilt loops covers what even-odd over the input covers.
        const GeHatchRawAdapter::RebuildResult& rb = r.rebuildResult();
        std::vector<Loop> rebuilt;
        for (std::uint64_t i = 0; i < rb.boundaryLoopCount(); ++i) {
            GeHatchRawAdapter::PointView v;
            ASSERT_TRUE(rb.boundaryLoopView(i, v));
            EXPECT_GE(v.size(), 3u);
            const bool even = rb.boundaryLoopDepthsView()[i] % 2 == 0;
            EXPECT_EQ(area(v) > 0, even) << "round " << round << " loop " << i;
            rebuilt.emplace_back(v.begin(), v.end());
        }
        const double boundaryArea = evenOddArea(rebuilt, 0.05, 20);
        const double expected = evenOddArea(loops, 0.05, 20);
        // The 2% relative margin plus 0.5 allows for grid sampling error along the many slanted
        // edges.
        EXPECT_NEAR(boundaryArea, expected, 0.02 * expected + 0.5) << "round " << round;
        ++checked;
    }
    EXPECT_GE(checked, 30);
}

TEST(GeHatchRawAdapterTest, HostileInputNeverCrashes)
{
    // The primaries hold a NaN, an infinity, coordinates near the double limit, and a triangle of
    // about 1e-300, and each one is tried with tolerance zero, 1e-6 and NaN.
    const std::vector<Loop> primaries = {
        {{0, 0}, {NAN, 0}, {1, 1}},
        {{0, 0}, {INFINITY, 0}, {1, 1}},
        {{-1e300, -1e300}, {1e300, -1e300}, {1e300, 1e300}, {-1e300, 1e300}},
        {{0, 0}, {1e-300, 0}, {0, 1e-300}},
    };
    for (const Loop& p : primaries) {
        for (double tol : {0.0, 1e-6, double(NAN)}) {
            GeHatchRawAdapter::OwnedRequest req;
            req.primaryLoop = p;
            req.loops = {rect(0, 0, 1, 1), {{0, 0}, {1e300, 1}, {-1e300, 2}}};
            req.tolerance = tol;
            GeHatchRawAdapter::Result r;
            const bool ok = GeHatchRawAdapter::normalizeOwned(req, r);
            // The only requirement here is that the returned flag agrees with isValid.
            EXPECT_EQ(ok, r.isValid());
        }
    }
}

} // namespace
} // namespace mervik::geometry::test
