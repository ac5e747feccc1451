/*
 * Tests axis-aligned boxes. A default box is invalid, and adding points or boxes grows it. A box
 * with inverted corners equals kInvalid. The tests also check containment tolerance, disjointness,
 * clamping and corner indexing, plus rotations and a projective transform.
 */
#include "ShapeKernel/Extents.h"
#include "TestHelpers.h"

#include <cmath>

using namespace mervik::geometry;
using namespace mervik::geometry::test;

TEST(Extents, ValidityAndGrowth)
{
    Extents2d e;
    EXPECT_FALSE(e.isValidExtents());
    e.addPoint(Point2d(3, 4));
    EXPECT_TRUE(e.isValidExtents());
    EXPECT_EQ(e.minPoint(), Point2d(3, 4));
    EXPECT_EQ(e.maxPoint(), Point2d(3, 4));
    // Adding an invalid box changes nothing.
    e.addExt(Extents2d::kInvalid);
    EXPECT_EQ(e, Extents2d(Point2d(3, 4), Point2d(3, 4)));

    // A minimum above the maximum compares equal to kInvalid.
    EXPECT_EQ(Extents2d(Point2d(5, 5), Point2d(0, 0)), Extents2d::kInvalid);
    EXPECT_NE(Extents2d(Point2d(0, 0), Point2d(1, 1)), Extents2d::kInvalid);

    Extents2d sq(Point2d(0, 0), Point2d(1, 1));
    // expandBy stretches the box towards the vector's tip.
    sq.expandBy(Vector2d(2, 0));
    EXPECT_EQ(sq, Extents2d(Point2d(0, 0), Point2d(3, 1)));

    const Extents2d unit(Point2d(0, 0), Point2d(1, 1));
    // Containment allows a small tolerance: 5e-11 outside the edge still counts as inside, but
    // 2e-10 does not.
    EXPECT_TRUE(unit.contains(Point2d(1 + 5e-11, 0.5)));
    EXPECT_FALSE(unit.contains(Point2d(1 + 2e-10, 0.5)));
    EXPECT_TRUE(unit.isDisjoint(Extents2d(Point2d(1.1, 0), Point2d(2, 1))));
    // Boxes that touch at x = 1 are not disjoint.
    EXPECT_FALSE(unit.isDisjoint(Extents2d(Point2d(1, 0), Point2d(2, 1))));

    const Extents3d cube(Point3d(0, 0, 0), Point3d(1, 1, 1));
    EXPECT_EQ(cube.clampPoint(Point3d(5, -5, 0.5)), Point3d(1, 0, 0.5));
    // Corner index 7 is the maximum point itself.
    EXPECT_EQ(&cube[7], &cube.maxPoint());
}

TEST(Extents, TransformedSquares)
{
    Extents2d sq(Point2d(0, 0), Point2d(1, 1));
    // The rotation sends (1,0) to (h,h), (0,1) to (-h,h) and (1,1) to (0,2h), with h = sqrt(0.5).
    sq.transformBy(Matrix2d::rotation(kPi / 4));
    const double h = std::sqrt(0.5);
    EXPECT_TRUE(near(sq.minPoint(), Point2d(-h, 0), 1e-12));
    EXPECT_TRUE(near(sq.maxPoint(), Point2d(h, 2 * h), 1e-12));

    Extents2d invalid;
    // An invalid box stays invalid under a transform.
    invalid.transformBy(Matrix2d::rotation(1));
    EXPECT_FALSE(invalid.isValidExtents());

    // A flat 3D square (zero z extent) rotated about X stands up.
    Extents3d flat(Point3d(0, 0, 0), Point3d(1, 1, 0));
    flat.transformBy(Matrix3d::rotation(kPi / 2, Vector3d::kXAxis));
    EXPECT_TRUE(near(flat.minPoint(), Point3d(0, 0, 0), 1e-12));
    EXPECT_TRUE(near(flat.maxPoint(), Point3d(1, 0, 1), 1e-12));
}

TEST(Extents, ProjectiveTransformDividesEveryCorner)
{
    // w = z: a perspective divide. The box [1, 2]^3 maps its corners to x/z, y/z, 1.
    Matrix3d persp;
    // A 1 in row 3, column 2 with entry[3][3] at 0 makes w equal z.
    persp.entry[3][2] = 1;
    persp.entry[3][3] = 0;
    Extents3d box(Point3d(1, 1, 1), Point3d(2, 2, 2));
    box.transformBy(persp);
    // x/z and y/z range from 1/2 to 2/1, and z/z is always 1.
    EXPECT_TRUE(near(box.minPoint(), Point3d(0.5, 0.5, 1)));
    EXPECT_TRUE(near(box.maxPoint(), Point3d(2, 2, 1)));
    // Every transformed corner lies in the result.
    for (int i = 0; i < 8; ++i) {
        const Point3d c((i & 1) ? 2 : 1, (i & 2) ? 2 : 1, (i & 4) ? 2 : 1);
        EXPECT_TRUE(box.contains(persp * c, Tol(1e-12)));
    }
}
