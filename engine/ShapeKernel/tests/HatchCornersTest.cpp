// Hatches and scanline fills of shapes whose corners lie exactly on scanlines: every line through a
// corner must stop at a hole and go on past it, in 2D and 3D, with and without loop types, for the
// fill styles that cut holes.
#include "ShapeKernel/HatchDiscretizer.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace mervik::geometry::test {
namespace {

using HD = HatchDiscretizer;
using Loop = std::vector<Point2d>;
using Loop3d = std::vector<Point3d>;

double distanceToEdge(const Point2d& p, const Point2d& a, const Point2d& b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

bool onOutline(const Point2d& p, const Loop& loop)
{
    for (std::size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
        if (distanceToEdge(p, loop[j], loop[i]) <= 1e-7)
            return true;
    }
    return false;
}

// Strictly inside: by crossing parity and farther than 1e-7 from every edge.
bool insideOutline(const Point2d& p, const Loop& loop)
{
    if (onOutline(p, loop))
        return false;
    bool inside = false;
    for (std::size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
        const Point2d& a = loop[j];
        const Point2d& b = loop[i];
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y))
            inside = !inside;
    }
    return inside;
}

double outlineArea(const Loop& l)
{
    double s = 0;
    for (std::size_t i = 0, j = l.size() - 1; i < l.size(); j = i++)
        s += l[j].x * l[i].y - l[i].x * l[j].y;
    return 0.5 * s;
}

struct CornerShape
{
    const char* name;
    bool cornersOnDefaultGrid; // every corner where no loop turns back lies on a scanline at 1024 divisions
    std::vector<Loop> holes; // the second, when present, is an island inside the first
    // Total stroke length at spacing 1: 2D (scanlines x = k), 3D (scanlines y = k), per fill style.
    double length2d[2];
    double length3d[2];
};

// The outer square (0,0)-(10,10) and loops with corners on integer scanlines.
const CornerShape kCornerShapes[] = {
    // Extreme corners (3,5), (7,5) and pass-through corners at x = 4 and 6.
    {"hexagon with pointed ends", false, {{{3, 5}, {4, 3}, {6, 3}, {7, 5}, {6, 7}, {4, 7}}}, {98, 98}, {100, 100}},
    // Edges along the scanlines x = 2 and x = 8, pass-through corners at x = 5.
    {"hexagon with flat ends", true, {{{2, 4}, {5, 3}, {8, 4}, {8, 6}, {5, 7}, {2, 6}}}, {94, 94}, {92, 92}},
    // A square hole with edges on scanlines and a diamond island turning at x = 3 and 7.
    {"square hole with diamond island", true, {square(2, 2, 6), {{5, 3}, {7, 5}, {5, 7}, {3, 5}}}, {88, 80}, {88, 80}},
};

bool cornerStrokeLines(const CornerShape& shape, bool in3d, const HD::StrokeParams& p, std::vector<std::pair<Point2d, Point2d>>& out)
{
    out.clear();
    const Loop outer = square(0, 0, 10);
    if (!in3d) {
        std::vector<ArrayView<Point2d>> hv(shape.holes.begin(), shape.holes.end());
        HD::StrokeResult2d r;
        if (!HD::discretizeStroke2d(outer, ArrayView<ArrayView<Point2d>>(hv.data(), hv.size()), p, r))
            return false;
        for (const auto& s : r.segmentsView())
            out.emplace_back(s.start, s.end);
        return true;
    }
    auto lift = [](const Loop& l) {
        Loop3d out;
        for (const Point2d& q : l)
            out.emplace_back(q.x, q.y, 0.0);
        return out;
    };
    const Loop3d outer3d = lift(outer);
    std::vector<Loop3d> holes3d;
    for (const Loop& h : shape.holes)
        holes3d.push_back(lift(h));
    std::vector<ArrayView<Point3d>> hv(holes3d.begin(), holes3d.end());
    HD::StrokeResult3d r;
    if (!HD::discretizeStroke3d(outer3d, ArrayView<ArrayView<Point3d>>(hv.data(), hv.size()), p, r))
        return false;
    for (const auto& s : r.segmentsView()) {
        EXPECT_NEAR(s.start.z, 0.0, 1e-12);
        out.emplace_back(Point2d(s.start.x, s.start.y), Point2d(s.end.x, s.end.y));
    }
    return true;
}

