/*
 * Exercises the sweep-line pieces used to hatch regions: the scanline edge table that activates
 * and retires segments as a vertical scanline moves right, crossing order and height queries with
 * their side rules, loop-to-segment building, the style rules that pair crossings into spans, and
 * numeric helpers for tolerances, extents, areas and pattern density. The edge-table tests call
 * initScanlineEdgeTable once, then advanceScanlineEdgeTable with growing x, and run queries in
 * between. Segments come from edge(), which stores both ends and the slope.
 */
#include "ShapeKernel/HatchPatternOps.h"
#include "ShapeKernel/HatchSpans.h"
#include "ShapeKernel/ScanlineEdgeTable.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mervik::geometry::test {
namespace {

// Builds a sweep segment from (ax, ay) to (bx, by) with slope dy/dx; every call here keeps ax and
// bx apart, so the division never meets a zero width.
SweepSwLnSegment edge(double ax, double ay, double bx, double by)
{
    return {ax, ay, bx, by, (by - ay) / (bx - ax)};
}

TEST(ScanlineEdgeTableTest, ActivationAndQueries)
{
    const double t = 1e-6;
    // 0: wide, 1: narrower than t, 2 and 3 meet at (5, 1) with slopes -1 and 1, 4 starts at x = 5.
    const std::vector<SweepSwLnSegment> segs{edge(0, 0, 10, 0), edge(3, 5, 3 + 5e-7, 5), edge(0, 6, 5, 1),
                                             edge(5, 1, 8, 4), edge(5, 9, 9, 9)};
    ScanlineEdgeTable table;
    initScanlineEdgeTable(segs, t, table);
    // There are five segments, but segment 1 is narrower than t in x, so only four add a start and
    // an end event: eight in all.
    EXPECT_EQ(table.events.size(), 8u) << "the narrow segment has no events";
    // Events are ordered by x: the starts of 0 and 2 at x = 0 come first, then at x = 5 the starts
    // of 3 and 4 sort ahead of the end of 2.
    EXPECT_TRUE(table.events[2].isStart && table.events[3].isStart && !table.events[4].isStart)
        << "starts before ends at one x";

    std::vector<std::int32_t> order;
    std::vector<double> heights;
    // At x = 3 only 0 (height 0) and 2 (height 3) are active.
    advanceScanlineEdgeTable(table, 3, t);
    scanlineCrossingOrder(table, 3, t, false, order);
    EXPECT_EQ(order, (std::vector<std::int32_t>{0, 2}));

    advanceScanlineEdgeTable(table, 5, t);
    // At x = 5 with end points included, 2 and 3 both sit at height 1, so slope -1 puts 2 before
    // 3; 4 follows at height 9.
    scanlineCrossingOrder(table, 5, t, true, order);
    EXPECT_EQ(order, (std::vector<std::int32_t>{0, 2, 3, 4})) << "equal heights by slope";
    // Excluding end points drops 2, which ends here, and 3 and 4, which start here, leaving only
    // segment 0.
    scanlineCrossingOrder(table, 5, t, false, order);
    EXPECT_EQ(order, (std::vector<std::int32_t>{0})) << "ends within t left out";

    // Passing the end of 2 clears its active flag without shrinking the list; retireScanlineEdges
    // does the compaction.
    advanceScanlineEdgeTable(table, 6, t);
    EXPECT_EQ(table.activeFlags[2], 0);
    EXPECT_EQ(table.activeList.size(), 4u) << "retired edge kept until compaction";
    scanlineCrossingHeights(table, 6, t, true, heights);
    EXPECT_EQ(heights.size(), 3u);
    // By x = 8.5 segment 3 has ended too, at x = 8, so compaction leaves 0 and 4.
    retireScanlineEdges(table, 8.5, t);
    EXPECT_EQ(table.activeList, (std::vector<std::uint64_t>{0, 4}));

    // A snapshot lists segment ids directly, here including 99, past the five segments; at x = 9.5
    // segment 4 has ended at x = 9, so only 0 answers.
    SweepSwLnSnapshot snap{0, 0, {4, 0, 99}};
    snapshotCrossingHeights(snap, segs, 9.5, t, true, heights);
    EXPECT_EQ(heights, (std::vector<double>{0})) << "out of range and ended segments skipped";
}

TEST(ScanlineEdgeTableTest, HalfOpenSides)
{
    const double t = 1e-6;
    // 0 spans the scanline x = 5; 1 ends there and 2 starts there at (5, 1) (a loop passing through);
    // 3 and 4 start at (5, 7) (a loop turning back); 5 and 6 end at (5, 9).
    const std::vector<SweepSwLnSegment> segs{edge(0, 0, 10, 0), edge(0, 6, 5, 1),   edge(5, 1, 8, 4),
                                             edge(5, 7, 8, 8),  edge(5, 7, 8, 6),   edge(2, 8, 5, 9),
                                             edge(2, 10, 5, 9)};
    ScanlineEdgeTable table;
    initScanlineEdgeTable(segs, t, table);
    // Right takes edges leaving x = 5 to the right, Left those arriving from the left, Closed
    // both, and Interior only edges passing through. Ties at one height come out by rising slope
    // on every side, so 4 (slope -1/3) leads 3 (slope 1/3) and 6 leads 5.
    const struct
    {
        double x;
        ScanlineSide side;
        std::vector<std::int32_t> order;
    } cases[] = {
        {5, ScanlineSide::Right, {0, 2, 4, 3}},
        {5 + 0.5 * t, ScanlineSide::Right, {0, 2, 4, 3}},
        {5, ScanlineSide::Left, {0, 1, 6, 5}},
        {5 - 0.5 * t, ScanlineSide::Left, {0, 1, 6, 5}},
        {5, ScanlineSide::Closed, {0, 1, 2, 4, 3, 6, 5}},
        {5, ScanlineSide::Interior, {0}},
    };
    std::vector<std::int32_t> order;
    std::vector<double> heights;
    // The table is advanced only to 5 - t, yet the queries up to 5 + t/2 still report the edges
    // that start at 5.
    advanceScanlineEdgeTable(table, 5 - t, t);
    // 5 - t/2 lies within t of the end points at x = 5, while x = 4 is no segment's end.
    EXPECT_TRUE(scanlineMeetsEdgeEnd(table, 5 - 0.5 * t, t));
    EXPECT_FALSE(scanlineMeetsEdgeEnd(table, 4, t));
    for (const auto& c : cases) {
        scanlineCrossingOrder(table, c.x, t, c.side, order);
        EXPECT_EQ(order, c.order) << "x " << c.x << " side " << int(c.side);
        scanlineCrossingHeights(table, c.x, t, c.side, heights);
        EXPECT_EQ(heights.size(), c.order.size()) << "x " << c.x << " side " << int(c.side);
        const SweepSwLnSnapshot all{0, 0, {0, 1, 2, 3, 4, 5, 6}};
        snapshotCrossingHeights(all, segs, c.x, t, c.side, heights);
        EXPECT_EQ(heights.size(), c.order.size()) << "snapshot, x " << c.x << " side " << int(c.side);
    }
}

TEST(ScanlineEdgeTableTest, LoopEdgesWithIds)
{
    std::vector<SweepSwLnSegment> segs;
    std::vector<std::int32_t> ids;
    // The first loop is a triangle tagged 7 and gives three segments; the second, tagged 8, has
    // sides of about 1e-7, below the 1e-6 tolerance, and adds none.
    buildLoopSweepSwLnSegments({{{0, 0}, {2, 0}, {1, 2}}, {{0, 0}, {1e-7, 0}, {0, 1e-7}}}, {7, 8}, 1e-6, segs, ids,
                               -1, 0, false);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{7, 7, 7}));
    // One loop but two ids: the lengths disagree and both outputs are left empty.
    buildLoopSweepSwLnSegments({{{0, 0}}}, {1, 2}, 1e-6, segs, ids, -1, 0, false);
    EXPECT_TRUE(segs.empty() && ids.empty()) << "length mismatch";
    // A 10,000 diagonal welds at 3.5: the 2-unit steps merge.
    std::vector<Point2d> big;
    for (int i = 0; i <= 40; ++i)
        big.emplace_back(i * 2.0, 0);
    big.emplace_back(6000, 8000);
    buildLoopSweepSwLnSegments({big}, {0}, 1e-6, segs, ids, -1, 3, true);
    EXPECT_LT(segs.size(), 30u);
}

