// Single-line outlines into line lists: exact straight pieces, sampled curves, decorations, and the
// index width at the 65536-vertex boundary.
#include "SceneResource/OwnedMeshConfig.h"
#include "SceneResource/TextStrokeMesh.h"

#include <gtest/gtest.h>

namespace mervik::SceneBridge {
namespace {

using geometry::Point2d;
using geometry::Point3d;

// Wraps raw verbs and points as stroke-mode outline commands. isStroke must be 1, since a filled
// outline gives no mesh, as the last test shows.
TextOutlineCommands strokes(std::vector<std::uint32_t> verbs, std::vector<Point2d> points)
{
    TextOutlineCommands o;
    o.isStroke = 1;
    o.verbs = std::move(verbs);
    o.points = std::move(points);
    return o;
}

// Copies the flat position floats, three per vertex, so whole meshes and six-float segments can be
// compared with ==.
std::vector<float> positionsOf(const OwnedMeshConfig& mesh)
{
    return std::vector<float>(mesh.positions, mesh.positions + mesh.positionCount);
}

// With both origin arguments at x = 5, the points keep their outline x values 0 and 1, and the
// height argument 2.0 becomes every z. The line list carries only positions and 16-bit indices.
TEST(TextStrokeMesh, AStraightStrokeIsExactAtItsHeightOffsetAndOrigin)
{
    MeshConfig config;
    ASSERT_TRUE(buildStrokeTextMesh(strokes({0, 1}, {{0, 0}, {1, 0}}), 2.0, 0.01, Point3d(5, 0, 0), Point2d(5, 0),
                                    config));
    const OwnedMeshConfig mesh = OwnedMeshConfig::adopt(config);
    EXPECT_EQ(mesh.topology, PrimitiveTopology::LineList);
    EXPECT_EQ(positionsOf(mesh), (std::vector<float>{0, 0, 2, 1, 0, 2}));
    ASSERT_EQ(mesh.index16Count, 2u);
    EXPECT_EQ(mesh.indices16[0], 0);
    EXPECT_EQ(mesh.indices16[1], 1);
    EXPECT_EQ(mesh.normals, nullptr);
    EXPECT_EQ(mesh.uvs, nullptr);
}

// Output order is outline lines, then sampled curves, then overline, strikethrough and underline.
// Decoration points pair up in order, and a trailing odd point is dropped.
TEST(TextStrokeMesh, LinesComeFirstThenCurvesThenDecorations)
{
    // A quadratic first in the outline, then a line; underline, overline (five points: one unpaired),
    // strikethrough.
    TextOutlineCommands o = strokes({0, 2, 1}, {{0, 0}, {1, 1}, {2, 0}, {2, 5}});
    o.underlinePoints = {{0, -1}, {2, -1}};
    o.overlinePoints = {{0, 9}, {1, 9}, {1, 9}, {2, 9}, {7, 7}};
    o.strikethroughPoints = {{0, 4}, {2, 4}};
    MeshConfig config;
    ASSERT_TRUE(buildStrokeTextMesh(o, 0.0, 0.001, Point3d(0, 0, 0), Point2d(0, 0), config));
    const OwnedMeshConfig mesh = OwnedMeshConfig::adopt(config);
    const std::vector<float> p = positionsOf(mesh);
    const std::size_t segments = p.size() / 6;
    // The line and the four decoration segments make five, so more than seven means the quadratic
    // alone became at least three segments.
    ASSERT_GT(segments, 1u + 2 + 2 + 1 + 1) << "the curve is sampled into several segments";
    auto segment = [&](std::size_t k) { return std::vector<float>(p.begin() + long(6 * k), p.begin() + long(6 * k + 6)); };
    EXPECT_EQ(segment(0), (std::vector<float>{2, 0, 0, 2, 5, 0})) << "the line first";
    EXPECT_EQ(segment(1)[0], 0.0f) << "then the curve from its start";
    EXPECT_EQ(segment(segments - 4), (std::vector<float>{0, 9, 0, 1, 9, 0})) << "overline";
    EXPECT_EQ(segment(segments - 3), (std::vector<float>{1, 9, 0, 2, 9, 0})) << "overline, fifth point ignored";
    EXPECT_EQ(segment(segments - 2), (std::vector<float>{0, 4, 0, 2, 4, 0})) << "strikethrough";
    EXPECT_EQ(segment(segments - 1), (std::vector<float>{0, -1, 0, 2, -1, 0})) << "underline";
    // Five points pair as (0,0)-(1,1) and (2,2)-(3,3), and the fifth has no partner.
    EXPECT_EQ(decorationSegments({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}).size(), 2u);
}

// Each added stroke is a separate two-point line, so n segments make 2n vertices. 32768 segments
// give 65536 vertices, still addressable with 16-bit indices 0 to 65535, while 32769 give 65538
// and need 32-bit indices.
TEST(TextStrokeMesh, IndexWidthFollowsTheVertexCount)
{
    for (std::size_t segments : {std::size_t(32768), std::size_t(32769)}) {
        std::vector<std::uint32_t> verbs;
        std::vector<Point2d> points;
        for (std::size_t k = 0; k < segments; ++k) {
            verbs.insert(verbs.end(), {0, 1});
            points.insert(points.end(), {Point2d(double(k), 0), Point2d(double(k), 1)});
        }
        MeshConfig config;
        ASSERT_TRUE(buildStrokeTextMesh(strokes(verbs, points), 0, 0.01, Point3d(), Point2d(), config));
        const OwnedMeshConfig mesh = OwnedMeshConfig::adopt(config);
        EXPECT_EQ(mesh.positionCount, 6 * segments);
        if (segments == 32768) {
            EXPECT_EQ(mesh.index16Count, 65536u) << "65536 vertices";
            ASSERT_EQ(mesh.indices32, nullptr);
            EXPECT_EQ(mesh.indices16[65535], 65535);
        } else {
            EXPECT_EQ(mesh.index32Count, 65538u) << "65538 vertices";
            ASSERT_EQ(mesh.indices16, nullptr);
            EXPECT_EQ(mesh.indices32[65537], 65537u);
        }
    }
}

TEST(TextStrokeMesh, FilledOrEmptyOutlinesLeaveTheOutputAlone)
{
    MeshConfig config;
    // Preset as a marker: it still reads 5 after both rejected calls, so a filled outline and a
    // lone move-to return false without writing the output.
    config.positionCount = 5;
    TextOutlineCommands filled = strokes({0, 1}, {{0, 0}, {1, 0}});
    filled.isStroke = 0;
    EXPECT_FALSE(buildStrokeTextMesh(filled, 0, 0.01, Point3d(), Point2d(), config));
    EXPECT_FALSE(buildStrokeTextMesh(strokes({0}, {{0, 0}}), 0, 0.01, Point3d(), Point2d(), config));
    EXPECT_EQ(config.positionCount, 5u);
}

} // namespace
} // namespace mervik::SceneBridge
