// Fills and strokes of small regions far from the origin (survey and map coordinates) match the same
// regions at the origin.

#include "../src/HatchFill.h"

#include "ShapeKernel/HatchDiscretizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace mervik::geometry::test {
namespace {
namespace farout {

using HD = HatchDiscretizer;
using hatch::Loop;

struct Shape
{
    const char* label;
    Loop outer; // counter-clockwise
    std::vector<Loop> holes;
};

// Builds the corners counter-clockwise from (x0, y0) when w and h are positive, so every shape's
// outer loop starts at its lower-left corner.
Loop rectangle(double x0, double y0, double w, double h)
{
    return {{x0, y0}, {x0 + w, y0}, {x0 + w, y0 + h}, {x0, y0 + h}};
}

std::vector<Shape> shapes()
{
    return {
        // Coordinates stay exact at every offset: the test measures the algorithm, not the input rounding.
        {"square", rectangle(0, 0, 10, 10), {}},
        {"square with a hole", rectangle(0, 0, 10, 10), {rectangle(2, 2, 6, 6)}},
        {"thin sliver", {{0, 0}, {10, 0}, {10, 1.0 / 64}}, {}},
        {"thin strip", rectangle(0, 0, 10, 1.0 / 1024), {}},
    };
}

// Shifts both coordinates by the same d, so a shape slides along the diagonal; with d = 1e6 the
// corner (10, 10) becomes (1000010, 1000010).
Loop moved(const Loop& l, double d)
{
    Loop out;
    for (const Point2d& p : l)
        out.emplace_back(p.x + d, p.y + d);
    return out;
}

// Reversing a counter-clockwise loop makes it clockwise, and its former last point becomes the
// first.
Loop reversed(Loop l)
{
    return Loop(l.rbegin(), l.rend());
}

// Twice the signed area, summed relative to the loop's first point.
double localArea(const Loop& l)
{
    double s = 0.0;
    // Subtracting l[0] before multiplying keeps the products small for far-out loops, so the sum
    // depends on the shape and not its position; for rectangle(0, 0, 10, 10) the two fan triangles
    // add 100 each, s = 200, and 100 is returned.
    for (std::size_t i = 1; i + 1 < l.size(); ++i)
        s += (l[i].x - l[0].x) * (l[i + 1].y - l[0].y) - (l[i + 1].x - l[0].x) * (l[i].y - l[0].y);
    return 0.5 * s;
}

// Subtracts the offset corner o from every vertex before taking cross products, so triangles near
// 1e12 are measured in local coordinates; counter-clockwise triangles add and clockwise ones
// subtract, and a trailing index group shorter than three is skipped.
double meshArea(const HD::Result& r, double d)
{
    const auto v = r.meshVerticesView();
    const auto idx = r.meshIndicesView();
    const Point3d o(d, d, 0);
    double total = 0.0;
    for (std::size_t i = 0; i + 2 < idx.size(); i += 3) {
        const Vector3d a = v[idx[i]] - o, b = v[idx[i + 1]] - o, c = v[idx[i + 2]] - o;
        total += 0.5 * (b - a).crossProduct(c - a).z;
    }
    return total;
}

struct StrokeSummary
{
    std::size_t segments = 0;
    double length = 0.0;
};

// Totals the Euclidean length of every segment, so a matching count with a matching length shows
// that the same strokes were produced.
StrokeSummary strokeOf(const HD::StrokeResult2d& r)
{
    StrokeSummary s;
    s.segments = r.segmentCount();
    for (const auto& seg : r.segmentsView())
        s.length += seg.start.distanceTo(seg.end);
    return s;
}

// Moves the outer loop and every hole by d, then fills with default Params; the views in hv are
// built from the named local holes, which stay in scope until discretizeSolid2d returns.
bool fill(const Shape& s, double d, HD::Result& r)
{
    const std::vector<Loop> holes = [&] {
        std::vector<Loop> h;
        for (const Loop& l : s.holes)
            h.push_back(moved(l, d));
        return h;
    }();
    std::vector<ArrayView<Point2d>> hv(holes.begin(), holes.end());
    const Loop outer = moved(s.outer, d);
    return HD::discretizeSolid2d(outer, ArrayView<ArrayView<Point2d>>(hv.data(), hv.size()), HD::Params(), r);
}

bool stroke(const Shape& s, double d, HD::StrokeResult2d& r)
{
    std::vector<Loop> holes;
    for (const Loop& l : s.holes)
        holes.push_back(moved(l, d));
    std::vector<ArrayView<Point2d>> hv(holes.begin(), holes.end());
    HD::StrokeParams p;
    // The spacing stays the same at every offset, so the segment counts from the origin and from
    // far out can be compared exactly.
    p.spacing = 0.5;
    const Loop outer = moved(s.outer, d);
    return HD::discretizeStroke2d(outer, ArrayView<ArrayView<Point2d>>(hv.data(), hv.size()), p, r);
}

// Zero compares the origin with itself, and each magnitude appears with both signs so that both
// directions from the origin are checked.
const double kOffsets[] = {0, 1e6, 1e9, 2.2e9, 1e10, 1e12, -1e6, -1e9, -2.2e9, -1e10, -1e12};

TEST(HatchFarFromOriginTest, LoopsKeepTheirOrientation)
{
    for (const Shape& s : shapes()) {
        for (double d : kOffsets) {
            const std::string label = std::string(s.label) + " at " + std::to_string(d);
            for (bool clockwise : {false, true}) {
                const Loop in = clockwise ? reversed(moved(s.outer, d)) : moved(s.outer, d);
                Loop out;
                ASSERT_TRUE(hatch::normalizeLoop2d(in, 1e-10, out)) << label << (clockwise ? " cw" : " ccw");
                EXPECT_GT(localArea(out), 0.0) << label << (clockwise ? " cw" : " ccw");
                // The moved input must keep the origin shape's area within a relative 1e-9, with
                // the sign flipped when clockwise; for the 10 by 10 square that is ±100 within
                // 1e-7.
                EXPECT_NEAR(signedPolygonArea(in), clockwise ? -localArea(s.outer) : localArea(s.outer),
                            1e-9 * localArea(s.outer))
                    << label;
            }
        }
    }
}

TEST(HatchFarFromOriginTest, FillsMatchTheOrigin)
{
    for (const Shape& s : shapes()) {
        HD::Result atOrigin;
        ASSERT_TRUE(fill(s, 0, atOrigin)) << s.label;
        const double expected = meshArea(atOrigin, 0);
        // A positive reference keeps the relative tolerance below from dropping to zero and
        // passing only exact matches.
        ASSERT_GT(expected, 0.0) << s.label;
        for (double d : kOffsets) {
            const std::string label = std::string(s.label) + " at " + std::to_string(d);
            HD::Result r;
            ASSERT_TRUE(fill(s, d, r)) << label;
            EXPECT_TRUE(r.isValid()) << label;
            EXPECT_NEAR(meshArea(r, d), expected, 1e-9 * expected) << label;
        }
    }
}

TEST(HatchFarFromOriginTest, StrokesMatchTheOrigin)
{
    for (const Shape& s : shapes()) {
        HD::StrokeResult2d atOrigin;
        ASSERT_TRUE(stroke(s, 0, atOrigin)) << s.label;
        const StrokeSummary expected = strokeOf(atOrigin);
        ASSERT_GT(expected.segments, 0u) << s.label;
        for (double d : kOffsets) {
            const std::string label = std::string(s.label) + " at " + std::to_string(d);
            HD::StrokeResult2d r;
            ASSERT_TRUE(stroke(s, d, r)) << label;
            const StrokeSummary got = strokeOf(r);
            EXPECT_EQ(got.segments, expected.segments) << label;
            // Endpoints far out carry the rounding of their absolute coordinates.
            const double ulp = std::fabs(d) * 4 * std::numeric_limits<double>::epsilon();
            EXPECT_NEAR(got.length, expected.length, 1e-9 * expected.length + 2 * ulp * got.segments) << label;
        }
    }
}

} // namespace farout
} // namespace
} // namespace mervik::geometry::test
