/*
 * Tests a composite of a straight segment followed by a quarter arc. The tests show each member
 * taking one unit of composite parameter: 0 to 1 walks the segment and 1 to 2 walks the arc. They
 * cover evaluation, distance, length, copying, moving, the closed flag and null members, then
 * sampling in both directions.
 */
#include "ShapeKernel/CircleArc.h"
#include "ShapeKernel/CompositeCurve2d.h"
#include "TestHelpers.h"

#include <vector>

using namespace mervik::geometry;
using namespace mervik::geometry::test;

namespace {
// The segment from (-1,-2) to (1,0) ends where the unit arc starts at angle 0, so the two members
// meet at (1,0).
CompositeCurve2d segmentThenArc()
{
    CompositeCurve2d c;
    c.appendCurve(std::make_unique<LineSeg2d>(Point2d(-1, -2), Point2d(1, 0)));
    c.appendCurve(std::make_unique<CircleArc2d>(Point2d(0, 0), 1, 0, kPi / 2));
    return c;
}
} // namespace

TEST(CompositeCurve, EvaluationAcrossMembers)
{
    const CompositeCurve2d c = segmentThenArc();
    EXPECT_EQ(c.numCurves(), 2u);
    // Parameter 0.5 is halfway along the segment, which is the midpoint (0,-1).
    EXPECT_TRUE(near(c.evalPoint(0.5), Point2d(0, -1)));
    EXPECT_TRUE(near(c.evalPoint(1), Point2d(1, 0)));
    EXPECT_TRUE(near(c.evalPoint(1.5), Point2d(std::sqrt(0.5), std::sqrt(0.5))));
    EXPECT_TRUE(near(c.evalPoint(2), Point2d(0, 1)));
    // A parameter past the last member's span clamps to the arc's end (0,1).
    EXPECT_TRUE(near(c.evalPoint(9), Point2d(0, 1)));
    // (0,2) lies 2 from the arc's centre on its radius 1, so its nearest point is the arc end
    // (0,1), at distance 1.
    EXPECT_NEAR(c.distanceTo(Point2d(0, 2)), 1, 1e-12);
    // Expected length is the segment's sqrt(2^2 + 2^2) = sqrt(8) plus the arc's pi/2.
    EXPECT_NEAR(c.length(0, 2, 1e-4), std::sqrt(8.0) + kPi / 2, 1e-4); // chords fall short by about sweep^2/24

    CompositeCurve2d d = c;
    EXPECT_TRUE(d.isEqualTo(c));
    d.setClosed(true);
    EXPECT_FALSE(d.isEqualTo(c));
    EXPECT_TRUE(near(d.evalPoint(1.5), c.evalPoint(1.5), 0)); // the flag changes nothing else
    // A null member is ignored and the count stays at 2.
    d.appendCurve(nullptr);
    EXPECT_EQ(d.numCurves(), 2u);
    CompositeCurve2d moved(std::move(d));
    EXPECT_EQ(moved.numCurves(), 2u);
    // The moved-from composite is left empty.
    EXPECT_EQ(d.numCurves(), 0u);

    // setCurves skips both null entries. The test deletes the one real member itself after the
    // call.
    const std::vector<const Curve2d*> members{nullptr, new LineSeg2d(), nullptr};
    CompositeCurve2d fromView;
    fromView.setCurves(members);
    EXPECT_EQ(fromView.numCurves(), 1u);
    delete members[1];
}

TEST(CompositeCurve, SamplingSharesJointsAndRunsBothWays)
{
    const CompositeCurve2d c = segmentThenArc();
    std::vector<Point2d> pts(512), back(512);
    std::vector<double> params(512), backParams(512);
    ArraySink<Point2d> ps(pts), bs(back);
    ArraySink<double> qs(params), bq(backParams);
    // Both directions sample into 512-slot sinks with a 0.01 deviation.
    ASSERT_TRUE(c.getSegments(0, 2, 0.01, ps, qs));
    ASSERT_TRUE(c.getSegments(2, 0, 0.01, bs, bq));
    ASSERT_EQ(ps.count, bs.count);
    for (std::size_t i = 1; i < ps.count; ++i) {
        EXPECT_FALSE(pts[i].isEqualTo(pts[i - 1])) << "repeated point at " << i;
        EXPECT_GT(params[i], params[i - 1]);
        EXPECT_TRUE(near(pts[i], c.evalPoint(params[i]), 1e-9));
    }
    EXPECT_EQ(params[0], 0.0);
    // The straight segment contributes only its two endpoints.
    EXPECT_EQ(params[1], 1.0); // the segment's end is the arc's start, once
    EXPECT_NEAR(params[ps.count - 1], 2.0, 1e-12);
    for (std::size_t i = 0; i < ps.count; ++i) {
        // Sampling backwards gives the same points bit for bit, in reverse order.
        EXPECT_TRUE(near(back[i], pts[ps.count - 1 - i], 0));
        EXPECT_EQ(backParams[i], params[ps.count - 1 - i]);
    }

    ArraySink<Point2d> none(pts);
    ArraySink<double> noneParams(params);
    // An empty range fails and leaves both sinks at zero.
    EXPECT_FALSE(c.getSegments(1.5, 1.5, 0.01, none, noneParams));
    EXPECT_EQ(none.count, 0u);
    EXPECT_EQ(noneParams.count, 0u);
}
