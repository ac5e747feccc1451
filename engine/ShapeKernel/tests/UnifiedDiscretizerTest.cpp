/*
 * Exercises the unified discretizer from outside. Each test fills a RequestView with a kind, a
 * curve, boundary points or loop and curve callbacks, and parameters, then runs UD::discretize
 * into a Result. It reads the mesh back through copyMesh into plain vectors with arraysOf.
 * sameArrays compares two such readings, so a rejected request can be shown to leave an earlier
 * result as it was. triangleArea sums a triangle list, which lets hatch fills be checked by area
 * instead of by vertex layout. filledResult supplies a known two-point line list as the starting
 * state, and the hole and typed-loop callbacks serve fixed squares from static vectors.
 */
#include "ShapeKernel/LinearEnt.h"
#include "ShapeKernel/PipelineTiming.h"
#include "ShapeKernel/PlanarEnt.h"
#include "ShapeKernel/Polyline.h"
#include "ShapeKernel/UnifiedDiscretizer.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace mervik::geometry::test {
namespace {

using UD = UnifiedDiscretizer;

// Host-side copy of every array a Result can hand out, plus the topology code that copyMesh
// writes. The tests expect only one of indices16 and indices32 to be filled for a given result.
struct Arrays
{
    std::int32_t topology = 0;
    std::vector<float> positions, normals, uvs, colors;
    std::vector<std::uint16_t> indices16;
    std::vector<std::uint32_t> indices32;
};

// Sizes each vector to the Result's own count before wrapping it as a sink, so copyMesh gets
// exactly enough room. A short sink makes copyMesh fail (see CopyMeshStopsAtTheFirstShortSink),
// which the EXPECT_TRUE would report. The topology is read from the view because copyMesh writes
// it there.
Arrays arraysOf(const UD::Result& r)
{
    Arrays a;
    a.positions.resize(r.positionCount());
    a.normals.resize(r.normalCount());
    a.uvs.resize(r.uvCount());
    a.colors.resize(r.colorCount());
    a.indices16.resize(r.index16Count());
    a.indices32.resize(r.index32Count());
    UD::MeshConfigView view;
    view.positions = ArraySink<float>(a.positions);
    view.normals = ArraySink<float>(a.normals);
    view.uvs = ArraySink<float>(a.uvs);
    view.colors = ArraySink<float>(a.colors);
    view.indices16 = ArraySink<std::uint16_t>(a.indices16);
    view.indices32 = ArraySink<std::uint32_t>(a.indices32);
    EXPECT_TRUE(r.copyMesh(view));
    a.topology = view.topology;
    return a;
}

// Colors are not part of the comparison, so two readings that differ only in colors count as
// equal.
bool sameArrays(const Arrays& a, const Arrays& b)
{
    return a.topology == b.topology && a.positions == b.positions && a.normals == b.normals && a.uvs == b.uvs &&
           a.indices16 == b.indices16 && a.indices32 == b.indices32;
}

// Sum of the triangle areas of a triangle list.
double triangleArea(const Arrays& a)
{
    // Positions are packed as x, y, z per vertex, so vertex i starts at float 3*i.
    auto p = [&](std::uint32_t i) {
        return Point3d(a.positions[3 * i], a.positions[3 * i + 1], a.positions[3 * i + 2]);
    };
    double sum = 0.0;
    // Takes the 32-bit indices only when the 16-bit array is empty.
    const std::size_t n = a.indices16.empty() ? a.indices32.size() : a.indices16.size();
    // The t + 2 < n bound drops a trailing partial triangle. For example, n = 7 gives two
    // triangles and ignores index 6.
    for (std::size_t t = 0; t + 2 < n; t += 3) {
        auto idx = [&](std::size_t k) { return a.indices16.empty() ? a.indices32[k] : a.indices16[k]; };
        const Point3d p0 = p(idx(t)), p1 = p(idx(t + 1)), p2 = p(idx(t + 2));
        // Half the length of the cross product is the triangle's area. The length is unsigned, so
        // winding does not affect the sum.
        sum += 0.5 * (p1 - p0).crossProduct(p2 - p0).length();
    }
    return sum;
}

// A 10 x 10 square with a 4 x 4 square inside it. A fill that honours the hole covers 100 - 16 =
// 84.
const std::vector<Point3d> kSquare{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
const std::vector<Point3d> kHole{{3, 3, 0}, {7, 3, 0}, {7, 7, 0}, {3, 7, 0}};

// Hole-loop callback that returns the one hole for whatever index is asked and leaves flags and id
// unwritten.
bool serveHole(std::uint64_t, ArrayView<Point3d>* points, std::uint32_t*, std::int32_t*, void*)
{
    *points = ArrayView<Point3d>(kHole);
    return true;
}

// Outer (flag 4) then the hole.
bool serveTyped(std::uint64_t i, ArrayView<Point3d>* points, std::uint32_t* flags, std::int32_t* id, void*)
{
    *points = ArrayView<Point3d>(i == 0 ? kSquare : kHole);
    *flags = i == 0 ? 4u : 2u;
    *id = int(i);
    return true;
}

// A segment from the origin to (1,2,3) with the default kind gives a two-vertex line list, as
// CurvesAsLineLists checks. It serves as a non-empty starting state for tests that must see
// whether a call touched the result.
UD::Result filledResult()
{
    UD::RequestView rq;
    const LineSeg3d seg(Point3d(0, 0, 0), Point3d(1, 2, 3));
    rq.curve = &seg;
    UD::Result r;
    EXPECT_TRUE(UD::discretize(rq, r));
    return r;
}

// Every case is a request that discretize must reject. The result is pre-filled so the test can
// show that the rejection neither invalidates it nor changes its arrays.
TEST(UnifiedDiscretizer, RejectedRequestsLeaveTheResultUntouched)
{
    // Static because the callback must be a capture-less lambda, which the unary + turns into a
    // plain function pointer.
    static int curveCalls;
    curveCalls = 0;
    const Plane plane;
    const LineSeg3d seg(Point3d(0, 0, 0), Point3d(1, 0, 0));
    struct Case
    {
        const char* what;
        UD::RequestView request;
    };
    std::vector<Case> cases;
    {
        UD::RequestView rq;
        rq.curve = &plane;
        cases.push_back({"a plane as the curve", rq});
    }
    // Kinds 0, 3 and 4 each announce two boundary loops but set no boundaryLoopCallback. The outer
    // curve callback is there only to count whether anything runs after the loop group has failed.
    for (std::uint32_t kind : {0u, 3u, 4u}) {
        UD::RequestView rq;
        rq.kind = kind;
        rq.curve = &seg;
        rq.boundaryLoopCount = 2;
        rq.outerCurveCount = 1;
        rq.outerCurveCallback = +[](std::uint64_t, const Geometry**, void*) { return ++curveCalls > 0; };
        cases.push_back({"boundary loops without a callback", rq});
    }
    {
        UD::RequestView rq;
        rq.kind = UD::HatchSolid;
        rq.holeLoopCount = 1;
        rq.holeLoopCallback = +[](std::uint64_t, ArrayView<Point3d>*, std::uint32_t*, std::int32_t*, void*) {
            return false;
        };
        cases.push_back({"a hole callback that fails", rq});
    }
    {
        UD::RequestView rq;
        rq.kind = UD::HatchStroke;
        rq.outerCurveCount = 1;
        rq.outerCurveCallback = +[](std::uint64_t, const Geometry** g, void*) {
            *g = nullptr;
            return true;
        };
        cases.push_back({"an outer curve callback delivering nothing", rq});
    }
    {
        UD::RequestView rq;
        rq.kind = UD::HatchStroke;
        rq.holeCurveCount = 1;
        // The plane travels as the callback context and comes back as the hole curve. The
        // const_cast is needed because the context is a non-const pointer.
        rq.holeCurveContext = const_cast<Plane*>(&plane);
        rq.holeCurveCallback = +[](std::uint64_t, const Geometry** g, void* ctx) {
            *g = static_cast<const Geometry*>(ctx);
            return true;
        };
        cases.push_back({"a hole curve that is not a 3D curve", rq});
    }
    for (const Case& c : cases) {
        UD::Result r = filledResult();
        const Arrays before = arraysOf(r);
        EXPECT_FALSE(UD::discretize(c.request, r)) << c.what;
        EXPECT_TRUE(r.isValid()) << c.what;
        EXPECT_TRUE(sameArrays(arraysOf(r), before)) << c.what;
    }
    EXPECT_EQ(curveCalls, 0) << "no curve callback runs after a loop group failed";
}

// An out-of-range kind fails, empties the result and marks it invalid, yet keeps the last
// topology. The attempt is still recorded in the timing summary.
TEST(UnifiedDiscretizer, UnknownKindIsTimedAndClearsTheResult)
{
    // Drops earlier timing entries so the summary reflects this test's calls.
    PipelineTiming::clear();
    UD::Result r = filledResult();
    ASSERT_EQ(r.topology(), UD::Lines);
    UD::RequestView rq;
    rq.kind = 7;
    EXPECT_FALSE(UD::discretize(rq, r));
    EXPECT_FALSE(r.isValid());
    EXPECT_EQ(r.positionCount() + r.index16Count() + r.index32Count(), 0u);
    EXPECT_EQ(r.topology(), UD::Lines) << "the topology stays when the path fails";
    // A zero-capacity sink: copying the emptied result into it succeeds and leaves the count at 0.
    float none[1];
    ArraySink<float> empty(none, 0);
    EXPECT_TRUE(r.copyPositions(empty));
    EXPECT_EQ(empty.count, 0u);

    // dumpSummary prints to stdout, so gtest's capture collects its text for the search.
    testing::internal::CaptureStdout();
    PipelineTiming::dumpSummary("unified");
    const std::string summary = testing::internal::GetCapturedStdout();
    EXPECT_NE(summary.find("MathGeom.UnifiedDiscretizer.unknown"), std::string::npos) << summary;
}

// A curve comes back as a Lines topology holding only positions and one of the two index arrays.
TEST(UnifiedDiscretizer, CurvesAsLineLists)
{
    UD::Result r;
    const Arrays seg = arraysOf(filledResult());
    EXPECT_EQ(seg.topology, UD::Lines);
    EXPECT_EQ(seg.positions, (std::vector<float>{0, 0, 0, 1, 2, 3}));
    EXPECT_EQ(seg.indices16, (std::vector<std::uint16_t>{0, 1}));
    EXPECT_TRUE(seg.normals.empty() && seg.uvs.empty() && seg.colors.empty() && seg.indices32.empty());

    // A 16-bit index addresses at most 65536 vertices (0..65535), so 65537 vertices must switch to
    // 32-bit indices. The zigzag alternates y between 0 and 1, so no vertex lies on the line
    // through its neighbours.
    for (const std::size_t n : {std::size_t(65536), std::size_t(65537)}) {
        std::vector<Point3d> zigzag(n);
        for (std::size_t i = 0; i < n; ++i)
            zigzag[i] = Point3d(double(i), double(i % 2), 0.0);
        const Polyline3d line(ArrayView<Point3d>(zigzag.data(), zigzag.size()));
        UD::RequestView rq;
        rq.curve = &line;
        rq.deviation = 1e-3;
        ASSERT_TRUE(UD::discretize(rq, r));
        ASSERT_EQ(r.positionCount(), 3 * n);
        if (n == 65536) {
            // n vertices give n - 1 segments of two indices each. For example, 65536 vertices give
            // 131070 indices.
            EXPECT_EQ(r.index16Count(), 2 * n - 2);
            EXPECT_EQ(r.index32Count(), 0u);
        } else {
            EXPECT_EQ(r.index32Count(), 2 * n - 2);
            EXPECT_EQ(r.index16Count(), 0u);
        }
    }
}

// copyMesh fills the sinks in order and stops at the first one that is too small. Positions are
// written, the normals sink (one float short) reports 0 and the call returns false, and the sinks
// after it keep their preset counts.
TEST(UnifiedDiscretizer, CopyMeshStopsAtTheFirstShortSink)
{
    UD::Result r;
    const LineSeg3d seg(Point3d(0, 0, 0), Point3d(4, 0, 0));
    UD::RequestView rq;
    rq.kind = UD::LineWeight;
    rq.curve = &seg;
    ASSERT_TRUE(UD::discretize(rq, r));
    ASSERT_GT(r.normalCount(), 0u);
    // normals is one float short on purpose. The LineWeight kind yields normals, as the ASSERT_GT
    // checks.
    std::vector<float> positions(r.positionCount()), normals(r.normalCount() - 1), uvs(r.uvCount());
    std::uint16_t idx[1];
    UD::MeshConfigView view;
    view.topology = 0;
    view.positions = ArraySink<float>(positions);
    view.normals = ArraySink<float>(normals);
    view.uvs = ArraySink<float>(uvs);
    // The preset counts of 5 and 1 act as markers, so an unchanged count shows that the sink was
    // not reached.
    view.uvs.count = 5;
    view.indices16 = ArraySink<std::uint16_t>(idx, 1);
    view.indices16.count = 1;
    EXPECT_FALSE(r.copyMesh(view));
    // The topology is written even though the copy fails.
    EXPECT_EQ(view.topology, UD::Triangles);
    EXPECT_EQ(view.positions.count, positions.size());
    EXPECT_EQ(view.normals.count, 0u);
    EXPECT_EQ(view.uvs.count, 5u) << "later sinks are untouched";
    EXPECT_EQ(view.indices16.count, 1u);

    // A copy is deep and a move leaves an empty result.
    UD::Result copy = r;
    UD::Result moved = std::move(r);
    EXPECT_TRUE(sameArrays(arraysOf(copy), arraysOf(moved)));
    // After the move r is invalid and empty but keeps its topology.
    EXPECT_FALSE(r.isValid());
    EXPECT_EQ(r.topology(), UD::Triangles);
    EXPECT_EQ(r.positionCount(), 0u);
}

// A pattern of only dots (zero lengths) and gaps yields a point list indexed 0, 1, 2, and so on.
// Once a dash appears, the output becomes a line list of the dashes alone.
TEST(UnifiedDiscretizer, LinetypesAsLinesOrDots)
{
    const LineSeg3d seg(Point3d(0, 0, 0), Point3d(10, 0, 0));
    // Builds a linetype from signed lengths. The pattern length is the sum of absolute values, so
    // {0,-1,2,-1} gives 4.
    auto linetype = [](std::vector<double> lengths) {
        Linetype lt;
        double sum = 0;
        for (double len : lengths) {
            LinetypeDash d;
            d.setLength(len);
            lt.appendDash(d);
            sum += std::fabs(len);
        }
        lt.setPatternLength(sum);
        return lt;
    };
    UD::RequestView rq;
    rq.kind = UD::Linetype;
    rq.curve = &seg;
    rq.deviation = 1e-6;
    rq.linetypeScale = 1.0;
    const Linetype dots = linetype({0, -1});
    rq.linetype = &dots;
    UD::Result r;
    ASSERT_TRUE(UD::discretize(rq, r));
    const Arrays pointList = arraysOf(r);
    EXPECT_EQ(pointList.topology, UD::Points);
    ASSERT_GT(pointList.positions.size(), 0u);
    EXPECT_EQ(pointList.indices16.size(), pointList.positions.size() / 3);
    for (std::size_t i = 0; i < pointList.indices16.size(); ++i)
        EXPECT_EQ(pointList.indices16[i], i);

    const Linetype mixed = linetype({0, -1, 2, -1});
    rq.linetype = &mixed;
    ASSERT_TRUE(UD::discretize(rq, r));
    const Arrays lines = arraysOf(r);
    EXPECT_EQ(lines.topology, UD::Lines);
    // On the 10-unit segment, each dash of the mixed pattern runs 2 units, so every index pair
    // spans x1 - x0 = 2.
    for (std::size_t i = 0; i + 1 < lines.indices16.size(); i += 2) {
        const float x0 = lines.positions[3 * lines.indices16[i]];
        const float x1 = lines.positions[3 * lines.indices16[i + 1]];
        EXPECT_NEAR(x1 - x0, 2.0f, 1e-4f) << "dashes only; the dots are left out";
    }
}

// The outer square comes as plain points and the hole through a callback. The fill is checked by
// area, 100 - 16 = 84 with the hole cut out.
TEST(UnifiedDiscretizer, SolidHatches)
{
    UD::RequestView rq;
    rq.kind = UD::HatchSolid;
    rq.outerPoints = ArrayView<Point3d>(kSquare);
    rq.holeLoopCount = 1;
    rq.holeLoopCallback = serveHole;
    HatchDiscretizer::Params params;
    rq.hatchParams = &params;
    UD::Result r;
    ASSERT_TRUE(UD::discretize(rq, r));
    Arrays a = arraysOf(r);
    EXPECT_EQ(a.topology, UD::Triangles);
    // One normal of three floats per vertex, and two uv floats per vertex.
    EXPECT_EQ(a.normals.size(), a.positions.size());
    EXPECT_EQ(a.uvs.size() / 2, a.positions.size() / 3);
    EXPECT_NEAR(triangleArea(a), 84.0, 1e-6);

    params.fillStyle = 2;
    ASSERT_TRUE(UD::discretize(rq, r));
    EXPECT_NEAR(triangleArea(arraysOf(r)), 100.0, 1e-6) << "fill style 2 fills the outer boundary whole";

    params.fillStyle = 0;
    // The same square and hole again, now both from serveTyped with flags 4 and 2. The looser 0.1
    // tolerance allows for the scanline fill's area.
    UD::RequestView typed;
    typed.kind = UD::HatchSolid;
    typed.boundaryLoopCount = 2;
    typed.boundaryLoopCallback = serveTyped;
    typed.hatchParams = &params;
    ASSERT_TRUE(UD::discretize(typed, r));
    EXPECT_NEAR(triangleArea(arraysOf(r)), 84.0, 0.1) << "normalised loops take the scanline fill";
}

// Stroke hatches are line lists in which every segment has its own two vertices, so index i is
// simply i.
TEST(UnifiedDiscretizer, StrokeHatches)
{
    HatchDiscretizer::StrokeParams params;
    params.spacing = 1.0;
    UD::RequestView rq;
    rq.kind = UD::HatchStroke;
    // serveTyped supplies the 10 x 10 square and its hole, hatched at spacing 1.
    rq.boundaryLoopCount = 2;
    rq.boundaryLoopCallback = serveTyped;
    rq.strokeParams = &params;
    rq.loopDeviation = 1e-6;
    UD::Result r;
    ASSERT_TRUE(UD::discretize(rq, r));
    const Arrays a = arraysOf(r);
    EXPECT_EQ(a.topology, UD::Lines);
    ASSERT_EQ(a.indices16.size(), a.positions.size() / 3);
    for (std::size_t i = 0; i < a.indices16.size(); ++i)
        ASSERT_EQ(a.indices16[i], i);

    // A region between two scanlines gives no segment: false.
    const std::vector<Point3d> sliver{{0, 0, 0}, {0.2, 0, 0}, {0.2, 0.2, 0}, {0, 0.2, 0}};
    params.offset = 0.5;
    UD::RequestView none;
    none.kind = UD::HatchStroke;
    none.outerPoints = ArrayView<Point3d>(sliver);
    none.strokeParams = &params;
    EXPECT_FALSE(UD::discretize(none, r));
    EXPECT_FALSE(r.isValid());

    // The outer boundary chained from curves.
    params.offset = 0.0;
    // Four segments joined head to tail close a 5 x 5 square. The callback picks edge i out of the
    // array passed as context.
    const LineSeg3d e0(Point3d(0, 0, 0), Point3d(5, 0, 0)), e1(Point3d(5, 0, 0), Point3d(5, 5, 0)), e2(Point3d(5, 5, 0), Point3d(0, 5, 0)),
        e3(Point3d(0, 5, 0), Point3d(0, 0, 0));
    const Geometry* edges[] = {&e0, &e1, &e2, &e3};
    UD::RequestView chained;
    chained.kind = UD::HatchStroke;
    chained.strokeParams = &params;
    chained.loopDeviation = 1e-6;
    chained.outerCurveCount = 4;
    chained.outerCurveContext = edges;
    chained.outerCurveCallback = +[](std::uint64_t i, const Geometry** g, void* ctx) {
        *g = static_cast<const Geometry* const*>(ctx)[i];
        return true;
    };
    ASSERT_TRUE(UD::discretize(chained, r));
    // Each segment holds two vertices of three floats, so positionCount / 6 counts the hatch
    // lines. A 5-unit square at spacing 1 must give at least four.
    EXPECT_GE(r.positionCount() / 6, 4u);
}

} // namespace
} // namespace mervik::geometry::test
