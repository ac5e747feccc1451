/*
 * Tests the fill triangulator on a point list plus a faces array in which each loop is a count
 * followed by point indices, with a negative count marking a hole. appendLoop builds such arrays,
 * and measure checks a resulting mesh by summing signed triangle areas and tracking the largest
 * triangle of each winding. Fixed cases cover hole winding, the triangle and quad fast paths,
 * several shells, appending to a filled mesh, and malformed faces arrays that must fail with
 * kInvalidInput and leave the mesh empty; one case runs a CompatGeTess2 pool out of blocks. Random
 * star polygons with holes must keep their area, and broken outlines must finish.
 */
#include "ShapeKernel/TtfFillTriangulator.h"
#include "../src/CompatGeTess2.h"
#include "TestHelpers.h"

#include <cmath>
#include <random>
#include <vector>

using namespace mervik::geometry;
using namespace mervik::geometry::test;
using Mesh = LineWeightDiscretizer::Mesh;

namespace {

// Shoelace sum over the closed ring, positive when counter-clockwise; for example, the unit square
// {0,0},{1,0},{1,1},{0,1} gives 1.
double signedArea(const std::vector<Point2d>& ring)
{
    double a = 0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Point2d& p = ring[i];
        const Point2d& q = ring[(i + 1) % ring.size()];
        a += p.x * q.y - q.x * p.y;
    }
    return a / 2;
}

struct MeshArea
{
    double total = 0;     // sum of signed triangle areas
    double positive = 0;  // largest counter-clockwise triangle
    double negative = 0;  // largest clockwise triangle
    bool indicesSequential = true;
};

// Uses only x and y of each corner. A lone counter-clockwise triangle (0,0),(1,0),(0,1) gives
// total 0.5, positive 0.5 and negative 0; negative stays 0 when no triangle is clockwise.
MeshArea measure(const Mesh& mesh)
{
    MeshArea r;
    const auto v = mesh.verticesView();
    const auto idx = mesh.indicesView();
    for (std::size_t i = 0; i < idx.count; ++i)
        r.indicesSequential = r.indicesSequential && idx[i] == i;
    for (std::size_t t = 0; t + 2 < idx.count; t += 3) {
        const Point3d& a = v[idx[t]];
        const Point3d& b = v[idx[t + 1]];
        const Point3d& c = v[idx[t + 2]];
        const double area = ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
        r.total += area;
        r.positive = std::max(r.positive, area);
        r.negative = std::max(r.negative, -area);
    }
    return r;
}

// Each loop gets fresh consecutive indices; for example, a square then a four-point hole give {4,
// 0, 1, 2, 3, -4, 4, 5, 6, 7}.
void appendLoop(std::vector<Point2d>& pts, std::vector<int>& faces, const std::vector<Point2d>& loop, bool hole)
{
    faces.push_back(hole ? -int(loop.size()) : int(loop.size()));
    for (const Point2d& p : loop) {
        faces.push_back(int(pts.size()));
        pts.push_back(p);
    }
}

} // namespace

