/*
 * Tests the hatch model types, the PatternParams and result records, and HatchDiscretizer's
 * pattern hatching in 2D and 3D, together with its hatch-line and mesh caches. The helpers build
 * params with both caches switched off, run the discretizer over a loop with optional holes, and
 * copy results into vectors for exact comparison. Cache tests clear both caches around each test
 * and can swap in a constant hash to force collisions. They also plant entries through the hatch::
 * store functions to prove a later call reads them back. The final test drives both caches from
 * eight threads at once.
 */
#include "../src/PatternCache.h"
#include "ShapeKernel/HatchDiscretizer.h"
#include "ShapeKernel/HatchModel.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <map>
#include <thread>

namespace mervik::geometry::test {
namespace {

using HD = HatchDiscretizer;
using Loop = std::vector<Point2d>;
using Loop3d = std::vector<Point3d>;
using PatternLine = HD::PatternParams::PatternLine;

// Builds a pattern line through the origin from an angle in radians, the offset between successive
// lines, and an optional dash list. As the tests below use dashes, positive values draw, negative
// values leave gaps and zero draws a dot.
PatternLine family(double angle, double offsetX, double offsetY, std::vector<double> dashes = {})
{
    return PatternLine(angle, 0.0, 0.0, offsetX, offsetY, ArrayView<double>(dashes.data(), dashes.size()));
}

// Both caches are switched off, so each test sees freshly generated output unless it turns a cache
// on itself.
HD::PatternParams paramsWith(std::vector<PatternLine> lines)
{
    HD::PatternParams p;
    p.assignPatternLines(ArrayView<PatternLine>(lines.data(), lines.size()));
    p.useHatchLineCache = false;
    p.useMeshCache = false;
    return p;
}

// Each hole vector converts to an ArrayView over its points, and the views are gathered for the
// discretizer.
bool hatch2d(const Loop& outer, const std::vector<Loop>& holes, const HD::PatternParams& p, HD::PatternResult2d& r)
{
    std::vector<ArrayView<Point2d>> hv(holes.begin(), holes.end());
    return HD::discretizePattern2d(outer, ArrayView<ArrayView<Point2d>>(hv.data(), hv.size()), p, r);
}

bool hatch3d(const Loop3d& outer, const HD::PatternParams& p, HD::PatternResult3d& r)
{
    return HD::discretizePattern3d(outer, {}, p, r);
}

std::vector<HD::StrokeSegment2d> segmentsOf(const HD::PatternResult2d& r)
{
    return {r.segmentsView().begin(), r.segmentsView().end()};
}
std::vector<Point2d> dotsOf(const HD::PatternResult2d& r)
{
    return {r.pointInstancesView().begin(), r.pointInstancesView().end()};
}
// Compares exact coordinates rather than using a tolerance, since a cache hit must return the very
// same numbers.
bool sameDots(const std::vector<Point2d>& a, const std::vector<Point2d>& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const Point2d& x, const Point2d& y) {
               return x.x == y.x && x.y == y.y;
           });
}

// --- Hatch model ------------------------------------------------------------------------------------

TEST(HatchModel, DefaultsAndFlagBits)
{
    const Fill fill;
    EXPECT_EQ(fill.deviation(), 0.0);
    EXPECT_EQ(fill.kind(), 0);
    EXPECT_EQ(fill.solidColor(), 0xFFFFFFFFu);

    HatchPattern p;
    // A default HatchPattern reports kind 2, where a plain Fill reports 0, and it keeps the same
    // all-bits-set solid colour.
    EXPECT_EQ(p.kind(), 2);
    EXPECT_EQ(p.solidColor(), 0xFFFFFFFFu);
    EXPECT_EQ(p.patternScale(), 1.0);
    EXPECT_EQ(p.patternLineWeight(), -1);
    EXPECT_EQ(p.patternLineCount(), 0u);
    EXPECT_FALSE(p.isDraft() || p.isExternal() || p.isAlignedToCenter() || p.isEmpty() || p.isSolid());

    // Clearing one flag right after setting another shows each flag lives in its own bit.
    p.setEmpty(true);
    p.setDraft(false);
    EXPECT_TRUE(p.isEmpty()) << "each setter touches its own bit";
    p.setSolid(true);
    p.setEmpty(false);
    EXPECT_TRUE(p.isSolid());
    EXPECT_FALSE(p.isEmpty());
}

