// Thick-line bands, welding, render meshes, sampling hints and float packing.

#include "ShapeKernel/CurveSamplingHints.h"
#include "ShapeKernel/LineWeightDiscretizer.h"
#include "ShapeKernel/LinearEnt.h"
#include "ShapeKernel/NurbCurve.h"
#include "ShapeKernel/PackedMesh.h"
#include "ShapeKernel/Polyline.h"

#include "../src/LineWeightMesh.h"
#include "../src/LinetypeRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace mervik::geometry;

namespace {

using Params = LineWeightDiscretizer::Params;
using Mesh = LineWeightDiscretizer::Mesh;
using RenderMesh = LineWeightDiscretizer::RenderMesh;

// Runs discretizePolyline3d into a 65,536-point buffer, optionally reports success, and trims the
// buffer to the points written; each three consecutive points form one triangle.
std::vector<Point3d> band(const std::vector<Point3d>& pts, const Params& p, bool* ok = nullptr)
{
    std::vector<Point3d> out(1 << 16);
    ArraySink<Point3d> sink(out);
    const bool r = LineWeightDiscretizer::discretizePolyline3d(ArrayView<Point3d>(pts), p, sink);
    if (ok)
        *ok = r;
    out.resize(sink.count);
    return out;
}

// True when any output point lies within eps of q.
bool hasVertex(const std::vector<Point3d>& tris, const Point3d& q, double eps = 1e-9)
{
    for (const Point3d& v : tris)
        if (v.distanceTo(q) <= eps)
            return true;
    return false;
}

::testing::AssertionResult allCounterClockwise(const std::vector<Point3d>& tris, const Vector3d& n)
{
    // Each triangle's edge cross product is dotted with n, and only values below -1e-12 count as
    // clockwise, so degenerate triangles pass and a trailing incomplete triangle is never read.
    for (std::size_t t = 0; t + 2 < tris.size(); t += 3) {
        const double f = (tris[t + 1] - tris[t]).crossProduct(tris[t + 2] - tris[t]).dotProduct(n);
        if (f < -1e-12)
            return ::testing::AssertionFailure() << "triangle " << t / 3 << " is clockwise";
    }
    return ::testing::AssertionSuccess();
}

// A 10 by 10 counterclockwise square in the XY plane, with no repeated closing point.
const std::vector<Point3d> kSquare = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};

// set adjusts a default Params, triangles is the expected triangle count, and mustContain lists
// points that must appear as vertices.
struct BandCase
{
    std::string name;
    std::vector<Point3d> points;
    std::function<void(Params&)> set;
    bool ok;
    std::size_t triangles;
    std::vector<Point3d> mustContain = {};
};

