/*
 * Drives LinetypeApplier, which lays a linetype pattern along a curve into a Result of Dash, Gap,
 * Text, Shape and ComplexSymbol segments. Resolver callbacks are registered on the applier and
 * receive a CallbackContext whose userData points at a Calls record. Through that record the test
 * sets how many points each callback appends, what it returns and a forced sink count, and it
 * counts how often each callback runs. The cases cover apply's return and validity, fallback
 * character boxes, style scaling, Result counts, ratios, copies and moves, and concurrent use of
 * one applier.
 */
#include "LinetypeTestCurves.h"

#include "ShapeKernel/PipelineTiming.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using namespace linetypetest;

namespace {

// A half circle of radius 1 that cannot segment itself (the base class refuses) and, when asked,
// throws from its evaluation.
class BareCurve2d : public Curve2d
{
public:
    // With throws set, evalPoint throws; the "unmeasurable curve" case relies on this.
    explicit BareCurve2d(bool throws = false) : m_throws(throws) {}
    std::unique_ptr<Geometry> clone() const override { return std::make_unique<BareCurve2d>(*this); }
    // Parameters 0 to pi on the unit circle give an arc length of pi against a chord of 2.
    void getInterval(Interval& iv) const override { iv.set(0.0, kPi); }
    // Returns its input unchanged; no projection onto the arc is done.
    Point2d closestPointTo(const Point2d& p, const Tol&) const override { return p; }
    Point2d evalPoint(double t) const override
    {
        if (m_throws)
            throw std::runtime_error("no evaluation");
        return Point2d(std::cos(t), std::sin(t));
    }

private:
    bool m_throws;
};

// Shared between a test and its callbacks. The three counters tally calls, points and result shape
// what the outline callbacks append and return, and a nonzero forcedCount overwrites the sink's
// count afterwards.
struct Calls
{
    int style = 0;
    int text = 0;
    int shape = 0;
    int points = 10;
    bool result = true;
    std::size_t forcedCount = 0;
};

// Every registration passes {&seen} or similar, so userData always points at a live Calls for the
// test's duration.
Calls* calls(LinetypeApplier::CallbackContext ctx) { return static_cast<Calls*>(ctx.userData); }

bool textOutline(const LinetypeApplier::MarkerFrame& frame, const LinetypeDashView&,
                 const LinetypeApplier::TextStyleInfo*, ArraySink<Point3d>& sink, LinetypeApplier::CallbackContext ctx)
{
    Calls* c = calls(ctx);
    ++c->text;
    // Each text call must get a fresh, empty sink of 256 points.
    EXPECT_EQ(sink.capacity, 256u);
    EXPECT_EQ(sink.count, 0u);
    for (int i = 0; i < c->points; ++i)
        sink.append(frame.origin + Vector3d(i, 0, 0));
    if (c->forcedCount)
        sink.count = c->forcedCount;
    return c->result;
}

bool shapeOutline(const LinetypeApplier::MarkerFrame& frame, const LinetypeDashView& view, ArraySink<Point3d>& sink,
                  LinetypeApplier::CallbackContext ctx)
{
    Calls* c = calls(ctx);
    ++c->shape;
    // Shape and complex-symbol elements share this one resolver.
    EXPECT_TRUE(view.elementType == LinetypeDash::Shape || view.elementType == LinetypeDash::ComplexSymbol);
    for (int i = 0; i < c->points; ++i)
        sink.append(frame.origin);
    if (c->forcedCount)
        sink.count = c->forcedCount;
    return c->result;
}

bool tallStyle(std::uint64_t handle, LinetypeApplier::TextStyleInfo& info, LinetypeApplier::CallbackContext ctx)
{
    ++calls(ctx)->style;
    // 77 is the handle that dashGapText sets on its text element.
    EXPECT_EQ(handle, 77u);
    // Height 2 doubles the fallback boxes checked later.
    info.height = 2.0;
    return true;
}

// [2, -1, text "ab"] with the text at the end of its own gap.
Linetype dashGapText()
{
    // Dash 2, gap 1, then text of length -1 gives a pattern of 4. A 12-long line holds three
    // repeats, hence three Text segments.
    Linetype lt = makeLinetype({2, -1});
    LinetypeDash text;
    text.setEmbeddedTextString(true);
    text.setTextString("ab");
    text.setStyleHandle(77);
    text.setLength(-1);
    lt.appendDash(text);
    lt.setPatternLength(4);
    return lt;
}

std::vector<const LinetypeApplier::Segment*> ofType(const LinetypeApplier::Result& r, LinetypeApplier::SegmentType t)
{
    // The pointers point into r and stay valid only while r is left unchanged.
    std::vector<const LinetypeApplier::Segment*> out;
    for (std::uint64_t i = 0; i < r.segmentCount(); ++i)
        if (r.segmentAt(i).type() == t)
            out.push_back(&r.segmentAt(i));
    return out;
}

} // namespace