TEST(HatchModel, SinksViewsAndDeepCopies)
{
    // The arguments are the angle, base x and y, then offset x and y, the same order PatternLine
    // uses.
    HatchLine line(0.5, 1, 2, 3, 4);
    for (double v : {1.0, -0.5, 0.0})
        line.appendDash(v);
    // copyDashes writes nothing when the sink holds fewer slots than there are dashes (2 against
    // 3), and it succeeds when the sizes match exactly.
    double buffer[3] = {};
    ArraySink<double> small(buffer, 2);
    EXPECT_FALSE(line.copyDashes(small));
    EXPECT_EQ(small.count, 0u);
    ArraySink<double> exact(buffer, 3);
    EXPECT_TRUE(line.copyDashes(exact));
    EXPECT_EQ(exact.count, 3u);

    line.setDashes(ArrayView<double>(nullptr, 5));
    EXPECT_EQ(line.dashCount(), 0u) << "a null view is empty whatever its count";

    HatchPattern p;
    // A null sink with no capacity succeeds because there are no lines to copy.
    ArraySink<HatchLine> none(nullptr, 0);
    EXPECT_TRUE(p.copyPatternLines(none)) << "no lines fit any sink";
    p.appendPatternLine(kPi / 4, 0, 0, 0, 3.175, {});
    HatchLineView view;
    ASSERT_TRUE(p.patternLineView(0, view));
    EXPECT_EQ(view.angle, kPi / 4);
    EXPECT_EQ(view.offsetY, 3.175);
    EXPECT_EQ(view.dashes.size(), 0u);
    // An index out of range returns false and also resets the view to all zeros with a null dash
    // view, as the next check requires.
    EXPECT_FALSE(p.patternLineView(1, view));
    EXPECT_TRUE(view.angle == 0 && view.baseX == 0 && view.baseY == 0 && view.offsetX == 0 && view.offsetY == 0 &&
                view.dashes.data == nullptr && view.dashes.count == 0);

    const double dashes[] = {0.5, -0.25};
    p.appendPatternLine(0, 0, 0, 0, 1, ArrayView<double>(dashes, 2));
    HatchPattern copy = p;
    std::vector<HatchLine> slots(2);
    ArraySink<HatchLine> sink(slots.data(), slots.size());
    ASSERT_TRUE(copy.copyPatternLines(sink));
    slots[1].appendDash(9);
    ASSERT_TRUE(p.patternLineView(1, view));
    EXPECT_EQ(view.dashes.size(), 2u) << "copies never alias";

    p.setPatternScale(2.5);
    HatchPattern moved(std::move(p));
    EXPECT_EQ(moved.patternLineCount(), 2u);
    EXPECT_EQ(p.patternLineCount(), 0u);
    EXPECT_EQ(p.patternScale(), 2.5) << "a moved-from pattern keeps its scalars";

    // line is first assigned a temporary that has two dashes. Moving it into taken then empties
    // line's dashes but leaves its scalars, such as offsetY 5, in place.
    HatchLine taken(std::move(line = HatchLine(1, 2, 3, 4, 5, ArrayView<double>(dashes, 2))));
    EXPECT_EQ(taken.dashCount(), 2u);
    EXPECT_EQ(line.dashCount(), 0u);
    EXPECT_EQ(line.offsetY(), 5.0);
}

// --- Pattern records --------------------------------------------------------------------------------

TEST(PatternRecords, ParamsDefaultsCopiesAndMoves)
{
    HD::PatternParams p;
    EXPECT_EQ(p.patternLineCount(), 0u);
    EXPECT_EQ(p.holeLoopTypesView().size(), 0u);
    EXPECT_EQ(p.tolerance, 1e-6);
    EXPECT_EQ(p.outerLoopType, 6u);
    EXPECT_EQ(p.patternScale, 1.0);
    EXPECT_EQ(p.patternLineWeight, -1);
    EXPECT_TRUE(p.skipLineWeightMesh && p.useHatchLineCache && p.useMeshCache && p.recenterLoops);
    EXPECT_EQ(p.densityPercent, 100.0);
    EXPECT_FALSE(p.solidFill || p.forcePointInstances || p.adaptiveTolerance || p.skipDensityCheck);
    EXPECT_EQ(p.maxSegments, 0u);

    // p's line has the single dash 0.5. The copy's line gets a second dash through const_cast, and
    // p must still see only one.
    p.appendPatternLine(family(0, 0, 1, {0.5}));
    p.appendHoleLoopType(2);
    HD::PatternParams copy = p;
    const_cast<PatternLine&>(copy.patternLineAt(0)).appendDash(-1);
    EXPECT_EQ(p.patternLineAt(0).dashCount(), 1u) << "lines are copied deeply";

    // The move empties the source's lines and hole types, yet the source can still be appended to
    // afterwards.
    HD::PatternParams moved(std::move(copy));
    EXPECT_EQ(moved.patternLineCount(), 1u);
    EXPECT_EQ(copy.patternLineCount(), 0u);
    EXPECT_EQ(copy.holeLoopTypesView().size(), 0u);
    copy.appendPatternLine(family(0, 0, 1)); // a moved-from record stays usable
    EXPECT_EQ(copy.patternLineCount(), 1u);

    // A null view with a count of 3 clears p to zero lines.
    p.assignPatternLines(ArrayView<PatternLine>(nullptr, 3));
    EXPECT_EQ(p.patternLineCount(), 0u);
    p.assignPatternLines(moved.patternLinesView());
    // Assigning p its own lines must keep them intact. The one line carries 0.5 from family plus
    // the -1 added to copy before it was moved, which makes 2 dashes.
    p.assignPatternLines(p.patternLinesView()); // its own lines
    EXPECT_EQ(p.patternLineCount(), 1u);
    EXPECT_EQ(p.patternLineAt(0).dashCount(), 2u);
}

TEST(PatternRecords, ResultSinksAndMoves)
{
    HD::PatternResult2d r;
    // With two segments stored, a one-slot sink fails and writes nothing. There are no point
    // instances, so a null sink for them succeeds.
    r.appendSegment({{0, 0}, {1, 0}});
    r.appendSegment({{0, 1}, {1, 1}});
    r.setValid(true);
    r.setHatchTooDenseRelaxedByDensityCheck(true);
    HD::StrokeSegment2d one[1];
    ArraySink<HD::StrokeSegment2d> small(one, 1);
    EXPECT_FALSE(r.copySegments(small));
    EXPECT_EQ(small.count, 0u);
    ArraySink<Point2d> noBuffer(nullptr, 0);
    EXPECT_TRUE(r.copyPointInstances(noBuffer));

    // Moving out clears the source's flags and empties all four of its arrays.
    HD::PatternResult2d moved(std::move(r));
    EXPECT_TRUE(moved.isValid());
    EXPECT_EQ(moved.segmentCount(), 2u);
    EXPECT_FALSE(r.isValid() || r.hatchTooDenseRelaxedByDensityCheck());
    EXPECT_EQ(r.segmentCount() + r.pointInstanceCount() + r.meshVertexCount() + r.renderMeshVertexCount(), 0u);
}