TEST(LineWeightBand, EdgeCaseTable)
{
    // turn10 bends 10 degrees off straight, turn170 folds back to leave 10 degrees between the
    // segments, and reversal doubles straight back over itself.
    const double c10 = std::cos(10.0 * 3.141592653589793 / 180), s10 = std::sin(10.0 * 3.141592653589793 / 180);
    const std::vector<Point3d> turn90 = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    const std::vector<Point3d> turn10 = {{0, 0, 0}, {1, 0, 0}, {1 + c10, s10, 0}};
    const std::vector<Point3d> turn170 = {{0, 0, 0}, {1, 0, 0}, {1 - c10, s10, 0}};
    const std::vector<Point3d> reversal = {{0, 0, 0}, {1, 0, 0}, {0.5, 0, 0}};
    // twoEqual is a zero-length line, and round caps turn it into two discs; a disc never has
    // fewer than 32 triangles, so roundSegments of 0 or 16 give 32 while 20 gives 40.
    const std::vector<Point3d> twoEqual = {{1, 1, 0}, {1, 1, 0}};
    // With width 2 and zero start and end widths, the band stays 2 wide; widths 1 to 3 over two
    // unit segments reach half-width 1 at x = 1.
    auto width1 = [](Params& p) { p.width = 1.0; };
    // Counts add up from parts: a straight piece is one quad of two triangles, a square cap one
    // more quad, a triangle cap one triangle, a miter or bisector join two triangles, a bevel one,
    // and a round cap or join a 32-triangle disc. So the 90-degree miter gives 4 + 2, the bevels 4
    // + 1, the round join 4 + 32, and the closed square four quads plus four two-triangle joins,
    // 16, with or without its repeated first point.
    const std::vector<BandCase> cases = {
        {"one point", {{0, 0, 0}}, width1, false, 0},
        {"two equal points, round caps: two discs", twoEqual, [](Params& p) { p.endStyle = LineEndStyle::Round; },
         true, 64},
        {"two equal points, flat caps", twoEqual, width1, false, 0},
        {"straight line, flat caps: one quad", {{0, 0, 0}, {3, 0, 0}}, width1, true, 2},
        {"square caps", {{0, 0, 0}, {3, 0, 0}}, [](Params& p) { p.width = 1; p.endStyle = LineEndStyle::Square; },
         true, 6, {{-0.5, 0.5, 0}, {3.5, -0.5, 0}}},
        {"triangle caps", {{0, 0, 0}, {3, 0, 0}},
         [](Params& p) { p.width = 1; p.endStyle = LineEndStyle::Triangle; }, true, 4, {{-0.5, 0, 0}, {3.5, 0, 0}}},
        {"closed square of four corners: four quads, four joins", kSquare,
         [](Params& p) { p.closed = true; p.endStyle = LineEndStyle::Round; }, true, 16},
        {"closed square with its first point repeated", {kSquare[0], kSquare[1], kSquare[2], kSquare[3], kSquare[0]},
         [](Params& p) { p.closed = true; }, true, 16},
        {"miter at 90 degrees", turn90, width1, true, 6, {{1.5, -0.5, 0}}},
        {"bevel at 10 degrees under limit 10", turn10, width1, true, 5},
        {"bevel at 170 degrees under limit 10", turn170, width1, true, 5},
        {"no limit: miter at 10 degrees", turn10, [](Params& p) { p.width = 1; p.miterLimit = 0; }, true, 6},
        {"bevel join", turn90, [](Params& p) { p.width = 1; p.joinStyle = LineJoinStyle::Bevel; }, true, 5},
        {"bisector join", turn90, [](Params& p) { p.width = 1; p.joinStyle = LineJoinStyle::Bisector; }, true, 6,
         {{1 + 0.5 * std::sqrt(0.5), -0.5 * std::sqrt(0.5), 0}}},
        {"reversal with miter is not pushed out", reversal, width1, true, 6, {{1.5, 0, 0}, {1, 0.5, 0}, {1, -0.5, 0}}},
        {"reversal with bisector", reversal, [](Params& p) { p.width = 1; p.joinStyle = LineJoinStyle::Bisector; },
         true, 6, {{1.5, 0, 0}}},
        {"round join: one 32-triangle disc", turn90, [](Params& p) { p.joinStyle = LineJoinStyle::Round; }, true, 36},
        {"round segments 0 still give 32", twoEqual,
         [](Params& p) { p.endStyle = LineEndStyle::Round; p.roundSegments = 0; }, true, 64},
        {"round segments 16 give 32", twoEqual,
         [](Params& p) { p.endStyle = LineEndStyle::Round; p.roundSegments = 16; }, true, 64},
        {"round segments 20 give 40", twoEqual,
         [](Params& p) { p.endStyle = LineEndStyle::Round; p.roundSegments = 20; }, true, 80},
        {"segment along the normal is skipped", {{0, 0, 0}, {0, 0, 5}, {2, 0, 5}}, width1, true, 2},
        {"width 2 with zero start and end stays constant", {{0, 0, 0}, {1, 0, 0}},
         [](Params& p) { p.width = 2; p.startWidth = 0; p.endWidth = 0; }, true, 2, {{0, 1, 0}, {1, -1, 0}}},
        {"zero width everywhere", {{0, 0, 0}, {1, 0, 0}},
         [](Params& p) { p.width = 0; p.startWidth = -1; p.endWidth = -5; }, false, 0},
        {"widths 1 to 3 over two equal segments", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}},
         [](Params& p) { p.startWidth = 1; p.endWidth = 3; }, true, 4, {{0, 0.5, 0}, {1, -1.0, 0}, {2, 1.5, 0}}},
        {"closed line with n - 1 vertex widths takes entry 0 last", kSquare,
         [](Params& p) {
             // The closing edge from (0, 10) back to the origin ends with entry 0's width of 2, so
             // the band there reaches x = -1 and x = 1.
             static const double widths[] = {2, 1, 1, 1};
             p.closed = true;
             p.vertexWidths = ArrayView<double>(widths, 4);
         },
         true, 16, {{-1, 0, 0}, {1, 0, 0}}},
        {"non-finite point", {{0, 0, 0}, {std::numeric_limits<double>::quiet_NaN(), 0, 0}}, width1, false, 0},
    };
    // Each case is checked twice, as a flat triangle list through the sink and as an indexed mesh,
    // with the same success flag and three indices per triangle.
    for (const BandCase& c : cases) {
        SCOPED_TRACE(c.name);
        Params p;
        c.set(p);
        bool ok = false;
        const std::vector<Point3d> tris = band(c.points, p, &ok);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(tris.size(), c.triangles * 3);
        EXPECT_TRUE(allCounterClockwise(tris, Vector3d(0, 0, 1)));
        for (const Point3d& q : c.mustContain)
            EXPECT_TRUE(hasVertex(tris, q)) << q.x << "," << q.y << "," << q.z;
        Mesh mesh;
        EXPECT_EQ(LineWeightDiscretizer::discretizePolyline3dMesh(ArrayView<Point3d>(c.points), p, mesh), c.ok);
        EXPECT_EQ(mesh.indexCount(), c.triangles * 3);
    }
}

