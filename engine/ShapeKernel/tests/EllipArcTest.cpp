/*
 * Tests 2D and 3D elliptical arcs. It covers the construction rules, arc length and the parameter
 * at a given length, reversal, bounding boxes checked against dense samples, closest points and
 * line intersections. The sample helper feeds getSegments fixed buffers and returns how many
 * samples it wrote.
 */
#include "ShapeKernel/EllipArc.h"
#include "TestHelpers.h"

#include <cmath>
#include <vector>

using namespace mervik::geometry;
using namespace mervik::geometry::test;

namespace {

// Both vectors stay 5000 long, so callers must use the returned count, not the vector size.
template <typename Curve, typename P>
std::size_t sample(const Curve& c, double from, double to, double dev, std::vector<P>& pts, std::vector<double>& params)
{
    pts.assign(5000, P());
    params.assign(5000, 0.0);
    ArraySink<P> ps(pts);
    ArraySink<double> qs(params);
    EXPECT_TRUE(c.getSegments(from, to, dev, ps, qs));
    return ps.count;
}

} // namespace

TEST(EllipArc, ConstructionRules)
{
    // Equal start and end angles give a full 2pi sweep in 2D but a zero sweep in 3D.
    const EllipArc2d full(Point2d(), Vector2d(1, 0), Vector2d(0, 1), 2, 1, 1.0, 1.0);
    EXPECT_NEAR(full.endAng() - full.startAng(), 2 * kPi, 1e-15);
    const EllipArc3d zero(Point3d(), Vector3d(1, 0, 0), Vector3d(0, 1, 0), 2, 1, 1.0, 1.0);
    EXPECT_EQ(zero.endAng(), zero.startAng());

    // Whatever side or angle the given minor direction has, the clockwise flag makes the stored
    // axes' cross product negative.
    for (const Vector2d& minor : {Vector2d(0, 1), Vector2d(0, -1), Vector2d(1, 1)}) {
        const EllipArc2d cw(Point2d(), Vector2d(1, 0), minor, 2, 1, 0, 1, true);
        EXPECT_TRUE(cw.isClockWise());
        EXPECT_LT(cw.majorAxis().crossProduct(cw.minorAxis()), 0);
    }
    // Parallel major and minor axes are rejected with kInvalidInput.
    EXPECT_EQ(errorOf([] { EllipArc2d(Point2d(), Vector2d(1, 0), Vector2d(2, 0), 2, 1); }), kInvalidInput);

    // From a clockwise circular arc: the same points.
    const CircleArc2d arc(Point2d(1, 1), 2, 0.3, 2.0, Vector2d(0, 1), true);
    const EllipArc2d e(arc);
    for (double t : {0.3, 1.0, 2.0})
        EXPECT_TRUE(near(e.evalPoint(t + (e.startAng() - 0.3)), arc.evalPoint(t), 1e-12));
}

TEST(EllipArc, Lengths)
{
    // Equal radii of 2.5 make a circle, with circumference 2pi * 2.5.
    const EllipArc2d circle(Point2d(3, 4), Vector2d(1, 1), Vector2d(-1, 1), 2.5, 2.5);
    EXPECT_NEAR(circle.length(0, 2 * kPi), 2 * kPi * 2.5, 1e-12);
    EXPECT_NEAR(circle.length(0, kPi), kPi * 2.5, 1e-12);
    // Perimeter of the ellipse a = 2, b = 1.
    const EllipArc2d ellipse(Point2d(), Vector2d(1, 0), Vector2d(0, 1), 2, 1);
    EXPECT_NEAR(ellipse.length(0, 2 * kPi), 9.688448220547675, 1e-12);
    const EllipArc3d e3(Point3d(), Vector3d(0, 0, 1), Vector3d(1, 0, 0), 2, 1);
    // Axes along Z and X give the same perimeter in 3D.
    EXPECT_NEAR(e3.length(0, 2 * kPi), 9.688448220547675, 1e-12);
    // A span of 1e-8 measures as exactly zero.
    EXPECT_EQ(e3.length(1, 1 + 1e-8), 0);

    // Half the quarter's length back from its end.
    const EllipArc2d quarter(Point2d(), Vector2d(1, 0), Vector2d(0, 1), 3, 1, 0, kPi / 2);
    const double total = quarter.length(0, kPi / 2);
    // Passing false measures backwards from pi/2.
    const double t = quarter.paramAtLength(kPi / 2, total / 2, false, 1e-10);
    EXPECT_NEAR(quarter.length(t, kPi / 2), total / 2, 1e-9);
    // A length far beyond the arc clamps to its end, pi/2.
    EXPECT_EQ(quarter.paramAtLength(0.2, 1e9), kPi / 2);
}