// applyEvalContextToPatternParams copies each context field onto the params field of the same
// name. Fields the context does not carry, such as tolerance, lines, hole types and useMeshCache,
// keep their values.
TEST(PatternRecords, EvalContextCopiesOnlyItsFields)
{
    HD::PatternParams p;
    p.appendPatternLine(family(0, 0, 1));
    p.appendHoleLoopType(2);
    p.tolerance = 0.01;
    HatchEvalContext c;
    c.resolution = 0.5;
    c.patternCounterRotation = 0.25;
    c.maxHatchLines = 7;
    c.contextId = 9;
    c.adaptiveTolerance = true;
    c.contextVariant = -3;
    c.adaptiveToleranceMinPoints = 11;
    c.strictDensityCheck = true;
    c.recenterLoops = false;
    c.skipDensityCheck = true;
    c.ignoreBoundaryPointLimit = true;
    c.maxBoundaryPoints = 13;
    c.useHatchLineCache = false;
    c.reserved0 = 99;
    c.reserved1 = 98;
    HD::applyEvalContextToPatternParams(c, p);
    EXPECT_EQ(p.resolution, 0.5);
    EXPECT_EQ(p.patternCounterRotation, 0.25);
    EXPECT_EQ(p.maxHatchLines, 7u);
    EXPECT_EQ(p.contextId, 9u);
    EXPECT_TRUE(p.adaptiveTolerance);
    EXPECT_EQ(p.contextVariant, -3);
    EXPECT_EQ(p.adaptiveToleranceMinPoints, 11u);
    EXPECT_TRUE(p.strictDensityCheck && p.skipDensityCheck && p.ignoreBoundaryPointLimit);
    EXPECT_FALSE(p.recenterLoops || p.useHatchLineCache);
    EXPECT_EQ(p.maxBoundaryPoints, 13u);
    EXPECT_EQ(p.tolerance, 0.01);
    EXPECT_EQ(p.patternLineCount(), 1u);
    EXPECT_EQ(p.holeLoopTypesView().size(), 1u);
    EXPECT_TRUE(p.useMeshCache);
}

// --- 2D pattern hatching ----------------------------------------------------------------------------

// Segments of a horizontal family, by their y.
std::vector<double> rowsOf(const HD::PatternResult2d& r)
{
    std::vector<double> ys;
    for (const auto& s : r.segmentsView()) {
        EXPECT_NEAR(s.start.y, s.end.y, 1e-9);
        if (ys.empty() || std::fabs(ys.back() - s.start.y) > 1e-9)
            ys.push_back(s.start.y);
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end(), [](double a, double b) { return std::fabs(a - b) < 1e-9; }), ys.end());
    return ys;
}

TEST(PatternHatch, SolidLinesOnTheSquareAndItsEdges)
{
    // Horizontal lines one unit apart on a 10 × 10 square starting at the origin. The default
    // boundary mode keeps the lines lying on y = 0 and y = 10, giving rows 0 to 10.
    HD::PatternParams p = paramsWith({family(0, 0, 1)});
    HD::PatternResult2d r;
    ASSERT_TRUE(hatch2d(square(0, 0, 10), {}, p, r));
    EXPECT_TRUE(r.isValid());
    const std::vector<double> rows = rowsOf(r);
    ASSERT_EQ(rows.size(), 11u) << "inclusive mode keeps both extreme lines";
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_NEAR(rows[i], double(i), 1e-9);
    for (const auto& s : r.segmentsView()) {
        EXPECT_LT(s.start.x, s.end.x) << "segments run along the family's direction";
        EXPECT_NEAR(s.end.x - s.start.x, 10.0, 1e-9);
    }
    EXPECT_EQ(r.pointInstanceCount(), 0u);
    EXPECT_EQ(r.meshVertexCount(), 0u);

    // Mode 0 drops lines that lie on the boundary, leaving rows 1 to 9.
    p.boundaryMode = 0;
    ASSERT_TRUE(hatch2d(square(0, 0, 10), {}, p, r));
    const std::vector<double> inner = rowsOf(r);
    ASSERT_EQ(inner.size(), 9u);
    EXPECT_NEAR(inner.front(), 1.0, 1e-9);
    EXPECT_NEAR(inner.back(), 9.0, 1e-9);

    // A base point half a step off: no line on either extreme.
    p.boundaryMode = 1;
    // With the base point at y = 0.5, the rows fall at 0.5, 1.5 and so on up to 9.5, giving ten
    // rows.
    PatternLine shifted = family(0, 0, 1);
    shifted.setBaseY(0.5);
    p.assignPatternLines(ArrayView<PatternLine>(&shifted, 1));
    ASSERT_TRUE(hatch2d(square(0, 0, 10), {}, p, r));
    const std::vector<double> half = rowsOf(r);
    ASSERT_EQ(half.size(), 10u);
    EXPECT_NEAR(half.front(), 0.5, 1e-9);
}