TEST(LineWeightBand, LineWeightToMillimeters)
{
    struct Case
    {
        LineWeight weight;
        double fallback;
        double mm;
    };
    // An explicit 0.5 weight ignores the fallback; the other weights take the fallback by
    // magnitude, with 1e-13 giving 0 and 1e-10 giving 1e-9.
    const Case cases[] = {{kLineWeight050, 0.3, 0.5}, {kLineWeight050, -7, 0.5}, {kLineWeight000, 0.3, 0.3},
                          {kLineWeightByLayer, -0.3, 0.3}, {kLineWeightByBlock, 1e-13, 0.0},
                          {kLineWeightByLineType, 1e-10, 1e-9}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(LineWeightDiscretizer::lineWeightToMillimeters(c.weight, c.fallback), c.mm);
}

TEST(LineWeightBand, SinkTooSmallAndTiltedNormal)
{
    const std::vector<Point3d> pts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 1}};
    Params p;
    // The normal is tilted and not unit length, yet the triangles must still wind counterclockwise
    // about it.
    p.normal = Vector3d(0, -1, 1);
    p.joinStyle = LineJoinStyle::Round;
    p.endStyle = LineEndStyle::Square;
    const std::vector<Point3d> tris = band(pts, p);
    ASSERT_FALSE(tris.empty());
    EXPECT_TRUE(allCounterClockwise(tris, Vector3d(0, -1, 1)));

    // The sink is one slot short of the full band and its count is preset to 5, so the call fails
    // and resets the count to 0.
    std::vector<Point3d> small(tris.size() - 1);
    ArraySink<Point3d> sink(small);
    sink.count = 5;
    EXPECT_FALSE(LineWeightDiscretizer::discretizePolyline3d(ArrayView<Point3d>(pts), p, sink));
    EXPECT_EQ(sink.count, 0u);
}

TEST(LineWeightMesh, WeldIsDeterministicAndFarBandIsMovedCopy)
{
    std::vector<Point3d> wave;
    for (int i = 0; i < 200; ++i)
        wave.emplace_back(i * 0.5, std::sin(i * 0.3), 0.0);
    Params p;
    p.joinStyle = LineJoinStyle::Round;
    p.endStyle = LineEndStyle::Round;
    Mesh a, b;
    ASSERT_TRUE(LineWeightDiscretizer::discretizePolyline3dMesh(ArrayView<Point3d>(wave), p, a));
    ASSERT_TRUE(LineWeightDiscretizer::discretizePolyline3dMesh(ArrayView<Point3d>(wave), p, b));
    ASSERT_EQ(a.vertexCount(), b.vertexCount());
    ASSERT_EQ(a.indexCount(), b.indexCount());
    EXPECT_LT(a.vertexCount(), a.indexCount()); // shared corners were merged
    for (std::size_t i = 0; i < a.vertexCount(); ++i)
        ASSERT_EQ(a.verticesView()[i].distanceTo(b.verticesView()[i]), 0.0);
    for (std::size_t i = 0; i < a.indexCount(); ++i)
        ASSERT_EQ(a.indicesView()[i], b.indicesView()[i]);

    // The same wave shifted by 1e7 in x and -1e7 in y must give the same triangles within 1e-7
    // once the shift is taken off, and a welded vertex count within 1 percent.
    const Vector3d far(1e7, -1e7, 0.0);
    std::vector<Point3d> moved = wave;
    for (Point3d& q : moved)
        q += far;
    std::vector<Point3d> near = band(wave, p), farBand = band(moved, p);
    ASSERT_EQ(near.size(), farBand.size());
    for (std::size_t i = 0; i < near.size(); ++i)
        ASSERT_LT((farBand[i] - far).distanceTo(near[i]), 1e-7) << i;
    Mesh farMesh;
    ASSERT_TRUE(LineWeightDiscretizer::discretizePolyline3dMesh(ArrayView<Point3d>(moved), p, farMesh));
    EXPECT_NEAR(double(farMesh.vertexCount()), double(a.vertexCount()), 0.01 * a.vertexCount());
}

TEST(LineWeightMesh, HugeCoordinatesKeepKeysInRange)
{
    const std::vector<Point3d> pts = {{1e12, 0, 0}, {1e12 + 1e6, 0, 0}};
    Params p;
    p.width = 1000;
    Mesh mesh;
    ASSERT_TRUE(LineWeightDiscretizer::discretizePolyline3dMesh(ArrayView<Point3d>(pts), p, mesh));
    EXPECT_EQ(mesh.vertexCount(), 4u);
    EXPECT_EQ(mesh.indexCount(), 6u);
}

