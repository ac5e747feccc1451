// Filled outlines into triangles: contour repair, nesting of holes and islands whatever the
// orientations, and the triangle mesh of real glyphs.
#include "text/TextFonts.h"

#include "SceneResource/OwnedMeshConfig.h"
#include "SceneResource/TextFillMesh.h"
#include "SceneResource/TextOutlineDecode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace mervik::SceneBridge {
namespace {

using geometry::Point2d;
using test::meshText;
using test::TextFonts;

// The points run from (x0, y0) through (x0 + size, y0), which is counter-clockwise with y up;
// reversing them gives the same square clockwise.
std::vector<Point2d> square(double x0, double y0, double size, bool ccw)
{
    std::vector<Point2d> s{{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}};
    if (!ccw)
        std::reverse(s.begin(), s.end());
    return s;
}

// Each ring becomes one contour whose other fields keep their defaults.
std::vector<FillContour> contoursOf(std::initializer_list<std::vector<Point2d>> rings)
{
    std::vector<FillContour> contours;
    for (const auto& ring : rings) {
        contours.emplace_back();
        contours.back().points = ring;
    }
    return contours;
}

// The loop counts of a face list, in order (negative for holes).
std::vector<std::int32_t> loopCounts(const FillFaceList& list)
{
    std::vector<std::int32_t> counts;
    // The face list stores a loop's count and then that many point indices, so the next count is
    // |count| + 1 entries on; for example {4, 0, 1, 2, 3, -4, 4, 5, 6, 7} yields counts 4 and -4.
    for (std::size_t k = 0; k < list.faces.size(); k += std::size_t(std::abs(list.faces[k])) + 1)
        counts.push_back(list.faces[k]);
    return counts;
}

// Sums the unsigned area of each index triple using only x and y, so the result is the mesh's area
// projected onto the xy plane.
double triangleArea(const OwnedMeshConfig& mesh)
{
    double area = 0.0;
    // The 16-bit count is used when it is non-zero and the 32-bit count otherwise; a trailing
    // group of fewer than three indices is ignored.
    const std::uint32_t n = mesh.index16Count ? mesh.index16Count : mesh.index32Count;
    auto at = [&](std::uint32_t k) { return mesh.indices16 ? mesh.indices16[k] : mesh.indices32[k]; };
    for (std::uint32_t k = 0; k + 2 < n; k += 3) {
        const float* a = mesh.positions + 3 * at(k);
        const float* b = mesh.positions + 3 * at(k + 1);
        const float* c = mesh.positions + 3 * at(k + 2);
        area += 0.5 * std::abs(double(b[0] - a[0]) * (c[1] - a[1]) - double(c[0] - a[0]) * (b[1] - a[1]));
    }
    return area;
}

TEST(TextFillMesh, NestingFindsHolesAndIslandsWhateverTheOrientations)
{
    struct Case
    {
        const char* label;
        std::vector<FillContour> contours;
        std::vector<std::int32_t> loops;
    };
    std::vector<Case> cases;
    // All four orientation pairs are tried, with the hole listed before its container, so neither
    // orientation nor input order may decide the nesting.
    for (bool outerCcw : {true, false})
        for (bool innerCcw : {true, false})
            cases.push_back({"an O: the smaller inside the larger is its hole",
                             contoursOf({square(2, 2, 6, innerCcw), square(0, 0, 10, outerCcw)}),
                             {4, -4}});
    cases.push_back({"a single contour", contoursOf({square(0, 0, 1, false)}), {4}});
    // Three nested squares alternate by depth: the third lies inside the hole, so it is filled
    // again and gets a positive count.
    cases.push_back({"outer, hole, island: the island is an outer loop of its own",
                     contoursOf({square(0, 0, 10, true), square(1, 1, 8, true), square(3, 3, 4, true)}),
                     {4, -4, 4}});
    cases.push_back({"two separate squares", contoursOf({square(0, 0, 1, true), square(5, 5, 2, false)}), {4, 4}});
    // The triangle with 5e-7 legs and the nearly flat triangle both fall under the 1e-6 tolerance,
    // leaving only the square.
    cases.push_back({"a collapsed contour and a 1e-13 sliver are removed",
                     contoursOf({square(0, 0, 4, true), {{9, 9}, {9 + 5e-7, 9}, {9, 9 + 5e-7}},
                                 {{20, 20}, {22, 20}, {21, 20.0000000000001}}}),
                     {4}});
    // Nine or more contours: only those oriented against the largest look for a container, so an
    // inner contour oriented like the outer one stays an outer loop.
    std::vector<FillContour> many = contoursOf({square(0, 0, 100, true), square(10, 10, 5, true)});
    // Eight far-away unit squares bring the total to ten contours, past the nine-contour
    // threshold.
    for (int k = 0; k < 8; ++k) {
        many.emplace_back();
        many.back().points = square(200 + 10 * k, 0, 1, true);
    }
    cases.push_back({"nine or more: a same-oriented inner contour stays outer", many,
                     {4, 4, 4, 4, 4, 4, 4, 4, 4, 4}});
    // Same layout, but with the inner square reversed against the largest one, so it is nested as
    // a hole.
    std::vector<FillContour> manyHoles = contoursOf({square(0, 0, 100, true), square(10, 10, 5, false)});
    for (int k = 0; k < 8; ++k) {
        manyHoles.emplace_back();
        manyHoles.back().points = square(200 + 10 * k, 0, 1, true);
    }
    cases.push_back({"nine or more: an against-oriented inner contour is a hole", manyHoles,
                     {4, -4, 4, 4, 4, 4, 4, 4, 4, 4}});

    for (Case& c : cases) {
        const FillFaceList list = prepareFillContours(c.contours, 1e-6);
        EXPECT_EQ(loopCounts(list), c.loops) << c.label;
        // Every kept point is indexed exactly once, so the face list holds all the points plus one
        // count per loop.
        EXPECT_EQ(list.faces.size(), list.points.size() + c.loops.size()) << c.label;
    }
    std::vector<FillContour> single = contoursOf({square(0, 0, 1, true)});
    // A lone counter-clockwise square keeps its points in their input order.
    EXPECT_EQ(prepareFillContours(single, 1e-6).faces, (std::vector<std::int32_t>{4, 0, 1, 2, 3}));
}

TEST(TextFillMesh, AFigureEightPassesTwiceThroughItsCrossing)
{
    // The edges (0,0)-(2,2) and (2,0)-(0,3) cross at (1.2, 1.2); the lobes differ in size, so the
    // contour keeps an area.
    std::vector<FillContour> contours = contoursOf({{{0, 0}, {2, 2}, {2, 0}, {0, 3}}});
    // Solving y = x against y = 3 - 1.5x gives x = 1.2, and the crossing is inserted once on each
    // pass: 4 input points + 2 = 6.
    const FillFaceList list = prepareFillContours(contours, 1e-6);
    const auto crossings = std::count_if(list.points.begin(), list.points.end(), [](const Point2d& p) {
        return std::abs(p.x - 1.2) < 1e-9 && std::abs(p.y - 1.2) < 1e-9;
    });
    EXPECT_EQ(crossings, 2);
    EXPECT_EQ(list.points.size(), 6u);
}

// Inside and outside are decided by the even-odd rule, and an empty ring contains no point.
TEST(TextFillMesh, PointInContourIsEvenOdd)
{
    const auto ring = square(0, 0, 2, true);
    EXPECT_TRUE(pointInContour(ring, {1, 1}, 1e-9));
    EXPECT_FALSE(pointInContour(ring, {3, 1}, 1e-9));
    EXPECT_FALSE(pointInContour({}, {0, 0}, 1e-9));
}

TEST(TextFillMesh, TheLetterOFillsOuterMinusInner)
{
    // At size 100 the glyph is large enough for a 1% area tolerance to be meaningful.
    const TextPath text = meshText("O", TextFonts::get().ttf, 100.0);
    const TextOutlineCommands glyph = vectorizeGlyphOutline(text, "O", 'O');
    // An O has two contours: the outer ring and the counter.
    const auto contours = buildFillContourCurves(glyph);
    ASSERT_EQ(contours.size(), 2u);
    double areas[2];
    std::vector<Point2d> samples;
    std::vector<double> params;
    for (int k = 0; k < 2; ++k) {
        // Each contour is sampled at 0.02, and the shoelace sum over consecutive samples gives its
        // enclosed area.
        ASSERT_TRUE(sampleCurve2dSegments(contours[std::size_t(k)], 0.02, samples, params));
        double sum = 0;
        for (std::size_t i = 0; i + 1 < samples.size(); ++i)
            sum += samples[i].x * samples[i + 1].y - samples[i + 1].x * samples[i].y;
        areas[k] = std::abs(sum) / 2;
    }
    // The filled area should be the outer area minus the counter, whichever contour comes first.
    const double expected = std::abs(areas[0] - areas[1]);

    const geometry::Point3d origin(10, 20, 1);
    MeshConfig config;
    // Height 5 and origin (10, 20, 1): positions are stored relative to the origin, so x and y are
    // shifted by -10 and -20, and z by -1.
    ASSERT_TRUE(buildFillTextMesh(glyph, 5.0, geometry::Vector3d(0, 0, 1), 0.01, origin, config));
    const OwnedMeshConfig mesh = OwnedMeshConfig::adopt(config);
    EXPECT_EQ(mesh.topology, PrimitiveTopology::TriangleList);
    EXPECT_NEAR(triangleArea(mesh), expected, expected * 0.01) << "the counter stays empty";
    // There are two uv floats and three normal floats per vertex, one set for each position.
    ASSERT_EQ(mesh.uvCount, mesh.positionCount / 3 * 2);
    ASSERT_EQ(mesh.normalCount, mesh.positionCount);
    for (std::uint32_t v = 0; v < mesh.positionCount / 3; ++v) {
        ASSERT_FLOAT_EQ(mesh.uvs[2 * v], mesh.positions[3 * v] + 10.0f) << "uvs are outline coordinates";
        ASSERT_FLOAT_EQ(mesh.uvs[2 * v + 1], mesh.positions[3 * v + 1] + 20.0f);
        ASSERT_EQ(mesh.positions[3 * v + 2], 4.0f) << "z minus the origin's z";
        ASSERT_EQ(mesh.normals[3 * v + 2], 1.0f);
    }

    // With no contour, the build fails and must not write to the output config; the 77 sentinel
    // shows this.
    TextOutlineCommands nothing;
    MeshConfig untouched;
    untouched.positionCount = 77;
    EXPECT_FALSE(buildFillTextMesh(nothing, 0, geometry::Vector3d(0, 0, 1), 0.01, origin, untouched));
    EXPECT_EQ(untouched.positionCount, 77u) << "no contour: out untouched";
}

} // namespace
} // namespace mervik::SceneBridge