TEST(HatchCornersOnScanlines, StrokeLengthsAndHoles)
{
    for (const CornerShape& shape : kCornerShapes) {
        for (bool in3d : {false, true}) {
            for (bool typed : {true, false}) {
                for (std::int32_t style : {0, 1}) {
                    const std::string label = std::string(shape.name) + (in3d ? ", 3D" : ", 2D") +
                                              (typed ? ", loop types" : ", nesting") + ", style " +
                                              std::to_string(style);
                    HD::StrokeParams p;
                    p.useLoopCompatTypes = typed;
                    p.fillStyle = style;
                    std::vector<std::pair<Point2d, Point2d>> lines;
                    ASSERT_TRUE(cornerStrokeLines(shape, in3d, p, lines)) << label;
                    double length = 0;
                    std::size_t inHole = 0;
                    for (const auto& [a, b] : lines) {
                        length += a.distanceTo(b);
                        for (int i = 0; i < 64; ++i) {
                            const double f = (i + 0.5) / 64;
                            const Point2d q(a.x + f * (b.x - a.x), a.y + f * (b.y - a.y));
                            bool cut = insideOutline(q, shape.holes[0]);
                            if (cut && shape.holes.size() > 1 && style == 0)
                                cut = !insideOutline(q, shape.holes[1]) && !onOutline(q, shape.holes[1]);
                            if (cut) {
                                ++inHole;
                                break;
                            }
                        }
                    }
                    const double want = in3d ? shape.length3d[style] : shape.length2d[style];
                    EXPECT_NEAR(length, want, 1e-9) << label;
                    EXPECT_EQ(inHole, 0u) << label;
                }
            }
        }
    }
}

TEST(HatchCornersOnScanlines, ExclusiveBoundaryKeepsCornersOut)
{
    const double s = 1e-6;
    for (bool typed : {true, false}) {
        HD::StrokeParams p;
        p.boundaryMode = 0;
        p.useLoopCompatTypes = typed;
        std::vector<std::pair<Point2d, Point2d>> lines;
        ASSERT_TRUE(cornerStrokeLines(kCornerShapes[0], false, p, lines));
        double length = 0;
        std::vector<std::pair<double, double>> at3, at4;
        for (const auto& [a, b] : lines) {
            length += a.distanceTo(b);
            const std::pair<double, double> span(std::min(a.y, b.y), std::max(a.y, b.y));
            if (std::fabs(a.x - 3) < 1e-12)
                at3.push_back(span);
            if (std::fabs(a.x - 4) < 1e-12)
                at4.push_back(span);
        }
        // x = 1 .. 9, each segment shortened by s at both ends; the corner (3, 5) splits its line.
        EXPECT_NEAR(length, 78 - 28 * s, 1e-9) << "typed " << typed;
        ASSERT_EQ(at3.size(), 2u) << "typed " << typed;
        EXPECT_NEAR(at3[0].second, 5 - s, 1e-12);
        EXPECT_NEAR(at3[1].first, 5 + s, 1e-12);
        ASSERT_EQ(at4.size(), 2u) << "typed " << typed;
        EXPECT_NEAR(at4[0].second, 3 - s, 1e-12);
        EXPECT_NEAR(at4[1].first, 7 + s, 1e-12);
    }
}

TEST(HatchCornersOnScanlines, ScanlineFillAreas)
{
    for (const CornerShape& shape : kCornerShapes) {
        for (std::int32_t style : {0, 1}) {
            double want = 100 - std::fabs(outlineArea(shape.holes[0]));
            if (shape.holes.size() > 1 && style == 0)
                want += std::fabs(outlineArea(shape.holes[1]));
            for (std::uint32_t divisions : {10u, 1024u}) {
                HD::Params p;
                p.fillStyle = style;
                p.preferScanlineFill = true;
                p.allowFillFallback = false;
                p.scanlineDivisions = divisions;
                std::vector<ArrayView<Point2d>> hv(shape.holes.begin(), shape.holes.end());
                HD::Result r;
                const Loop outer = square(0, 0, 10);
                ASSERT_TRUE(HD::discretizeSolid2d(outer, ArrayView<ArrayView<Point2d>>(hv.data(), hv.size()), p, r))
                    << shape.name << ", style " << style;
                const auto v = r.meshVerticesView();
                const auto idx = r.meshIndicesView();
                double area = 0;
                for (std::size_t i = 0; i + 2 < idx.size(); i += 3) {
                    const Point3d& a = v[idx[i]];
                    area += 0.5 * (v[idx[i + 1]] - a).crossProduct(v[idx[i + 2]] - a).z;
                }
                // Off the grid a corner is cut by the trapezoid between its neighbouring scanlines.
                const double tolerance = divisions == 10 || shape.cornersOnDefaultGrid ? 1e-9 : 1e-4;
                EXPECT_NEAR(area, want, tolerance) << shape.name << ", style " << style << ", divisions " << divisions;
            }
        }
    }
}

} // namespace
} // namespace mervik::geometry::test
