/*
 * Checks how LinetypeApplier lays a dash pattern along curves by reading each result back into
 * pattern units and comparing it with hand-traced segment lists. The open-curve table runs every
 * case on each curve from openCurves(). Each run is scaled by the curve length over the case's
 * nominal length, so one expected list serves all curve kinds. Those runs also check the total
 * length, the exact and fallback ratios, and that dash and gap end points lie on the curve. Closed
 * curves are checked for a whole number of stretched repetitions. The marker tests follow dots,
 * text boxes, shapes and the frame handed to a text outline resolver.
 */
#include "LinetypeTestCurves.h"

#include <gtest/gtest.h>

using namespace linetypetest;
using Type = LinetypeApplier::SegmentType;

namespace {

// One-letter aliases keep the expected segment tables short: D is a dash, G a gap, O a dot and T a
// text segment.
constexpr Type D = LinetypeApplier::Dash;
constexpr Type G = LinetypeApplier::Gap;
constexpr Type O = LinetypeApplier::Dot;
constexpr Type T = LinetypeApplier::Text;

// Builds an element with the embedded-text flag set; the default length 0 gives a zero-length
// element.
LinetypeDash textElement(const std::string& text, double length = 0.0)
{
    LinetypeDash d;
    d.setLength(length);
    d.setEmbeddedTextString(true);
    d.setTextString(text);
    return d;
}

// Compares the laid segments with the expected ones, both in pattern units.
void expectLaid(const std::vector<Laid>& got, const std::vector<Laid>& want, double eps, const std::string& where)
{
    // Sizes are asserted first so the per-segment loop never indexes past got, and on a mismatch
    // both lists are printed through describe().
    ASSERT_EQ(got.size(), want.size()) << where << "\n got: " << describe(got) << "\nwant: " << describe(want);
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].type, want[i].type) << where << " segment " << i << ": " << describe(got);
        EXPECT_NEAR(got[i].from, want[i].from, eps) << where << " segment " << i << ": " << describe(got);
        EXPECT_NEAR(got[i].to, want[i].to, eps) << where << " segment " << i << ": " << describe(got);
    }
}

// Expected layout of the dot pattern [0,-1] on 10.2, with the 2.2 left over by eight repetitions
// split as 1.1 at each end. It has dots at 0 and 1.1, then eight unit gaps from 1.1 to 9.1 each
// ending in a dot, then a last dot at 10.2. The stretches 0 to 1.1 and 9.1 to 10.2 carry no gap
// entry.
std::vector<Laid> dotsAndGaps()
{
    std::vector<Laid> w = {{O, 0, 0}, {O, 1.1, 1.1}};
    for (int i = 1; i <= 8; ++i) {
        const double a = 0.1 + i;
        w.push_back({G, a, a + 1});
        w.push_back({O, a + 1, a + 1});
    }
    w.push_back({O, 10.2, 10.2});
    return w;
}

} // namespace

