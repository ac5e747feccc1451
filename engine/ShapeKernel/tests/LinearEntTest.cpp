/*
 * Checks the 2D and 3D linear entities (segments, infinite lines and rays) against hand-worked
 * numbers. Parameters are clamped to the carrier's range when measuring lengths. Equality,
 * membership and intersections follow each type's own rules. Point sampling respects sink
 * capacity, and the mirror matrices built from lines are checked on sample points.
 */
#include "ShapeKernel/LinearEnt.h"
#include "TestHelpers.h"

using namespace mervik::geometry;
using namespace mervik::geometry::test;

TEST(LinearEnt, SegmentLengthAndParameterAtLength)
{
    const LineSeg2d seg(Point2d(0, 0), Point2d(10, 0));
    struct LenCase
    {
        double from, to, length;
    } lengths[] = {{0, 1, 10}, {0.5, 2, 5}, {-1, 0.25, 2.5}, {0.7, 0.2, 5}, {0.3, 0.3, 0}};
    for (const auto& c : lengths)
        EXPECT_NEAR(seg.length(c.from, c.to), c.length, 1e-12) << c.from << " " << c.to;
    struct ParamCase
    {
        double start, length;
        bool forward;
        double param;
    } params[] = {{0, 4, true, 0.4}, {0.2, 100, true, 1}, {0.5, 2, false, 0.3}, {-3, 1, true, 0.1}, {0.6, 0, true, 0.6}};
    for (const auto& c : params)
        EXPECT_NEAR(seg.paramAtLength(c.start, c.length, c.forward), c.param, 1e-12);

    // A segment with coincident ends has zero length and a zero direction. paramAtLength gives
    // back its start parameter unchanged, and every closest point is the single point.
    const LineSeg3d degenerate(Point3d(1, 1, 1), Point3d(1, 1, 1));
    EXPECT_EQ(degenerate.length(0, 1), 0);
    EXPECT_EQ(degenerate.paramAtLength(0.5, 3), 0.5);
    EXPECT_TRUE(near(degenerate.direction(), Vector3d()));
    EXPECT_TRUE(near(degenerate.closestPointTo(Point3d(5, 5, 5)), Point3d(1, 1, 1)));
}

TEST(LinearEnt, EqualityAndMembership)
{
    const LineSeg2d seg(Point2d(0, 0), Point2d(2, 1));
    // Segment equality depends on direction, so reversed ends are unequal. Line equality only asks
    // for the same carrier: (4,2) and (2,1) both lie on y = x/2.
    EXPECT_FALSE(seg.isEqualTo(LineSeg2d(Point2d(2, 1), Point2d(0, 0))));
    EXPECT_TRUE(Line2d(Point2d(0, 0), Point2d(2, 1)).isEqualTo(Line2d(Point2d(4, 2), Point2d(2, 1))));

    const Ray2d ray(Point2d(0, 0), Vector2d(1, 0));
    // The ray accepts a point 5e-11 behind its origin but rejects one 1e-6 behind.
    EXPECT_TRUE(ray.isOn(Point2d(-5e-11, 0)));
    EXPECT_FALSE(ray.isOn(Point2d(-1e-6, 0)));
    // The foot of (-3,4) falls behind the origin, so the ray clamps it to the origin.
    EXPECT_TRUE(near(ray.closestPointTo(Point2d(-3, 4)), Point2d(0, 0)));

    Interval i;
    Point2d s, e;
    // errorOf reports kUnboundedInterval from a ray, yet the interval filled in is bounded below
    // and open above.
    EXPECT_EQ(errorOf([&] { ray.getInterval(i, s, e); }), kUnboundedInterval);
    EXPECT_TRUE(i.isBoundedBelow() && !i.isBoundedAbove());
    // A zero direction vector cannot define a line and is reported as kInvalidInput.
    EXPECT_EQ(errorOf([] { Line2d(Point2d(1, 1), Vector2d()); }), kInvalidInput);
}

TEST(LinearEnt, Intersections)
{
    Point2d p;
    // Carriers cross outside both segments: the 2D form still answers with the crossing.
    EXPECT_TRUE(LineSeg2d(Point2d(0, 0), Point2d(1, 0)).intersectWith(LineSeg2d(Point2d(5, 1), Point2d(5, 2)), p));
    EXPECT_TRUE(near(p, Point2d(5, 0)));
    // Directions (1,1) and (2,2) are parallel, so the lines give no intersection.
    EXPECT_FALSE(Line2d(Point2d(0, 0), Vector2d(1, 1)).intersectWith(Line2d(Point2d(0, 1), Vector2d(2, 2)), p));

    Point3d q;
    const LineSeg3d a(Point3d(0, 0, 0), Point3d(1, 0, 0));
    // The 3D segment form returns false here, but it still writes the carrier crossing (5,0,0)
    // into q.
    EXPECT_FALSE(a.intersectWith(LineSeg3d(Point3d(5, 1, 0), Point3d(5, 2, 0)), q)); // outside the other
    EXPECT_TRUE(near(q, Point3d(5, 0, 0)));
    // The crossing (5,0,0) lies off this segment, yet the call returns true with the unbounded X
    // axis as argument.
    EXPECT_TRUE(LineSeg3d(Point3d(5, 1, 0), Point3d(5, 2, 0)).intersectWith(Line3d::kXAxis, q));
    EXPECT_FALSE(a.intersectWith(Line3d(Point3d(0, 0, 1), Vector3d(0, 1, 0)), q)); // skew
}

TEST(LinearEnt, SamplingAndMirroring)
{
    Point2d pts[2];
    double params[2];
    ArraySink<Point2d> one(pts, 1);
    ArraySink<double> two(params, 2);
    // Sampling from 0 to 5 with no extra divisions needs two points, so a point sink of capacity 1
    // makes getSegments fail.
    EXPECT_FALSE(Line2d().getSegments(0, 5, 0, one, two));
    ArraySink<Point2d> ps(pts, 2);
    EXPECT_TRUE(Line2d().getSegments(0, 5, 0, ps, two));
    EXPECT_TRUE(near(pts[1], Point2d(5, 0)));

    // Mirroring in y = 1 maps (3,4) to (3,-2). In y = x, (1,0) becomes (0,1). In x = 2, (3,7)
    // becomes (1,7).
    EXPECT_TRUE(near(Matrix2d::mirroring(Line2d(Point2d(0, 1), Vector2d(1, 0))) * Point2d(3, 4), Point2d(3, -2)));
    EXPECT_TRUE(near(Matrix2d::mirroring(Line2d(Point2d(0, 0), Vector2d(1, 1))) * Point2d(1, 0), Point2d(0, 1)));
    EXPECT_TRUE(near(Matrix2d::mirroring(Line2d(Point2d(2, 0), Vector2d(0, 1))) * Point2d(3, 7), Point2d(1, 7)));
}