TEST(HatchSpansTest, Styles)
{
    // Loops: 0 outer A (0x001), 1 island B (0), 2 exclusion E (0x008 | 0x001), 3 B with 0x010.
    const std::uint32_t compat[] = {0x001, 0x000, 0x009, 0x010};
    // Maps each crossing index to its loop: 0 and 3 to A, 1 and 2 to B, 4 and 5 to E, 6 and 7 to
    // loop 3.
    const std::vector<std::int32_t> loopOf{0, 1, 1, 0, 2, 2, 3, 3};
    struct Case
    {
        const char* label;
        int style;
        std::vector<std::int32_t> crossings;
        bool skipMarked;
        std::vector<StrokeSpan> spans;
        std::vector<std::int32_t> hidden;
    };
    // Crossings are indices into loopOf; each expected span names its two bounding crossings, and
    // hidden lists crossings suppressed inside an exclusion.
    const Case cases[] = {
        {"A B B A style 0", 0, {0, 1, 2, 3}, false, {{0, 1}, {2, 3}}, {}},
        {"B skipped in style 1", 1, {0, 1, 2, 3}, false, {{0, 3}}, {}},
        {"exclusion A E E A", 0, {0, 4, 5, 3}, false, {{0, 4}, {5, 3}}, {}},
        {"regular inside exclusion is hidden", 0, {0, 4, 6, 7, 5, 3}, true, {{0, 4}, {5, 3}}, {6, 7}},
        {"three regular, middle ignored", 0, {0, 1, 3}, false, {{0, 3}}, {}},
        {"three regular with skipMarked", 0, {0, 1, 3}, true, {{0, 1}}, {}},
        {"style 7 acts as 0", 7, {0, 1, 2, 3}, false, {{0, 1}, {2, 3}}, {}},
        {"style 2 exclusion", 2, {0, 4, 5, 3}, false, {{0, 4}, {5, 3}}, {}},
    };
    for (const Case& c : cases) {
        std::vector<StrokeSpan> spans;
        std::vector<std::int32_t> hidden;
        buildStrokeSpans(c.style, c.crossings, spans, &hidden, loopOf, compat, c.skipMarked);
        EXPECT_EQ(spans, c.spans) << c.label;
        EXPECT_EQ(hidden, c.hidden) << c.label;
    }
    // With no compatibility table the call yields nothing, and it also clears the span left in the
    // vector beforehand.
    std::vector<StrokeSpan> spans{{1, 2}};
    buildStrokeSpans(0, {0, 3}, spans, nullptr, loopOf, nullptr, false);
    EXPECT_TRUE(spans.empty()) << "no compatibility types";

    EXPECT_EQ(compatTypesFromRawFlags(0x10F), 0x139u);
    EXPECT_TRUE(isExcludedRawLoop(0x100, 0, true));
    EXPECT_FALSE(isExcludedRawLoop(0x100, 1, true));
    EXPECT_FALSE(isExcludedRawLoop(0x1, 0, false));
    EXPECT_FALSE(isPrimaryStyleCompatType(0x019));
    EXPECT_TRUE(rawLoopParticipates(0x4, 1));
    EXPECT_FALSE(rawLoopParticipates(0x4, 2));
    EXPECT_FALSE(rawLoopParticipates(0x2, 3));
}

