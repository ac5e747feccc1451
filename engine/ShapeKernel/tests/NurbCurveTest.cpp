/*
 * Tests NurbCurve2d and NurbCurve3d built from fit points or from definition data, and
 * CubicSplineCurve2d built from knots, points and derivatives. The checks cover control points,
 * knots, chord and uniform parameters, closed fits becoming periodic, adding, deleting and purging
 * fit data, and the error codes for mismatched input. Where input is rejected, the curve is
 * expected to keep a default definition that evaluates to (0.5,0) at 0.5.
 */
#include "ShapeKernel/CubicSplineCurve.h"
#include "TestHelpers.h"

#include <vector>

using namespace mervik::geometry;
using namespace mervik::geometry::test;

TEST(NurbCurve, ThreePointFit)
{
    // Equal chords put the fit points at 0, 0.5 and 1. The cubic fit gives 7 control points at
    // thirds and an interior knot of 0.5 repeated three times.
    const std::vector<Point2d> fit{{0, 0}, {1, 0}, {2, 0}};
    const NurbCurve2d c(fit, Tol());
    EXPECT_TRUE(c.hasFitData());
    EXPECT_EQ(c.degree(), 3);
    const std::vector<Point2d> cps{{0, 0}, {1.0 / 3, 0}, {2.0 / 3, 0}, {1, 0}, {4.0 / 3, 0}, {5.0 / 3, 0}, {2, 0}};
    ASSERT_EQ(c.numControlPoints(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(near(c.controlPointAt(i), cps[std::size_t(i)], 1e-15)) << i;
    const std::vector<double> knots{0, 0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1, 1};
    ASSERT_EQ(c.numKnots(), 11);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(c.knotAt(i), knots[std::size_t(i)]);
    EXPECT_TRUE(near(c.evalPoint(0.5), Point2d(1, 0)));
    Vector2d s, e;
    // A start tangent of (2,0) is the derivative over a parameter range of 1 on a curve of length
    // 2.
    ASSERT_TRUE(c.getFitTangents(s, e));
    EXPECT_TRUE(near(s, Vector2d(2, 0)));

    // Parameterisations.
    NurbCurve2d uneven(std::vector<Point2d>{{0, 0}, {1, 0}, {3, 0}}, Tol());
    EXPECT_NEAR(uneven.knotAt(4), 1.0 / 3, 1e-15);
    EXPECT_TRUE(uneven.setFitKnotParameterization(kUniform));
    EXPECT_EQ(uneven.knotAt(4), 0.5);
    // A repeated fit point advances the parameter by one unit.
    const NurbCurve2d repeated(std::vector<Point2d>{{0, 0}, {0, 0}, {0.5, 0}}, Tol());
    EXPECT_NEAR(repeated.knotAt(4), 1 / 1.5, 1e-15);

    // Closing points make a periodic curve with one derivative at the seam.
    const NurbCurve3d loop(std::vector<Point3d>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}}, Tol(1e-6));
    EXPECT_TRUE(loop.isPeriodic());
    Vector3d ls, le;
    ASSERT_TRUE(loop.getFitTangents(ls, le));
    EXPECT_TRUE(near(ls, le, 0));
}

TEST(NurbCurve, FitDataEditsAndDefinition)
{
    NurbCurve2d c(std::vector<Point2d>{{0, 0}, {1, 1}, {2, 0}, {3, 1}}, Tol());
    const Point2d before = c.evalPoint(0.37);
    int degree = 0;
    bool rational = true, periodic = true;
    KnotVector knots;
    // Four fit points give 10 control points and 14 knots (10 + 3 + 1). A curve that is not
    // rational writes no weights, so ws.count stays 0.
    std::vector<Point2d> cps(10);
    std::vector<double> weights(1);
    ArraySink<Point2d> cs(cps);
    ArraySink<double> ws(weights);
    ASSERT_TRUE(c.getDefinitionData(degree, rational, periodic, knots, cs, ws));
    EXPECT_EQ(degree, 3);
    EXPECT_FALSE(rational);
    EXPECT_EQ(cs.count, 10u);
    EXPECT_EQ(ws.count, 0u);
    EXPECT_EQ(knots.length(), 14u);
    // The rebuilt curve equals the original but carries no fit data.
    const NurbCurve2d fromDefinition(degree, knots, cps);
    EXPECT_TRUE(c.isEqualTo(fromDefinition));
    EXPECT_FALSE(fromDefinition.hasFitData());

    // Inserting a fit point at the end and deleting it again restores the curve to within 1e-12.
    EXPECT_TRUE(c.addFitPointAt(4, Point2d(4, 0)));
    EXPECT_EQ(c.numFitPoints(), 5);
    EXPECT_TRUE(c.deleteFitPointAt(4));
    EXPECT_TRUE(near(c.evalPoint(0.37), before, 1e-12));

    // A two-point fit cannot lose a point.
    NurbCurve2d two(std::vector<Point2d>{{0, 0}, {1, 0}}, Tol());
    EXPECT_FALSE(two.deleteFitPointAt(0));
    // A curve built from definition data has no fit data, so fit edits and purging fail.
    NurbCurve2d plain(1, KnotVector{0, 0, 1, 1}, std::vector<Point2d>{{0, 0}, {1, 0}});
    EXPECT_FALSE(plain.setFitTangents(Vector2d(1, 0), Vector2d(1, 0)));
    EXPECT_FALSE(plain.purgeFitData());

    // Converting to 3D drops the fit points and keeps the shape on z = 0.
    const auto as3d = c.convertTo3dUnique();
    ASSERT_TRUE(as3d->isKindOf(GeometryDefs::kNurbCurve3d));
    EXPECT_EQ(static_cast<const NurbCurve3d&>(*as3d).numFitPoints(), 0);
    EXPECT_TRUE(near(as3d->evalPoint(0.37), Point3d(before.x, before.y, 0), 1e-12));

    // Purging keeps the shape exactly but removes the fit tolerance.
    EXPECT_TRUE(c.purgeFitData());
    EXPECT_FALSE(c.hasFitData());
    EXPECT_EQ(c.numFitPoints(), 0);
    Tol tol;
    EXPECT_FALSE(c.getFitTolerance(tol));
    EXPECT_TRUE(near(c.evalPoint(0.37), before, 0));

    // A derivative list of the wrong length leaves the default definition.
    const NurbCurve2d wrong(std::vector<Point2d>{{0, 0}, {1, 1}}, std::vector<Vector2d>{}, Tol(), false);
    EXPECT_TRUE(near(wrong.evalPoint(0.5), Point2d(0.5, 0)));
    // One derivative for two fit points reports kInvalidInput.
    EXPECT_EQ(errorOf([] { NurbCurve2d(std::vector<Point2d>{{0, 0}, {1, 1}}, std::vector<Vector2d>{{1, 0}}, Tol(), false); }),
              kInvalidInput);
}