TEST(LinetypeApplier, ApplyReturnsAsTheCasesSay)
{
    struct Case
    {
        const char* label;
        std::function<bool(const LinetypeApplier&, LinetypeApplier::Result&)> run;
        bool ok;
        bool valid;
        double length;
        std::uint64_t segments;
    };
    const Line2d infinite(Point2d(0, 0), Vector2d(1, 0));
    const LineSeg3d line(Point3d(0, 0, 0), Point3d(10, 0, 0));
    const LineSeg3d point(Point3d(1, 1, 1), Point3d(1, 1, 1));
    const LineSeg3d tiny(Point3d(0, 0, 0), Point3d(5e-8, 0, 0));
    const BareCurve2d unmeasurable(true);
    // Unbounded and unevaluable curves fail with an invalid, empty result. An empty linetype gives
    // one full-length segment. {2, -1} over 10 lays 0-2, 2-3, 3-5, 5-6, 6-8, 8-9 and 9-10, which
    // is 7 segments. {0, -20} has nothing visible, so it fails and is invalid, though the length
    // 10 is still recorded.
    const std::vector<Case> cases = {
        {"unbounded interval",
         [&](auto& a, auto& r) { return a.apply(infinite, makeLinetype({2, -1}), r, 1, 1e-6, false); }, false,
         false, 0, 0},
        {"unmeasurable curve",
         [&](auto& a, auto& r) { return a.apply(unmeasurable, makeLinetype({2, -1}), r, 1, 1e-6, false); }, false,
         false, 0, 0},
        {"no elements", [&](auto& a, auto& r) { return a.apply(line, Linetype(), r, 1, 1e-6, false); }, true, true,
         10, 1},
        {"zero-length curve",
         [&](auto& a, auto& r) { return a.apply(point, makeLinetype({2, -1}), r, 1, 1e-6, false); }, true, true, 0,
         0},
        {"curve of 5e-8",
         [&](auto& a, auto& r) { return a.apply(tiny, makeLinetype({2, -1}), r, 1, 1e-6, false); }, true, true, 5e-8,
         1},
        {"no breaks, visible dash",
         [&](auto& a, auto& r) { return a.apply(line, makeLinetype({2, 1}), r, 1, 1e-6, false); }, true, true, 10, 1},
        {"no layout, nothing visible",
         [&](auto& a, auto& r) { return a.apply(line, makeLinetype({0, -20}), r, 1, 1e-6, false); }, false, false, 10,
         0},
        {"pattern laid",
         [&](auto& a, auto& r) { return a.apply(line, makeLinetype({2, -1}), r, 1, 1e-6, false); }, true, true, 10,
         7},
    };
    const LinetypeApplier applier;
    for (const Case& c : cases) {
        LinetypeApplier::Result r;
        // Leftovers of an earlier run are cleared.
        ASSERT_TRUE(applier.apply(line, makeLinetype({1, -1}), r, 1, 1e-6, false));
        EXPECT_EQ(c.run(applier, r), c.ok) << c.label;
        EXPECT_EQ(r.isValid(), c.valid) << c.label;
        EXPECT_NEAR(r.getTotalLength(), c.length, 1e-12) << c.label;
        ASSERT_EQ(r.segmentCount(), c.segments) << c.label;
        // A single laid segment, whether from an empty linetype, an all-positive pattern or a tiny
        // curve, is a Dash holding a default element of length 0.
        if (c.segments == 1 && c.length > 0) {
            const LinetypeApplier::Segment& s = r.segmentAt(0);
            EXPECT_EQ(s.type(), LinetypeApplier::Dash) << c.label;
            EXPECT_EQ(s.dash().length(), 0.0) << c.label << ": a default element";
        }
        // Every segment counts as either exact or fallback, never both.
        EXPECT_EQ(std::uint64_t(r.getExactSegmentCount() + r.getFallbackSegmentCount()), c.segments) << c.label;
    }
}

