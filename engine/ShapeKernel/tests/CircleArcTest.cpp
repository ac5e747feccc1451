/*
 * Exercises the 2D and 3D circular arc classes: bulge, height and three-point construction, angle
 * normalization, chord sampling counts, closest points, extents, reversal, complement, transforms,
 * tangents and intersections. Sampled points and parameters are collected through ArraySink into
 * preallocated vectors, and sampleCount wraps getSegments for the count checks. Many cases fix
 * exact expected numbers, so changes to sampling or angle rules show up here first.
 */
#include "ShapeKernel/CircleArc.h"
#include "TestHelpers.h"

#include <cmath>
#include <vector>

using namespace mervik::geometry;
using namespace mervik::geometry::test;

namespace {

// The point type follows evalPoint's return type, so one helper serves both arc classes. The 5000
// slots exceed every expected count below, and each sample must carry a parameter.
template <typename Arc>
std::size_t sampleCount(const Arc& arc, double from, double to, double deviation)
{
    std::vector<decltype(arc.evalPoint(0))> pts(5000);
    std::vector<double> params(5000);
    ArraySink<decltype(arc.evalPoint(0))> ps(pts);
    ArraySink<double> qs(params);
    EXPECT_TRUE(arc.getSegments(from, to, deviation, ps, qs));
    EXPECT_EQ(ps.count, qs.count);
    return ps.count;
}

} // namespace

