/*
 * Exercises the 2D and 3D spline curves: the default curve, knot-count validation, rational
 * weights, reversal, re-intervalling, index checks, conversion to 3D, and adaptive sampling
 * through getSegments. Failures are observed as error codes through errorOf rather than as return
 * values alone. The sampling tests check two things: each chord stays within the requested
 * deviation of the curve, and moving a curve far from the origin changes neither its sample
 * parameters nor its shape.
 */
#include "ShapeKernel/LinearEnt.h"
#include "ShapeKernel/SplineEnt.h"
#include "TestHelpers.h"

#include <vector>

using namespace mervik::geometry;
using namespace mervik::geometry::test;

namespace {
// Samples a curve into fixed 4096-entry sinks. It checks that points and parameters came out in
// equal numbers, trims both vectors to the count written, and copies the points out only when a
// vector is given.
template <typename Curve, typename P>
std::vector<double> sampleParams(const Curve& c, double from, double to, double dev, std::vector<P>* points = nullptr)
{
    std::vector<P> pts(4096);
    std::vector<double> params(4096);
    ArraySink<P> ps(pts);
    ArraySink<double> qs(params);
    EXPECT_TRUE(c.getSegments(from, to, dev, ps, qs));
    EXPECT_EQ(ps.count, qs.count);
    params.resize(qs.count);
    if (points) {
        pts.resize(ps.count);
        *points = pts;
    }
    return params;
}
} // namespace

// With no arguments, a 2D spline is the straight segment from (0, 0) to (1, 0), so parameter,
// length and x all coincide.
TEST(Spline, DefaultSplineIsTheUnitSegment)
{
    const SplineEnt2d s;
    EXPECT_TRUE(near(s.evalPoint(0.5), Point2d(0.5, 0)));
    Interval i;
    s.getInterval(i);
    EXPECT_EQ(i.lowerBound(), 0);
    EXPECT_EQ(i.upperBound(), 1);
    EXPECT_NEAR(s.length(0, 1), 1, 1e-12);
    // A distance of 0.25 along the unit segment lands at parameter 0.25. Zero distance stays at
    // the start parameter. Running past either end clamps to 1 going forward, or to 0 when the
    // last argument is false.
    EXPECT_NEAR(s.paramAtLength(0, 0.25), 0.25, 1e-12);
    EXPECT_EQ(s.paramAtLength(0.3, 0), 0.3);
    EXPECT_EQ(s.paramAtLength(0.3, 5), 1);
    EXPECT_EQ(s.paramAtLength(0.3, 5, false), 0);
    // Parameters outside [0, 1] evaluate to the end points.
    EXPECT_TRUE(near(s.evalPoint(-3), s.startPoint()));
    EXPECT_TRUE(near(s.evalPoint(7), s.endPoint()));
    EXPECT_FALSE(s.hasFitData());

    // The const_cast allows moving out of a const object. The moved-from spline keeps no control
    // points or knots.
    SplineEnt2d moved(std::move(const_cast<SplineEnt2d&>(s)));
    EXPECT_EQ(s.numControlPoints(), 0);
    EXPECT_EQ(s.numKnots(), 0);
    EXPECT_EQ(errorOf([&] { s.evalPoint(0.5); }), kInvalidInput); // invalid, but read safely
}