TEST(PatternHatch, FailuresLeaveTheResultCleared)
{
    HD::PatternResult2d r;
    const auto dirty = [&r] {
        r.appendSegment({{0, 0}, {1, 1}});
        r.setValid(true);
    };
    struct Case
    {
        const char* what;
        HD::PatternParams params;
        Loop outer;
    };
    // Each set of params fails for its own reason: outer loop type 7 is rejected even with solid
    // fill, the line list is empty, the only family has a zero offset, or the square's points
    // exceed a limit of 3.
    HD::PatternParams excluded = paramsWith({family(0, 0, 1)});
    excluded.outerLoopType = 7;
    HD::PatternParams excludedSolid = excluded;
    excludedSolid.solidFill = true;
    HD::PatternParams noLines = paramsWith({});
    HD::PatternParams skipped = paramsWith({family(0.3, 0, 0)});
    HD::PatternParams pointLimit = paramsWith({family(0, 0, 1)});
    pointLimit.maxBoundaryPoints = 3;
    const Case cases[] = {
        {"outer type 7", excluded, square(0, 0, 10)},
        {"outer type 7 with solid fill", excludedSolid, square(0, 0, 10)},
        {"no pattern lines", noLines, square(0, 0, 10)},
        {"no outer points", paramsWith({family(0, 0, 1)}), {}},
        {"the only family has no offset", skipped, square(0, 0, 10)},
        {"more boundary points than allowed", pointLimit, square(0, 0, 10)},
    };
    for (const Case& c : cases) {
        // The result is made valid and non-empty before each case, so a false return must also
        // clear what was there.
        dirty();
        EXPECT_FALSE(hatch2d(c.outer, {}, c.params, r)) << c.what;
        EXPECT_FALSE(r.isValid()) << c.what;
        EXPECT_EQ(r.segmentCount(), 0u) << c.what;
    }
    // The same four-corner square passes once the point limit is ignored.
    pointLimit.ignoreBoundaryPointLimit = true;
    EXPECT_TRUE(hatch2d(square(0, 0, 10), {}, pointLimit, r));
}

TEST(PatternHatch, SolidFillWithoutLines)
{
    // Solid fill with no pattern lines still succeeds, producing only the triangle mesh and render
    // vertices and no segments.
    HD::PatternParams p = paramsWith({});
    p.solidFill = true;
    HD::PatternResult2d r;
    ASSERT_TRUE(hatch2d(square(0, 0, 10), {square(4, 4, 2)}, p, r));
    EXPECT_GT(r.meshIndexCount(), 0u);
    EXPECT_GT(r.renderMeshVertexCount(), 0u);
    EXPECT_EQ(r.segmentCount(), 0u);
}

TEST(PatternHatch, OffsetAlongTheLineAloneGivesTheSpacing)
{
    // The perpendicular offset is 0 and the offset along the line is 2. The rows are then 2 apart,
    // at 0, 2, 4, 6, 8 and 10, which makes six rows.
    HD::PatternParams p = paramsWith({family(0, 2, 0)});
    HD::PatternResult2d r;
    ASSERT_TRUE(hatch2d(square(0, 0, 10), {}, p, r));
    const std::vector<double> rows = rowsOf(r);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_NEAR(rows[1] - rows[0], 2.0, 1e-9);
}

TEST(PatternHatch, DashesShiftFromLineToLine)
{
    // Dash 0.5 and gap 0.25 give a period of 0.75. offsetX 0.25 shifts each next row's dashes by a
    // quarter. Segments are grouped by their rounded y.
    HD::PatternParams p = paramsWith({family(0, 0.25, 1, {0.5, -0.25})});
    HD::PatternResult2d r;
    ASSERT_TRUE(hatch2d(square(0, 0, 10), {}, p, r));
    std::map<long, std::vector<HD::StrokeSegment2d>> byRow;
    for (const auto& s : r.segmentsView())
        byRow[std::lround(s.start.y)].push_back(s);
    ASSERT_EQ(byRow.size(), 11u);
    for (auto& [y, row] : byRow) {
        std::sort(row.begin(), row.end(), [](const auto& a, const auto& b) { return a.start.x < b.start.x; });
        // Dashes start at 0.25 (y - 5) modulo 0.75 and follow every 0.75.
        const double phase = std::fmod(std::fmod(0.25 * double(y - 5), 0.75) + 0.75, 0.75);
        for (const auto& s : row) {
            EXPECT_LE(s.end.x - s.start.x, 0.5 + 1e-9);
            // Adding 7.5, ten periods, keeps the argument positive for dashes that start before
            // the phase. A result near 0 or near 0.75 both mean a period start, since rounding can
            // land on either side.
            const double inPeriod = std::fmod(s.start.x - phase + 7.5, 0.75);
            const bool clippedAtStart = s.start.x < 1e-9;
            EXPECT_TRUE(clippedAtStart || inPeriod < 1e-9 || inPeriod > 0.75 - 1e-9)
                << "row " << y << " dash at " << s.start.x;
            // Dashes clipped by the left or right edge of the square may be shorter, so only
            // interior dashes must be exactly 0.5 long.
            if (!clippedAtStart && s.end.x < 10.0 - 1e-9)
                EXPECT_NEAR(s.end.x - s.start.x, 0.5, 1e-9);
        }
    }
    EXPECT_NEAR(byRow[5].front().start.x, 0.0, 1e-9);
    EXPECT_NEAR(byRow[5][1].start.x, 0.75, 1e-9);
    EXPECT_NEAR(byRow[6].front().start.x, 0.25, 1e-9) << "the next line is shifted by offsetX";
}

TEST(PatternHatch, DotsOnly)
{
    // A zero-length dash followed by a gap of 1 gives dots at every whole x from 0 to 10 on each
    // row.
    HD::PatternParams p = paramsWith({family(0, 0, 1, {0.0, -1.0})});
    HD::PatternResult2d r;
    ASSERT_TRUE(hatch2d(square(0, 0, 10), {}, p, r));
    EXPECT_EQ(r.segmentCount(), 0u);
    EXPECT_EQ(r.pointInstanceCount(), 121u) << "one dot per unit on each of the 11 lines";
    for (const Point2d& d : r.pointInstancesView()) {
        EXPECT_NEAR(d.x, std::round(d.x), 1e-9);
        EXPECT_NEAR(d.y, std::round(d.y), 1e-9);
    }

    // A lone zero dash draws whole lines first; the dot-only rule turns them into their start points.
    p = paramsWith({family(0, 0, 1, {0.0})});
    ASSERT_TRUE(hatch2d(square(0, 0, 10), {}, p, r));
    EXPECT_EQ(r.segmentCount(), 0u);
    // One dot per row, at x = 0, the start of each row's whole line.
    ASSERT_EQ(r.pointInstanceCount(), 11u);
    for (const Point2d& d : r.pointInstancesView())
        EXPECT_NEAR(d.x, 0.0, 1e-9);
}