TEST(LinetypeApplier, ACurveThatCannotSegmentItselfIsMeasuredOnUniformSamples)
{
    LinetypeApplier::Result r;
    // BareCurve2d has no own segmentation, so its length comes from uniform samples of evalPoint.
    // The total must match the arc pi to 1e-6.
    ASSERT_TRUE(LinetypeApplier().apply(BareCurve2d(), makeLinetype({0.3, -0.1}), r, 1, 1e-6, false));
    EXPECT_NEAR(r.getTotalLength(), kPi, 1e-6) << "the arc, not its chord of 2";
    EXPECT_GT(r.segmentCount(), 2u);
}

TEST(LinetypeApplier, TextResolverKeepsItsPointsOrGivesWayToBoxes)
{
    struct Case
    {
        const char* label;
        int points;
        bool result;
        std::size_t forcedCount;
        bool boxes;
    };
    // A resolver returning true keeps its points, up to the full 256. Returning false, or
    // reporting 300 in a sink of 256, falls back to boxes: ten points, five per character of "ab".
    const std::vector<Case> cases = {
        {"true keeps its points", 10, true, 0, false},
        {"true keeps a full sink", 256, true, 0, false},
        {"false gives boxes", 10, false, 0, true},
        {"an overrun sink gives boxes", 10, true, 300, true},
    };
    const LineSeg3d line(Point3d(0, 0, 0), Point3d(12, 0, 0));
    for (const Case& c : cases) {
        Calls seen;
        seen.points = c.points;
        seen.result = c.result;
        seen.forcedCount = c.forcedCount;
        LinetypeApplier applier;
        applier.setTextOutlineResolverStable(textOutline, {&seen});
        LinetypeApplier::Result r;
        ASSERT_TRUE(applier.apply(line, dashGapText(), r, 1, 1e-6, false)) << c.label;
        const auto texts = ofType(r, LinetypeApplier::Text);
        // Three text occurrences on the 12-long line, with the resolver called once for each.
        ASSERT_EQ(texts.size(), 3u) << c.label;
        EXPECT_EQ(seen.text, 3) << c.label;
        // "ab" as boxes: two of five points, 0.6 wide; the resolver's points lie 1 apart.
        EXPECT_EQ(texts[0]->pointCount(), c.boxes ? 10u : std::uint64_t(c.points)) << c.label;
        EXPECT_NEAR(texts[0]->pointsView()[1].x - texts[0]->pointsView()[0].x, c.boxes ? 0.6 : 1.0, 1e-12)
            << c.label;
    }
}

TEST(LinetypeApplier, StylesScaleTheBoxesAndMarkTextFillIn3dOnly)
{
    Calls seen;
    LinetypeApplier applier;
    applier.setTextStyleResolverStable(tallStyle, {&seen});
    LinetypeApplier::Result r3, r2;
    // Both the 3D and the 2D paths consult the style resolver, three texts each, giving 6 calls.
    ASSERT_TRUE(applier.apply(LineSeg3d(Point3d(0, 0, 0), Point3d(12, 0, 0)), dashGapText(), r3, 1, 1e-6, false));
    ASSERT_TRUE(applier.apply(LineSeg2d(Point2d(0, 0), Point2d(12, 0)), dashGapText(), r2, 1, 1e-6, false));
    EXPECT_EQ(seen.style, 6);
    for (const LinetypeApplier::Result* r : {&r3, &r2}) {
        const auto texts = ofType(*r, LinetypeApplier::Text);
        ASSERT_EQ(texts.size(), 3u);
        // Height 2: boxes 1.2 wide and 2 high, starting 0.4 below the anchor.
        const ArrayView<Point3d> p = texts[1]->pointsView();
        ASSERT_EQ(p.size(), 10u);
        EXPECT_NEAR(p[1].x - p[0].x, 1.2, 1e-12);
        EXPECT_NEAR(p[2].y - p[1].y, 2.0, 1e-12);
        EXPECT_NEAR(p[0].y, -0.4, 1e-12);
        // Points 0 to 4 outline the first box, so p[5] starts the second box 1.5 along at height
        // 2.
        EXPECT_NEAR(p[5].x - p[0].x, 1.5, 1e-12);
        // Only the 3D result marks its text segments as fill.
        EXPECT_EQ(texts[1]->isTextFill(), r == &r3);
    }
    // Once the resolver is cleared, no style calls are added and the 3D text is no longer marked
    // as fill.
    applier.clearTextStyleResolver();
    ASSERT_TRUE(applier.apply(LineSeg3d(Point3d(0, 0, 0), Point3d(12, 0, 0)), dashGapText(), r3, 1, 1e-6, false));
    EXPECT_EQ(seen.style, 6);
    EXPECT_FALSE(ofType(r3, LinetypeApplier::Text)[0]->isTextFill());
}