TEST(EllipArc, ReversedArcSamplesAndMeasuresTheSameCurve)
{
    // The axes (1,2) and (-2,1) are perpendicular but not unit length.
    EllipArc2d arc(Point2d(1, -1), Vector2d(1, 2), Vector2d(-2, 1), 4, 1.5, 0.4, 2.2);
    const double before = arc.length(arc.startAng(), arc.endAng());
    const Point2d s = arc.startPoint(), e = arc.endPoint(), m = arc.midPoint();
    // Reversing swaps the start and end points but keeps the midpoint.
    arc.reverseParam();
    EXPECT_TRUE(near(arc.startPoint(), e, 1e-12));
    EXPECT_TRUE(near(arc.endPoint(), s, 1e-12));
    EXPECT_TRUE(near(arc.midPoint(), m, 1e-12));

    Interval range;
    // Sampling uses the interval as it stands after reversal.
    arc.getInterval(range);
    std::vector<Point2d> pts;
    std::vector<double> params;
    const std::size_t n = sample(arc, range.lowerBound(), range.upperBound(), 1e-3, pts, params);
    ASSERT_GT(n, 10u);
    for (std::size_t i = 0; i < n; ++i)
        EXPECT_TRUE(near(pts[i], arc.evalPoint(params[i]), 1e-9)) << i;
    // Reversal does not change the length.
    EXPECT_NEAR(arc.length(range.lowerBound(), range.upperBound()), before, 1e-12);

    // A second reversal restores the original direction.
    arc.reverseParam();
    EXPECT_TRUE(near(arc.startPoint(), s, 1e-12));

    EllipArc3d a3(Point3d(0, 0, 1), Vector3d(1, 0, 0), Vector3d(0, 1, 0), 3, 1, 0.3, 1.9);
    const Point3d s3 = a3.startPoint(), e3 = a3.endPoint();
    a3.reverseParam();
    EXPECT_TRUE(near(a3.startPoint(), e3, 1e-12));
    EXPECT_TRUE(near(a3.endPoint(), s3, 1e-12));
}

TEST(EllipArc, ExtentsHoldEverySample)
{
    // A full ellipse with a = 5 and b = 1, rotated by 45 degrees.
    const EllipArc2d rotated(Point2d(2, 3), Vector2d(1, 1), Vector2d(-1, 1), 5, 1);
    // A clockwise partial arc; its reversed copy is tested too.
    const EllipArc2d partial(Point2d(0, 0), Vector2d(2, 1), Vector2d(-1, 2), 3, 2, 0.2, 2.5, true);
    EllipArc2d reversed = partial;
    reversed.reverseParam();
    for (const EllipArc2d* arc : {&rotated, &partial, static_cast<const EllipArc2d*>(&reversed)}) {
        Interval r;
        arc->getInterval(r);
        std::vector<Point2d> pts;
        std::vector<double> params;
        const std::size_t n = sample(*arc, r.lowerBound(), r.upperBound(), 1e-5, pts, params);
        // Every sample must lie within the computed box to 1e-12.
        const Extents3d box = arc->getExtents();
        Extents3d exact;
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_TRUE(box.contains(Point3d(pts[i].x, pts[i].y, 0), Tol(1e-12)));
            exact.addPoint(Point3d(pts[i].x, pts[i].y, 0));
        }
        EXPECT_NEAR(box.maxPoint().x, exact.maxPoint().x, 1e-4); // sampled extremes sit on chords
        EXPECT_NEAR(box.minPoint().y, exact.minPoint().y, 1e-4);
    }
    // Rotated by 45 degrees: the box reaches sqrt((25 + 1) / 2) from the centre, past the axis ends.
    EXPECT_NEAR(rotated.getExtents().maxPoint().x - 2, std::sqrt(13.0), 1e-12);

    // The axes (1,1,1) and (1,-1,0) are perpendicular, and the arc sweeps from 0.5 to 5.0.
    const EllipArc3d tilted(Point3d(1, 2, 3), Vector3d(1, 1, 1), Vector3d(1, -1, 0), 4, 2, 0.5, 5.0);
    std::vector<Point3d> p3;
    std::vector<double> q3;
    const std::size_t n3 = sample(tilted, 0.5, 5.0, 1e-5, p3, q3);
    const Extents3d box3 = tilted.getExtents();
    for (std::size_t i = 0; i < n3; ++i)
        EXPECT_TRUE(box3.contains(p3[i], Tol(1e-12)));
}