TEST(LineWeightMesh, HandlesCopyMoveAndSinks)
{
    Params p;
    Mesh mesh;
    const std::vector<Point2d> pts = {{0, 0}, {1, 0}};
    ASSERT_TRUE(LineWeightDiscretizer::discretizePolyline2dMesh(ArrayView<Point2d>(pts), p, mesh));
    // The copy keeps four vertices; the move leaves the source with none.
    Mesh copy(mesh);
    EXPECT_EQ(copy.vertexCount(), 4u);
    Mesh moved(std::move(copy));
    EXPECT_EQ(copy.vertexCount(), 0u);
    EXPECT_EQ(moved.indexCount(), 6u);
    // Five slots for six indices fail and reset the count, exactly six succeed, and a default sink
    // has nowhere to write.
    std::vector<std::uint32_t> idx(5);
    ArraySink<std::uint32_t> small(idx);
    EXPECT_FALSE(moved.copyIndices(small));
    EXPECT_EQ(small.count, 0u);
    idx.resize(6);
    ArraySink<std::uint32_t> exact(idx);
    EXPECT_TRUE(moved.copyIndices(exact));
    EXPECT_EQ(exact.count, 6u);
    ArraySink<Point3d> none;
    EXPECT_FALSE(moved.copyVertices(none));
}

TEST(LineWeightRenderMesh, UvsAndNormals)
{
    Mesh mesh;
    Params p;
    const std::vector<Point3d> pts = {{2, 3, 0}, {6, 3, 0}, {6, 8, 0}};
    ASSERT_TRUE(LineWeightDiscretizer::discretizePolyline3dMesh(ArrayView<Point3d>(pts), p, mesh));
    struct Case
    {
        double scale;
        double unit;
    };
    // uv is (y, -x) divided by the unit: scales 2 and -2 both divide by 2, while scale 0 divides
    // by 1e-12.
    for (const Case c : {Case{1.0, 1.0}, Case{2.0, 2.0}, Case{-2.0, 2.0}, Case{0.0, 1e-12}}) {
        RenderMesh rm;
        ASSERT_TRUE(LineWeightDiscretizer::buildRenderMesh(mesh, Vector3d(0, 0, 1), rm, c.scale));
        ASSERT_EQ(rm.uvCount(), rm.vertexCount());
        ASSERT_EQ(rm.normalCount(), rm.vertexCount());
        for (std::size_t i = 0; i < rm.vertexCount(); ++i) {
            const Point3d v = rm.verticesView()[i];
            EXPECT_NEAR(rm.uvsView()[i].x, v.y / c.unit, 1e-9 * std::max(1.0, std::fabs(v.y / c.unit)));
            EXPECT_NEAR(rm.uvsView()[i].y, -v.x / c.unit, 1e-9 * std::max(1.0, std::fabs(v.x / c.unit)));
            EXPECT_NEAR(rm.normalsView()[i].z, 1.0, 1e-12);
        }
    }
}

TEST(LineWeightRenderMesh, BadIndexClearsOutput)
{
    Mesh mesh;
    // storage exposes the mesh's vectors so bad data can be put in; index 3 names a fourth vertex
    // when there are only three.
    auto& s = LineWeightMeshAccess::storage(mesh);
    s.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    s.indices = {0, 1, 3};
    RenderMesh rm;
    EXPECT_FALSE(LineWeightDiscretizer::buildRenderMesh(mesh, Vector3d(0, 0, 1), rm, 1.0));
    EXPECT_EQ(rm.vertexCount() + rm.normalCount() + rm.uvCount() + rm.indexCount(), 0u);
    // Two indices make no triangle and fail as well; a zero normal with valid indices is still
    // accepted.
    s.indices = {0, 1};
    EXPECT_FALSE(LineWeightDiscretizer::buildRenderMesh(mesh, Vector3d(0, 0, 1), rm, 1.0));
    s.indices = {0, 1, 2};
    EXPECT_TRUE(LineWeightDiscretizer::buildRenderMesh(mesh, Vector3d(0, 0, 0), rm, 1.0));
}

// A clamped cubic with many wiggles: segmenting it needs far more samples than the cap.
NurbCurve3d wigglySpline(int spans)
{
    std::vector<Point3d> cps;
    for (int i = 0; i < spans + 3; ++i)
        cps.emplace_back(i * 0.01, (i % 2 ? 1.0 : -1.0), 0.0);
    std::vector<double> knots = {0, 0, 0};
    for (int i = 0; i <= spans; ++i)
        knots.push_back(i);
    knots.insert(knots.end(), {double(spans), double(spans), double(spans)});
    return NurbCurve3d(3, KnotVector(ArrayView<double>(knots)), ArrayView<Point3d>(cps));
}