// value is a bulge (the tangent of a quarter of the sweep) or, with isHeight, the arc's height
// over the chord; its sign picks clockwise. Case four: tan(π/8) gives a π/2 sweep, so the chord of
// 2 gives radius 2/(2 sin(π/4)) = √2.
TEST(CircleArc, BulgeAndThreePointConstructions)
{
    struct Case
    {
        Point2d start, end;
        double value;
        bool isHeight;
        Point2d center;
        double radius, sweep;
        bool clockwise;
        Point2d onArc;
    } cases[] = {
        {{1, 0}, {-1, 0}, 1, false, {0, 0}, 1, kPi, false, {0, 1}},
        {{1, 0}, {-1, 0}, -1, false, {0, 0}, 1, kPi, true, {0, -1}},
        {{1, 0}, {-1, 0}, 1, true, {0, 0}, 1, kPi, false, {0, 1}},
        {{0, 0}, {2, 0}, std::tan(kPi / 8), false, {1, 1}, std::sqrt(2.0), kPi / 2, false, {1, 1 - std::sqrt(2.0)}},
    };
    for (const Case& c : cases) {
        const CircleArc2d arc(c.start, c.end, c.value, c.isHeight);
        EXPECT_TRUE(near(arc.center(), c.center, 1e-12));
        EXPECT_NEAR(arc.radius(), c.radius, 1e-12);
        EXPECT_NEAR(arc.endAng() - arc.startAng(), c.sweep, 1e-12);
        EXPECT_EQ(arc.isClockWise(), c.clockwise);
        EXPECT_TRUE(near(arc.startPoint(), c.start, 1e-12));
        EXPECT_TRUE(near(arc.endPoint(), c.end, 1e-12));
        EXPECT_TRUE(arc.isOn(c.onArc));
    }

    // Through three points, clockwise or not, from P1 via P2 to P3.
    const CircleArc2d ccw(Point2d(1, 0), Point2d(0, 1), Point2d(-1, 0));
    EXPECT_FALSE(ccw.isClockWise());
    EXPECT_TRUE(near(ccw.endPoint(), Point2d(-1, 0)));
    // Going from (1,0) through (0,-1) to (0,1) is clockwise and covers three quarters of the
    // circle.
    const CircleArc2d cw(Point2d(1, 0), Point2d(0, -1), Point2d(0, 1));
    EXPECT_TRUE(cw.isClockWise());
    EXPECT_NEAR(cw.endAng() - cw.startAng(), 3 * kPi / 2, 1e-12);
    EXPECT_TRUE(near(cw.midPoint(), Point2d(0, -1)));

    CircleArc2d arc = ccw;
    GeometryDefs::ErrorCondition status = GeometryDefs::kSuccess;
    // With a status argument, collinear points set kCollinearPoints and leave the arc as it was.
    arc.set(Point2d(0, 0), Point2d(1, 1), Point2d(2, 2), status);
    EXPECT_EQ(status, GeometryDefs::kCollinearPoints);
    EXPECT_TRUE(arc.isEqualTo(ccw));
    // Without status, the collinear points yield a half turn centred on the middle point, with
    // radius √2.
    arc.set(Point2d(0, 0), Point2d(1, 1), Point2d(2, 2));
    EXPECT_TRUE(near(arc.center(), Point2d(1, 1)));
    EXPECT_NEAR(arc.radius(), std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(arc.endAng(), kPi, 1e-12);

    // The given mid point is kept bit for bit, hence EXPECT_EQ and not a tolerance.
    const CircleArc2d known =
        CircleArc2d::fromThreePoints(Point2d(0, 0), 2, Point2d(2, 0), Point2d(1.2, 1.6), Point2d(0, 2), false);
    EXPECT_EQ(known.midPoint().x, 1.2);
    EXPECT_EQ(known.midPoint().y, 1.6);
    EXPECT_NEAR(known.endAng(), kPi / 2, 1e-12);
}

TEST(CircleArc, AngleRules)
{
    // A 2D sweep of 5e-8 becomes a full circle, while the same 3D sweep stays tiny.
    const CircleArc2d nearlyFull(Point2d(), 1, 1.0, 1.0 + 5e-8);
    EXPECT_NEAR(nearlyFull.endAng(), 1.0 + 2 * kPi, 1e-12);
    const CircleArc3d tiny(Point3d(), Vector3d::kZAxis, Vector3d::kXAxis, 1, 1.0, 1.0 + 5e-8);
    EXPECT_NEAR(tiny.endAng() - tiny.startAng(), 5e-8, 1e-15);
    EXPECT_EQ(CircleArc3d(Point3d(), Vector3d::kZAxis, Vector3d::kXAxis, 1, 2.0, 2.0).length(2.0, 2.0), 0);
    CircleArc2d arc;
    // An end angle below the start is lifted by 2π.
    arc.setAngles(5, 1);
    EXPECT_EQ(arc.startAng(), 5);
    EXPECT_NEAR(arc.endAng(), 1 + 2 * kPi, 1e-15);
}

TEST(CircleArc, ChordSamplerCounts)
{
    const CircleArc2d circle(Point2d(0, 0), 1);
    struct Case
    {
        double radius, from, to, deviation;
        std::size_t samples;
    } cases[] = {
        {1, 0, 2 * kPi, 0.001, 97},    // the 3.75 degree rule decides
        {1, 0, 2 * kPi, 10, 97},       // larger than the diameter: 0.0025
        {1, 0, 2 * kPi, 0, 97},        // pi/16 steps, again the 3.75 degree rule
        {1, 0, 2 * kPi, 1e-6, 1001},   // tiny deviation: 2 pi / 1000 steps
        {100, 0, 2 * kPi, 0.001, 704}, // deviation rule: steps of 2 acos(1 - 1e-5)
        {1e-8, 0, 2 * kPi, 0.1, 65},
        {1, 1, 1, 0.01, 2},
        {1, kPi, 0, 0.01, 49}, // downwards
    };
    for (const Case& c : cases) {
        const CircleArc2d arc(Point2d(0, 0), c.radius);
        EXPECT_EQ(sampleCount(arc, c.from, c.to, c.deviation), c.samples) << c.radius << " " << c.deviation;
    }

    // Every chord of a circle stays within the deviation of the arc.
    const CircleArc3d big(Point3d(1, 2, 3), Vector3d(1, 1, 1), 50);
    std::vector<Point3d> pts(5000);
    std::vector<double> params(5000);
    ArraySink<Point3d> ps(pts);
    ArraySink<double> qs(params);
    ASSERT_TRUE(big.getSegments(0, 2 * kPi, 0.01, ps, qs));
    for (std::size_t i = 1; i < ps.count; ++i) {
        const Point3d mid = pts[i - 1] + (pts[i] - pts[i - 1]) * 0.5;
        EXPECT_LE(50 - mid.distanceTo(Point3d(1, 2, 3)), 0.01 + 1e-9);
        EXPECT_TRUE(near(pts[i], big.evalPoint(params[i]), 1e-9));
    }

    // One element short: false and both sinks empty.
    std::vector<Point2d> p2(96);
    std::vector<double> q2(200);
    ArraySink<Point2d> small(p2);
    ArraySink<double> params2(q2);
    params2.count = 7;
    EXPECT_FALSE(circle.getSegments(0, 2 * kPi, 0.001, small, params2));
    EXPECT_EQ(small.count, 0u);
    EXPECT_EQ(params2.count, 0u);
    // A default sink has no storage, so sampling fails.
    ArraySink<Point2d> none;
    EXPECT_FALSE(circle.getSegments(0, 1, 0.001, none, params2));
}

TEST(CircleArc, ClosestPointsAndGaps)
{
    // Queries in the gap between the arc ends snap to the nearer end.
    const CircleArc2d quarter(Point2d(0, 0), 1, 0, kPi / 2);
    struct Case
    {
        Point2d query, expected;
    } cases[] = {
        {{2, 2}, {std::sqrt(0.5), std::sqrt(0.5)}},
        {{0, 0}, {1, 0}},          // the centre gives the start
        {{-1, -0.2}, {0, 1}},      // in the gap, nearer the end
        {{0.3, -2}, {1, 0}},       // in the gap, nearer the start
        {{-1, 0.01}, {0, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(near(quarter.closestPointTo(c.query), c.expected, 1e-12));
        EXPECT_NEAR(quarter.distanceTo(c.query), c.query.distanceTo(c.expected), 1e-12);
    }

    const CircleArc3d arc3(Point3d(0, 0, 1), Vector3d::kZAxis, Vector3d::kXAxis, 1, 0, kPi / 2);
    EXPECT_TRUE(near(arc3.closestPointTo(Point3d(-1, -0.2, 4)), Point3d(0, 1, 1), 1e-12));
    // isOn admits an angle 5e-11 outside the start, but not 1e-6.
    EXPECT_TRUE(arc3.isOn(Point3d(std::cos(-5e-11), std::sin(-5e-11), 1)));
    EXPECT_FALSE(arc3.isOn(Point3d(std::cos(-1e-6), std::sin(-1e-6), 1)));
}

TEST(CircleArc, ExtentsContainEverySample)
{
    const CircleArc2d arc2(Point2d(1, 1), 2, 0.3, 2.9, Vector2d(1, 1), true);
    const CircleArc3d tilted(Point3d(1, -2, 3), Vector3d(1, 2, 2), Vector3d(0, 1, -1), 3, 0.2, 4.0);
    const CircleArc3d full(Point3d(0, 0, 0), Vector3d(0, 1, 1), 2);
    std::vector<Point2d> p2(5000);
    std::vector<Point3d> p3(5000);
    std::vector<double> q(5000);
    ArraySink<Point2d> s2(p2);
    ArraySink<Point3d> s3(p3);
    ArraySink<double> sq(q);

    // Samples at 1e-5 deviation stand in for the exact arc. The box must contain them and lie
    // within 1e-4 of them.
    ASSERT_TRUE(arc2.getSegments(arc2.startAng(), arc2.endAng(), 1e-5, s2, sq));
    Extents2d exact2;
    for (std::size_t i = 0; i < s2.count; ++i)
        exact2.addPoint(p2[i]);
    Extents2d box2;
    arc2.getGeomExtents(box2);
    EXPECT_TRUE(box2.contains(exact2, Tol(1e-12)));
    EXPECT_TRUE(exact2.contains(box2, Tol(1e-4))); // and no larger than needed

    for (const CircleArc3d* arc : {&tilted, &full}) {
        ASSERT_TRUE(arc->getSegments(arc->startAng(), arc->endAng(), 1e-5, s3, sq));
        Extents3d exact;
        for (std::size_t i = 0; i < s3.count; ++i)
            exact.addPoint(p3[i]);
        const Extents3d box = arc->getExtents();
        EXPECT_TRUE(box.contains(exact, Tol(1e-12)));
        EXPECT_TRUE(exact.contains(box, Tol(1e-4)));
    }
    // The full circle in the plane y + z = 0... its x range is the radius.
    EXPECT_NEAR(full.getExtents().maxPoint().x, 2, 1e-12);
    // With normal (0,1,1), the y and z reach is the radius times sin 45°, √2 for radius 2.
    EXPECT_NEAR(full.getExtents().maxPoint().y, std::sqrt(2.0), 1e-12);
}

TEST(CircleArc, ReversalComplementAndTransforms)
{
    CircleArc2d arc(Point2d(1, 2), 3, 0.5, 2.0, Vector2d(0, 1), false);
    const Point2d s = arc.startPoint(), e = arc.endPoint(), m = arc.evalPoint(1.1);
    // Reversal swaps the ends but keeps the same point set; a second reversal restores the
    // orientation.
    arc.reverseParam();
    EXPECT_TRUE(near(arc.startPoint(), e, 1e-12));
    EXPECT_TRUE(near(arc.endPoint(), s, 1e-12));
    EXPECT_TRUE(arc.isOn(m));
    arc.reverseParam();
    EXPECT_TRUE(near(arc.startPoint(), s, 1e-12));
    EXPECT_FALSE(arc.isClockWise());

    CircleArc3d a3(Point3d(0, 0, 0), Vector3d(0, 0, 1), Vector3d(1, 0, 0), 2, 0.2, 1.0);
    const Point3d s3 = a3.startPoint(), e3 = a3.endPoint();
    a3.reverseParam();
    EXPECT_TRUE(near(a3.startPoint(), e3, 1e-12));
    EXPECT_TRUE(near(a3.endPoint(), s3, 1e-12));

    CircleArc2d c(Point2d(0, 0), 1, 0, kPi / 2);
    // The complement covers the rest of the circle: 2π - π/2 = 3π/2.
    c.setToComplement();
    EXPECT_NEAR(c.endAng() - c.startAng(), 3 * kPi / 2, 1e-12);
    EXPECT_TRUE(c.isOn(Point2d(-1, 0)));
    EXPECT_FALSE(c.isOn(Point2d(std::sqrt(0.5), std::sqrt(0.5))));

    CircleArc2d t(Point2d(1, 0), 1, 0, kPi / 2);
    // The scaling applies first: centre (1,0) goes to (2,0), and end (1,1) goes to (2,2), then is
    // mirrored to (2,-2).
    t.transformBy(Matrix2d::mirroring(Line2d::kXAxis) * Matrix2d::scaling(2));
    EXPECT_TRUE(near(t.center(), Point2d(2, 0), 1e-12));
    EXPECT_NEAR(t.radius(), 2, 1e-12);
    EXPECT_TRUE(near(t.endPoint(), Point2d(2, -2), 1e-12));
    // Non-uniform scaling cannot keep a circle, so kInvalidInput is reported.
    EXPECT_EQ(errorOf([&] { t.transformBy(Matrix2d::scaling(Scale2d(1, 3))); }), kInvalidInput);

    // Clockwise from reference (1,0) at angle π/2: (1,1) + 2(0,-1) = (1,-1).
    const auto as3d = CircleArc2d(Point2d(1, 1), 2, 0, kPi / 2, Vector2d(1, 0), true).convertTo3dUnique();
    EXPECT_TRUE(near(as3d->evalPoint(kPi / 2), Point3d(1, -1, 0), 1e-12));
}

TEST(CircleArc, TangentsAndIntersections)
{
    const CircleArc2d circle(Point2d(0, 0), 1);
    Line2d tangent;
    GeometryDefs::ErrorCondition status;
    // A point inside has no tangent; a point on the circle succeeds with kPointOnCircle.
    EXPECT_FALSE(circle.tangent(Point2d(0.5, 0), tangent, Context::gTol, status));
    EXPECT_EQ(status, GeometryDefs::kPointInside);
    EXPECT_TRUE(circle.tangent(Point2d(0, 1), tangent, Context::gTol, status));
    EXPECT_EQ(status, GeometryDefs::kPointOnCircle);
    Line3d t3;
    EXPECT_FALSE(CircleArc3d().tangent(Point3d(0.5, 0, 0), t3));
    EXPECT_TRUE(CircleArc3d().tangent(Point3d(0, 1, 0), t3));

    int count = -1;
    Point2d p1, p2;
    // The line y = 1 touches the unit circle at exactly one point.
    EXPECT_TRUE(circle.intersectWith(Line2d(Point2d(-3, 1), Vector2d(1, 0)), count, p1, p2));
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(near(p1, Point2d(0, 1)));
    EXPECT_TRUE(circle.intersectWith(LineSeg2d(Point2d(-3, 0), Point2d(0, 0)), count, p1, p2));
    EXPECT_EQ(count, 1); // the segment stops at the centre
    EXPECT_TRUE(near(p1, Point2d(-1, 0)));
    const CircleArc2d upper(Point2d(0, 0), 1, 0, kPi);
    // The line crosses the full circle, but only at angles outside the upper half.
    EXPECT_FALSE(upper.intersectWith(Line2d(Point2d(0, -0.5), Vector2d(1, 0)), count, p1, p2));
    // Externally touching circles give one point; coincident circles report no intersection.
    EXPECT_TRUE(circle.intersectWith(CircleArc2d(Point2d(2, 0), 1), count, p1, p2));
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(circle.intersectWith(CircleArc2d(Point2d(0, 0), 1), count, p1, p2));

    Point3d q1, q2;
    const CircleArc3d c3(Point3d(0, 0, 0), Vector3d(0, 0, 1), 1);
    EXPECT_TRUE(c3.intersectWith(Line3d(Point3d(-3, 1, 0), Vector3d(1, 0, 0)), count, q1, q2));
    EXPECT_EQ(count, 1);
    // The line pierces the circle's plane at (0.6,0,0), inside the circle, not on it.
    EXPECT_TRUE(c3.intersectWith(Line3d(Point3d(0.6, 0, -1), Vector3d(0, 0, 1)), count, q1, q2) == false);
    EXPECT_TRUE(c3.intersectWith(Line3d(Point3d(0.6, 0.8, -1), Vector3d(0, 0, 1)), count, q1, q2));
    EXPECT_TRUE(near(q1, Point3d(0.6, 0.8, 0)));
    // The circle in the plane x = 0.5 crosses the unit circle at (0.5, ±√0.75, 0), giving two
    // points.
    EXPECT_TRUE(c3.intersectWith(CircleArc3d(Point3d(0.5, 0, 0), Vector3d(1, 0, 0), std::sqrt(0.75)), count, q1, q2));
    EXPECT_EQ(count, 2);
}