// Every case runs on each open curve, the scale turning the curve's length into the case's
// nominal length, so that the layout reads the same in pattern units.
TEST(LinetypeLayout, OpenCurveCasesOnEveryCurveKind)
{
    struct Case
    {
        const char* label;
        Linetype linetype;
        double nominalLength;
        double extraScale; // multiplies the fitted scale; -1 tests a negative scale
        bool ok;
        std::vector<Laid> want;
    };
    // A dash, a zero-length text and a gap; the explicit pattern length 3 is the dash of 2 plus
    // the gap of 1.
    Linetype dashText = makeLinetype({2});
    dashText.appendDash(textElement("ab"));
    // dashAt(0) of a one-gap linetype supplies a plain gap element of length -1.
    dashText.appendDash(makeLinetype({-1}).dashAt(0));
    dashText.setPatternLength(3.0);
    std::vector<Case> cases;
    // Pattern length 3 on 10 gives each end a dash of (10 - 3 * 3 + 2) / 2 = 1.5, with full gaps
    // and dashes between them.
    cases.push_back({"[2,-1] on 10", makeLinetype({2, -1}), 10.0, 1.0, true,
                     {{D, 0, 1.5}, {G, 1.5, 2.5}, {D, 2.5, 4.5}, {G, 4.5, 5.5}, {D, 5.5, 7.5}, {G, 7.5, 8.5},
                      {D, 8.5, 10}}});
    // 2.5 is shorter than one 3-long repetition, so the whole curve becomes a single dash.
    cases.push_back({"[2,-1] on 2.5 is one dash", makeLinetype({2, -1}), 2.5, 1.0, true, {{D, 0, 2.5}}});
    cases.push_back({"[0,-1] on 10.2", makeLinetype({0, -1}, 0.0), 10.2, 1.0, true, dotsAndGaps()});
    // A dot pattern on less than one repetition makes apply fail and lays nothing.
    cases.push_back({"dots shorter than one repetition", makeLinetype({0, -1}), 0.8, 1.0, false, {}});
    // 10 / 0.0008 = 12500 repetitions, more than 10000, and the curve is drawn as one solid dash;
    // the dot pattern below behaves the same.
    cases.push_back({"over 10000 repetitions", makeLinetype({0.0004, -0.0004}), 10.0, 1.0, true, {{D, 0, 10}}});
    cases.push_back({"over 10000 repetitions of dots", makeLinetype({0, -0.0008}), 10.0, 1.0, true, {{D, 0, 10}}});
    // extraScale -1 makes the scale negative. A pattern with a dash then becomes one solid dash,
    // while the dots-only pattern fails.
    cases.push_back({"negative scale", makeLinetype({2, -1}), 10.0, -1.0, true, {{D, 0, 10}}});
    cases.push_back({"negative scale, dots only", makeLinetype({0, -1}), 10.0, -1.0, false, {}});
    // Each zero-length text lays a dot and a text segment at the same point right after every
    // dash, before the gap.
    cases.push_back({"zero-length text between dash and gap", dashText, 10.0, 1.0, true,
                     {{D, 0, 1.5}, {O, 1.5, 1.5}, {T, 1.5, 1.5}, {G, 1.5, 2.5}, {D, 2.5, 4.5}, {O, 4.5, 4.5},
                      {T, 4.5, 4.5}, {G, 4.5, 5.5}, {D, 5.5, 7.5}, {O, 7.5, 7.5}, {T, 7.5, 7.5}, {G, 7.5, 8.5},
                      {D, 8.5, 10}}});

    const LinetypeApplier applier;
    for (const TestCurve& curve : openCurves()) {
        const double L = curve.length();
        for (const Case& c : cases) {
            const std::string where = curve.label + ": " + c.label;
            // With this scale the curve's length L spans exactly nominalLength pattern units, e.g.
            // L = 5 and nominal 10 give 0.5. readBack gets the same unit.
            const double unit = L / c.nominalLength;
            LinetypeApplier::Result r;
            const bool ok = curve.apply(applier, c.linetype, r, unit * c.extraScale);
            ASSERT_EQ(ok, c.ok) << where;
            // Even a failed layout reports the curve's full length.
            EXPECT_NEAR(r.getTotalLength(), L, 1e-12) << where;
            EXPECT_EQ(r.isValid(), c.ok) << where;
            expectLaid(readBack(curve, r, unit), c.want, curve.exactParams ? 1e-7 : 2e-3, where);
            // Curves with exact parameters must lay every segment exactly, for a ratio of 1. Other
            // curves must lay them all by fallback. An empty result reports an exact ratio of 0.
            const double expectedExact = curve.exactParams && r.segmentCount() > 0 ? 1.0 : 0.0;
            EXPECT_EQ(r.getExactRatio(), expectedExact) << where;
            if (!curve.exactParams && r.segmentCount() > 0)
                EXPECT_EQ(r.getFallbackRatio(), 1.0) << where;
            // Every segment is counted once, as either exact or fallback.
            EXPECT_EQ(std::uint64_t(r.getExactSegmentCount() + r.getFallbackSegmentCount()), r.segmentCount())
                << where;
            // The pattern is laid in order, and dashes carry the curve's own points up to the ends.
            for (std::uint64_t i = 0; i < r.segmentCount(); ++i) {
                const LinetypeApplier::Segment& s = r.segmentAt(i);
                // Only dashes and gaps are checked for end points here.
                if (s.type() == D || s.type() == G) {
                    ASSERT_GE(s.pointCount(), 2u) << where;
                    // The first and last points must match the curve evaluated at the segment's
                    // start and end parameters within 1e-9.
                    EXPECT_LT(s.pointsView()[0].distanceTo(curve.pointAt(s.startParam())), 1e-9) << where;
                    EXPECT_LT(s.pointsView()[s.pointCount() - 1].distanceTo(curve.pointAt(s.endParam())), 1e-9)
                        << where;
                    if (curve.c2)
                        EXPECT_EQ(s.pointsView()[1].z, 0.0) << where;
                }
            }
        }
    }
}