TEST(PatternHatch, ReducedDensityWidensTheSpacing)
{
    // An offset of 1e-4 would put 100001 rows across the 10-unit height. At 10 % density the test
    // expects the spacing to be at least 10 / max(65536 × 0.1, 2048) = 10 / 6553.6 ≈ 0.0015. That
    // allows at most 6553 + 2 rows.
    HD::PatternParams p = paramsWith({family(0, 0, 1e-4)});
    p.densityPercent = 10;
    HD::PatternResult2d r;
    ASSERT_TRUE(hatch2d(square(0, 0, 10), {}, p, r));
    const std::vector<double> rows = rowsOf(r);
    ASSERT_GT(rows.size(), 100u);
    const double floorSpacing = 10.0 / std::max(65536 * 0.1, 2048.0);
    EXPECT_LE(rows.size(), std::size_t(10.0 / floorSpacing) + 2);
    for (std::size_t i = 1; i < rows.size(); ++i)
        ASSERT_GE(rows[i] - rows[i - 1], floorSpacing - 1e-9);
}

TEST(PatternHatch, LineWeightBands)
{
    HD::PatternParams p = paramsWith({family(0, 0, 1)});
    // The 0.5 line weight is expected to produce a four-vertex band around each segment, with its
    // vertices 0.25 above and below the row.
    p.patternLineWeight = kLineWeight050;
    // The band mesh is built only when skipLineWeightMesh is false, as the last check in this test
    // shows.
    p.skipLineWeightMesh = false;
    HD::PatternResult2d r;
    ASSERT_TRUE(hatch2d(square(0, 0, 10), {}, p, r));
    ASSERT_EQ(r.meshVertexCount(), 4 * r.segmentCount());
    for (const Point3d& v : r.meshVerticesView())
        EXPECT_NEAR(std::fabs(v.y - std::round(v.y)), 0.25, 1e-9) << "0.5 wide bands about every line";
    ASSERT_GT(r.renderMeshVertexCount(), 0u);

    std::vector<Point2d> uv1(r.renderMeshVertexCount()), uv2(uv1.size());
    ArraySink<Point2d> s1(uv1);
    ASSERT_TRUE(r.copyRenderMeshUvs(s1));
    // Regenerating with a different uvScale must change the UV of the same render vertex.
    p.uvScale = 2.0;
    ASSERT_TRUE(hatch2d(square(0, 0, 10), {}, p, r));
    ArraySink<Point2d> s2(uv2);
    ASSERT_TRUE(r.copyRenderMeshUvs(s2));
    EXPECT_NE(uv1[1].x + uv1[1].y, uv2[1].x + uv2[1].y) << "the render mesh takes uvScale";

    p.skipLineWeightMesh = true;
    ASSERT_TRUE(hatch2d(square(0, 0, 10), {}, p, r));
    EXPECT_EQ(r.meshVertexCount(), 0u);
}

TEST(PatternHatch, HolesAreLeftOutAndEmptyHolesKeepTheirIndex)
{
    HD::PatternParams p = paramsWith({family(0, 0, 0.5)});
    // Hole 0 is empty and left out by its type (an excluded text box); hole 1 is a plain hole.
    // Were the empty hole dropped, the real one would take the first type and be hatched over.
    p.appendHoleLoopType(9);
    p.appendHoleLoopType(2);
    const Loop outer = square(0, 0, 10);
    const Loop hole = square(3, 3, 4);
    // The null view with a count of 4 stands for the empty hole and keeps index 0, so type 2 still
    // pairs with the real hole. The 0.5 spacing puts seven rows strictly inside the hole, from 3.5
    // to 6.5, and each is cut into a left and a right piece.
    const ArrayView<Point2d> holes[] = {ArrayView<Point2d>(nullptr, 4), ArrayView<Point2d>(hole)};
    HD::PatternResult2d r;
    ASSERT_TRUE(HD::discretizePattern2d(outer, ArrayView<ArrayView<Point2d>>(holes, 2), p, r));
    std::size_t rows = 0;
    for (const auto& s : r.segmentsView()) {
        const Point2d mid((s.start.x + s.end.x) / 2, (s.start.y + s.end.y) / 2);
        rows += s.start.y > 3 && s.start.y < 7 ? 1 : 0;
        EXPECT_FALSE(mid.x > 3 + 1e-9 && mid.x < 7 - 1e-9 && mid.y > 3 + 1e-9 && mid.y < 7 - 1e-9)
            << "segment through the hole at y = " << mid.y;
    }
    EXPECT_EQ(rows, 14u) << "rows 3.5 .. 6.5 split in two by the hole";
    // A null outer view fails even when its count is 5, and the result is invalidated.
    EXPECT_FALSE(HD::discretizePattern2d(ArrayView<Point2d>(nullptr, 5), {}, p, r));
    EXPECT_FALSE(r.isValid());
}

// --- Caches -----------------------------------------------------------------------------------------