TEST(Triangulator, SquareWithSquareHole)
{
    for (bool reversed : {false, true}) {
        std::vector<Point2d> outer{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        std::vector<Point2d> hole{{0.25, 0.25}, {0.25, 0.75}, {0.75, 0.75}, {0.75, 0.25}};
        if (reversed) {
            std::reverse(outer.begin(), outer.end());
            std::reverse(hole.begin(), hole.end());
        }
        std::vector<Point2d> pts;
        std::vector<int> faces;
        appendLoop(pts, faces, outer, false);
        appendLoop(pts, faces, hole, true);
        Mesh mesh;
        ASSERT_TRUE(TtfFillTriangulator::triangulateFillTriangleCache2d(pts, faces, mesh));
        const MeshArea m = measure(mesh);
        // Area 1 - 0.5 * 0.5 = 0.75, negative because the output is clockwise whichever way the
        // input runs.
        EXPECT_NEAR(m.total, -(1 - 0.25), 1e-12);
        EXPECT_LE(m.positive, 0.0); // every triangle clockwise
        EXPECT_TRUE(m.indicesSequential);
        // Every triangle corner is its own vertex, so indices run 0, 1, 2, ... and match the
        // vertex count.
        EXPECT_EQ(mesh.vertexCount(), mesh.indexCount());
        for (const Point3d& v : mesh.verticesView())
            EXPECT_EQ(v.z, 0.0);
    }
}

TEST(Triangulator, FastPathsAndTheQuadTest)
{
    const std::vector<Point2d> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    Mesh mesh;
    // The fourth point lies on the vertical through the first: the partitioner takes it.
    ASSERT_TRUE(TtfFillTriangulator::triangulateFillTriangleCache2d(square, std::vector<int>{4, 0, 1, 2, 3}, mesh));
    const std::vector<Point2d> expected{{0, 0}, {0, 1}, {1, 1}, {0, 0}, {1, 1}, {1, 0}};
    ASSERT_EQ(mesh.vertexCount(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(near(mesh.verticesView()[i].convert2d(), expected[i], 0));

    // A quad that passes the test is split directly along i0-i2.
    const std::vector<Point2d> kite{{0, 0}, {1, 1}, {0, 3}, {-1, 2}};
    ASSERT_TRUE(TtfFillTriangulator::triangulateFillTriangleCache2d(kite, std::vector<int>{4, 0, 1, 2, 3}, mesh));
    EXPECT_EQ(mesh.indexCount(), 6u);
    EXPECT_TRUE(near(mesh.verticesView()[5].convert2d(), kite[3], 0));

    // Two shells: a square with a hole, then a triangle whose indices continue.
    std::vector<Point2d> pts;
    std::vector<int> faces;
    appendLoop(pts, faces, square, false);
    appendLoop(pts, faces, {{0.4, 0.4}, {0.6, 0.4}, {0.6, 0.6}, {0.4, 0.6}}, true);
    appendLoop(pts, faces, {{5, 5}, {6, 5}, {5, 6}}, false);
    ASSERT_TRUE(TtfFillTriangulator::triangulateFillTriangleCache2d(pts, faces, mesh));
    const MeshArea m = measure(mesh);
    EXPECT_TRUE(m.indicesSequential);
    // The square with its hole gives -(1 - 0.04) = -0.96 and the counter-clockwise triangle gives
    // +0.5, so |(-0.46) - 0.5| = 0.96.
    EXPECT_NEAR(std::fabs(m.total - 0.5) - 0.96, 0, 1e-12); // the triangle keeps its own winding
    EXPECT_TRUE(near(mesh.verticesView()[mesh.vertexCount() - 1].convert2d(), Point2d(5, 6), 0));

    // Appending to a mesh that already holds triangles keeps them.
    const std::uint64_t before = mesh.indexCount();
    EXPECT_TRUE(TtfFillTriangulator::triangulateShellFaceOut2d(kite, std::vector<int>{3, 0, 1, 2}, mesh));
    EXPECT_EQ(mesh.indexCount(), before + 3);
    // The appended triangle's indices start at the old index count, continuing the sequence.
    EXPECT_EQ(mesh.indicesView()[before], before);
}

TEST(Triangulator, BadInputNeverReadsOutOfBounds)
{
    const std::vector<Point2d> three{{0, 0}, {1, 0}, {0, 1}};
    Mesh mesh;
    // An index equal to the point count.
    EXPECT_EQ(errorOf([&] {
                  // Index 3 is out of range for three points. The fill returns false, sets
                  // kInvalidInput and adds nothing.
                  EXPECT_FALSE(TtfFillTriangulator::triangulateFillTriangleCache2d(three, std::vector<int>{3, 0, 1, 3},
                                                                                  mesh));
              }),
              kInvalidInput);
    EXPECT_EQ(mesh.vertexCount(), 0u);
    EXPECT_EQ(mesh.indexCount(), 0u);
    EXPECT_EQ(errorOf([&] {
                  // The shell-face call returns true here, yet it still sets kInvalidInput and
                  // appends no indices.
                  EXPECT_TRUE(TtfFillTriangulator::triangulateShellFaceOut2d(three, std::vector<int>{3, 0, 1, 3}, mesh));
              }),
              kInvalidInput);
    EXPECT_EQ(mesh.indexCount(), 0u);

    const std::vector<Point2d> six{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {1, 1}, {2, 1}};
    struct Case
    {
        const char* what;
        std::vector<int> faces;
    } cases[] = {
        {"general path index", {5, 0, 1, 2, 3, 99}},
        {"negative index", {5, 0, 1, 2, 3, -7}},
        {"count past the end", {9, 0, 1, 2}},
        {"hole count past the end", {4, 0, 1, 2, 3, -5, 4, 5}},
        {"shell opening with zero", {0, 1, 2, 3}},
        {"shell opening negative", {-3, 0, 1, 2}},
        {"huge count", {2147483647, 0, 1, 2}},
        {"most negative hole", {4, 0, 1, 2, 3, -2147483647 - 1}},
    };
    // The error slot is cleared before each case so that the code checked comes from this case.
    // Each case must fail in both entry points and leave its mesh empty.
    for (const Case& c : cases) {
        Context::clearLastError();
        EXPECT_FALSE(TtfFillTriangulator::triangulateFillTriangleCache2d(six, c.faces, mesh)) << c.what;
        EXPECT_EQ(mesh.indexCount(), 0u) << c.what;
        EXPECT_EQ(Context::lastError(), kInvalidInput) << c.what;
        Mesh other;
        EXPECT_FALSE(TtfFillTriangulator::triangulateShellFaceOut2d(six, c.faces, other)) << c.what;
        EXPECT_EQ(other.indexCount(), 0u) << c.what;
    }
    // A view of only two points makes index 2 out of range.
    EXPECT_FALSE(TtfFillTriangulator::triangulateFillTriangleCache2d(ArrayView<Point2d>(three.data(), 2),
                                                                    std::vector<int>{3, 0, 1, 2}, mesh));
}

TEST(Triangulator, ExhaustedPoolReportsInsteadOfThrowing)
{
    using namespace CompatGeTess2;
    const std::vector<Point2d> pts{{0, 0}, {2, 0}, {2, 2}, {1, 0.5}, {0, 2}};
    OptimizedHolder holder(2, 1, /*maxBlocks*/ 2);
    Contour* outer = createContour(pts.data(), true, &holder);
    ASSERT_NE(outer, nullptr);
    Context::clearLastError();
    int appended = 0;
    for (int i = 0; i < 5; ++i)
        appended += outer->appendVertex(i, 0) != nullptr;
    // With a limit of two blocks of two vertices, the fifth append returns null, and the holder
    // then reports itself exhausted with kInvalidInput set.
    EXPECT_EQ(appended, 4); // two blocks of two
    EXPECT_TRUE(holder.exhausted());
    EXPECT_EQ(Context::lastError(), kInvalidInput);
    EXPECT_EQ(createContour(pts.data(), true, &holder), nullptr);
    EXPECT_NO_THROW(partition(outer));
}

TEST(Triangulator, RandomPolygonsWithHolesKeepTheirArea)
{
    std::mt19937_64 rng(20240611);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Each corner's angle is jittered inside its own 1/n sector (0.1 to 0.9 of it), so the angles
    // increase and the loop is simple and star-shaped about c; its winding is then randomly
    // reversed.
    auto star = [&](Point2d c, int n, double rMin, double rMax) {
        std::vector<Point2d> loop;
        for (int i = 0; i < n; ++i) {
            const double a = 2 * kPi * (i + 0.1 + 0.8 * unit(rng)) / n;
            const double r = rMin + (rMax - rMin) * unit(rng);
            loop.emplace_back(c.x + r * std::cos(a), c.y + r * std::sin(a));
        }
        if (unit(rng) < 0.5)
            std::reverse(loop.begin(), loop.end());
        return loop;
    };
    int failures = 0;
    for (int trial = 0; trial < 1000; ++trial) {
        // Scales run from 1e-3 to 1e3, and shifts reach 500 in each axis.
        const double scale = std::pow(10.0, -3 + 6 * unit(rng));
        const Vector2d shift(1e3 * (unit(rng) - 0.5), 1e3 * (unit(rng) - 0.5));
        std::vector<std::vector<Point2d>> loops{star(Point2d(), 3 + int(unit(rng) * 40), 0.6, 1.0)};
        // Holes go inside the largest circle about the origin that the outer loop encloses.
        double inner = 1e300;
        const auto& outer = loops.front();
        for (std::size_t i = 0; i < outer.size(); ++i) {
            const Point2d& p = outer[i];
            const Point2d& q = outer[(i + 1) % outer.size()];
            // For edge p to q, the cross product divided by the edge length is the origin's
            // distance to the edge's line, signed by the winding. The minimum over all edges is
            // the radius of the largest circle about the origin inside the loop.
            const double c = (p.x * q.y - p.y * q.x) * (signedArea(outer) > 0 ? 1 : -1);
            inner = std::min(inner, c / p.distanceTo(q)); // negative when the origin is outside
        }
        // Hole radii are at most 0.12 and hole centres lie within inner - 0.13 of the origin, so
        // holes stay inside the outer loop. Centres more than 0.25 apart keep holes from touching,
        // since 0.12 + 0.12 < 0.25.
        const int holes = inner > 0.2 ? int(unit(rng) * 4) : 0;
        std::vector<Point2d> centres;
        for (int h = 0; h < holes; ++h) {
            for (int attempt = 0; attempt < 20; ++attempt) {
                const double a = 2 * kPi * unit(rng), r = (inner - 0.13) * unit(rng);
                const Point2d c(r * std::cos(a), r * std::sin(a));
                bool clear = true;
                for (const Point2d& o : centres)
                    clear = clear && o.distanceTo(c) > 0.25;
                if (clear) {
                    centres.push_back(c);
                    loops.push_back(star(c, 3 + int(unit(rng) * 10), 0.04, 0.12));
                    break;
                }
            }
        }
        std::vector<Point2d> pts;
        std::vector<int> faces;
        double expected = 0;
        for (std::size_t i = 0; i < loops.size(); ++i) {
            // The expected area is taken before the shift, where the shoelace sum loses nothing.
            for (Point2d& p : loops[i])
                p = Point2d(p.x * scale, p.y * scale);
            expected += (i == 0 ? 1 : -1) * std::fabs(signedArea(loops[i]));
            for (Point2d& p : loops[i])
                p = p + shift;
            appendLoop(pts, faces, loops[i], i > 0);
        }
        Mesh mesh;
        const bool ok = TtfFillTriangulator::triangulateFillTriangleCache2d(pts, faces, mesh);
        const MeshArea m = measure(mesh);
        // The partitioner's pieces come out clockwise; a lone triangle or quad keeps its input order.
        const bool fastPath = loops.size() == 1 && loops[0].size() <= 4;
        const bool wound = fastPath ? std::min(m.positive, m.negative) <= 1e-12 * expected
                                    : m.positive <= 1e-12 * expected;
        // The area must match within 1e-9 relative to the expected value; only the first three
        // failures are reported.
        const bool good = ok && std::fabs(std::fabs(m.total) - expected) <= 1e-9 * expected && wound;
        if (!good && ++failures <= 3)
            ADD_FAILURE() << "trial " << trial << ": ok " << ok << " area " << -m.total << " expected " << expected
                          << " loops " << loops.size() << " largest ccw " << m.positive;
    }
    EXPECT_EQ(failures, 0);
}

TEST(Triangulator, BrokenRingsFinish)
{
    // Each of these once left a ring that never came back to its head. They must finish; where the
    // fill succeeds, its area is the outline's.
    const std::vector<Point2d> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    std::vector<Point2d> touching = square;
    touching.insert(touching.end(), {{5, 0}, {3, 3}, {7, 3}});
    const std::vector<Point2d> strictlyInside{{-15617, 0}, {24624, 4096}, {2312, 2}, {11264, 0},
                                              {10, 8},     {40, 10},     {296, -40}, {245, 40},
                                              {60, 10},    {1323, 255},  {26, 42},   {60, 40}};
    struct Case
    {
        const char* what;
        std::vector<Point2d> points;
        std::vector<int> faces;
        double area; // expected fill area, negative when not checked
    } cases[] = {
        {"hole touching the outer ring", touching, {4, 0, 1, 2, 3, -3, 4, 5, 6}, 100 - 6},
        {"outer ring visiting a vertex twice", square, {5, 0, 1, 2, 0, 3}, 50},
        {"hole strictly inside a thin outer ring", strictlyInside, {4, 0, 1, 2, 3, -4, 4, 5, 8, 7}, -1},
    };
    for (const Case& c : cases) {
        Mesh mesh;
        const bool ok = TtfFillTriangulator::triangulateFillTriangleCache2d(c.points, c.faces, mesh);
        // A failed fill must leave the mesh empty.
        if (!ok) {
            EXPECT_EQ(mesh.indexCount(), 0u) << c.what;
            continue;
        }
        if (c.area >= 0)
            EXPECT_NEAR(std::fabs(measure(mesh).total), c.area, 1e-9) << c.what;
    }
}

TEST(Triangulator, RandomBrokenOutlinesFinish)
{
    // Convex outer rings with holes that touch them, cross them or lie outside, and outer rings
    // that cross themselves. Every case finishes; a hole that only touches keeps the area exact.
    std::mt19937_64 rng(20250117);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Sorted angles on the unit circle give a convex ring, counter-clockwise.
    auto convex = [&](int n) {
        std::vector<double> angles;
        for (int i = 0; i < n; ++i)
            angles.push_back(2 * kPi * unit(rng));
        std::sort(angles.begin(), angles.end());
        std::vector<Point2d> loop;
        for (double a : angles)
            loop.emplace_back(std::cos(a), std::sin(a));
        return loop;
    };
    auto inside = [&](double radius) {
        const double a = 2 * kPi * unit(rng), r = radius * std::sqrt(unit(rng));
        return Point2d(r * std::cos(a), r * std::sin(a));
    };
    // A point strictly inside a convex ring: a mix of its corners with positive weights.
    auto within = [&](const std::vector<Point2d>& ring) {
        double x = 0, y = 0, sum = 0;
        for (const Point2d& p : ring) {
            const double w = 0.05 + unit(rng);
            x += w * p.x;
            y += w * p.y;
            sum += w;
        }
        return Point2d(x / sum, y / sum);
    };
    enum Kind { Touching, Crossing, Outside, SelfCrossing, KindCount };
    const char* names[] = {"touching", "crossing", "outside", "self-crossing"};
    int failures = 0;
    for (int trial = 0; trial < 800; ++trial) {
        const Kind kind = Kind(trial % KindCount);
        std::vector<Point2d> outer = convex(4 + int(unit(rng) * 12));
        std::vector<Point2d> hole;
        double expected = -1;
        switch (kind) {
        case Touching: {
            // A triangle with one corner on the outer ring (at a vertex or inside an edge) and
            // two strictly inside: it lies in the convex outline.
            const std::size_t i = std::size_t(unit(rng) * outer.size()) % outer.size();
            const Point2d& p = outer[i];
            const Point2d& q = outer[(i + 1) % outer.size()];
            // t = 0 puts the touching corner on a vertex; otherwise it lies 20% to 80% along the
            // edge.
            const double t = unit(rng) < 0.5 ? 0.0 : 0.2 + 0.6 * unit(rng);
            hole = {Point2d(p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t), within(outer), within(outer)};
            const double outerArea = std::fabs(signedArea(outer)), holeArea = std::fabs(signedArea(hole));
            // A sliver hole gets no area check (expected stays -1).
            if (holeArea > 1e-3)
                expected = outerArea - holeArea;
            break;
        }
        case Crossing:
            // The middle corner lies at radius 1.5, outside the unit circle, so the hole crosses
            // the outer ring.
            hole = {inside(0.3), Point2d(1.5 * std::cos(unit(rng) * 2 * kPi), 1.5 * std::sin(unit(rng) * 2 * kPi)),
                    inside(0.3)};
            break;
        case Outside:
            hole = {{2, 2}, {3, 2}, {2.5, 3}};
            break;
        case SelfCrossing:
            // Swapping corners with random positions breaks the angular order, which usually makes
            // the ring cross itself.
            for (std::size_t k = 0; k + 1 < outer.size(); k += 2)
                std::swap(outer[k], outer[std::size_t(unit(rng) * outer.size()) % outer.size()]);
            if (unit(rng) < 0.5)
                hole = {inside(0.4), inside(0.4), inside(0.4)};
            break;
        case KindCount:
            break;
        }
        if (unit(rng) < 0.5)
            std::reverse(hole.begin(), hole.end());
        std::vector<Point2d> pts;
        std::vector<int> faces;
        appendLoop(pts, faces, outer, false);
        if (!hole.empty())
            appendLoop(pts, faces, hole, true);
        Mesh mesh;
        const bool ok = TtfFillTriangulator::triangulateFillTriangleCache2d(pts, faces, mesh);
        // A failure is acceptable only if it leaves the mesh empty.
        bool good = ok || mesh.indexCount() == 0;
        const double area = std::fabs(measure(mesh).total);
        if (ok && expected >= 0)
            good = good && std::fabs(area - expected) <= 1e-9;
        if (!good && ++failures <= 3)
            ADD_FAILURE() << "trial " << trial << " (" << names[kind] << "): ok " << ok << " area " << area
                          << " expected " << expected;
    }
    EXPECT_EQ(failures, 0);
}