TEST(HatchPatternOpsTest, ScanlineSpans)
{
    const std::vector<SweepSwLnSegment> segs{edge(0, 0, 10, 0), edge(0, 1, 10, 1), edge(2, 5, 4, 7)};
    // out starts with one default entry, and an empty span list leaves it empty, so each call
    // refills out rather than adding to it.
    std::vector<HatchDiscretizer::StrokeSegment2d> out{{}};
    appendScanlineSpans({}, segs, 1, 0, out);
    EXPECT_TRUE(out.empty());
    // At x = 1 with minimum length 1, pair 0, 1 spans heights 0 to 1, exactly the minimum; the
    // pairs naming segments past the three given add nothing; pair 1, 2 runs from 1 to 5 and is
    // kept.
    appendScanlineSpans({{0, 1}, {0, 1u << 31}, {1, 2}, {0, 9}}, segs, 1, 1.0, out);
    ASSERT_EQ(out.size(), 1u) << "a span of exactly the minimum is dropped";
    EXPECT_EQ(out[0].start.y, 1) << "left of its start a segment has y0";
    EXPECT_EQ(out[0].end.y, 5);
    // Segment 2 ended at x = 4, so at x = 9 it stands at its end height 7; finding this span in
    // out[0] again shows the refill.
    appendScanlineSpans({{2, 0}}, segs, 9, 0, out);
    EXPECT_EQ(out[0].end.y, 7) << "right of its end y1";
}