TEST(LineWeightCurve, OverCapCurveFollowsTheCurveNotItsChord)
{
    // 30,000 spans at tolerance 1e-9 need more samples than allowed, so the mesh follows uniform
    // parameter samples instead.
    const NurbCurve3d curve = wigglySpline(30000);
    Params p;
    p.width = 0.001;
    p.segmentTolerance = 1e-9;
    Mesh mesh;
    ASSERT_TRUE(LineWeightDiscretizer::discretizeCurve3dMesh(curve, p, mesh));
    // A chord would be one quad: the band has a quad per uniform sample instead.
    EXPECT_GT(mesh.vertexCount(), 200000u);
    // At uniformly sampled parameters the band's quads start half a width to either side.
    Interval iv;
    curve.getInterval(iv);
    const double lo = iv.lowerBound(), hi = iv.upperBound();
    // The sample cap is 131,072; sample i maps uniformly from lo at 0 to hi at cap - 1.
    const std::size_t cap = 256u << 9;
    for (std::size_t i : {std::size_t(1), std::size_t(777), cap / 3, cap - 2}) {
        const Point3d c = curve.evalPoint(lo + (hi - lo) * double(i) / double(cap - 1));
        int sides = 0;
        for (const Point3d& v : mesh.verticesView())
            sides += std::fabs(v.distanceTo(c) - 0.0005) < 1e-9;
        EXPECT_GE(sides, 2) << i;
    }
}

TEST(LineWeightCurve, CurveFormsSampleAndFailOnUnbounded)
{
    LineSeg3d seg(Point3d(0, 0, 0), Point3d(4, 0, 0));
    Params p;
    p.width = 2;
    Mesh mesh;
    // A segment 4 long with width 2 is one quad of four vertices; the unbounded line then fails
    // and empties the mesh.
    ASSERT_TRUE(LineWeightDiscretizer::discretizeCurve3dMesh(seg, p, mesh));
    EXPECT_EQ(mesh.vertexCount(), 4u);
    Line3d unbounded(Point3d(0, 0, 0), Vector3d(1, 0, 0));
    EXPECT_FALSE(LineWeightDiscretizer::discretizeCurve3dMesh(unbounded, p, mesh));
    EXPECT_EQ(mesh.vertexCount(), 0u);

    const std::vector<Point3d> pts = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    Polyline3d closed(ArrayView<Point3d>(pts), true);
    ASSERT_TRUE(LineWeightDiscretizer::discretizePolyline3dMesh(closed, p, mesh));
    EXPECT_EQ(mesh.indexCount(), 16u * 3); // closed by the polyline itself: no caps, four joins
}

// ---- Sampling hints

TEST(CurveSamplingHints, BoundsFromFiveSamples)
{
    // Bounds accumulate across calls: the second segment widens the first's box to min (-5, 0, 0)
    // and max (1, 8, 3).
    CurveSampleBounds b;
    LineSeg3d a(Point3d(0, 0, 0), Point3d(1, 2, 3));
    LineSeg3d c(Point3d(-5, 7, 1), Point3d(-4, 8, 1));
    sampleCurveBounds(a, b);
    sampleCurveBounds(c, b);
    EXPECT_TRUE(b.valid);
    EXPECT_EQ(b.minPoint, Point3d(-5, 0, 0));
    EXPECT_EQ(b.maxPoint, Point3d(1, 8, 3));

    // A zero-length segment still yields a valid one-point box, while an unbounded line leaves the
    // bounds invalid.
    CurveSampleBounds dot;
    LineSeg3d point(Point3d(2, 2, 2), Point3d(2, 2, 2));
    sampleCurveBounds(point, dot);
    EXPECT_TRUE(dot.valid);
    EXPECT_EQ(dot.minPoint, Point3d(2, 2, 2));

    CurveSampleBounds untouched;
    Line3d line(Point3d(0, 0, 0), Vector3d(1, 0, 0));
    sampleCurveBounds(line, untouched);
    EXPECT_FALSE(untouched.valid);
}

TEST(CurveSamplingHints, ToleranceAndLocalOrigin)
{
    struct Case
    {
        float scale;
        double tolerance;
    };
    // The tolerance is 0.001 divided by the scale; scales of 0, 0.05 and NaN give the same result
    // as 0.1f, while 2 gives 0.0005.
    for (const Case c : {Case{0.0f, 0.001 / double(0.1f)}, Case{2.0f, 0.0005}, Case{0.1f, 0.001 / double(0.1f)},
                         Case{0.05f, 0.001 / double(0.1f)}, Case{std::nanf(""), 0.001 / double(0.1f)}})
        EXPECT_DOUBLE_EQ(estimateDiscretizationStability({}, {}, false, c.scale, 10000).tolerance, c.tolerance);

    struct OriginCase
    {
        Point3d min, max;
        bool hasBounds;
        Point3d origin;
    };
    // The box centre becomes the local origin only when a coordinate reaches magnitude 10000:
    // -10000 does, -9999.9 does not, and with no bounds the origin stays at zero.
    const OriginCase cases[] = {
        {{-10000, 0, 0}, {-9990, 10, 0}, true, {-9995, 5, 0}},
        {{-9999.9, 0, 0}, {-9990, 10, 0}, true, {0, 0, 0}},
        {{-10000, 0, 0}, {-9990, 10, 0}, false, {0, 0, 0}},
        {{0, 0, 20000}, {0, 0, 20002}, true, {0, 0, 20001}},
    };
    for (const OriginCase& c : cases)
        EXPECT_EQ(estimateDiscretizationStability(c.min, c.max, c.hasBounds, 1.0f, 10000).localOrigin, c.origin);
}