TEST(LinetypeLayout, ClosedCurvesTakeAWholeNumberOfRepetitions)
{
    struct Case
    {
        const char* label;
        std::vector<double> lengths;
        double nominalLength;
        std::vector<Laid> want;
    };
    // Closed [2,-1] on 10 takes three repetitions, each stretched by 10 / 9, so a dash spans a =
    // 20/9 and a gap b = 10/9. There are no shortened end dashes, and the last gap closes at 10.
    const double a = 20.0 / 9, b = 10.0 / 9;
    // For [1,-1] on 2.5 the expected list takes two repetitions of 1.25, giving dash and gap 0.625
    // each, rather than one repetition of 2.5.
    const std::vector<Case> cases = {
        {"[2,-1] on 10 fits three", {2, -1}, 10.0,
         {{D, 0, a}, {G, a, a + b}, {D, a + b, 2 * a + b}, {G, 2 * a + b, 2 * a + 2 * b},
          {D, 2 * a + 2 * b, 3 * a + 2 * b}, {G, 3 * a + 2 * b, 10}}},
        {"[1,-1] on 2.5 fits two, not one", {1, -1}, 2.5,
         {{D, 0, 0.625}, {G, 0.625, 1.25}, {D, 1.25, 1.875}, {G, 1.875, 2.5}}},
    };
    const LinetypeApplier applier;
    for (const TestCurve& curve : closedCurves()) {
        const double L = curve.length();
        for (const Case& c : cases) {
            const std::string where = curve.label + ": " + c.label;
            const double unit = L / c.nominalLength;
            LinetypeApplier::Result r;
            ASSERT_TRUE(curve.apply(applier, makeLinetype(c.lengths), r, unit, true)) << where;
            expectLaid(readBack(curve, r, unit), c.want, curve.exactParams ? 1e-7 : 2e-3, where);
        }
    }
}

TEST(LinetypeLayout, MarkersOnALine)
{
    const LineSeg3d line(Point3d(0, 0, 0), Point3d(10, 0, 0));
    const LinetypeApplier applier;

    // Dot half-length: L = 10 and tol 0.001 give 5e-4; a short curve falls back to tol / 4.
    LinetypeApplier::Result r;
    // A dot comes back as a two-point segment, and half the distance between its points is the dot
    // half-length checked below.
    ASSERT_TRUE(applier.apply(line, makeLinetype({0, -1}, 0.0), r, 1.0, 0.001, false));
    ASSERT_GT(r.segmentCount(), 0u);
    ASSERT_EQ(r.segmentAt(0).type(), O);
    ASSERT_EQ(r.segmentAt(0).pointCount(), 2u);
    EXPECT_NEAR(r.segmentAt(0).pointsView()[0].distanceTo(r.segmentAt(0).pointsView()[1]) / 2, 5e-4, 1e-15);
    const LineSeg3d shortLine(Point3d(0, 0, 0), Point3d(2, 0, 0));
    // On the 2-long line with tolerance 0.1 the half-length is 0.1 / 4 = 0.025.
    ASSERT_TRUE(applier.apply(shortLine, makeLinetype({0, -0.5}, 0.0), r, 1.0, 0.1, false));
    EXPECT_NEAR(r.segmentAt(0).pointsView()[0].distanceTo(r.segmentAt(0).pointsView()[1]) / 2, 0.025, 1e-15);

    // Character boxes: four characters whose third is a space give three boxes of five points.
    Linetype withText = makeLinetype({2, -1});
    // With length -1 and the pattern length set to 4, the text takes one unit after the dash of 2
    // and the gap of 1.
    withText.appendDash(textElement("ab d", -1.0));
    withText.setPatternLength(4.0);
    ASSERT_TRUE(applier.apply(line, withText, r, 1.0, 1e-6, false));
    bool sawText = false;
    for (std::uint64_t i = 0; i < r.segmentCount(); ++i) {
        const LinetypeApplier::Segment& s = r.segmentAt(i);
        if (s.type() != T)
            continue;
        sawText = true;
        // 15 points are three closed boxes of five points; the space gets no box.
        EXPECT_EQ(s.pointCount(), 15u);
        EXPECT_FALSE(s.isTextFill()) << "no style was resolved";
        // A box is 0.6 wide and spans y from -0.2 to 0.8; the third cell (the space) stays empty.
        EXPECT_NEAR(s.pointsView()[0].y, -0.2, 1e-12);
        EXPECT_NEAR(s.pointsView()[2].y, 0.8, 1e-12);
        EXPECT_NEAR(s.pointsView()[1].x - s.pointsView()[0].x, 0.6, 1e-12);
        EXPECT_NEAR(s.pointsView()[10].x - s.pointsView()[0].x, 3 * 0.75, 1e-12) << "third box is the fourth cell";
    }
    EXPECT_TRUE(sawText);

    // A shape marker without a resolver has no points.
    Linetype withShape = makeLinetype({2});
    LinetypeDash shape;
    shape.setEmbeddedShape(true);
    shape.setLength(-1);
    withShape.appendDash(shape);
    // Without a shape resolver the shape segment is still laid but has zero points.
    ASSERT_TRUE(applier.apply(line, withShape, r, 1.0, 1e-6, false));
    int shapes = 0;
    for (std::uint64_t i = 0; i < r.segmentCount(); ++i)
        if (r.segmentAt(i).type() == LinetypeApplier::Shape) {
            ++shapes;
            EXPECT_EQ(r.segmentAt(i).pointCount(), 0u);
        }
    EXPECT_GT(shapes, 0);
}