TEST(EllipArc, ClosestPointIsTheFootOfThePerpendicular)
{
    // The upper half, from 0 to pi, of an ellipse with a = 3 along X and b = 1.
    const EllipArc2d e(Point2d(0, 0), Vector2d(1, 0), Vector2d(0, 1), 3, 1, 0, kPi);
    const Point2d queries[] = {{1, 2}, {2.9, 0.3}, {-2, 5}, {0, 0.2}, {4, -1}, {-3.5, -0.1}, {0.5, -3}};
    for (const Point2d& q : queries) {
        const Point2d c = e.closestPointTo(q);
        // The result must lie on the arc.
        EXPECT_TRUE(e.isOn(c, Tol(1e-9)));
        // No point of a fine scan is closer.
        double best = 1e300;
        // A brute-force scan of 200001 evenly spaced parameters gives the reference distance.
        for (int i = 0; i <= 200000; ++i)
            best = std::min(best, q.distanceTo(e.evalPoint(kPi * i / 200000)));
        EXPECT_LE(q.distanceTo(c), best + 1e-9) << q.x << " " << q.y;
        // distanceTo must match the distance to the point closestPointTo returns.
        EXPECT_NEAR(e.distanceTo(q), q.distanceTo(c), 1e-15);
    }
    EXPECT_TRUE(near(e.closestPointTo(Point2d(3.2, -0.5)), Point2d(3, 0), 1e-12)); // gap: start end
    // A full ellipse in the YZ plane with a = 2 along Y and b = 1 along Z. The query (7,1,1) must
    // land at x = 0 on y^2/4 + z^2 = 1.
    const EllipArc3d e3(Point3d(), Vector3d(0, 1, 0), Vector3d(0, 0, 1), 2, 1);
    const Point3d c3 = e3.closestPointTo(Point3d(7, 1, 1));
    EXPECT_NEAR(c3.x, 0, 1e-15);
    EXPECT_NEAR((c3.y * c3.y) / 4 + c3.z * c3.z, 1, 1e-12);
}

TEST(EllipArc, LineIntersections)
{
    // Centred at (1,1) with a = 2 along X and b = 1, so the ellipse spans y from 0 to 2.
    const EllipArc2d e(Point2d(1, 1), Vector2d(1, 0), Vector2d(0, 1), 2, 1);
    int count = -1;
    Point2d p1, p2;
    // The line y = 2 is tangent at the top vertex (1,2), which gives one point.
    EXPECT_TRUE(e.intersectWith(Line2d(Point2d(-5, 2), Vector2d(1, 0)), count, p1, p2));
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(near(p1, Point2d(1, 2)));
    // The line x = 1 crosses at (1,0) and (1,2).
    EXPECT_TRUE(e.intersectWith(Line2d(Point2d(1, -5), Vector2d(0, 1)), count, p1, p2));
    EXPECT_EQ(count, 2);
    // The line y = 3 passes above the ellipse and misses.
    EXPECT_FALSE(e.intersectWith(Line2d(Point2d(-5, 3), Vector2d(1, 0)), count, p1, p2));

    const EllipArc3d e3(Point3d(0, 0, 0), Vector3d(1, 0, 0), Vector3d(0, 1, 0), 2, 1);
    Point3d q1, q2;
    // The line x = 2 is tangent at the vertex (2,0,0).
    EXPECT_TRUE(e3.intersectWith(Line3d(Point3d(2, -3, 0), Vector3d(0, 1, 0)), count, q1, q2));
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(near(q1, Point3d(2, 0, 0)));
}