TEST(CurveSamplingHints, AppendSamplesMergesJoints)
{
    std::vector<Point3d> store(16);
    ArraySink<Point3d> loop(store);
    LineSeg3d first(Point3d(0, 0, 0), Point3d(1, 0, 0));
    LineSeg3d second(Point3d(1, 0, 0), Point3d(1, 1, 0));
    LineSeg3d gapped(Point3d(1, 1.5, 0), Point3d(0, 1.5, 0));
    // The first segment adds both ends, the second starts where the first ended and adds only its
    // far end, and the gapped one starts 0.5 away and adds both.
    ASSERT_TRUE(appendCurveSamplesToLoop(first, 1e-3, loop, 1e-6));
    EXPECT_EQ(loop.count, 2u);
    ASSERT_TRUE(appendCurveSamplesToLoop(second, 1e-3, loop, 1e-6));
    EXPECT_EQ(loop.count, 3u);
    ASSERT_TRUE(appendCurveSamplesToLoop(gapped, 1e-3, loop, 1e-6));
    EXPECT_EQ(loop.count, 5u);

    // The sink has one free slot, too few for the far segment's two points, so the call fails;
    // unlike the other sinks here, it keeps its count of 5 and the point already at index 4.
    ArraySink<Point3d> tight(store.data(), 6);
    tight.count = 5;
    LineSeg3d far(Point3d(9, 9, 9), Point3d(8, 8, 8));
    EXPECT_FALSE(appendCurveSamplesToLoop(far, 1e-3, tight, 1e-6));
    EXPECT_EQ(tight.count, 5u);
    EXPECT_EQ(store[4], Point3d(0, 1.5, 0));
}

TEST(CurveSamplingHints, AppendDoublesBuffersUpToItsCap)
{
    // About 2000 samples: fits after three doublings.
    const NurbCurve3d moderate = wigglySpline(500);
    std::vector<Point3d> store(1 << 16);
    ArraySink<Point3d> loop(store);
    ASSERT_TRUE(appendCurveSamplesToLoop(moderate, 1e-3, loop, 1e-6));
    EXPECT_GT(loop.count, 256u);
    EXPECT_LE(loop.count, 32768u);

    // Beyond 32768 samples the eighth attempt fails and nothing is written.
    const NurbCurve3d huge = wigglySpline(40000);
    ArraySink<Point3d> other(store);
    EXPECT_FALSE(appendCurveSamplesToLoop(huge, 1e-6, other, 1e-6));
    EXPECT_EQ(other.count, 0u);
}

// ---- Packing

LinetypeApplier::Segment segment(LinetypeApplier::SegmentType type, std::vector<Point3d> pts, bool textFill = false)
{
    // Builds a linetype segment by writing its type, points and text-fill flag directly into its
    // record through LinetypeApplierAccess.
    LinetypeApplier::Segment s;
    auto& r = LinetypeApplierAccess::record(s);
    r.type = type;
    r.points = std::move(pts);
    r.isTextFill = textFill;
    return s;
}

// Appends each segment to a fresh result, and each append must succeed.
LinetypeApplier::Result resultOf(std::initializer_list<LinetypeApplier::Segment> segs)
{
    LinetypeApplier::Result r;
    for (const auto& s : segs)
        EXPECT_TRUE(r.appendSegment(s));
    return r;
}

// Copies the packed index view into a vector, which is empty when the view is.
std::vector<unsigned int> indicesOf(const PackedMeshData& m)
{
    const ArrayView<unsigned int> v = m.indicesView();
    return v.empty() ? std::vector<unsigned int>() : std::vector<unsigned int>(v.begin(), v.end());
}

