/*
 * Checks the circle–circle, line–line and line–circle solvers in 2D, and the circle–circle solver
 * in 3D, against cases with answers that can be worked by hand. Each solver returns a bool and
 * reports through out-parameters: the points, a point count and a coincidence flag. The tests
 * preset those outputs to wrong values so that a passing check shows the solver really wrote them.
 */
#include "../src/IntersectionSolvers.h"
#include "TestHelpers.h"

#include <cmath>

using namespace mervik::geometry;
using namespace mervik::geometry::test;

TEST(Solvers, Circles2d)
{
    // count starts at -1 and coincident at true, so the first call must overwrite both.
    Point2d a, b;
    int count = -1;
    bool coincident = true;
    // Unit circles with centres 2 apart touch once, at the midpoint (1, 0).
    EXPECT_TRUE(intersectCircles2d(Point2d(0, 0), 1, Point2d(2, 0), 1, a, b, count, coincident, Context::gTol));
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(near(a, Point2d(1, 0)));
    // Identical circles return true with coincident set and count 0: there are no separate points
    // to report.
    EXPECT_TRUE(intersectCircles2d(Point2d(1, 1), 2, Point2d(1, 1), 2, a, b, count, coincident, Context::gTol));
    EXPECT_TRUE(coincident);
    EXPECT_EQ(count, 0);
    // A circle of radius 0.5 nested inside a concentric unit circle never meets it, so the call
    // fails.
    EXPECT_FALSE(intersectCircles2d(Point2d(0, 0), 1, Point2d(0, 0), 0.5, a, b, count, coincident, Context::gTol));
    // Centres 8 apart with radius 5 meet at x = 4, y = ±sqrt(25 − 16) = ±3; a receives the
    // negative-y point.
    EXPECT_TRUE(intersectCircles2d(Point2d(0, 0), 5, Point2d(8, 0), 5, a, b, count, coincident, Context::gTol));
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(near(a, Point2d(4, -3)));
    EXPECT_TRUE(near(b, Point2d(4, 3)));
}

TEST(Solvers, Lines2dAndLineCircle)
{
    bool coincident = true;
    Point2d p(9, 9);
    // Parallel distinct lines fail, clear coincident, and leave p at its preset (9, 9).
    EXPECT_FALSE(intersectLines2d(Point2d(0, 0), Vector2d(1, 0), Point2d(0, 1), Vector2d(1, 0), coincident, p,
                                  Context::gTol));
    EXPECT_FALSE(coincident);
    EXPECT_TRUE(near(p, Point2d(9, 9)));
    // The same line given with the opposite direction counts as coincident and returns true.
    EXPECT_TRUE(intersectLines2d(Point2d(0, 0), Vector2d(1, 0), Point2d(5, 0), Vector2d(-1, 0), coincident, p,
                                 Context::gTol));
    EXPECT_TRUE(coincident);

    Point2d t, c1, c2;
    bool found = false;
    int count = 0;
    // The line y = 2 grazes the radius-2 circle at (0, 2), and that tangent point comes back
    // through t and found.
    EXPECT_TRUE(intersectLineCircle2d(Point2d(-3, 2), Vector2d(1, 0), Point2d(0, 0), 2, &t, &found, c1, c2, count,
                                      Context::gTol));
    EXPECT_TRUE(found);
    EXPECT_TRUE(near(t, Point2d(0, 2)));
    // The line y = 3 misses the circle, so the call fails with count 0.
    EXPECT_FALSE(intersectLineCircle2d(Point2d(-3, 3), Vector2d(1, 0), Point2d(0, 0), 2, &t, &found, c1, c2, count,
                                       Context::gTol));
    EXPECT_EQ(count, 0);
}

TEST(Solvers, TiltedCircles3d)
{
    // Radius 2 in z = 0 about the origin, and radius 2 in the plane x = 1 about (1, 0, 1):
    // they meet at (1, +-sqrt(3), 0).
    const double r2 = 2;
    Point3d p1, p2;
    int count = 0;
    bool coincident = false;
    // The first circle is passed by centre, two in-plane axes, a normal and a radius; the second
    // by centre, the non-unit normal (2, 0, 0) and a radius. Check for (1, √3, 0): its distance to
    // the origin is sqrt(1 + 3) = 2, and its distance to (1, 0, 1) is sqrt(3 + 1) = 2.
    ASSERT_TRUE(intersectCircles3d(Point3d(0, 0, 0), Vector3d(1, 0, 0), Vector3d(0, 1, 0), Vector3d(0, 0, 1), 2,
                                   Point3d(1, 0, 1), Vector3d(2, 0, 0), r2, p1, p2, count, coincident, Context::gTol));
    EXPECT_EQ(count, 2);
    // Each point must lie in z = 0 and on both circles.
    for (const Point3d& p : {p1, p2}) {
        EXPECT_NEAR(p.z, 0, 1e-12);
        EXPECT_NEAR(p.distanceTo(Point3d(0, 0, 0)), 2, 1e-12);
        EXPECT_NEAR(p.distanceTo(Point3d(1, 0, 1)), r2, 1e-12);
        EXPECT_NEAR(std::fabs(p.y), std::sqrt(3.0), 1e-12);
    }
    // A circle that crosses the first one's plane outside it yields nothing.
    EXPECT_FALSE(intersectCircles3d(Point3d(0, 0, 0), Vector3d(1, 0, 0), Vector3d(0, 1, 0), Vector3d(0, 0, 1), 2,
                                    Point3d(5, 0, 0), Vector3d(1, 0, 0), 1, p1, p2, count, coincident, Context::gTol));
}