TEST(LinetypeApplier, ShapeResolverPointsAreKeptWhateverItReturns)
{
    // Dash 2, then a shape and a complex symbol each of length -1, repeat every 4. Over 12 that
    // gives three of each.
    Linetype lt = makeLinetype({2});
    LinetypeDash shape;
    shape.setEmbeddedShape(true);
    shape.setLength(-1);
    lt.appendDash(shape);
    LinetypeDash symbol;
    symbol.setComplexSymbol(true);
    symbol.setLength(-1);
    lt.appendDash(symbol);
    lt.setPatternLength(4);
    const LineSeg2d line(Point2d(0, 0), Point2d(12, 0));
    // Unlike the text resolver, the shape resolver's points are kept whether it returns true or
    // false.
    for (const bool result : {true, false}) {
        Calls seen;
        seen.points = 7;
        seen.result = result;
        LinetypeApplier applier;
        applier.setShapeOutlineResolverStable(shapeOutline, {&seen});
        LinetypeApplier::Result r;
        ASSERT_TRUE(applier.apply(line, lt, r, 1, 1e-6, false));
        const auto shapes = ofType(r, LinetypeApplier::Shape);
        ASSERT_EQ(shapes.size(), 3u);
        EXPECT_EQ(shapes[0]->pointCount(), 7u);
        EXPECT_EQ(ofType(r, LinetypeApplier::ComplexSymbol).size(), 3u);
        EXPECT_EQ(ofType(r, LinetypeApplier::ComplexSymbol)[0]->pointCount(), 7u);
        // Three shapes plus three complex symbols make six calls.
        EXPECT_EQ(seen.shape, 6) << "shapes and complex symbols both";
    }
    // A resolver that claims more than the sink holds keeps 256.
    Calls overrun;
    // A claimed count of 1000 is clamped to the sink's 256.
    overrun.forcedCount = 1000;
    LinetypeApplier applier;
    applier.setShapeOutlineResolverStable(shapeOutline, {&overrun});
    LinetypeApplier::Result r;
    ASSERT_TRUE(applier.apply(line, lt, r, 1, 1e-6, false));
    EXPECT_EQ(ofType(r, LinetypeApplier::Shape)[0]->pointCount(), 256u);
    // Emptied again by a null function.
    applier.setShapeOutlineResolverStable(nullptr, {&overrun});
    ASSERT_TRUE(applier.apply(line, lt, r, 1, 1e-6, false));
    EXPECT_EQ(ofType(r, LinetypeApplier::Shape)[0]->pointCount(), 0u);
}