TEST(Spline, ValidityWeightsAndEditing)
{
    const std::vector<Point2d> cps{{0, 0}, {1, 2}, {2, 0}};
    // Degree 2 with 3 control points needs 3 + 2 + 1 = 6 knots, so the five-knot vector is
    // rejected.
    EXPECT_EQ(errorOf([&] { SplineEnt2d(2, KnotVector{0, 0, 0, 1, 1, 1}, cps); }), kOk);
    EXPECT_EQ(errorOf([&] { SplineEnt2d(2, KnotVector{0, 0, 0, 1, 1}, cps); }), kInvalidInput);

    const SplineEnt2d plain(2, KnotVector{0, 0, 0, 1, 1, 1}, cps);
    const SplineEnt2d weighted(2, KnotVector{0, 0, 0, 1, 1, 1}, cps, std::vector<double>{2, 2, 2});
    const SplineEnt2d nearlyOne(2, KnotVector{0, 0, 0, 1, 1, 1}, cps, std::vector<double>{1, 1 + 5e-10, 1});
    // Equal weights cancel in the rational formula, so evaluation matches the unweighted curve.
    // isEqualTo still tells the two apart.
    EXPECT_TRUE(near(weighted.evalPoint(0.3), plain.evalPoint(0.3)));
    // Weights differing from 1 by only 5e-10 still count as non-rational.
    EXPECT_FALSE(nearlyOne.isRational());
    EXPECT_FALSE(weighted.isEqualTo(plain));
    // A rational quarter circle.
    const SplineEnt2d quarter(2, KnotVector{0, 0, 0, 1, 1, 1}, std::vector<Point2d>{{1, 0}, {1, 1}, {0, 1}},
                              std::vector<double>{1, std::sqrt(0.5), 1});
    EXPECT_TRUE(quarter.isRational());
    for (double t : {0.1, 0.5, 0.8})
        EXPECT_NEAR(quarter.evalPoint(t).distanceTo(Point2d()), 1, 1e-12);

    SplineEnt2d s = weighted;
    // On [0, 1], reversing maps t to 1 − t, so parameter 0.2 of the reversed curve is the original
    // point at 0.8. A second reversal restores equality.
    s.reverseParam();
    EXPECT_TRUE(near(s.evalPoint(0.2), weighted.evalPoint(0.8)));
    s.reverseParam();
    EXPECT_TRUE(s.isEqualTo(weighted));

    SplineEnt2d line;
    // Re-intervalling the default line rescales its knots so that knotAt(1) and knotAt(3) hold the
    // new bounds 10 and 20.
    EXPECT_TRUE(line.setInterval(Interval(10.0, 20.0)));
    EXPECT_EQ(line.knotAt(1), 10);
    EXPECT_EQ(line.knotAt(3), 20);
    // A reversed interval is refused, and so is an Interval built from (true, 1.0).
    EXPECT_EQ(errorOf([&] { EXPECT_FALSE(line.setInterval(Interval(5.0, 1.0))); }), kInvalidInput);
    EXPECT_EQ(errorOf([&] { EXPECT_FALSE(line.setInterval(Interval(true, 1.0))); }), kInvalidInput);
    // With all four knots equal there is no span to rescale, which is reported as kSingular.
    SplineEnt2d flat(1, KnotVector{0, 0, 0, 0}, std::vector<Point2d>{{0, 0}, {1, 0}});
    EXPECT_EQ(errorOf([&] { EXPECT_FALSE(flat.setInterval(Interval(0.0, 1.0))); }), kSingular);

    SplineEnt2d edit;
    // Setting knot 1 to 2 is refused with kInvalidInput and the knot keeps its value 0.
    EXPECT_EQ(errorOf([&] { edit.setKnotAt(1, 2); }), kInvalidInput);
    EXPECT_EQ(edit.knotAt(1), 0);
    // Negative or too-large indices report kIndexOutOfRange instead of reading out of bounds.
    EXPECT_EQ(errorOf([&] { EXPECT_TRUE(near(edit.controlPointAt(-1), Point2d(), 0)); }), kIndexOutOfRange);
    EXPECT_EQ(errorOf([&] { EXPECT_EQ(edit.continuityAtKnot(9), 0); }), kIndexOutOfRange);
    EXPECT_EQ(plain.continuityAtKnot(0), 0);

    // The 3D copy places each point at z = 0.
    const auto as3d = weighted.convertTo3dUnique();
    EXPECT_TRUE(near(as3d->evalPoint(0.4), Point3d(weighted.evalPoint(0.4).x, weighted.evalPoint(0.4).y, 0)));
}

