/*
 * Pins the value semantics of HatchDiscretizer's record types: default Params, hole loop type
 * lists, fill results, boundary loops, stroke scanlines and stroke results. Each test fills a
 * record, copies or moves it, then checks both sides. Copies must own their own lists, and
 * moved-from objects must lose their lists yet stay usable, with some keeping scalar fields such
 * as loop flags and scanline x. Only discretizeSolid2d runs real geometry, on a unit square, so
 * that there is a valid result to copy.
 */
#include "ShapeKernel/HatchDiscretizer.h"

#include <gtest/gtest.h>

namespace mervik::geometry::test {
namespace {

using HD = HatchDiscretizer;

TEST(HatchRecordsTest, ParamsDefaultsCopiesAndHoleTypes)
{
    HD::Params p;
    EXPECT_TRUE(p.holeLoopTypes.empty());
    EXPECT_EQ(p.tolerance, 1e-6);
    EXPECT_EQ(p.normal.z, 1.0);
    EXPECT_EQ(p.fillStyle, 0);
    EXPECT_EQ(p.uvScale, 1.0);
    EXPECT_EQ(p.outerLoopType, 6u);
    EXPECT_FALSE(p.preferScanlineFill);
    EXPECT_TRUE(p.allowFillFallback);
    EXPECT_EQ(p.scanlineDivisions, 1024u);

    p.appendHoleLoopType(2);
    p.appendHoleLoopType(8);
    p.appendHoleLoopType(256);
    // Three hole types go into a sink with two slots, so the copy fails and resets the preset
    // count of 7 to 0 rather than leaving a partial or stale count.
    std::uint32_t buf[3] = {};
    ArraySink<std::uint32_t> small(buf, 2);
    small.count = 7;
    EXPECT_FALSE(p.copyHoleLoopTypes(small));
    EXPECT_EQ(small.count, 0u);
    ArraySink<std::uint32_t> enough(buf, 3);
    ASSERT_TRUE(p.copyHoleLoopTypes(enough));
    EXPECT_EQ(buf[2], 256u);
    // A null data pointer fails even though its stated capacity of 5 would hold all three entries.
    ArraySink<std::uint32_t> noBuffer(nullptr, 5);
    EXPECT_FALSE(p.copyHoleLoopTypes(noBuffer));

    HD::Params copy = p;
    copy.holeLoopTypes[0] = 99;
    EXPECT_EQ(p.holeLoopTypes[0], 2u) << "copies are deep";
    // After the move, the target reports all three entries through its view and the source's list
    // is empty.
    HD::Params moved = std::move(copy);
    EXPECT_EQ(moved.holeLoopTypesView().size(), 3u);
    EXPECT_TRUE(copy.holeLoopTypes.empty()); // NOLINT(bugprone-use-after-move)

    p.assignHoleLoopTypes(ArrayView<std::uint32_t>(nullptr, 3));
    EXPECT_TRUE(p.holeLoopTypes.empty()) << "a null view counts as empty";
}

TEST(HatchRecordsTest, ResultAndBoundaryLoopsMoveAndCopy)
{
    HD::Result r;
    EXPECT_FALSE(r.isValid());
    EXPECT_EQ(r.meshVertexCount(), 0u);
    HD::Params p;
    const Point2d sq[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // A unit square with no holes and default Params fills as two triangles: six indices over four
    // render vertices.
    ASSERT_TRUE(HD::discretizeSolid2d(ArrayView<Point2d>(sq, 4), {}, p, r));
    HD::Result copy = r;
    EXPECT_TRUE(copy.isValid());
    EXPECT_EQ(copy.meshIndexCount(), 6u);
    HD::Result moved = std::move(r);
    EXPECT_TRUE(moved.isValid());
    EXPECT_EQ(moved.renderMeshVertexCount(), 4u);
    // The moved-from result reports invalid with all three counts at zero, and assigning the copy
    // back brings the six indices again.
    EXPECT_FALSE(r.isValid()); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(r.meshVertexCount() + r.meshIndexCount() + r.renderMeshVertexCount(), 0u);
    r = copy;
    EXPECT_EQ(r.meshIndexCount(), 6u) << "a moved-from result takes assignments";

    HD::BoundaryLoop3d fresh;
    EXPECT_EQ(fresh.loopTypeFlags(), 0u);
    EXPECT_EQ(fresh.sourceLoopId(), -1);
    HD::BoundaryLoop2d loop;
    loop.setLoopTypeFlags(4);
    loop.setSourceLoopId(7);
    loop.assignPoints(ArrayView<Point2d>(sq, 4));
    loop.appendPoint({0.5, 2});
    // Moving hands over all five points but leaves the flags of 4 and the id of 7 on the source.
    HD::BoundaryLoop2d taken = std::move(loop);
    EXPECT_EQ(taken.pointCount(), 5u);
    EXPECT_EQ(loop.loopTypeFlags(), 4u); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(loop.sourceLoopId(), 7);
    EXPECT_EQ(loop.pointCount(), 0u);
    // The sink has exactly five slots, so the copy succeeds and the last slot holds the appended
    // (0.5, 2).
    Point2d out[5];
    ArraySink<Point2d> sink(out, 5);
    ASSERT_TRUE(taken.copyPoints(sink));
    EXPECT_EQ(out[4].y, 2.0);
    taken.clearPoints();
    EXPECT_EQ(taken.pointCount(), 0u);
}

TEST(HatchRecordsTest, StrokeRecords)
{
    HD::StrokeParams p;
    EXPECT_EQ(p.spacing, 1.0);
    EXPECT_EQ(p.boundaryMode, 1);
    EXPECT_EQ(p.algorithm, 1);
    EXPECT_TRUE(p.useLoopCompatTypes);
    EXPECT_FALSE(p.typedSpansOnly);
    const std::uint32_t words[] = {0x10, 0x1};
    p.strokeLoopCompatTypes = ArrayView<std::uint32_t>(words, 2);
    p.appendHoleLoopType(2);
    HD::StrokeParams copy = p;
    EXPECT_EQ(copy.strokeLoopCompatTypesView().data, words) << "the compatibility view is shared";
    EXPECT_NE(copy.holeLoopTypes.data(), p.holeLoopTypes.data()) << "hole types are duplicated";

    // One scanline at x = 3.5 keeps three interval lists apart (raw, cut and plain), here with one
    // entry each.
    HD::StrokeScanline2d line;
    line.setX(3.5);
    line.setFillActiveEdgesPre(4);
    line.setTextboxActiveEdgesPost(2);
    line.appendRawInterval({{3.5, 0}, {3.5, 9}});
    line.appendCutInterval({{3.5, 4}, {3.5, 5}});
    line.appendInterval({{3.5, 0}, {3.5, 4}});
    // A null sink of capacity 0 fails for a scanline with an interval but succeeds for one with
    // none.
    ArraySink<HD::StrokeSegment2d> none(nullptr, 0);
    EXPECT_FALSE(line.copyIntervals(none)) << "non-empty list into capacity 0";
    HD::StrokeScanline2d empty;
    EXPECT_TRUE(empty.copyIntervals(none)) << "empty list into capacity 0";

    // Clearing the copy's intervals leaves its x and edge counts, and the original's lists,
    // untouched.
    HD::StrokeScanline2d copyLine = line;
    copyLine.clearIntervals();
    EXPECT_EQ(copyLine.x(), 3.5);
    EXPECT_EQ(copyLine.fillActiveEdgesPre(), 4);
    EXPECT_TRUE(copyLine.emptyIntervals());
    EXPECT_EQ(line.rawIntervalCount(), 1u) << "copies are deep";

    // The moved-from scanline keeps x and the edge counts, but all three interval lists are
    // emptied.
    HD::StrokeScanline2d movedLine = std::move(line);
    EXPECT_EQ(movedLine.cutIntervalCount(), 1u);
    EXPECT_EQ(line.x(), 3.5); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(line.textboxActiveEdgesPost(), 2);
    EXPECT_EQ(line.rawIntervalCount() + line.cutIntervalCount() + line.intervalCount(), 0u);

    // A default stroke result is invalid, has no rotated extent and counts no sweep events; unlike
    // the scanline's scalars, moving resets the event count and validity on the source.
    HD::StrokeResult2d r;
    EXPECT_FALSE(r.isValid());
    EXPECT_FALSE(r.sweepRotExtentValid());
    EXPECT_EQ(r.sweepLineEventCount(), 0u);
    r.setValid(true);
    r.setSweepLineEventCount(5);
    r.appendSegment({{0, 0}, {0, 1}});
    r.appendScanline(movedLine);
    HD::StrokeResult2d moved = std::move(r);
    EXPECT_EQ(moved.sweepLineEventCount(), 5u);
    EXPECT_EQ(moved.scanlineAt(0).intervalCount(), 1u);
    EXPECT_FALSE(r.isValid()); // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(r.emptySegments() && r.emptyScanlines());
    EXPECT_EQ(r.sweepLineEventCount(), 0u);
    r.appendSegment({{1, 0}, {1, 1}});
    EXPECT_EQ(r.segmentCount(), 1u) << "a moved-from result stays usable";

    HD::StrokeScanline2d target[1];
    ArraySink<HD::StrokeScanline2d> lines(target, 1);
    ASSERT_TRUE(moved.copyScanlines(lines));
    EXPECT_EQ(target[0].x(), 3.5);

    HD::StrokeScanlineResult3d only;
    only.appendScanline(HD::StrokeScanline3d());
    HD::StrokeScanlineResult3d onlyMoved = std::move(only);
    EXPECT_EQ(onlyMoved.scanlineCount(), 1u);
    EXPECT_TRUE(only.emptyScanlines()); // NOLINT(bugprone-use-after-move)
}

} // namespace
} // namespace mervik::geometry::test