TEST(LinetypeApplier, ResultCountsRatiosAndCopies)
{
    LinetypeApplier::Result r;
    // A default Result is invalid, empty and of zero length.
    EXPECT_FALSE(r.isValid());
    EXPECT_EQ(r.getTotalLength(), 0.0);
    EXPECT_EQ(r.segmentCount(), 0u);
    // With both counts zero, the ratios come out as 0.
    r.refreshRatios();
    EXPECT_EQ(r.getExactRatio(), 0.0);
    EXPECT_EQ(r.getFallbackRatio(), 0.0);

    struct Ratio
    {
        std::int32_t exact, fallback;
        double exactRatio, fallbackRatio;
    };
    // 3 exact and 1 fallback give 0.75 and 0.25. A negative count on either side zeroes both
    // ratios, and 0 exact with 4 fallback gives 0 and 1.
    for (const Ratio& c : {Ratio{3, 1, 0.75, 0.25}, Ratio{2, -2, 0, 0}, Ratio{0, 4, 0, 1}, Ratio{-1, 0, 0, 0}}) {
        r.setExactSegmentCount(c.exact);
        r.setFallbackSegmentCount(c.fallback);
        r.refreshRatios();
        EXPECT_EQ(r.getExactRatio(), c.exactRatio) << c.exact << "/" << c.fallback;
        EXPECT_EQ(r.getFallbackRatio(), c.fallbackRatio) << c.exact << "/" << c.fallback;
    }

    const LinetypeApplier applier;
    // Apply replaces the counts set by hand; the later ratio of 1.0 shows all 7 segments counted
    // exact.
    ASSERT_TRUE(applier.apply(LineSeg3d(Point3d(0, 0, 0), Point3d(10, 0, 0)), makeLinetype({2, -1}), r, 1, 1e-6,
                              false));
    ASSERT_EQ(r.segmentCount(), 7u);
    std::vector<LinetypeApplier::Segment> slots(7);
    ArraySink<LinetypeApplier::Segment> small(slots.data(), 6);
    // copySegments copies all or nothing: room for 6 of 7 fails and leaves the sink's count at 0.
    EXPECT_FALSE(r.copySegments(small));
    EXPECT_EQ(small.count, 0u);
    ArraySink<LinetypeApplier::Segment> enough(slots.data(), 7);
    ASSERT_TRUE(r.copySegments(enough));
    EXPECT_EQ(slots[2].endParam(), r.segmentAt(2).endParam());
    EXPECT_EQ(slots[2].pointCount(), r.segmentAt(2).pointCount());

    std::vector<Point3d> pts(1);
    ArraySink<Point3d> tooFew(pts.data(), 1);
    // The first dash holds more than one point, so a one-point sink fails and keeps a count of 0.
    EXPECT_FALSE(r.segmentAt(0).copyPoints(tooFew));
    EXPECT_EQ(tooFew.count, 0u);

    // Segments copy deeply; appendSegment copies in without touching the counts.
    LinetypeApplier::Segment copy = r.segmentAt(0);
    LinetypeApplier::Result other;
    ASSERT_TRUE(other.appendSegment(copy));
    EXPECT_EQ(other.getExactSegmentCount(), 0);
    EXPECT_EQ(other.segmentAt(0).pointCount(), copy.pointCount());

    // Moving out leaves the source like a default Result: invalid, zero length, no segments.
    LinetypeApplier::Result moved(std::move(r));
    EXPECT_TRUE(moved.isValid());
    EXPECT_EQ(moved.segmentCount(), 7u);
    EXPECT_EQ(moved.getExactRatio(), 1.0);
    EXPECT_FALSE(r.isValid());
    EXPECT_EQ(r.getTotalLength(), 0.0);
    EXPECT_EQ(r.segmentCount(), 0u);
    // Move assignment empties the source too, counts included.
    other = std::move(moved);
    EXPECT_EQ(other.segmentCount(), 7u);
    EXPECT_EQ(moved.segmentCount(), 0u);
    EXPECT_EQ(moved.getExactSegmentCount(), 0);

    // Segment 1 spans 2 to 3 in the {2, -1} layout, so it stays a Gap through the move round trip.
    LinetypeApplier::Segment a = other.segmentAt(1);
    LinetypeApplier::Segment b(std::move(a));
    a = std::move(b);
    EXPECT_EQ(a.type(), LinetypeApplier::Gap);
}

TEST(LinetypeApplier, CopiesShareResolversAndAppliersRunConcurrently)
{
    Calls seen;
    LinetypeApplier original;
    original.setTextOutlineResolverStable(textOutline, {&seen});
    // The copy invokes the original's text resolver, so seen counts its three calls.
    const LinetypeApplier copy(original);
    LinetypeApplier::Result r;
    ASSERT_TRUE(copy.apply(LineSeg2d(Point2d(0, 0), Point2d(12, 0)), dashGapText(), r, 1, 1e-6, false));
    EXPECT_EQ(seen.text, 3);

    // The character-box cache is shared by every thread of the 3D path.
    const LinetypeApplier plain;
    std::vector<std::thread> threads;
    std::vector<std::uint64_t> points(8);
    for (std::size_t t = 0; t < points.size(); ++t) {
        // Eight threads each run fifty 3D applies over lengths of 12 to 14 and scales of 1.0 to
        // 1.4. Each first text must still get ten box points.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                LinetypeApplier::Result local;
                Linetype lt = dashGapText();
                plain.apply(LineSeg3d(Point3d(0, 0, 0), Point3d(12 + i % 3, 0, 0)), lt, local, 1.0 + (i % 5) * 0.1,
                            1e-6, false);
                // Each thread writes only its own slot t, so the threads never write the same
                // element.
                points[t] = ofType(local, LinetypeApplier::Text)[0]->pointCount();
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (std::uint64_t n : points)
        EXPECT_EQ(n, 10u);
}