TEST(Packing, IndexListsOfDashesMarkersAndDots)
{
    using LA = LinetypeApplier;
    const Point3d o(0, 0, 0);
    {
        // Dash points form one line per consecutive pair, so the three-point dash gives 0-1 and
        // 1-2 and the second dash gives 3-4, while the gap adds nothing. Five positions make 15
        // floats stored relative to (1, 0, 0), so the first x is 0 and the second is 1.
        const auto r = resultOf({segment(LA::Dash, {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}), segment(LA::Gap, {{3, 0, 0}, {4, 0, 0}}),
                                 segment(LA::Dash, {{4, 0, 0}, {5, 0, 0}})});
        PackedLineListMesh lines;
        ASSERT_TRUE(packDashSegmentsToLineList(r, Point3d(1, 0, 0), lines));
        EXPECT_EQ(lines.positionCount(), 15u);
        EXPECT_EQ(indicesOf(lines), (std::vector<unsigned int>{0, 1, 1, 2, 3, 4}));
        EXPECT_EQ(lines.positionsView()[0], 0.0f);
        EXPECT_EQ(lines.positionsView()[3], 1.0f);
    }
    {
        // The two-point dot packs as one point with x 1, halfway between its ends' x of 0 and 2,
        // and the one-point dot sits at (5, 5, 5). As lines, only the two-point dot counts, giving
        // 0-1.
        const auto r = resultOf({segment(LA::Dot, {{0, 0, 0}, {2, 2, 0}}), segment(LA::Dot, {{5, 5, 5}})});
        PackedPointListMesh points;
        ASSERT_TRUE(packDotMarkersToPointList(r, o, points));
        EXPECT_EQ(indicesOf(points), (std::vector<unsigned int>{0, 1}));
        EXPECT_EQ(points.positionsView()[0], 1.0f);
        EXPECT_EQ(points.positionsView()[5], 5.0f);
        PackedLineListMesh lines;
        ASSERT_TRUE(packDashSegmentsToLineList(r, o, lines));
        EXPECT_EQ(indicesOf(lines), (std::vector<unsigned int>{0, 1}));
    }
    {
        // A closed quad of five points with the last repeating the first: all 15 floats are
        // packed, but the fan uses only the four distinct corners. This five-point fill gives no
        // dash lines, three points give neither fill nor lines, and two points pack as one line.
        const std::vector<Point3d> quad = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}};
        const auto r = resultOf({segment(LA::Text, quad, true)});
        PackedTriangleListMesh tris;
        ASSERT_TRUE(packFillMarkersToTriangleList(r, o, tris));
        EXPECT_EQ(tris.positionCount(), 15u);
        EXPECT_EQ(indicesOf(tris), (std::vector<unsigned int>{0, 1, 2, 0, 2, 3}));
        PackedLineListMesh lines;
        EXPECT_FALSE(packDashSegmentsToLineList(r, o, lines));

        const auto three = resultOf({segment(LA::Text, {quad[0], quad[1], quad[2]}, true)});
        EXPECT_FALSE(packFillMarkersToTriangleList(three, o, tris));
        EXPECT_FALSE(packDashSegmentsToLineList(three, o, lines));
        const auto two = resultOf({segment(LA::Text, {quad[0], quad[1]}, true)});
        EXPECT_TRUE(packDashSegmentsToLineList(two, o, lines));
    }
    {
        // An empty result fails all three packers, and a gap alone still gives no lines.
        const LinetypeApplier::Result empty;
        const auto gaps = resultOf({segment(LA::Gap, {{0, 0, 0}, {1, 0, 0}})});
        PackedLineListMesh lines;
        PackedPointListMesh points;
        PackedTriangleListMesh tris;
        EXPECT_FALSE(packDashSegmentsToLineList(empty, o, lines));
        EXPECT_FALSE(packDotMarkersToPointList(empty, o, points));
        EXPECT_FALSE(packFillMarkersToTriangleList(empty, o, tris));
        EXPECT_FALSE(packDashSegmentsToLineList(gaps, o, lines));
        EXPECT_EQ(lines.positionCount(), 0u);
    }
}

