/*
 * Tests open and closed polylines, whose parameter is the vertex index; a closed polyline adds a
 * closing segment from the last vertex back to the first. It covers evaluation outside the range,
 * lengths, fit-point access and moves. It also covers getSegments sampling into fixed-size sinks
 * in either direction. The sample helper runs getSegments into arrays and trims them to the counts
 * the sinks report.
 */
#include "ShapeKernel/Polyline.h"
#include "TestHelpers.h"

#include <vector>

using namespace mervik::geometry;
using namespace mervik::geometry::test;

namespace {
struct Samples
{
    bool ok;
    std::vector<Point2d> points;
    std::vector<double> params;
};

// The 64 slots are more than these polylines fill; each sink's count says how many were written,
// and the vectors are trimmed to it.
Samples sample(const Curve2d& c, double from, double to)
{
    std::vector<Point2d> pts(64);
    std::vector<double> params(64);
    ArraySink<Point2d> ps(pts);
    ArraySink<double> qs(params);
    Samples s{c.getSegments(from, to, 0.01, ps, qs), {}, {}};
    s.points.assign(pts.begin(), pts.begin() + ps.count);
    s.params.assign(params.begin(), params.begin() + qs.count);
    return s;
}
} // namespace

TEST(Polyline, ClosedIntervalAndEvaluation)
{
    const std::vector<Point2d> tri{{0, 0}, {4, 0}, {0, 3}};
    Polyline2d closed(tri, true);
    Interval i;
    closed.getInterval(i);
    EXPECT_TRUE(i.isBounded());
    EXPECT_EQ(i.lowerBound(), 0);
    // Three vertices closed give three segments, so the range is [0,3].
    EXPECT_EQ(i.upperBound(), 3);
    EXPECT_TRUE(near(closed.evalPoint(3), tri[0], 0));
    // A parameter past the end clamps to 3, the closing vertex, rather than wrapping around.
    EXPECT_TRUE(near(closed.evalPoint(7), tri[0], 0));
    // 2.5 is halfway along the closing segment from (0,3) to (0,0).
    EXPECT_TRUE(near(closed.evalPoint(2.5), Point2d(0, 1.5)));
    // The perimeter is 4 + 5 + 3 = 12.
    EXPECT_NEAR(closed.length(0, 3), 12, 1e-12);
    // Length 6 from the start uses the first edge's 4, then 2 of the hypotenuse's 5: parameter 1 +
    // 2/5 = 1.4.
    EXPECT_NEAR(closed.paramAtLength(0, 6, true, 1e-12), 1.4, 1e-9);

    const Polyline2d open(tri, false);
    open.getInterval(i);
    EXPECT_EQ(i.upperBound(), 2);
    // An open polyline clamps at both ends.
    EXPECT_TRUE(near(open.evalPoint(-1), tri[0], 0));
    EXPECT_TRUE(near(open.evalPoint(2), tri[2], 0));
    // The nearest point is (2,0) on the first edge, at distance 1.
    EXPECT_NEAR(open.distanceTo(Point2d(2, -1)), 1, 1e-12);

    // Replacing the points keeps the closed flag.
    closed.setFitPoints(std::vector<Point2d>{{1, 1}, {2, 2}, {3, 1}, {9, 9}});
    EXPECT_TRUE(closed.isClosed());
    EXPECT_EQ(closed.numFitPoints(), 4);

    EXPECT_FALSE(Polyline2d().getExtents().isValidExtents());
    // Reading index 3 of three points and writing index -1 both raise kPointIndexOutOfRange.
    EXPECT_EQ(errorOf([&] { EXPECT_TRUE(near(open.fitPointAt(3), Point2d(), 0)); }), kPointIndexOutOfRange);
    EXPECT_EQ(errorOf([&] { closed.setFitPointAt(-1, Point2d(5, 5)); }), kPointIndexOutOfRange);

    const std::vector<Point3d> pts3{{0, 0, 0}, {1, 0, 1}, {1, 1, 2}};
    Polyline3d p3(pts3, true);
    // 2.5 is midway on the closing segment from (1,1,2) to (0,0,0).
    EXPECT_TRUE(near(p3.evalPoint(2.5), Point3d(0.5, 0.5, 1)));
    Polyline3d moved(std::move(p3));
    EXPECT_EQ(moved.numFitPoints(), 3);
    // The moved-from polyline is left empty and open.
    EXPECT_EQ(p3.numFitPoints(), 0);
    EXPECT_FALSE(p3.isClosed());
}

TEST(Polyline, SamplingBothWaysDropsRepeats)
{
    const Polyline2d poly(std::vector<Point2d>{{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    const Samples back = sample(poly, 2.5, 0.5);
    ASSERT_TRUE(back.ok);
    // Backward sampling lists the end parameter, the interior vertices in descending order, then
    // the start.
    EXPECT_EQ(back.params, (std::vector<double>{2.5, 2, 1, 0.5}));
    EXPECT_TRUE(near(back.points[0], Point2d(0.5, 1)));
    EXPECT_TRUE(near(back.points[3], Point2d(0.5, 0)));
    const Samples fwd = sample(poly, 0.5, 2.5);
    EXPECT_EQ(fwd.params, (std::vector<double>{0.5, 1, 2, 2.5}));

    const Polyline2d repeated(std::vector<Point2d>{{0, 0}, {1, 0}, {1, 0}, {2, 0}});
    // Vertex 2 repeats vertex 1, so parameter 2 is dropped.
    EXPECT_EQ(sample(repeated, 0, 3).params, (std::vector<double>{0, 1, 3}));

    const Samples empty = sample(poly, 1.5, 1.5);
    // Equal from and to give no samples and a false result.
    EXPECT_FALSE(empty.ok);
    EXPECT_TRUE(empty.points.empty() && empty.params.empty());

    // A point sink that is too small leaves the parameter sink untouched.
    Point2d one[1];
    double params[8];
    ArraySink<Point2d> ps(one, 1);
    ArraySink<double> qs(params, 8);
    qs.count = 5;
    // The one-slot point sink cannot hold the samples, so the call fails before writing to either
    // sink.
    EXPECT_FALSE(poly.getSegments(0, 3, 0, ps, qs));
    EXPECT_EQ(ps.count, 0u);
    EXPECT_EQ(qs.count, 5u);
}