TEST(HatchPatternOpsTest, NumericExamples)
{
    struct Case
    {
        const char* label;
        Point2d lo, hi;
        double v, expected;
    };
    const Case cases[] = {
        {"degenerate box", {1, 1}, {1, 1}, 3, 3},
        {"ratio above 0.005", {0, 0}, {600, 800}, 10, 0},
        {"2 by 300", {0, 0}, {2, 300}, 1, 1},
        {"30 by 40, 0.1", {0, 0}, {30, 40}, 0.1, 0.1},
        {"30 by 40, 0.2", {0, 0}, {30, 40}, 0.2, 0.2},
        {"1000 by 1000", {0, 0}, {1000, 1000}, 5, 0.5},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(extentsToleranceCandidate(c.lo, c.hi, c.v), c.expected) << c.label;

    PatternTolerances pt;
    patternTolerancesFromExtents(pt, {0, 0}, {10, 5}, 1e-12);
    EXPECT_DOUBLE_EQ(pt.pointTolerance, 1e-12 / 3);
    EXPECT_DOUBLE_EQ(pt.lengthTolerance, 15e-12);
    // The same 10 by 5 box moved to x = 2e6 gets both tolerances a hundred times larger, so
    // coordinate size feeds them as well as box size.
    patternTolerancesFromExtents(pt, {2e6, 0}, {2e6 + 10, 5}, 1e-12);
    EXPECT_DOUBLE_EQ(pt.pointTolerance, 1e-10 / 3);
    EXPECT_NEAR(pt.lengthTolerance, 15e-10, 1e-22);
    // Tightening with 0 brings a length tolerance of 1e-9 down to 1e-10 and leaves 1e-10 alone,
    // while 0.5 leaves 1e-9 as it is.
    PatternTolerances tight{0, 1e-10};
    tightenLengthTolerance(tight, 0);
    EXPECT_EQ(tight.lengthTolerance, 1e-10);
    tight.lengthTolerance = 1e-9;
    tightenLengthTolerance(tight, 0.5);
    EXPECT_EQ(tight.lengthTolerance, 1e-9);
    tightenLengthTolerance(tight, 0);
    EXPECT_DOUBLE_EQ(tight.lengthTolerance, 1e-10);

    Extents2d box;
    addLoopsToExtents(std::vector<Point2d>{{5, 5}}, {{{0, 0}, {2, 1}, {0, 0}}, {{-3, -3}, {-3, -3}}}, box);
    EXPECT_EQ(box.minPoint().x, -3) << "a two-point loop with equal points counts";
    EXPECT_EQ(box.maxPoint().x, 2) << "the one-point loop counts not";

    const std::vector<Point2d> unit{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_EQ(signedPolygonArea(unit), 1);
    EXPECT_EQ(signedPolygonArea(std::vector<Point2d>(unit.rbegin(), unit.rend())), -1);
    EXPECT_EQ(signedPolygonArea(std::vector<Point2d>{{0, 0}, {1, 1}}), 0);
}

TEST(HatchPatternOpsTest, LineCountAndDensity)
{
    const std::vector<Extents2d> boxes{Extents2d({0, 0}, {10, 10})};
    // Vertical lines one unit apart: offsetX turned by 0 is the spacing across x... use angle pi/2.
    std::vector<HatchLine> lines{HatchLine(0, 0, 0, 0, -1)};
    lines.emplace_back(0, 0, 0, 0, 0); // zero offsets: skipped
    Extents2d e;
    double segments = 0;
    const double n = estimatePatternLineCount(boxes, lines, 1, 1.5707963267948966, e, segments);
    EXPECT_NEAR(n, 5, 1e-9) << "half of ten crossings";
    EXPECT_NEAR(segments, 10, 1e-9) << "a solid line counts one segment per crossing";

    bool dense = true, within = false;
    EXPECT_TRUE(checkPatternDensity(boxes, lines, 1, 1.5707963267948966, 1, 0, false, nullptr, dense, within));
    EXPECT_FALSE(dense);
    EXPECT_TRUE(checkPatternDensity(boxes, lines, 1, 1.5707963267948966, 5, 2, false, nullptr, dense, within));
    EXPECT_TRUE(dense && within) << "ten or fewer loops never fail";
    EXPECT_FALSE(checkPatternDensity(boxes, lines, 1, 1.5707963267948966, 11, 2, false, nullptr, dense, within));
    EXPECT_FALSE(within);
    // A budget whose tenfold exceeds 32 bits.
    EXPECT_TRUE(checkPatternDensity(boxes, lines, 1, 1.5707963267948966, 1, 500000000u, true, nullptr, dense, within));
    EXPECT_FALSE(dense);
}

} // namespace
} // namespace mervik::geometry::test