TEST(Packing, SinkFormsMissingShortAndExact)
{
    using LA = LinetypeApplier;
    // Points near 1e7, packed against an origin at 1e7, keep their small offsets exact as floats:
    // 0.25 and 0.125.
    const auto r = resultOf({segment(LA::Dash, {{1e7, 1e7, 0}, {1e7 + 0.25, 1e7, 0}, {1e7 + 0.5, 1e7 + 0.125, 0}}),
                             segment(LA::Dot, {{1e7, 1e7 + 1, 0}})});
    const Point3d origin(1e7, 1e7, 0);
    struct Case
    {
        std::size_t positions, indices;
        bool nullData;
        bool ok;
    };
    // Only the dash is a line (the dot has one point): 9 floats, 4 indices.
    const Case cases[] = {{9, 4, true, false}, {8, 4, false, false}, {9, 3, false, false}, {9, 4, false, true}};
    for (const Case& c : cases) {
        std::vector<float> pos(c.positions, -1.0f);
        std::vector<unsigned int> idx(c.indices, 99);
        ArraySink<float> ps = c.nullData ? ArraySink<float>(nullptr, c.positions) : ArraySink<float>(pos);
        ArraySink<unsigned int> is(idx);
        // The preset count of 3 is discarded: success sets 9 and failure sets 0.
        ps.count = 3;
        EXPECT_EQ(packDashSegmentsToLineList(r, origin, ps, is), c.ok);
        EXPECT_EQ(ps.count, c.ok ? 9u : 0u);
        EXPECT_EQ(is.count, c.ok ? 4u : 0u);
        if (c.ok) {
            EXPECT_EQ(pos[3], 0.25f);
            EXPECT_EQ(pos[7], 0.125f);
            EXPECT_EQ(idx, (std::vector<unsigned int>{0, 1, 1, 2}));
        }
    }
    std::vector<float> pos(3);
    std::vector<unsigned int> idx(1);
    ArraySink<float> ps(pos);
    ArraySink<unsigned int> is(idx);
    // The dot at y = 1e7 + 1 packs to y = 1 against the origin.
    ASSERT_TRUE(packDotMarkersToPointList(r, origin, ps, is));
    EXPECT_EQ(pos[1], 1.0f);
    ArraySink<float> none;
    EXPECT_FALSE(packFillMarkersToTriangleList(r, origin, none, is));
}

TEST(Packing, RenderMeshVertices)
{
    Mesh mesh;
    Params p;
    const std::vector<Point3d> pts = {{100, 50, 0}, {104, 50, 0}};
    ASSERT_TRUE(LineWeightDiscretizer::discretizePolyline3dMesh(ArrayView<Point3d>(pts), p, mesh));
    RenderMesh rm;
    std::vector<float> pos(12), nrm(12), uv(8);
    ArraySink<float> ps(pos), ns(nrm), us(uv);
    // An empty render mesh fails.
    EXPECT_FALSE(packLineWeightRenderMeshVertices(rm, Point3d(), ps, ns, us)); // empty
    ASSERT_TRUE(LineWeightDiscretizer::buildRenderMesh(mesh, Vector3d(0, 0, 1), rm, 1.0));
    ASSERT_EQ(rm.vertexCount(), 4u);
    // Four vertices need 12 position floats, 12 normal floats and 8 uv floats. Positions are
    // relative to (100, 50, 0), so the first vertex's y of 50.125 becomes 0.125, while uv[0] keeps
    // the absolute 50.125.
    ASSERT_TRUE(packLineWeightRenderMeshVertices(rm, Point3d(100, 50, 0), ps, ns, us));
    EXPECT_EQ(ps.count, 12u);
    EXPECT_EQ(ns.count, 12u);
    EXPECT_EQ(us.count, 8u);
    EXPECT_EQ(pos[0], 0.0f);
    EXPECT_EQ(pos[1], 0.125f);
    EXPECT_EQ(nrm[2], 1.0f);
    EXPECT_EQ(uv[0], float(50.125));
    // Seven uv slots are one short, so the call fails and all three counts, including the 12
    // already written, drop to 0.
    ArraySink<float> shortUv(uv.data(), 7);
    EXPECT_FALSE(packLineWeightRenderMeshVertices(rm, Point3d(), ps, ns, shortUv));
    EXPECT_EQ(ps.count + ns.count + shortUv.count, 0u);
    ArraySink<float> none;
    EXPECT_FALSE(packLineWeightRenderMeshVertices(rm, Point3d(), none, ns, us));
}

TEST(Packing, ContainersCopyAndMove)
{
    // A default part is a triangle list, and an output with no parts copies into any sink while
    // writing nothing.
    LinetypeMeshPart part;
    EXPECT_EQ(part.topology(), kLinetypeMeshTriangles);
    LinetypeMeshOutput out;
    EXPECT_EQ(out.partCount(), 0u);
    LinetypeMeshOutput moved(std::move(out));
    EXPECT_EQ(out.partCount(), 0u);
    std::vector<LinetypeMeshPart> slots(1);
    ArraySink<LinetypeMeshPart> sink(slots);
    EXPECT_TRUE(moved.copyParts(sink));
    EXPECT_EQ(sink.count, 0u);

    PackedLineListMesh a;
    // A four-point dash gives three lines, 12 floats and 6 indices; the copy keeps them and the
    // move empties the source.
    const auto r = resultOf({segment(LinetypeApplier::Dash, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}})});
    ASSERT_TRUE(packDashSegmentsToLineList(r, Point3d(), a));
    EXPECT_EQ(a.positionCount(), 12u);
    PackedLineListMesh b(a);
    PackedLineListMesh c(std::move(a));
    EXPECT_EQ(a.positionCount(), 0u);
    EXPECT_EQ(b.positionCount(), 12u);
    EXPECT_EQ(c.indexCount(), 6u);
}

} // namespace
