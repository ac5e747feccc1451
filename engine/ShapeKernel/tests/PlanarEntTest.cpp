/*
 * Tests planes and bounded parallelograms: parameters along axes that are not orthogonal, clamping
 * to the bounded region, normal reversal, the coefficient form, and intersections with planes,
 * segments and other bounded planes. Plane parameters are coordinates in the given axis basis
 * rather than projections onto unit axes, which the skew case pins down.
 */
#include "ShapeKernel/PlanarEnt.h"
#include "TestHelpers.h"

using namespace mervik::geometry;
using namespace mervik::geometry::test;

TEST(PlanarEnt, ParametersWithSkewAxes)
{
    // (3,1,z) is 1·(2,0,0) + 1·(1,1,0) plus height, so paramOf gives (1,1) whatever z is.
    const Plane skew(Point3d(0, 0, 0), Vector3d(2, 0, 0), Vector3d(1, 1, 0));
    EXPECT_TRUE(near(skew.paramOf(Point3d(3, 1, 5)), Point2d(1, 1)));
    EXPECT_TRUE(near(skew.evalPoint(Point2d(1, 1)), Point3d(3, 1, 0)));
    Point2d uv;
    // paramOf drops the height above the plane, but isOn rejects a point that has one.
    EXPECT_FALSE(skew.isOn(Point3d(3, 1, 5), uv));
    EXPECT_TRUE(skew.isOn(Point3d(-1, 2, 0), uv));
    // Solving (-1,2,0) = u(2,0,0) + v(1,1,0) gives v = 2 and u = -1.5.
    EXPECT_TRUE(near(uv, Point2d(-1.5, 2)));
    // Parallel axes span no plane, so construction reports kInvalidInput.
    EXPECT_EQ(errorOf([] { Plane(Point3d(), Vector3d(1, 0, 0), Vector3d(3, 0, 0)); }), kInvalidInput);
}

TEST(PlanarEnt, BoundedPlaneClampsToItsParallelogram)
{
    // The extents show that the middle point (0,0,0) is the shared corner; the fourth corner is
    // (2,0,0) + (1,1,0) = (3,1,0).
    const BoundedPlane bp(Point3d(2, 0, 0), Point3d(0, 0, 0), Point3d(1, 1, 0));
    const Extents3d e = bp.getExtents();
    EXPECT_TRUE(near(e.minPoint(), Point3d(0, 0, 0)));
    EXPECT_TRUE(near(e.maxPoint(), Point3d(3, 1, 0)));
    // A far point clamps to the corner (3,1,0), and its height of 2 is dropped.
    EXPECT_TRUE(near(bp.closestPointTo(Point3d(10, 5, 2)), Point3d(3, 1, 0)));
    // The nearest point to (-1,0,0) is the corner at the origin, at distance 1.
    EXPECT_NEAR(bp.distanceTo(Point3d(-1, 0, 0)), 1.0, 1e-12);
    EXPECT_TRUE(bp.isOn(Point3d(1.5, 0.5, 0)));
    // (-0.5,0,0) lies in the plane but outside the parallelogram.
    EXPECT_FALSE(bp.isOn(Point3d(-0.5, 0, 0)));
}

TEST(PlanarEnt, NormalsAndCoefficients)
{
    Plane p(Point3d(0, 0, 1), Vector3d(1, 0, 0), Vector3d(0, 1, 0));
    // The plane z = 1 with normal +z is at signed distance 2 from z = 3; reversal flips the sign.
    EXPECT_NEAR(p.signedDistanceTo(Point3d(0, 0, 3)), 2, 1e-12);
    p.reverseNormal();
    EXPECT_TRUE(p.isNormalReversed());
    EXPECT_TRUE(near(p.normal(), Vector3d(0, 0, -1)));
    EXPECT_NEAR(p.signedDistanceTo(Point3d(0, 0, 3)), -2, 1e-12);
    p.reverseNormal();
    EXPECT_FALSE(p.isNormalReversed());
    // Reversing twice gives back a plane equal to a freshly built one.
    EXPECT_TRUE(p.isEqualTo(Plane(Point3d(0, 0, 1), Vector3d(1, 0, 0), Vector3d(0, 1, 0))));

    // 0x + 0y + 2z - 4 = 0 is the plane z = 2; the coefficients come back scaled to a unit normal,
    // so d is -2.
    const Plane c(0, 0, 2, -4);
    EXPECT_TRUE(near(c.pointOnPlane(), Point3d(0, 0, 2)));
    double a, b, cc, d;
    c.getCoefficients(a, b, cc, d);
    EXPECT_TRUE(near(Vector3d(a, b, cc), Vector3d(0, 0, 1)));
    EXPECT_NEAR(d, -2, 1e-12);

    Point3d o;
    Vector3d x, n;
    // Axes (0,2,0) and (0,0,5) give the unit x axis (0,1,0) and the normal y × z = (1,0,0).
    Plane(Point3d(1, 2, 3), Vector3d(0, 2, 0), Vector3d(0, 0, 5)).getCoordSystem(o, x, n);
    EXPECT_TRUE(near(x, Vector3d(0, 1, 0)));
    EXPECT_TRUE(near(n, Vector3d(1, 0, 0)));
}