class PatternCacheTest : public ::testing::Test
{
protected:
    // The caches are shared between tests, so clearing them first keeps earlier tests from
    // supplying hits.
    void SetUp() override
    {
        HD::clearPatternHatchLineCache();
        HD::clearPatternMeshCache();
    }
    void TearDown() override
    {
        // Passing nullptr removes the constant hash that CollidingKeysStayApart installs, before
        // the caches are cleared.
        hatch::setPatternCacheHashForTesting(nullptr);
        HD::clearPatternHatchLineCache();
        HD::clearPatternMeshCache();
    }

    static HD::PatternParams cached()
    {
        // A family with a dash, a gap, a dot and another gap, so cached results contain both
        // segments and dots.
        HD::PatternParams p = paramsWith({family(0.3, 0.1, 0.7, {0.5, -0.2, 0.0, -0.2})});
        p.useHatchLineCache = true;
        p.useMeshCache = true;
        return p;
    }
    // Gives each i its own hash and key bytes, for use with storeHatchLines and lookupHatchLines
    // directly.
    static hatch::PatternCacheKey keyOf(int i)
    {
        hatch::PatternCacheKey key;
        key.hash = std::uint64_t(i) * 7919u;
        key.bytes = std::to_string(i);
        return key;
    }
};

TEST_F(PatternCacheTest, HitReturnsTheStoredLinesAfterRecentring)
{
    const Loop outer = square(100, 200, 10); // recentred during generation
    HD::PatternParams p = cached();
    HD::PatternResult2d first, second;
    ASSERT_TRUE(hatch2d(outer, {}, p, first));
    // The first call stores exactly one entry.
    EXPECT_EQ(hatch::hatchLineCacheSize(), 1u);
    ASSERT_TRUE(hatch2d(outer, {}, p, second));
    EXPECT_EQ(segmentsOf(first), segmentsOf(second));
    EXPECT_TRUE(sameDots(dotsOf(first), dotsOf(second)));
    EXPECT_EQ(first.hatchTooDenseRelaxedByDensityCheck(), second.hatchTooDenseRelaxedByDensityCheck());
    for (const auto& s : second.segmentsView())
        ASSERT_TRUE(s.start.x >= 100 - 1e-9 && s.end.x <= 110 + 1e-9 && s.start.y >= 200 - 1e-9)
            << "world coordinates, not recentred ones";

    // The second call really reads the cache: a planted value comes back.
    const hatch::PatternCacheKey key = hatch::hatchLineCacheKey(outer, {}, p);
    // The planted single segment replaces the real entry under the same key. It comes back with
    // end.x exactly 3, so entries hold the final coordinates and are returned unchanged.
    hatch::storeHatchLines(key, {{{1, 2}, {3, 4}}}, {});
    ASSERT_TRUE(hatch2d(outer, {}, p, second));
    ASSERT_EQ(second.segmentCount(), 1u);
    EXPECT_EQ(second.segmentAt(0).end.x, 3.0);
}