TEST(LinetypeLayout, MarkerElementsAreScaledAndFramed)
{
    const LineSeg2d line(Point2d(0, 0), Point2d(20, 0));
    Linetype lt = makeLinetype({2});
    LinetypeDash text = textElement("X", -1.0);
    // Offset and scale are given in pattern units, and the checks below expect both doubled by the
    // linetype scale 2. The quarter-turn rotation only turns the frame.
    text.setShapeOffset(0.5, 0.25);
    text.setShapeScale(0.5);
    text.setShapeRotation(kPi / 2);
    lt.appendDash(text);
    lt.setPatternLength(3.0);
    LinetypeApplier applier;
    // Counts all resolver calls and keeps the frame and the element view's scale from the first
    // call only.
    struct Seen
    {
        int calls = 0;
        LinetypeApplier::MarkerFrame frame;
        double scale = 0;
    } seen;
    // The resolver reaches the Seen struct through ctx.userData and appends the frame origin as
    // the marker's one point. It returns whether the sink took that point.
    applier.setTextOutlineResolverStable(
        [](const LinetypeApplier::MarkerFrame& frame, const LinetypeDashView& view, const LinetypeApplier::TextStyleInfo*,
           ArraySink<Point3d>& sink, LinetypeApplier::CallbackContext ctx) {
            auto* s = static_cast<Seen*>(ctx.userData);
            if (s->calls++ == 0) {
                s->frame = frame;
                s->scale = view.shapeScale;
            }
            return sink.append(frame.origin);
        },
        {&seen});
    LinetypeApplier::Result r;
    ASSERT_TRUE(applier.apply(line, lt, r, 2.0, 1e-6, false));
    ASSERT_GT(seen.calls, 0);
    // Scale 2: the pattern is 6 long, 3 repetitions on 20, v = (20 - 18 + 4) / 2 = 3; the first
    // text sits at 3 + 2 = 5.
    const LinetypeApplier::Segment* first = nullptr;
    for (std::uint64_t i = 0; i < r.segmentCount() && !first; ++i)
        if (r.segmentAt(i).type() == T)
            first = &r.segmentAt(i);
    ASSERT_NE(first, nullptr);
    // markerParam is the text position over the line's length: 5 / 20 = 0.25.
    EXPECT_NEAR(first->markerParam(), 5.0 / 20.0, 1e-12);
    // 0.5 * 2 = 1.0 for the shape scale, and the offset x is 0.5 * 2 = 1.0 too.
    EXPECT_EQ(first->dash().shapeScale(), 1.0);
    EXPECT_EQ(first->dash().shapeOffset().x, 1.0);
    EXPECT_EQ(seen.scale, 1.0);
    // A quarter turn: X = cos T - sin N = (0, -1), Y = cos N + sin T = (1, 0).
    EXPECT_NEAR(seen.frame.xAxis.x, 0.0, 1e-12);
    EXPECT_NEAR(seen.frame.xAxis.y, -1.0, 1e-12);
    EXPECT_NEAR(seen.frame.yAxis.x, 1.0, 1e-12);
    // Origin: P + 1.0 X + 0.5 Y = (5, 0) + (0, -1) + (0.5, 0).
    EXPECT_NEAR(seen.frame.origin.x, 5.5, 1e-12);
    EXPECT_NEAR(seen.frame.origin.y, -1.0, 1e-12);
    EXPECT_EQ(first->pointCount(), 1u);
}