TEST(PlanarEnt, PlaneIntersections)
{
    Line3d line;
    const Plane xy = Plane::kXYPlane;
    // Both planes are z = 0, so there is no single intersection line, yet they are coplanar.
    EXPECT_FALSE(xy.intersectWith(Plane(Point3d(5, 5, 0), Vector3d(0, 0, 3)), line));
    EXPECT_TRUE(xy.isCoplanarTo(Plane(Point3d(5, 5, 0), Vector3d(0, 0, 3))));
    // The plane through the origin, (0,1,0) and (1,0,1) contains the y axis, so it meets the xy
    // plane along it, checked at (0,7,0).
    ASSERT_TRUE(xy.intersectWith(Plane(Point3d(0, 0, 0), Point3d(0, 1, 0), Point3d(1, 0, 1)), line));
    EXPECT_TRUE(line.isOn(Point3d(0, 7, 0)));

    Point3d hit;
    EXPECT_TRUE(xy.intersectWith(LineSeg3d(Point3d(1, 1, -1), Point3d(1, 1, 1)), hit));
    EXPECT_TRUE(near(hit, Point3d(1, 1, 0)));
    // The segment spans z from 1 to 2 and never reaches z = 0; hit keeps its earlier value.
    EXPECT_FALSE(xy.intersectWith(LineSeg3d(Point3d(1, 1, 1), Point3d(1, 1, 2)), hit)); // stops short
    EXPECT_TRUE(near(hit, Point3d(1, 1, 0)));

    // A plane through an edge of the unit square gives that edge; through a corner only, a point.
    const BoundedPlane square(Point3d(0, 0, 0), Vector3d(1, 0, 0), Vector3d(0, 1, 0));
    LineSeg3d seg;
    // The plane x = 1 contains the square's right edge, giving a segment of length 1 at x = 1.
    ASSERT_TRUE(square.intersectWith(Plane(Point3d(1, 0, 0), Vector3d(1, 0, 0)), seg));
    EXPECT_NEAR(seg.length(0, 1), 1.0, 1e-9);
    EXPECT_NEAR(seg.startPoint().x, 1.0, 1e-12);
    // Normal (1,1,0) through (1,1,0) is the plane x + y = 2, which touches the square only at that
    // corner, giving a segment of zero length.
    ASSERT_TRUE(square.intersectWith(Plane(Point3d(1, 1, 0), Vector3d(1, 1, 0)), seg));
    EXPECT_TRUE(near(seg.startPoint(), Point3d(1, 1, 0)));
    EXPECT_TRUE(near(seg.endPoint(), Point3d(1, 1, 0)));
    // x = 2 misses the square entirely.
    EXPECT_FALSE(square.intersectWith(Plane(Point3d(2, 0, 0), Vector3d(1, 0, 0)), seg));

    // The wall lies in x = 0.5 and spans y from -1 to 2 and z from -1 to 1, so it cuts the square
    // across its full unit height.
    const BoundedPlane wall(Point3d(0.5, -1, -1), Vector3d(0, 3, 0), Vector3d(0, 0, 2));
    ASSERT_TRUE(square.intersectWith(wall, seg));
    EXPECT_NEAR(seg.startPoint().distanceTo(seg.endPoint()), 1.0, 1e-9);
}