TEST(Spline, AdaptiveSamplingNeverDrawsABendAsAChord)
{
    // A symmetric S: the midpoint of the whole span lies exactly on its chord.
    const SplineEnt3d s(3, KnotVector{0, 0, 0, 0, 1, 1, 1, 1},
                        std::vector<Point3d>{{0, 0, 0}, {1, 1, 0}, {2, -1, 0}, {3, 0, 0}});
    // For this Bézier, B(0.5) = (P0 + 3P1 + 3P2 + P3)/8 = (12/8, 0/8) = (1.5, 0). That point lies
    // on the chord from (0, 0, 0) to (3, 0, 0), so testing only the span midpoint would wrongly
    // accept a single chord.
    ASSERT_TRUE(near(s.evalPoint(0.5), Point3d(1.5, 0, 0)));
    std::vector<Point3d> pts;
    const std::vector<double> params = sampleParams(s, 0, 1, 0.01, &pts);
    EXPECT_GT(params.size(), 2u);
    // Every chord stays within the deviation of the curve.
    for (std::size_t i = 1; i < params.size(); ++i) {
        const Point3d mid = s.evalPoint((params[i - 1] + params[i]) / 2);
        const LineSeg3d chord(pts[i - 1], pts[i]);
        EXPECT_LE(chord.distanceTo(mid), 0.01 + 1e-12);
    }
    const SplineEnt2d s2(3, KnotVector{0, 0, 0, 0, 1, 1, 1, 1},
                         std::vector<Point2d>{{0, 0}, {1, 1}, {2, -1}, {3, 0}});
    EXPECT_GT((sampleParams<SplineEnt2d, Point2d>(s2, 0, 1, 0.01).size()), 2u);
    // The curve must be longer than 3.2, while its chord is only 3.
    EXPECT_GT(s2.length(0, 1), 3.2);

    // Collinear, evenly spread control points: two samples are enough.
    const SplineEnt3d straight(2, KnotVector{0, 0, 0, 1, 1, 1}, std::vector<Point3d>{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    EXPECT_EQ((sampleParams<SplineEnt3d, Point3d>(straight, 0, 1, 0.01).size()), 2u);
    // Sinks with room for a single entry cannot hold the two samples, so getSegments fails and
    // both counts stay 0.
    Point3d one[1];
    double q[1];
    ArraySink<Point3d> ps(one, 1);
    ArraySink<double> qs(q, 1);
    EXPECT_FALSE(straight.getSegments(0, 1, 0.01, ps, qs));
    EXPECT_EQ(ps.count, 0u);
    EXPECT_EQ(qs.count, 0u);
}

TEST(Spline, FarFromTheOriginSamplesLikeNearIt)
{
    // The same curve is translated by (3e5, −2e5). Its sample parameters must match within 1e-12,
    // and each point must equal the near point plus the shift within 1e-9.
    const std::vector<Point2d> base{{0, 0}, {1, 3}, {4, -2}, {6, 1}};
    std::vector<Point2d> far = base;
    for (Point2d& p : far)
        p += Vector2d(3e5, -2e5);
    const SplineEnt2d a(3, KnotVector{0, 0, 0, 0, 1, 1, 1, 1}, base);
    const SplineEnt2d b(3, KnotVector{0, 0, 0, 0, 1, 1, 1, 1}, far);
    std::vector<Point2d> pa, pb;
    const auto qa = sampleParams(a, 0, 1, 1e-3, &pa);
    const auto qb = sampleParams(b, 0, 1, 1e-3, &pb);
    ASSERT_EQ(qa.size(), qb.size());
    for (std::size_t i = 0; i < qa.size(); ++i) {
        EXPECT_NEAR(qa[i], qb[i], 1e-12);
        EXPECT_TRUE(near(pb[i], pa[i] + Vector2d(3e5, -2e5), 1e-9));
    }
}
