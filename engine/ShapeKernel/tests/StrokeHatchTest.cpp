/*
 * Tests the hatch discretizer's stroke mode: parallel scanlines at a spacing and angle across an
 * outer loop, cut by hole loops. Some holes are typed by a per-hole list and cut as text boxes,
 * and nested holes are kept or dropped by fill style. The same hatching also runs on planar 3D
 * loops. Small helpers wrap the loops in ArrayViews and collect the vertical spans on one scanline
 * so that results compare as plain pairs. Later tests check sweep diagnostics and require that
 * non-finite or oversized input fails at once, leaving the result invalid and empty.
 */
#include "ShapeKernel/HatchDiscretizer.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mervik::geometry::test {
namespace {

using HD = HatchDiscretizer;
using Loop = std::vector<Point2d>;
using Loop3d = std::vector<Point3d>;

bool stroke2d(const Loop& outer, const std::vector<Loop>& holes, const HD::StrokeParams& p, HD::StrokeResult2d& r)
{
    // Each hole is wrapped as a view of its vector, so holes must outlive the call; hv only holds
    // those views.
    std::vector<ArrayView<Point2d>> hv(holes.begin(), holes.end());
    return HD::discretizeStroke2d(outer, ArrayView<ArrayView<Point2d>>(hv.data(), hv.size()), p, r);
}

bool stroke3d(const Loop3d& outer, const HD::StrokeParams& p, HD::StrokeResult3d& r)
{
    // Passes an empty hole list.
    return HD::discretizeStroke3d(outer, {}, p, r);
}

// The y ranges of the segments on the scanline at x (vertical segments).
std::vector<std::pair<double, double>> spansAt(const HD::StrokeResult2d& r, double x)
{
    // Matches segments by start.x within 1e-9 and orders each span's ends low to high, so segment
    // direction does not matter. Spans keep the order of the segments.
    std::vector<std::pair<double, double>> out;
    for (const auto& s : r.segmentsView()) {
        if (std::fabs(s.start.x - x) < 1e-9)
            out.emplace_back(std::min(s.start.y, s.end.y), std::max(s.start.y, s.end.y));
    }
    return out;
}

TEST(StrokeHatchTest, SquareInBothBoundaryModes)
{
    HD::StrokeParams p;
    HD::StrokeResult2d r;
    // With default parameters the scanlines fall at every integer x, and those on the edges x = 0
    // and x = 10 are kept, giving 11.
    ASSERT_TRUE(stroke2d(square(0, 0, 10), {}, p, r));
    ASSERT_EQ(r.segmentCount(), 11u) << "x = 0 .. 10, the extent widened by s";
    EXPECT_EQ(r.scanlineCount(), 11u);
    for (std::size_t k = 0; k <= 10; ++k) {
        const auto& s = r.segmentAt(k);
        EXPECT_NEAR(s.start.x, double(k), 1e-12);
        EXPECT_NEAR(s.end.x, double(k), 1e-12);
        EXPECT_NEAR(std::fabs(s.end.y - s.start.y), 10.0, 1e-9);
    }
    EXPECT_TRUE(r.sweepRotExtentValid());
    EXPECT_EQ(r.sweepRotMaxX(), 10.0);

    // Mode 0 drops the lines at x = 0 and x = 10, leaving 9, and pulls each end in by 1e-6.
    p.boundaryMode = 0;
    ASSERT_TRUE(stroke2d(square(0, 0, 10), {}, p, r));
    ASSERT_EQ(r.segmentCount(), 9u) << "the boundary scanlines are skipped";
    EXPECT_NEAR(r.segmentAt(0).start.x, 1.0, 1e-12);
    EXPECT_NEAR(std::min(r.segmentAt(0).start.y, r.segmentAt(0).end.y), 1e-6, 1e-12) << "shortened by s";
    EXPECT_NEAR(std::max(r.segmentAt(0).start.y, r.segmentAt(0).end.y), 10 - 1e-6, 1e-12);

    // Turned a quarter: horizontal segments; scanline positions are input y.
    p.boundaryMode = 1;
    // At angle π/2 the segments are horizontal, and each scanline's x() holds its position, which
    // here equals the input y.
    p.angle = kPi / 2;
    ASSERT_TRUE(stroke2d(square(0, 0, 10), {}, p, r));
    ASSERT_EQ(r.segmentCount(), 11u);
    for (std::size_t k = 0; k < r.segmentCount(); ++k) {
        const auto& s = r.segmentAt(k);
        EXPECT_NEAR(s.start.y, s.end.y, 1e-9);
        EXPECT_NEAR(s.start.y, r.scanlineAt(k).x(), 1e-9);
    }

    // Narrower than the spacing, no scanline index in range.
    p.angle = 0;
    // The square spans x from 0.2 to 0.8, so no integer x falls inside and the call fails with the
    // result marked invalid.
    EXPECT_FALSE(stroke2d(square(0.2, 0, 0.6), {}, p, r));
    EXPECT_FALSE(r.isValid());
}

TEST(StrokeHatchTest, TextBoxesSplitSegments)
{
    HD::StrokeParams p;
    // The type list has a single entry, so it applies only to the first hole.
    p.appendHoleLoopType(8);
    HD::StrokeResult2d r;
    ASSERT_TRUE(stroke2d(square(0, 0, 10), {square(3, 3, 4)}, p, r));
    EXPECT_EQ(spansAt(r, 5), (std::vector<std::pair<double, double>>{{0, 3}, {7, 10}}));
    // The line at x = 1 passes beside the box and stays whole.
    EXPECT_EQ(spansAt(r, 1), (std::vector<std::pair<double, double>>{{0, 10}}));
    // The box's sides lie on scanlines: those lines are cut as well.
    EXPECT_EQ(spansAt(r, 3), (std::vector<std::pair<double, double>>{{0, 3}, {7, 10}}));
    EXPECT_EQ(spansAt(r, 7), (std::vector<std::pair<double, double>>{{0, 3}, {7, 10}}));
    bool found = false;
    for (const auto& line : r.scanlinesView()) {
        if (std::fabs(line.x() - 5) > 1e-9)
            continue;
        found = true;
        // At x = 5 there is one raw interval (the outer 0..10) and one cut interval (3..7), which
        // leave two final intervals.
        EXPECT_EQ(line.rawIntervalCount(), 1u);
        ASSERT_EQ(line.cutIntervalCount(), 1u);
        EXPECT_NEAR(line.cutIntervalsView()[0].start.y, 3.0, 1e-12);
        EXPECT_NEAR(line.cutIntervalsView()[0].end.y, 7.0, 1e-12);
        EXPECT_EQ(line.intervalCount(), 2u);
        EXPECT_GT(line.textboxActiveEdgesPre(), 0);
    }
    EXPECT_TRUE(found);

    // A text box lying outside the outer loop makes the call fail.
    EXPECT_FALSE(stroke2d(square(0, 0, 10), {square(20, 3, 4)}, p, r)) << "text box outside the boundary";

    // A hole past the end of the type list is an ordinary hole, never a text box.
    ASSERT_TRUE(stroke2d(square(0, 0, 10), {square(3, 3, 4), square(0.5, 0.5, 1)}, p, r));
    // The second, untyped hole at 0.5..1.5 splits the x = 1 line as an ordinary hole.
    EXPECT_EQ(spansAt(r, 1), (std::vector<std::pair<double, double>>{{0, 0.5}, {1.5, 10}}));
}

TEST(StrokeHatchTest, IslandsPerFillStyle)
{
    // Nested holes: 2..8 and, inside it, 4..6.
    const std::vector<Loop> holes{square(2, 2, 6), square(4, 4, 2)};
    const struct
    {
        std::int32_t style;
        std::vector<std::pair<double, double>> at5;
    } cases[] = {
        {0, {{0, 2}, {4, 6}, {8, 10}}},
        {1, {{0, 2}, {8, 10}}},
    };
    // The expected spans must be the same with useLoopCompatTypes on or off.
    for (bool typed : {false, true}) {
        for (const auto& c : cases) {
            HD::StrokeParams p;
            p.useLoopCompatTypes = typed;
            p.fillStyle = c.style;
            HD::StrokeResult2d r;
            ASSERT_TRUE(stroke2d(square(0, 0, 10), holes, p, r));
            EXPECT_EQ(spansAt(r, 5), c.at5) << "style " << c.style << " typed " << typed;
        }
    }
    HD::StrokeParams bad;
    // Fill style 3 and algorithm 2 are both rejected.
    bad.fillStyle = 3;
    HD::StrokeResult2d r;
    EXPECT_FALSE(stroke2d(square(0, 0, 10), holes, bad, r));
    bad.fillStyle = 0;
    bad.algorithm = 2;
    EXPECT_FALSE(stroke2d(square(0, 0, 10), holes, bad, r));
}

TEST(StrokeHatchTest, PlanarHatches)
{
    const Loop3d sq{{0, 0, 2}, {10, 0, 2}, {10, 10, 2}, {0, 10, 2}};
    HD::StrokeParams p;
    HD::StrokeResult3d up;
    // With default parameters the 3D segments stay in the loop's plane z = 2 and run along world
    // x, unlike the vertical 2D segments.
    ASSERT_TRUE(stroke3d(sq, p, up));
    ASSERT_EQ(up.segmentCount(), 11u);
    for (const auto& s : up.segmentsView()) {
        EXPECT_NEAR(s.start.y, s.end.y, 1e-9) << "3D segments run along world x";
        EXPECT_NEAR(s.start.z, 2.0, 1e-12);
        EXPECT_NEAR(std::fabs(s.end.x - s.start.x), 10.0, 1e-9);
    }
    EXPECT_EQ(up.scanlineCount(), 11u);
    EXPECT_EQ(up.scanlineAt(0).intervalCount(), 1u);

    p.normal = Vector3d(0, 0, 0);
    HD::StrokeResult3d zero;
    ASSERT_TRUE(stroke3d(sq, p, zero));
    ASSERT_EQ(zero.segmentCount(), up.segmentCount());
    // Each zero-normal segment is compared with the default one by its start point.
    for (std::size_t i = 0; i < up.segmentCount(); ++i)
        EXPECT_TRUE(near(zero.segmentAt(i).start, up.segmentAt(i).start)) << "zero normal hatches as +Z";

    // A two-point loop encloses nothing and fails.
    EXPECT_FALSE(stroke3d(Loop3d{{0, 0, 0}, {1, 0, 0}}, p, zero));
}

// A comb: the top edge zigzags with a vertex at every integer x, so every scanline sits on sweep
// events, where the snapshot (taken before its event) and the incremental state disagree.
Loop comb(int teeth)
{
    // The bottom edge runs from 0 to teeth, then the top comes back with y = 10 at odd x and 9 at
    // even x.
    Loop l{{0, 0}, {double(teeth), 0}};
    for (int x = teeth; x >= 0; --x)
        l.emplace_back(double(x), x % 2 ? 10.0 : 9.0);
    return l;
}

TEST(StrokeSweepDiagnosticsTest, CountsSamplesAndHotspots)
{
    HD::StrokeParams p;
    HD::StrokeResult2d off;
    // Diagnostics are off by default, so every sweep counter stays at zero.
    ASSERT_TRUE(stroke2d(comb(100), {}, p, off));
    EXPECT_EQ(off.sweepLineEventCount(), 0u);
    EXPECT_EQ(off.sweepSnapshotMismatchCount(), 0u);
    EXPECT_EQ(off.sweepMismatchSampleCount() + off.sweepMismatchHotspotCount(), 0u);

    p.collectSweepDiagnostics = true;
    HD::StrokeResult2d on;
    ASSERT_TRUE(stroke2d(comb(100), {}, p, on));
    EXPECT_EQ(std::vector<HD::StrokeSegment2d>(on.segmentsView().begin(), on.segmentsView().end()),
              std::vector<HD::StrokeSegment2d>(off.segmentsView().begin(), off.segmentsView().end()))
        << "the check never changes the hatch";
    EXPECT_GT(on.sweepLineEventCount(), 100u);
    // More than 64 fill mismatches are needed for the 64-sample cap below to be reached.
    EXPECT_GT(on.sweepFillSnapshotMismatchCount(), 64u);
    EXPECT_EQ(on.sweepSnapshotMismatchCount(),
              on.sweepFillSnapshotMismatchCount() + on.sweepTextboxSnapshotMismatchCount());
    EXPECT_EQ(on.sweepMismatchSampleCount(), 64u) << "samples stop at 64, counters go on";
    // Exactly 16 hotspots are kept, all from fill, since the comb has no text boxes.
    ASSERT_EQ(on.sweepMismatchHotspotCount(), 16u);
    EXPECT_EQ(on.sweepFillMismatchHotspotCount(), 16u);
    EXPECT_EQ(on.sweepTextboxMismatchHotspotCount(), 0u);
    const auto hot = on.sweepMismatchHotspotsView();
    for (std::size_t i = 1; i < hot.size(); ++i) {
        EXPECT_TRUE(hot[i - 1].count > hot[i].count || (hot[i - 1].count == hot[i].count && hot[i - 1].x < hot[i].x))
            << "by count, then x ascending, at " << i;
    }

    // clear() resets the sweep counters, samples and hotspots.
    on.clear();
    EXPECT_EQ(on.sweepLineEventCount() + on.sweepMismatchSampleCount() + on.sweepMismatchHotspotCount(), 0u);
}

TEST(StrokeHatchTest, HostileInputFailsAtOnce)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        const char* label;
        Loop outer;
        double spacing;
        double offset;
        double angle;
    } cases[] = {
        {"5e14 scanlines", square(0, 0, 1e6), 2e-9, 0, 0},
        {"spacing 1e-12", square(0, 0, 1e6), 1e-12, 0, 0},
        {"spacing at the floor", square(0, 0, 10), 1e-9, 0, 0},
        {"NaN spacing", square(0, 0, 10), nan, 0, 0},
        {"infinite offset", square(0, 0, 10), 1, inf, 0},
        {"huge offset", square(0, 0, 10), 1, 1e300, 0},
        {"NaN angle", square(0, 0, 10), 1, 0, nan},
        {"NaN point", Loop{{0, 0}, {nan, 0}, {1, 1}}, 1, 0, 0},
        {"infinite point", Loop{{0, 0}, {10, 0}, {10, inf}}, 1, 0, 0},
    };
    for (const auto& c : cases) {
        HD::StrokeParams p;
        p.spacing = c.spacing;
        p.offset = c.offset;
        p.angle = c.angle;
        HD::StrokeResult2d r;
        // The result is preset to valid, so a passing check shows that the failure reset it.
        r.setValid(true);
        EXPECT_FALSE(stroke2d(c.outer, {}, p, r)) << c.label;
        EXPECT_FALSE(r.isValid()) << c.label;
        EXPECT_EQ(r.segmentCount(), 0u) << c.label;
    }
}

} // namespace
} // namespace mervik::geometry::test