TEST(CubicSplineCurve, KnotsFitPointsAndDerivatives)
{
    const std::vector<Point2d> fit{{0, 0}, {1, 1}, {2, 0}};
    const std::vector<Vector2d> derivs{{1, 1}, {1, 0}, {1, -1}};
    // Each knot carries a point and a derivative. Three knots give two cubic segments, 7 control
    // points and the interior knot 1 repeated three times.
    CubicSplineCurve2d c(KnotVector{0, 1, 2}, fit, derivs);
    Interval range;
    c.getInterval(range);
    EXPECT_EQ(range.lowerBound(), 0);
    EXPECT_EQ(range.upperBound(), 2);
    EXPECT_EQ(c.numControlPoints(), 7);
    const std::vector<double> knots{0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(c.knotAt(i), knots[std::size_t(i)]);
    EXPECT_TRUE(near(c.evalPoint(1), Point2d(1, 1)));
    const Point2d ahead = c.evalPoint(1 + 1e-6), behind = c.evalPoint(1 - 1e-6);
    // A central difference with step 1e-6 confirms the derivative (1,0) given at parameter 1.
    EXPECT_TRUE(near((ahead - behind) / 2e-6, Vector2d(1, 0), 1e-6));

    // A clamped knot vector of 8 entries with two points gives one cubic segment with 4 control
    // points.
    EXPECT_EQ(CubicSplineCurve2d(KnotVector{0, 0, 0, 0, 1, 1, 1, 1}, std::vector<Point2d>{{0, 0}, {1, 0}},
                                 std::vector<Vector2d>{{1, 0}, {1, 0}})
                  .numControlPoints(),
              4);
    // Clearing first means lastError reflects only the mismatched constructor: 3 knots against 2
    // points.
    Context::clearLastError();
    const CubicSplineCurve2d mismatch(KnotVector{0, 1, 2}, std::vector<Point2d>{{0, 0}, {5, 5}},
                                      std::vector<Vector2d>{{1, 0}, {1, 0}});
    EXPECT_EQ(Context::lastError(), kInvalidInput);
    EXPECT_TRUE(near(mismatch.evalPoint(0.5), Point2d(0.5, 0)));

    CubicSplineCurve2d fitted(std::vector<Point2d>{{0, 0}, {1, 2}, {3, 2}, {4, 0}}, Tol());
    const Vector2d firstBefore = fitted.firstDerivAt(0);
    // The start derivative of the fitted curve is the first chord divided by the first interior
    // knot.
    EXPECT_TRUE(near(firstBefore, (Point2d(1, 2) - Point2d(0, 0)) / fitted.knotAt(4)));
    const Vector2d second = fitted.firstDerivAt(1);
    // Setting the derivative at index 2 leaves the one at index 1 exactly as before.
    fitted.setFirstDerivAt(2, Vector2d(5, 0));
    EXPECT_TRUE(near(fitted.firstDerivAt(1), second, 0));
    EXPECT_TRUE(near(fitted.firstDerivAt(2), Vector2d(5, 0), 0));
    // Four fit points have indices 0 to 3, so index 4 returns a default point and sets
    // kIndexOutOfRange.
    EXPECT_EQ(errorOf([&] { EXPECT_TRUE(near(fitted.fitPointAt(4), Point2d(), 0)); }), kIndexOutOfRange);
    EXPECT_EQ(errorOf([&] { fitted.firstDerivAt(-1); }), kIndexOutOfRange);

    const Point2d kept = fitted.evalPoint(0.3);
    // After purging, every fit index is out of range, while evaluation stays exactly as before.
    fitted.purgeFitData();
    EXPECT_EQ(errorOf([&] { fitted.setFirstDerivAt(0, Vector2d(1, 1)); }), kIndexOutOfRange);
    EXPECT_EQ(errorOf([&] { fitted.fitPointAt(0); }), kIndexOutOfRange);
    EXPECT_TRUE(near(fitted.evalPoint(0.3), kept, 0));
    EXPECT_TRUE(fitted.isKindOf(GeometryDefs::kSplineEnt2d));
    EXPECT_EQ(fitted.type(), GeometryDefs::kCubicSplineCurve2d);
}
