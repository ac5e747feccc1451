// Linetypes drawn with a line weight, and the outlines of thick curves.

#include "ShapeKernel/CircleArc.h"
#include "ShapeKernel/LinearEnt.h"
#include "ShapeKernel/LinetypeLineWeightDiscretizer.h"

#include "../src/LinetypeLineWeightInternal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace mervik::geometry;

namespace {

using LLW = LinetypeLineWeightDiscretizer;

// Builds a plain pattern where positive lengths are dashes, negative ones gaps and zero ones dots.
// The pattern length is the sum of absolute lengths, e.g. {1, -0.5, 0, -0.5} gives 2.
Linetype pattern(std::initializer_list<double> lengths)
{
    Linetype lt;
    double total = 0.0;
    for (double len : lengths) {
        LinetypeDash d;
        d.setLength(len);
        lt.appendDash(d);
        total += std::fabs(len);
    }
    lt.setPatternLength(total);
    return lt;
}

// Linetype scale 1 and a uniform line weight of the given width; other fields keep their defaults.
LLW::Params widthParams(double width)
{
    LLW::Params p;
    p.linetypeScale = 1.0;
    p.lineWeight.width = width;
    return p;
}

// Counts the segments of one type in the laid linetype kept inside the line-weight result.
std::size_t count(const LLW::Result& r, LinetypeApplier::SegmentType type)
{
    std::size_t n = 0;
    for (const auto& s : r.linetype().segmentsView())
        n += s.type() == type;
    return n;
}

TEST(LinetypeLineWeight, DotHandlingTable)
{
    const LineSeg3d line(Point3d(0, 0, 0), Point3d(10, 0, 0));
    // Pattern length 2 on a 10-long line gives 5 repetitions and therefore 5 dots.
    const Linetype dashDot = pattern({1.0, -0.5, 0.0, -0.5}); // 5 repetitions
    struct Case
    {
        std::string name;
        bool includeGaps, includeDots, dotsAsDiscs;
        int discSegments;
        double minRadius;
        std::size_t centres;
        std::size_t extraVertices; // beyond the dashes' quads
    };
    const std::size_t dots = 5;
    // With 12 disc segments each dot adds 13 vertices, and 0 segments is raised to 3, giving 4 per
    // dot. Centres are reported only when dots are kept but not drawn as discs.
    const Case cases[] = {
        {"dots skipped", false, false, false, 12, 0.001, 0, 0},
        {"dot centres only", false, true, false, 12, 0.001, dots, 0},
        {"dots as discs", false, true, true, 12, 0.001, 0, dots * 13},
        {"discs of at least 3 segments", false, true, true, 0, 0.001, 0, dots * 4},
        {"gaps meshed too", true, false, false, 12, 0.001, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LLW::Params p = widthParams(0.2);
        p.includeGaps = c.includeGaps;
        p.includeDots = c.includeDots;
        p.dotsAsDiscs = c.dotsAsDiscs;
        p.dotDiscSegments = c.discSegments;
        p.dotMinRadius = c.minRadius;
        LLW::Result r;
        ASSERT_TRUE(LLW::apply(line, dashDot, p, r));
        EXPECT_TRUE(r.isValid());
        EXPECT_EQ(r.dotMarkerCenterCount(), c.centres);
        const std::size_t dashes = count(r, LinetypeApplier::Dash);
        // Gaps join the mesh only when includeGaps is set.
        const std::size_t gaps = c.includeGaps ? count(r, LinetypeApplier::Gap) : 0;
        // Each straight dash or gap is one quad of its own 4 vertices.
        EXPECT_EQ(r.mesh().vertexCount(), (dashes + gaps) * 4 + c.extraVertices);
        // The render mesh has the same vertex count as the mesh in every case.
        EXPECT_EQ(r.renderMesh().vertexCount(), r.mesh().vertexCount());
        // Dot centres lie on the line along the x-axis, so y is 0.
        for (const Point3d& centre : r.dotMarkerCentersView())
            EXPECT_EQ(centre.y, 0.0);
    }
}

TEST(LinetypeLineWeight, ZeroRadiusDiscAddsNothingAndDotsOnlySucceedEmpty)
{
    const LineSeg3d line(Point3d(0, 0, 0), Point3d(10, 0, 0));
    const Linetype dotsOnly = pattern({0.0, -1.0});
    // Width 0 leaves dashes with no area to mesh.
    LLW::Params p = widthParams(0.0);
    p.includeDots = true;
    LLW::Result r;
    // Dots kept as centres count as output, so apply succeeds with an empty mesh. The 10-long line
    // with a repetition of 1 holds more than 5 dots.
    ASSERT_TRUE(LLW::apply(line, dotsOnly, p, r));
    EXPECT_GT(r.dotMarkerCenterCount(), 5u);
    EXPECT_EQ(r.mesh().vertexCount(), 0u);
    EXPECT_EQ(r.renderMesh().vertexCount(), 0u);

    // Discs of radius 0 add no vertices and report no centres, so apply returns false with nothing
    // drawn. The laid linetype segments still stay in the result.
    p.dotsAsDiscs = true;
    p.dotMinRadius = 0.0;
    EXPECT_FALSE(LLW::apply(line, dotsOnly, p, r)); // nothing drawn at all
    EXPECT_FALSE(r.isValid());
    EXPECT_GT(r.linetype().segmentCount(), 0u);

    // Without dots there is nothing to draw either.
    p.includeDots = false;
    EXPECT_FALSE(LLW::apply(line, dotsOnly, p, r));
}

TEST(LinetypeLineWeight, WidthsFollowParametersAlongADashedCurve)
{
    const LineSeg3d line(Point3d(0, 0, 0), Point3d(10, 0, 0));
    LLW::Params p = widthParams(1.0);
    // The width grows linearly from 1 at the start to 3 at the end.
    p.lineWeight.startWidth = 1.0;
    p.lineWeight.endWidth = 3.0;
    LLW::Result r;
    // Each dash quad vertex is checked against the linear width, e.g. x = 5 gives full width 2 and
    // |y| = 1.
    ASSERT_TRUE(LLW::apply(line, pattern({1.0, -1.0}), p, r));
    // At x the full width is 1 + 2 x / 10, the half width the vertex's |y|.
    for (const Point3d& v : r.mesh().verticesView())
        EXPECT_NEAR(std::fabs(v.y), (1.0 + 0.2 * v.x) / 2.0, 1e-9) << v.x;

    // A continuous linetype: one dash from the start to the end.
    ASSERT_TRUE(LLW::apply(line, Linetype(), p, r));
    // A default Linetype lays one dash and so one quad of 4 vertices, with half width 0.5 at x = 0
    // and 1.5 at x = 10.
    ASSERT_EQ(r.mesh().vertexCount(), 4u);
    for (const Point3d& v : r.mesh().verticesView())
        EXPECT_NEAR(std::fabs(v.y), v.x < 5 ? 0.5 : 1.5, 1e-9);
}

TEST(LinetypeLineWeight, ResultHandles)
{
    const LineSeg2d line(Point2d(0, 0), Point2d(4, 0));
    LLW::Result r;
    ASSERT_TRUE(LLW::apply(line, pattern({1.0, -1.0}), widthParams(0.5), r));
    // Copy, move and assignment into a moved-from result must each leave a usable mesh.
    LLW::Result copy(r);
    EXPECT_EQ(copy.mesh().vertexCount(), r.mesh().vertexCount());
    LLW::Result moved(std::move(copy));
    EXPECT_TRUE(moved.isValid());
    copy = r; // a moved-from result may be assigned to
    EXPECT_EQ(copy.mesh().indexCount(), r.mesh().indexCount());
    std::vector<Point3d> small(1);
    ArraySink<Point3d> sink(small);
    // A one-slot sink cannot hold the mesh vertices, so the copy fails and writes none.
    EXPECT_FALSE(r.copyMeshVertices(sink));
    EXPECT_EQ(sink.count, 0u);
    // clear empties the mesh and marks the result invalid.
    r.clear();
    EXPECT_FALSE(r.isValid());
    EXPECT_EQ(r.mesh().vertexCount(), 0u);
}

// ---- Outlines

struct Collected
{
    // Loops are kept in callback order, and a stopAfter of -1 means never stop.
    std::vector<std::vector<Point3d>> loops;
    int stopAfter = -1;
};

bool collect(std::uint64_t index, ArrayView<Point3d> loop, LLW::CallbackContext ctx)
{
    auto* c = static_cast<Collected*>(ctx.userData);
    c->loops.emplace_back(loop.begin(), loop.end());
    // Returns false once stopAfter loops have arrived, which asks the extractor to stop; with
    // stopAfter 1 the call for index 0 already returns false.
    return c->stopAfter < 0 || index + 1 < std::uint64_t(c->stopAfter);
}

::testing::AssertionResult closedCounterClockwise(const std::vector<Point3d>& loop)
{
    // A closed ring needs at least four points, with the last repeating the first.
    if (loop.size() < 4 || !loop.front().isEqualTo(loop.back()))
        return ::testing::AssertionFailure() << "not closed";
    // A positive signed area about +z means counter-clockwise; a zero area fails too.
    if (!(detail::ringSignedArea(loop, Vector3d(0, 0, 1)) > 0.0))
        return ::testing::AssertionFailure() << "not counter-clockwise";
    return ::testing::AssertionSuccess();
}

Collected outline(const Curve2d& curve, const Linetype& lt, const LLW::Params& p, bool* ok = nullptr, int stop = -1)
{
    Collected c;
    c.stopAfter = stop;
    // The callback gets &c through CallbackContext, and ok receives the extractor's return value.
    const bool r = LLW::extractCurve2dOutlineCCW(curve, lt, p, &collect, LLW::CallbackContext{&c});
    if (ok)
        *ok = r;
    return c;
}

TEST(CurveOutline, DirectOutlineShapes)
{
    const LineSeg2d line(Point2d(0, 0), Point2d(10, 0));
    LLW::Params p = widthParams(2.0);
    struct Case
    {
        std::string name;
        LineEndStyle style;
        std::size_t points;
    };
    // Width 2 on a 10-long line with roundSegments 4: flat ends give the rectangle plus its
    // closing point, and round ends give 19 points.
    for (const Case& c : {Case{"flat: four corners and the closing point", LineEndStyle::Flat, 5},
                          Case{"round: 2 x 8 + 3, the arc ends on the first point", LineEndStyle::Round, 19}}) {
        SCOPED_TRACE(c.name);
        p.lineWeight.endStyle = c.style;
        p.lineWeight.roundSegments = 4;
        bool ok = false;
        const Collected got = outline(line, Linetype(), p, &ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(got.loops.size(), 1u);
        EXPECT_EQ(got.loops[0].size(), c.points);
        EXPECT_TRUE(closedCounterClockwise(got.loops[0]));
    }

    // Three or more samples: 12 steps per round cap at least, bevel joins of two points.
    const CircleArc2d arc(Point2d(0, 0), 5.0, 0.0, 1.5);
    p.lineWeight.endStyle = LineEndStyle::Round;
    p.lineWeight.joinStyle = LineJoinStyle::Bevel;
    std::size_t sizes[2] = {};
    for (int segments : {4, 20}) {
        p.lineWeight.roundSegments = segments;
        bool ok = false;
        const Collected got = outline(arc, Linetype(), p, &ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(got.loops.size(), 1u);
        EXPECT_TRUE(closedCounterClockwise(got.loops[0]));
        // Index 0 stores the loop size for 4 segments and index 1 the size for 20.
        sizes[segments == 20] = got.loops[0].size();
    }
    // n samples: 4 n - 5 points along the edges and joins, then two caps of 12.
    EXPECT_EQ((sizes[0] + 5 - 24) % 4, 0u);
    // Caps use at least 12 steps, so going from 4 to 20 segments adds 8 points per cap, 16 in all.
    EXPECT_EQ(sizes[1], sizes[0] + 2 * (20 - 12));
}

TEST(CurveOutline, CallbackRulesAndFallbacks)
{
    const LineSeg2d line(Point2d(0, 0), Point2d(10, 0));
    LLW::Params p = widthParams(1.0);
    // A null callback makes the call fail.
    EXPECT_FALSE(LLW::extractCurve2dOutlineCCW(line, Linetype(), p, nullptr, {}));

    bool ok = true;
    // Stopping after the first loop makes the call return false with exactly one loop delivered.
    Collected stopped = outline(line, pattern({1.0, -1.0}), p, &ok, 1);
    EXPECT_FALSE(ok);
    EXPECT_EQ(stopped.loops.size(), 1u);

    // Dashes: one loop per dash, each closed and counter-clockwise.
    LLW::Result laid;
    ASSERT_TRUE(LLW::apply(line, pattern({1.0, -1.0}), p, laid));
    const Collected dashes = outline(line, pattern({1.0, -1.0}), p, &ok);
    ASSERT_TRUE(ok);
    // The number of loops must equal the number of dashes that apply lays for the same line and
    // pattern.
    EXPECT_EQ(dashes.loops.size(), count(laid, LinetypeApplier::Dash));
    for (const auto& loop : dashes.loops)
        EXPECT_TRUE(closedCounterClockwise(loop));

    // Square ends and closed lines leave the direct outline for the mesh boundary.
    p.lineWeight.endStyle = LineEndStyle::Square;
    const Collected square = outline(line, Linetype(), p, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(square.loops.size(), 1u);
    EXPECT_TRUE(closedCounterClockwise(square.loops[0]));
    double minX = 1e9;
    for (const Point3d& q : square.loops[0])
        minX = std::min(minX, q.x);
    // Square ends extend half the width 1.0 beyond the start, so the outline reaches x = -0.5.
    EXPECT_NEAR(minX, -0.5, 1e-9);

    // Dots as discs: one loop per dash and per disc.
    LLW::Params dots = widthParams(0.2);
    dots.includeDots = true;
    dots.dotsAsDiscs = true;
    // With width 0.2 the half width is 0.1, and dotMinRadius is set above it to 0.3.
    dots.dotMinRadius = 0.3;
    ASSERT_TRUE(LLW::apply(line, pattern({1.0, -0.5, 0.0, -0.5}), dots, laid));
    const Collected withDiscs = outline(line, pattern({1.0, -0.5, 0.0, -0.5}), dots, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(withDiscs.loops.size(), count(laid, LinetypeApplier::Dash) + count(laid, LinetypeApplier::Dot));
    for (const auto& loop : withDiscs.loops)
        EXPECT_TRUE(closedCounterClockwise(loop));

    // Zero widths everywhere: nothing to draw, no callback.
    const Collected none = outline(line, Linetype(), widthParams(0.0), &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(none.loops.empty());
}

} // namespace

namespace {

TEST(LinetypeLineWeightTest, RingAreasFarFromTheOrigin)
{
    // Offsets up to 1e12 of either sign check that the 10 by 10 square still gives area 100 within
    // 1e-7.
    for (double d : {0.0, 1e6, 1e9, 2.2e9, 1e10, 1e12, -1e9, -1e12}) {
        const std::vector<Point3d> ring = {{d, d, 0}, {d + 10, d, 0}, {d + 10, d + 10, 0}, {d, d + 10, 0}, {d, d, 0}};
        EXPECT_NEAR(detail::ringSignedArea(ring, Vector3d(0, 0, 1)), 100.0, 1e-7) << "offset " << d;
        std::vector<Point3d> turned(ring.rbegin(), ring.rend());
        // The reversed copy is clockwise, and orientRingCCW must turn it back to a positive area.
        detail::orientRingCCW(turned, Vector3d(0, 0, 1));
        EXPECT_NEAR(detail::ringSignedArea(turned, Vector3d(0, 0, 1)), 100.0, 1e-7) << "offset " << d;
    }
}

} // namespace
