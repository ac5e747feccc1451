/*
 * Tests how the solid fill turns hatch boundaries into triangle meshes: 2D and planar 3D outlines
 * with holes, fill styles and loop types, the region fill that bridges holes, the scanline fill
 * with its fallback, and the four-corner SolidDiscretizer with optional extrusion. Most checks add
 * up signed triangle areas about the fill normal. A right fill has a total equal to the outer area
 * minus the hole areas, and no triangle with negative area. Random cases use fixed seeds so every
 * run sees the same loops.
 */
#include "../src/HatchFill.h"
#include "TestHelpers.h"

#include "ShapeKernel/HatchPatternOps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace mervik::geometry::test {
namespace {

using HD = HatchDiscretizer;
using hatch::Loop;
using hatch::Loop3d;

// Builds one view per loop, the form the discretizer takes for hole lists.
std::vector<ArrayView<Point2d>> viewsOf(const std::vector<Loop>& loops)
{
    std::vector<ArrayView<Point2d>> v;
    for (const Loop& l : loops)
        v.emplace_back(l);
    return v;
}

std::vector<ArrayView<Point3d>> viewsOf(const std::vector<Loop3d>& loops)
{
    std::vector<ArrayView<Point3d>> v;
    for (const Loop3d& l : loops)
        v.emplace_back(l);
    return v;
}

// The views vector lives until the call returns, so the view over it stays valid for the whole
// fill.
bool fill2d(const Loop& outer, const std::vector<Loop>& holes, const HD::Params& p, HD::Result& r)
{
    const auto hv = viewsOf(holes);
    return HD::discretizeSolid2d(outer, ArrayView<ArrayView<Point2d>>(hv.data(), hv.size()), p, r);
}

bool fill3d(const Loop3d& outer, const std::vector<Loop3d>& holes, const HD::Params& p, HD::Result& r)
{
    const auto hv = viewsOf(holes);
    return HD::discretizeSolid3d(outer, ArrayView<ArrayView<Point3d>>(hv.data(), hv.size()), p, r);
}

// Area summary of a result mesh; a negative smallest value shows that a triangle is wound the
// wrong way.
struct MeshArea
{
    double total = 0.0;    // signed about the normal
    double smallest = 0.0; // most negative triangle
};

// Each triangle's area is half the cross product of two edges, projected on n, so
// counter-clockwise triangles about n count as positive. An empty mesh leaves smallest at
// +infinity, which passes any lower-bound check.
MeshArea areaOf(const HD::Result& r, const Vector3d& n)
{
    MeshArea a;
    const auto v = r.meshVerticesView();
    const auto idx = r.meshIndicesView();
    a.smallest = std::numeric_limits<double>::infinity();
    // i + 2 < size stops at the last full triple, so a trailing partial triangle is ignored.
    for (std::size_t i = 0; i + 2 < idx.size(); i += 3) {
        const Point3d& p = v[idx[i]];
        const double s = 0.5 * (v[idx[i + 1]] - p).crossProduct(v[idx[i + 2]] - p).dotProduct(n);
        a.total += s;
        a.smallest = std::min(a.smallest, s);
    }
    return a;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const Vector3d kZ(0, 0, 1);

TEST(RegionFillTest, SquaresHolesAndNesting)
{
    HD::Params p;
    HD::Result r;
    ASSERT_TRUE(fill2d(square(0, 0, 1), {}, p, r));
    const auto idx = r.meshIndicesView();
    // The unit square splits into two triangles along the diagonal from vertex 3 to vertex 1.
    EXPECT_EQ(std::vector<std::uint32_t>(idx.begin(), idx.end()), (std::vector<std::uint32_t>{3, 0, 1, 1, 2, 3}));

    // A clockwise boundary with a mid-edge point: reversed, the point cleaned away.
    ASSERT_TRUE(fill2d(Loop{{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0.5, 0}}, {}, p, r));
    EXPECT_EQ(r.meshVertexCount(), 4u);
    EXPECT_NEAR(areaOf(r, kZ).total, 1.0, 1e-12);

    ASSERT_TRUE(fill2d(square(0, 0, 10), {square(4, 4, 2)}, p, r));
    // Four outer corners and four hole corners, plus the two endpoints of the bridge that joins
    // hole and outer, which appear twice.
    EXPECT_EQ(r.meshVertexCount(), 4u + 4u + 2u) << "bridged into one polygon";
    // 100 minus the hole's 4.
    EXPECT_NEAR(areaOf(r, kZ).total, 96.0, 1e-9);
    EXPECT_GE(areaOf(r, kZ).smallest, 0.0);

    // Two equal holes, any bridging order.
    ASSERT_TRUE(fill2d(square(0, 0, 10), {square(1, 1, 2), square(6, 6, 2)}, p, r));
    // 100 minus two holes of 4.
    EXPECT_NEAR(areaOf(r, kZ).total, 92.0, 1e-9);

    // A hole of two points fails the whole fill (both methods).
    EXPECT_FALSE(fill2d(square(0, 0, 10), {Loop{{1, 1}, {2, 2}}}, p, r));
    EXPECT_FALSE(r.isValid());
}

TEST(RegionFillTest, ManyAlignedHoles)
{
    // A grid of octagons whose extreme vertices line up: bridges meet at shared vertices and ear
    // diagonals run through other vertices. Sizes 2 x 2 and up used to fail the region fill.
    for (int side : {2, 5, 10}) {
        Loop outer;
        for (int i = 0; i < 100; ++i) {
            const double a = 2 * kPi * i / 100;
            // The outer radius varies between 90 and 110, while hole centres step 12 apart from
            // -54 with radius 3, so even the 10 x 10 grid reaches only about 57 from the origin.
            const double r = 100.0 * (1.0 + 0.1 * std::sin(7 * a));
            outer.emplace_back(r * std::cos(a), r * std::sin(a));
        }
        std::vector<Loop> holes;
        for (int i = 0; i < side; ++i) {
            for (int j = 0; j < side; ++j) {
                Loop h;
                for (int k = 0; k < 8; ++k)
                    h.emplace_back((i - 4.5) * 12 + 3 * std::cos(2 * kPi * k / 8), (j - 4.5) * 12 + 3 * std::sin(2 * kPi * k / 8));
                holes.push_back(h);
            }
        }
        double expected = std::fabs(signedPolygonArea(outer));
        for (const Loop& h : holes)
            expected -= std::fabs(signedPolygonArea(h));
        HD::Params p;
        // With the fallback off, the region fill itself must succeed.
        p.allowFillFallback = false;
        HD::Result r;
        ASSERT_TRUE(fill2d(outer, holes, p, r)) << side << " x " << side;
        const MeshArea a = areaOf(r, kZ);
        EXPECT_NEAR(a.total, expected, 1e-9 * expected) << side << " x " << side;
        EXPECT_GE(a.smallest, 0.0) << side << " x " << side;
    }
}

TEST(RegionFillTest, SegmentIntersection)
{
    const struct
    {
        const char* label;
        Point2d p1, p2, q1, q2;
        bool hit;
    } cases[] = {
        {"crossing", {0, 0}, {2, 2}, {0, 2}, {2, 0}, true},
        {"touching at an end", {0, 0}, {1, 1}, {1, 1}, {2, 0}, true},
        {"parallel apart", {0, 0}, {1, 0}, {0, 1}, {1, 1}, false},
        {"collinear overlapping", {0, 0}, {2, 0}, {1, 0}, {3, 0}, true},
        {"collinear apart", {0, 0}, {1, 0}, {2, 0}, {3, 0}, false},
    };
    // Endpoints that touch and collinear overlaps both count as intersections.
    for (const auto& c : cases)
        EXPECT_EQ(hatch::segmentsIntersect2d(c.p1, c.p2, c.q1, c.q2), c.hit) << c.label;
}

TEST(SolidFillTest, FillStylesTypesAndMethods)
{
    const Loop outer = square(0, 0, 10);
    const std::vector<Loop> nested{square(2, 2, 6), square(4, 4, 2)};
    HD::Result r;
    const struct
    {
        std::int32_t style;
        bool scanline;
        double area;
        double tolerance;
    } styles[] = {
        {0, false, 100 - 36 + 4, 1e-9}, {1, false, 64, 1e-9}, {2, false, 100 + 36 + 4, 1e-9},
        // The scanline fill's typed spans still toggle on holes of type 2 under style 2.
        {0, true, 68, 0.7},             {1, true, 64, 0.7},   {2, true, 68, 0.7},
    };
    // For the nested squares of area 100, 36 and 4: style 0 alternates, 100 - 36 + 4 = 68; style 1
    // keeps only the outer minus the first hole, 64; style 2's expected total adds all three
    // areas. Scanline totals are approximate, hence the 0.7 tolerance.
    for (const auto& s : styles) {
        HD::Params p;
        p.fillStyle = s.style;
        p.preferScanlineFill = s.scanline;
        p.allowFillFallback = false;
        ASSERT_TRUE(fill2d(outer, nested, p, r)) << "style " << s.style << " scanline " << s.scanline;
        EXPECT_TRUE(r.isValid());
        EXPECT_EQ(r.renderMeshVertexCount(), r.meshVertexCount());
        EXPECT_NEAR(areaOf(r, kZ).total, s.area, s.tolerance) << "style " << s.style << " scanline " << s.scanline;
        EXPECT_GE(areaOf(r, kZ).smallest, -1e-12) << "counter-clockwise triangles";
    }

    HD::Params p;
    p.outerLoopType = 7;
    EXPECT_FALSE(fill2d(outer, {}, p, r)) << "outer type with bit 0";
    EXPECT_EQ(r.meshVertexCount(), 0u);

    const std::vector<Loop> outside{square(20, 20, 1)};
    for (std::int32_t style : {0, 1}) {
        HD::Params q;
        q.fillStyle = style;
        // A hole wholly outside the outer loop fails styles 0 and 1; once its type is 8 it is
        // skipped and the whole 100 is filled.
        EXPECT_FALSE(fill2d(outer, outside, q, r)) << "hole outside, style " << style;
        q.appendHoleLoopType(8);
        ASSERT_TRUE(fill2d(outer, outside, q, r)) << "text-box hole ignored, style " << style;
        EXPECT_NEAR(areaOf(r, kZ).total, 100.0, 1e-9);
    }
    HD::Params bad;
    // Fill style 3 is rejected.
    bad.fillStyle = 3;
    EXPECT_FALSE(fill2d(outer, nested, bad, r));

    // Narrower in x than t: the scanline fill fails, and only the fallback rescues it.
    const Loop thin{{0, 0}, {5e-7, 5}, {0, 10}};
    HD::Params q;
    q.preferScanlineFill = true;
    q.allowFillFallback = false;
    EXPECT_FALSE(fill2d(thin, {}, q, r));
    q.allowFillFallback = true;
    EXPECT_TRUE(fill2d(thin, {}, q, r));
}

TEST(SolidFillTest, OutermostStyleSplitsCrossingHoleIntoComponent)
{
    // The hole crosses the outer loop with its first point outside: a separate root, filled as a
    // region of its own instead of being cut out.
    HD::Params p;
    p.fillStyle = 1;
    HD::Result r;
    // The hole rectangle spans x 8 to 12 and y 4 to 6, area 8; the outer keeps its full 100, so
    // the total is 108 with x 8 to 10 counted twice.
    ASSERT_TRUE(fill2d(square(0, 0, 10), {Loop{{12, 4}, {12, 6}, {8, 6}, {8, 4}}}, p, r));
    EXPECT_NEAR(areaOf(r, kZ).total, 100.0 + 8.0, 1e-9);
}

// Maps a 2D loop into the plane of a frame.
Loop3d lift(const hatch::PlaneFrame& f, const Loop& l)
{
    Loop3d out;
    for (const Point2d& p : l)
        out.push_back(f.toWorld(p.x, p.y));
    return out;
}

TEST(PlanarSolidFillTest, TiltedSquareWithHole)
{
    // A tilted normal and an offset origin: every vertex must lie in the plane through (5,-2,7),
    // and every render normal must equal n.
    const Vector3d n = Vector3d(1, 2, 3).normal();
    const hatch::PlaneFrame f = hatch::buildPlaneFrame({5, -2, 7}, n);
    HD::Params p;
    p.normal = n;
    HD::Result r;
    ASSERT_TRUE(fill3d(lift(f, square(0, 0, 10)), {lift(f, square(3, 3, 2))}, p, r));
    for (const Point3d& v : r.meshVerticesView())
        EXPECT_NEAR((v - Point3d(5, -2, 7)).dotProduct(n), 0.0, 1e-9);
    for (const Vector3d& nn : r.renderMesh().normalsView())
        EXPECT_TRUE(near(nn, n, 1e-9));
    const MeshArea a = areaOf(r, n);
    // 100 minus the hole's 4.
    EXPECT_NEAR(a.total, 96.0, 1e-9);
    EXPECT_GE(a.smallest, 0.0);

    // Fewer than 3 outer points fails before any 2D work.
    EXPECT_FALSE(fill3d(Loop3d{{0, 0, 0}, {1, 0, 0}}, {}, p, r));
}

TEST(PlanarSolidFillTest, LoopLists)
{
    const hatch::PlaneFrame f = hatch::buildPlaneFrame({0, 0, 1}, kZ);
    const Loop3d outer = lift(f, square(0, 0, 10));
    const Loop3d hole = lift(f, square(3, 3, 2));
    HD::Params p;
    HD::Result r;
    // No loop carries bit 2: the largest one is the outer loop.
    const HD::BoundaryLoop3dView loops[] = {{hole, 0, 1}, {outer, 0, 0}};
    // The frame's origin is at z = 1, so every vertex must come back at that height.
    ASSERT_TRUE(HD::discretizeSolid3d(ArrayView<HD::BoundaryLoop3dView>(loops, 2), p, r));
    EXPECT_NEAR(areaOf(r, kZ).total, 96.0, 1e-9);
    for (const Point3d& v : r.meshVerticesView())
        EXPECT_NEAR(v.z, 1.0, 1e-12);

    // Two separate regions: the 3D loop list fills both, the 2D one has no component fallback.
    const Loop a = square(0, 0, 1);
    const Loop b = square(5, 0, 1);
    const Loop3d a3 = lift(f, a);
    const Loop3d b3 = lift(f, b);
    const HD::BoundaryLoop3dView pair3d[] = {{a3, 0, 0}, {b3, 0, 1}};
    ASSERT_TRUE(HD::discretizeSolid3d(ArrayView<HD::BoundaryLoop3dView>(pair3d, 2), p, r));
    EXPECT_NEAR(areaOf(r, kZ).total, 2.0, 1e-9);
    const HD::BoundaryLoop2dView pair2d[] = {{a, 0, 0}, {b, 0, 1}};
    EXPECT_FALSE(HD::discretizeSolid2d(ArrayView<HD::BoundaryLoop2dView>(pair2d, 2), p, r));

    // A first loop of two points fails even when later loops are large.
    const Loop3d two{{0, 0, 0}, {1, 0, 0}};
    const HD::BoundaryLoop3dView shortFirst[] = {{two, 4, 0}, {outer, 0, 1}};
    EXPECT_FALSE(HD::discretizeSolid3d(ArrayView<HD::BoundaryLoop3dView>(shortFirst, 2), p, r));
}

// Star-shaped outline around c with radii in [r0, r1]: simple by construction.
Loop star(std::mt19937& rng, Point2d c, int n, double r0, double r1)
{
    std::uniform_real_distribution<double> radius(r0, r1);
    Loop l;
    for (int i = 0; i < n; ++i) {
        // Angles step evenly, so vertices run counter-clockwise around c and only the radii are
        // random.
        const double a = 2 * kPi * i / n;
        const double rr = radius(rng);
        l.emplace_back(c.x + rr * std::cos(a), c.y + rr * std::sin(a));
    }
    return l;
}

// Shoelace sum over edges from j to i, with j trailing i and starting on the closing edge; the
// absolute value makes orientation irrelevant. For an empty loop the body never runs and the
// result is 0.
double absArea(const Loop& l)
{
    double s = 0;
    for (std::size_t i = 0, j = l.size() - 1; i < l.size(); j = i++)
        s += l[j].x * l[i].y - l[i].x * l[j].y;
    return std::fabs(0.5 * s);
}

TEST(PlanarSolidFillTest, RandomPolygonsConserveArea)
{
    // A fixed seed makes the 40 trials the same on every run.
    std::mt19937 rng(20261213);
    std::uniform_real_distribution<double> unit(-1, 1);
    std::uniform_int_distribution<int> holeCount(0, 5), pointCount(8, 120);
    for (int trial = 0; trial < 40; ++trial) {
        Loop outer = star(rng, {0, 0}, pointCount(rng), 8, 10);
        double expected = absArea(outer);
        std::vector<Loop> holes;
        const int h = holeCount(rng);
        for (int k = 0; k < h; ++k) {
            // Hole centres sit at radius 4, a fifth of a turn apart, about 4.7 between neighbours,
            // so holes of radius at most 1.5 cannot touch each other or the outer star, whose
            // radius is at least 8.
            const double a = 2 * kPi * k / 5;
            Loop hole = star(rng, {4 * std::cos(a), 4 * std::sin(a)}, pointCount(rng) / 4 + 3, 0.5, 1.5);
            // Odd holes and every third outer loop are reversed, so both orientations must be
            // accepted.
            if (k % 2)
                std::reverse(hole.begin(), hole.end());
            expected -= absArea(hole);
            holes.push_back(std::move(hole));
        }
        if (trial % 3 == 0)
            std::reverse(outer.begin(), outer.end());
        Vector3d n(unit(rng), unit(rng), unit(rng));
        // A very short random normal is replaced by +z rather than normalized.
        if (n.length() < 0.1)
            n = Vector3d(0, 0, 1);
        n.normalize();
        const hatch::PlaneFrame f = hatch::buildPlaneFrame({unit(rng) * 50, unit(rng) * 50, unit(rng) * 50}, n);
        std::vector<Loop3d> holes3d;
        for (const Loop& hl : holes)
            holes3d.push_back(lift(f, hl));

        for (bool scanline : {false, true}) {
            HD::Params p;
            p.normal = n;
            p.preferScanlineFill = scanline;
            p.allowFillFallback = false;
            HD::Result r;
            ASSERT_TRUE(fill3d(lift(f, outer), holes3d, p, r)) << "trial " << trial << " scanline " << scanline;
            const MeshArea a = areaOf(r, n);
            const double rel = std::fabs(a.total - expected) / expected;
            // The scanline fill is allowed 1% relative error, the region fill 1e-9.
            EXPECT_LE(rel, scanline ? 1e-2 : 1e-9) << "trial " << trial << " scanline " << scanline;
            EXPECT_GE(a.smallest, -1e-12 * expected) << "trial " << trial << " scanline " << scanline;
        }
    }
}

TEST(SolidFillTest, NonFiniteInputFailsAtOnce)
{
    HD::Params p;
    HD::Result r;
    for (double bad : {kNaN, kInf, -kInf}) {
        // A non-finite coordinate in the outer loop, a hole or a 3D loop fails the fill and leaves
        // the result invalid.
        EXPECT_FALSE(fill2d(Loop{{0, 0}, {bad, 0}, {1, 1}}, {}, p, r)) << bad;
        EXPECT_FALSE(fill2d(square(0, 0, 4), {Loop{{1, 1}, {2, bad}, {2, 2}}}, p, r)) << bad;
        EXPECT_FALSE(fill3d(Loop3d{{0, 0, 0}, {1, 0, bad}, {1, 1, 0}}, {}, p, r)) << bad;
        EXPECT_FALSE(r.isValid());
    }
}

TEST(SolidDiscretizerTest, OutlinesAndPrisms)
{
    HD::Result r;
    SolidDiscretizer::Input in;
    in.corner1 = {0, 0, 0};
    in.corner2 = {1, 0, 0};
    in.corner3 = {0, 1, 0};
    in.corner4 = {1, 1, 0};
    // The corners go into the ring in the order 1, 2, 4, 3, so vertex 2 is corner4 and the quad
    // splits along the 0–2 diagonal.
    ASSERT_TRUE(SolidDiscretizer::discretize(in, r));
    auto idx = r.meshIndicesView();
    EXPECT_EQ(std::vector<std::uint32_t>(idx.begin(), idx.end()), (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_TRUE(near(r.meshVerticesView()[2], Point3d(1, 1, 0)));

    // Ring order crosses itself: split at (0.5, 0.5, 0).
    SolidDiscretizer::Input bow = in;
    bow.corner3 = {1, 1, 0};
    bow.corner4 = {0, 1, 0};
    // In ring order the corners now run (0,0), (1,0), (0,1), (1,1), which crosses itself; the
    // crossing point becomes vertex 4 and is shared by both triangles.
    ASSERT_TRUE(SolidDiscretizer::discretize(bow, r));
    ASSERT_EQ(r.meshVertexCount(), 5u);
    EXPECT_TRUE(near(r.meshVerticesView()[4], Point3d(0.5, 0.5, 0)));
    idx = r.meshIndicesView();
    EXPECT_EQ(std::vector<std::uint32_t>(idx.begin(), idx.end()), (std::vector<std::uint32_t>{0, 1, 4, 4, 2, 3}));

    SolidDiscretizer::Input tri = in;
    tri.corner4 = tri.corner1;
    // corner4 equal to corner1 leaves a single triangle.
    ASSERT_TRUE(SolidDiscretizer::discretize(tri, r));
    EXPECT_EQ(r.meshIndexCount(), 3u);

    // A flat quadrilateral with corner1 == corner2 stays the plain quadrilateral.
    SolidDiscretizer::Input same = bow;
    same.corner2 = same.corner1;
    ASSERT_TRUE(SolidDiscretizer::discretize(same, r));
    EXPECT_EQ(r.meshVertexCount(), 4u);

    // Prism: 12 triangles, every one facing out of the solid.
    SolidDiscretizer::Input prism = in;
    // The extrusion times thickness 1 puts the top at z = 2, so the solid's centre is at z = 1.
    prism.extrusion = {0, 0, 2};
    prism.thickness = 1;
    ASSERT_TRUE(SolidDiscretizer::discretize(prism, r));
    ASSERT_EQ(r.meshVertexCount(), 8u);
    EXPECT_EQ(r.meshIndexCount(), 36u);
    EXPECT_NEAR(r.meshVerticesView()[4].z, 2.0, 1e-12) << "the extrusion is not normalised";
    const auto v = r.meshVerticesView();
    idx = r.meshIndicesView();
    const Point3d centre(0.5, 0.5, 1.0);
    // Only cap triangles are checked; the sum of their vertex offsets from the centre points out
    // of the solid.
    for (std::size_t i = 0; i < idx.size(); i += 3) {
        const Point3d& a = v[idx[i]];
        const Vector3d normal = (v[idx[i + 1]] - a).crossProduct(v[idx[i + 2]] - a);
        const Vector3d out = (a - centre) + (v[idx[i + 1]] - centre) + (v[idx[i + 2]] - centre);
        if (std::fabs(normal.z) > 0.5) { // caps
            EXPECT_GT(normal.dotProduct(out), 0.0) << "cap triangle " << i / 3 << " faces outwards";
        }
    }

    const struct
    {
        double thickness;
        std::size_t vertices;
    } thresholds[] = {{1e-11, 4}, {-1e-11, 4}, {1e-9, 8}, {-1e-9, 8}};
    // A thickness of magnitude 1e-11 stays flat with 4 vertices, while 1e-9 already builds the
    // 8-vertex prism, whatever the sign.
    for (const auto& t : thresholds) {
        SolidDiscretizer::Input q = in;
        q.thickness = t.thickness;
        ASSERT_TRUE(SolidDiscretizer::discretize(q, r));
        EXPECT_EQ(r.meshVertexCount(), t.vertices) << "thickness " << t.thickness;
    }
}

TEST(SolidDiscretizerTest, RefusesNonFiniteInputAndResults)
{
    SolidDiscretizer::Input in;
    in.corner1 = {0, 0, 0};
    in.corner2 = {1, 0, 0};
    in.corner3 = {0, 1, 0};
    in.corner4 = {1, 1, 0};
    const struct
    {
        const char* label;
        void (*spoil)(SolidDiscretizer::Input&);
    } cases[] = {
        {"NaN corner", [](SolidDiscretizer::Input& i) { i.corner2.x = kNaN; }},
        {"infinite corner", [](SolidDiscretizer::Input& i) { i.corner4.y = kInf; }},
        {"NaN triangle corner", [](SolidDiscretizer::Input& i) { i.corner4 = i.corner1; i.corner3.z = kNaN; }},
        {"NaN extrusion", [](SolidDiscretizer::Input& i) { i.thickness = 1; i.extrusion.z = kNaN; }},
        {"infinite thickness", [](SolidDiscretizer::Input& i) { i.thickness = kInf; }},
        // Finite input whose result overflows.
        {"extrusion 1e200 times thickness 1e200",
         [](SolidDiscretizer::Input& i) { i.extrusion = {0, 0, 1e200}; i.thickness = 1e200; }},
        {"corners at +-1e308", [](SolidDiscretizer::Input& i) {
             i.corner1 = {-1e308, -1e308, 0};
             i.corner2 = {1e308, -1e308, 0};
             i.corner3 = {-1e308, 1e308, 0};
             i.corner4 = {1e308, 1e308, 0};
         }},
        {"prism on corners at +-1e308", [](SolidDiscretizer::Input& i) {
             i.corner1 = {-1e308, 0, 0};
             i.corner2 = {1e308, 0, 0};
             i.extrusion = {0, 0, 1};
             i.thickness = 1;
         }},
    };
    for (const auto& c : cases) {
        SolidDiscretizer::Input bad = in;
        c.spoil(bad);
        HD::Result r;
        EXPECT_FALSE(SolidDiscretizer::discretize(bad, r)) << c.label;
        // A failure leaves the result invalid, with both meshes empty.
        EXPECT_FALSE(r.isValid()) << c.label;
        EXPECT_EQ(r.meshVertexCount(), 0u) << c.label;
        EXPECT_EQ(r.renderMeshVertexCount(), 0u) << c.label;
    }

    // Large but representable: still meshed.
    SolidDiscretizer::Input large = in;
    large.corner2 = {1e100, 0, 0};
    large.corner3 = {0, 1e100, 0};
    large.corner4 = {1e100, 1e100, 0};
    large.extrusion = {0, 0, 1e50};
    // The extrusion times the thickness is 1e100, which is still finite.
    large.thickness = 1e50;
    HD::Result r;
    ASSERT_TRUE(SolidDiscretizer::discretize(large, r));
    EXPECT_EQ(r.meshVertexCount(), 8u);
}

} // namespace
} // namespace mervik::geometry::test