TEST_F(PatternCacheTest, AnyKeyFieldMisses)
{
    const Loop outer = square(0, 0, 10);
    const HD::PatternParams base = cached();
    // Comparing bytes rather than hash checks the full key. Edits that change the line output must
    // change the key, while the mesh-cache switch and solid fill must leave it as it is.
    const hatch::PatternCacheKey key = hatch::hatchLineCacheKey(outer, {}, base);
    auto changed = [&](auto&& edit) {
        HD::PatternParams p = base;
        edit(p);
        return hatch::hatchLineCacheKey(outer, {}, p).bytes != key.bytes;
    };
    EXPECT_TRUE(changed([](HD::PatternParams& p) { p.densityPercent = 50; }));
    EXPECT_TRUE(changed([](HD::PatternParams& p) {
        PatternLine l = p.patternLineAt(0);
        l.appendDash(0.1);
        p.assignPatternLines(ArrayView<PatternLine>(&l, 1));
    }));
    EXPECT_TRUE(changed([](HD::PatternParams& p) { p.contextVariant = 1; }));
    EXPECT_TRUE(changed([](HD::PatternParams& p) { p.appendHoleLoopType(2); }));
    EXPECT_FALSE(changed([](HD::PatternParams& p) { p.useMeshCache = false; }));
    EXPECT_FALSE(changed([](HD::PatternParams& p) { p.solidFill = true; }));

    const Loop3d outer3{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    // Unlike the line key, the mesh key also covers adaptiveToleranceMinPoints, contextVariant and
    // solidFill.
    const auto meshKey = hatch::patternMeshCacheKey(outer3, {}, base);
    for (auto edit : {+[](HD::PatternParams& p) { p.adaptiveToleranceMinPoints = 5; },
                      +[](HD::PatternParams& p) { p.contextVariant = 2; },
                      +[](HD::PatternParams& p) { p.solidFill = true; }}) {
        HD::PatternParams p = base;
        edit(p);
        EXPECT_NE(hatch::patternMeshCacheKey(outer3, {}, p).bytes, meshKey.bytes);
    }

    HD::PatternResult2d r;
    ASSERT_TRUE(hatch2d(outer, {}, base, r));
    HD::PatternParams other = base;
    other.densityPercent = 50;
    ASSERT_TRUE(hatch2d(outer, {}, other, r));
    // Two densities give two separate entries.
    EXPECT_EQ(hatch::hatchLineCacheSize(), 2u);
}

TEST_F(PatternCacheTest, SwitchedOffAndEmptyHatchesStoreNothing)
{
    HD::PatternParams p = cached();
    // With the line cache off, the planted entry is neither returned (the result has many
    // segments) nor added to (the size stays 1).
    p.useHatchLineCache = false;
    HD::PatternResult2d r;
    const hatch::PatternCacheKey key = hatch::hatchLineCacheKey(square(0, 0, 10), {}, p);
    hatch::storeHatchLines(key, {{{1, 2}, {3, 4}}}, {});
    ASSERT_TRUE(hatch2d(square(0, 0, 10), {}, p, r));
    EXPECT_GT(r.segmentCount(), 1u) << "not read";
    EXPECT_EQ(hatch::hatchLineCacheSize(), 1u) << "not written";

    HD::clearPatternHatchLineCache();
    p.useHatchLineCache = true;
    // The square covers y 0.2 to 0.3, between the rows at 0 and 1, so no line crosses it. The call
    // fails with the cache off and on, and nothing is stored for the empty hatch.
    const Loop tiny = square(0.2, 0.2, 0.1); // between two lines of the family
    EXPECT_FALSE(hatch2d(tiny, {}, paramsWith({family(0, 0, 1)}), r));
    HD::PatternParams q = paramsWith({family(0, 0, 1)});
    q.useHatchLineCache = true;
    EXPECT_FALSE(hatch2d(tiny, {}, q, r));
    EXPECT_EQ(hatch::hatchLineCacheSize(), 0u);
}

TEST_F(PatternCacheTest, LeastRecentlyUsedEvictionAndRefresh)
{
    std::vector<HD::StrokeSegment2d> segs;
    std::vector<Point2d> dots;
    // 257 stores into a cache that holds 256 evict key 0, the oldest.
    for (int i = 0; i < 257; ++i)
        hatch::storeHatchLines(keyOf(i), {{{double(i), 0}, {1, 1}}}, {});
    EXPECT_EQ(hatch::hatchLineCacheSize(), 256u);
    EXPECT_FALSE(hatch::lookupHatchLines(keyOf(0), segs, dots)) << "the first stored key is evicted";
    ASSERT_TRUE(hatch::lookupHatchLines(keyOf(1), segs, dots));
    EXPECT_EQ(segs.front().start.x, 1.0);
    // The lookup above made key 1 the most recent, leaving the order 2…256 then 1. Adding 255 new
    // keys evicts the 255 oldest, which are 2 to 256, so key 1 survives and key 2 does not.
    for (int i = 1000; i < 1255; ++i)
        hatch::storeHatchLines(keyOf(i), {}, {{0, 0}});
    EXPECT_TRUE(hatch::lookupHatchLines(keyOf(1), segs, dots)) << "refreshed by the lookup";
    EXPECT_FALSE(hatch::lookupHatchLines(keyOf(2), segs, dots));

    HD::clearPatternHatchLineCache();
    EXPECT_EQ(hatch::hatchLineCacheSize(), 0u);
    EXPECT_FALSE(hatch::lookupHatchLines(keyOf(1), segs, dots));
}

TEST_F(PatternCacheTest, CollidingKeysStayApart)
{
    // Every key now hashes to 42, so lookups must tell entries apart by their key bytes. Otherwise
    // b would receive a's hatch, and r2 would get t1's segments at z 0 instead of 1.
    hatch::setPatternCacheHashForTesting(+[](std::uint64_t, std::string_view) { return std::uint64_t(42); });
    HD::PatternParams p = cached();
    HD::PatternResult2d a, b, reference;
    ASSERT_TRUE(hatch2d(square(0, 0, 10), {}, p, a));
    ASSERT_TRUE(hatch2d(square(50, 50, 4), {}, p, b));
    HD::PatternParams uncached = p;
    uncached.useHatchLineCache = false;
    ASSERT_TRUE(hatch2d(square(50, 50, 4), {}, uncached, reference));
    EXPECT_EQ(segmentsOf(b), segmentsOf(reference)) << "never another region's hatch";

    const Loop3d t1{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
    const Loop3d t2{{0, 0, 1}, {4, 0, 1}, {0, 4, 1}};
    HD::PatternResult3d r1, r2;
    ASSERT_TRUE(hatch3d(t1, p, r1));
    ASSERT_TRUE(hatch3d(t2, p, r2));
    for (const auto& s : r2.segmentsView())
        ASSERT_NEAR(s.start.z, 1.0, 1e-9);
}

// --- 3D pattern hatching ----------------------------------------------------------------------------

TEST(PatternHatch3d, TriangleInAPlaneAboveTheOrigin)
{
    // A family at 0.4 rad with a dash, a gap, a dot and another gap produces both segments and
    // dots, and all must stay on the plane z = 5.
    HD::PatternParams p = paramsWith({family(0.4, 0, 0.5, {1.0, -0.5, 0.0, -0.5})});
    HD::PatternResult3d r;
    ASSERT_TRUE(hatch3d({{0, 0, 5}, {10, 0, 5}, {0, 10, 5}}, p, r));
    ASSERT_GT(r.segmentCount(), 0u);
    ASSERT_GT(r.pointInstanceCount(), 0u);
    for (const auto& s : r.segmentsView()) {
        EXPECT_NEAR(s.start.z, 5.0, 1e-9);
        EXPECT_NEAR(s.end.z, 5.0, 1e-9);
    }
    for (const Point3d& d : r.pointInstancesView())
        EXPECT_NEAR(d.z, 5.0, 1e-9);

    // Two points do not enclose a region, so the call fails and invalidates r.
    EXPECT_FALSE(hatch3d({{0, 0, 5}, {10, 0, 5}}, p, r));
    EXPECT_FALSE(r.isValid());
}

TEST(PatternHatch3d, PlaneAxesAreFixedUpOrReplaced)
{
    const Loop3d outer{{0, 0, 2}, {10, 0, 2}, {10, 10, 2}, {0, 10, 2}};
    struct Case
    {
        const char* what;
        Vector3d xAxis, yAxis;
        double angle;
    };
    // Every case ends up with lines along world y.
    const Case cases[] = {
        {"y axis not perpendicular: replaced by normal x x axis", {1, 0, 0}, {1, 1, 0}, kPi / 2},
        {"x axis leaves the plane: the frame of the normal", {1, 0, 1}, {0, 1, 0}, 0.0},
        {"no axes: the frame of the normal", {0, 0, 0}, {0, 0, 0}, 0.0},
    };
    for (const Case& c : cases) {
        HD::PatternParams p = paramsWith({family(c.angle, 0, 1)});
        p.planeXAxis = c.xAxis;
        p.planeYAxis = c.yAxis;
        p.planeOrigin = Point3d(0, 0, 2);
        HD::PatternResult3d r;
        ASSERT_TRUE(hatch3d(outer, p, r)) << c.what;
        ASSERT_GT(r.segmentCount(), 5u) << c.what;
        for (const auto& s : r.segmentsView()) {
            EXPECT_NEAR(s.start.x, s.end.x, 1e-9) << c.what;
            EXPECT_NEAR(s.start.z, 2.0, 1e-9) << c.what;
        }
    }
}

TEST(PatternHatch3d, SecondCallComesFromTheMeshCache)
{
    // This test is outside the fixture, so it clears the mesh cache itself. Every render normal
    // must equal p.normal.
    HD::clearPatternMeshCache();
    HD::PatternParams p = paramsWith({family(0, 0, 1)});
    p.useMeshCache = true;
    p.patternLineWeight = kLineWeight025;
    p.skipLineWeightMesh = false;
    p.normal = Vector3d(0, 0, 1);
    const Loop3d outer{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    HD::PatternResult3d first, second;
    ASSERT_TRUE(hatch3d(outer, p, first));
    ASSERT_GT(first.meshVertexCount(), 0u);
    std::vector<Vector3d> normals(first.renderMeshVertexCount());
    ArraySink<Vector3d> sink(normals);
    ASSERT_TRUE(first.copyRenderMeshNormals(sink));
    for (const Vector3d& n : normals)
        EXPECT_TRUE(near(n, Vector3d(0, 0, 1)));

    const auto key = hatch::patternMeshCacheKey(outer, {}, p);
    // The plant is a copy of the first result with its segments replaced by one at z 7. A hit
    // returns the whole stored record, including the thick-line mesh.
    HD::PatternResult3d planted = first;
    planted.clearSegments();
    planted.appendSegment({{7, 7, 7}, {8, 8, 8}});
    hatch::storePatternMesh(key, planted);
    ASSERT_TRUE(hatch3d(outer, p, second));
    ASSERT_EQ(second.segmentCount(), 1u);
    EXPECT_EQ(second.segmentAt(0).start.x, 7.0);
    EXPECT_EQ(second.meshVertexCount(), first.meshVertexCount()) << "the thick-line mesh comes along";

    HD::clearPatternMeshCache();
    ASSERT_TRUE(hatch3d(outer, p, second));
    EXPECT_EQ(second.segmentCount(), first.segmentCount()) << "generated again after clearing";
    HD::clearPatternMeshCache();
}

TEST(PatternHatch3d, SolidFillInATiltedPlane)
{
    HD::PatternParams p = paramsWith({});
    p.solidFill = true;
    // n tilts the plane 45° about x. v = n × u lies in the plane at right angles to u, so the 4 ×
    // 4 square lies in that plane. Every mesh vertex must then satisfy (q − o) · n = 0.
    const Vector3d n = Vector3d(0, 1, 1) / std::sqrt(2.0);
    p.normal = n;
    // A square in the plane through (1, 2, 3) with normal n.
    const Point3d o(1, 2, 3);
    const Vector3d u(1, 0, 0);
    const Vector3d v = n.crossProduct(u);
    const Loop3d outer{o, o + u * 4.0, o + u * 4.0 + v * 4.0, o + v * 4.0};
    HD::PatternResult3d r;
    ASSERT_TRUE(hatch3d(outer, p, r));
    ASSERT_GT(r.meshIndexCount(), 0u);
    ASSERT_GT(r.renderMeshVertexCount(), 0u);
    for (const Point3d& q : r.meshVerticesView())
        EXPECT_NEAR((q - o).dotProduct(n), 0.0, 1e-9);
}

// Both caches from many threads at once (run under the thread sanitizer to check the locking).
TEST(PatternHatchConcurrency, EightThreadsThroughBothCaches)
{
    HD::clearPatternHatchLineCache();
    HD::clearPatternMeshCache();
    HD::PatternParams p = paramsWith({family(0.5, 0, 0.4, {1.0, -0.3, 0.0, -0.3}), family(-0.5, 0, 0.6)});
    p.useHatchLineCache = true;
    p.useMeshCache = true;
    // The reference is generated with both caches off, so it is a count of segments not taken from
    // a cache.
    HD::PatternResult3d reference;
    {
        HD::PatternParams plain = p;
        plain.useHatchLineCache = plain.useMeshCache = false;
        ASSERT_TRUE(hatch3d({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, plain, reference));
    }
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                // The side cycles through 10, 11 and 12, so threads both hit and fill the same
                // entries at once. Any failure, or a side-10 segment count that differs from the
                // reference, counts as a mismatch.
                const double s = 10.0 + double((t + i) % 3);
                const Loop3d outer{{0, 0, 0}, {s, 0, 0}, {s, s, 0}, {0, s, 0}};
                HD::PatternResult3d r;
                HD::PatternResult2d r2;
                if (!hatch3d(outer, p, r) || !hatch2d(square(0, 0, s), {}, p, r2))
                    ++mismatches;
                else if (s == 10.0 && r.segmentCount() != reference.segmentCount())
                    ++mismatches;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(mismatches.load(), 0);
    HD::clearPatternHatchLineCache();
    HD::clearPatternMeshCache();
}

} // namespace
} // namespace mervik::geometry::test
