// What every mesh builder shares: the index width rule, adopting generated configs, the raster frame
// and the per-thread local origin sharing scopes.
#include <SceneBridge/RasterLocalOrigin.h>

#include "SceneResource/OwnedMeshConfig.h"
#include "SceneResource/RasterFrame.h"

#include <ShapeKernel/LinearEnt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <thread>
#include <vector>

namespace mervik::SceneBridge {
namespace {

using geometry::Point3d;

void expectPoint(const Point3d& actual, const Point3d& expected, const char* label)
{
    // Exact equality, so any rounding in the origin arithmetic fails the test.
    EXPECT_EQ(actual.x, expected.x) << label;
    EXPECT_EQ(actual.y, expected.y) << label;
    EXPECT_EQ(actual.z, expected.z) << label;
}

TEST(RasterFrame, IndicesAre16BitUpTo65536Vertices)
{
    // The input indices are 0..n-1. With 65536 vertices the largest index, 65535, still fits in 16
    // bits, while 65537 vertices need 32-bit indices.
    for (std::uint64_t vertices : {std::uint64_t(65536), std::uint64_t(65537)}) {
        std::vector<std::uint32_t> indices(vertices);
        std::iota(indices.begin(), indices.end(), 0u);
        MeshConfig config;
        fillMeshIndices(indices.data(), indices.size(), vertices, config);
        OwnedMeshConfig owned = OwnedMeshConfig::adopt(config);
        if (vertices == 65536) {
            ASSERT_EQ(owned.index16Count, 65536u);
            EXPECT_EQ(owned.indices32, nullptr);
            EXPECT_EQ(owned.indices16[65535], 65535);
            // payloadBytes counts 2 bytes per 16-bit index, or 4 per 32-bit index.
            EXPECT_EQ(owned.payloadBytes(), 2u * 65536);
        } else {
            ASSERT_EQ(owned.index32Count, 65537u);
            EXPECT_EQ(owned.indices16, nullptr);
            EXPECT_EQ(owned.indices32[65536], 65536u);
            EXPECT_EQ(owned.payloadBytes(), 4u * 65537);
        }
    }
}

TEST(RasterFrame, AdoptionTakesThePresentArraysFreesTheRestAndEmptiesTheSource)
{
    MeshConfig generated;
    generated.topology = PrimitiveTopology::TriangleList;
    // Raw new[] arrays, as a generator fills them, and adopt takes them over.
    generated.positions = new float[9]{0, 0, 0, 1, 0, 0, 0, 1, 0};
    generated.positionCount = 9;
    generated.normals = new float[3]; // present pointer, count 0: freed, not kept
    generated.normalCount = 0;
    generated.indices16 = new std::uint16_t[3]{0, 1, 2};
    generated.index16Count = 3;

    auto shared = std::make_shared<OwnedMeshConfig>(OwnedMeshConfig::adopt(generated));
    EXPECT_EQ(shared->topology, PrimitiveTopology::TriangleList);
    EXPECT_EQ(shared->positionCount, 9u);
    EXPECT_EQ(shared->positions[3], 1.0f);
    EXPECT_EQ(shared->normals, nullptr);
    EXPECT_EQ(shared->normalCount, 0u);
    // 9 floats at 4 bytes plus 3 16-bit indices at 2 bytes make 42 bytes. The freed normals count
    // for nothing.
    EXPECT_EQ(shared->payloadBytes(), 9u * 4 + 3u * 2);
    // Adoption leaves the source with topology 0, null pointers and zero counts.
    EXPECT_EQ(int(generated.topology), 0);
    EXPECT_EQ(generated.positions, nullptr);
    EXPECT_EQ(generated.normals, nullptr);
    EXPECT_EQ(generated.indices16, nullptr);
    EXPECT_EQ(generated.positionCount + generated.index16Count, 0u);
}

TEST(RasterFrame, ARenderMeshPacksRelativeToItsOrigin)
{
    using geometry::LineWeightDiscretizer;
    // A 4-unit segment starting at x=100, widened to a 2-unit band.
    const std::vector<Point3d> line{{100, 0, 0}, {104, 0, 0}};
    LineWeightDiscretizer::Params params;
    params.width = 2.0;
    LineWeightDiscretizer::Mesh band;
    ASSERT_TRUE(LineWeightDiscretizer::discretizePolyline3dMesh(geometry::ArrayView<Point3d>(line), params, band));
    LineWeightDiscretizer::RenderMesh render;
    ASSERT_TRUE(LineWeightDiscretizer::buildRenderMesh(band, geometry::Vector3d::kZAxis, render, 1.0));
    const auto v = std::uint32_t(render.vertexCount());
    ASSERT_GT(v, 0u);

    MeshConfig config;
    // With origin (100,0,0), the band's x values 100..104 are stored as 0..4 in float.
    ASSERT_TRUE(fillConfigFromRenderMesh(render, Point3d(100, 0, 0), config));
    const OwnedMeshConfig owned = OwnedMeshConfig::adopt(config);
    EXPECT_EQ(owned.topology, PrimitiveTopology::TriangleList);
    // Counts are float components: 3 per vertex for positions and normals, 2 per vertex for uvs.
    EXPECT_EQ(owned.positionCount, 3 * v);
    EXPECT_EQ(owned.normalCount, 3 * v);
    EXPECT_EQ(owned.uvCount, 2 * v);
    EXPECT_EQ(owned.index16Count, std::uint32_t(render.indexCount()));
    EXPECT_EQ(owned.indices32, nullptr);
    float minX = 1e9f, maxX = -1e9f;
    for (std::uint32_t k = 0; k < v; ++k) {
        minX = std::min(minX, owned.positions[3 * k]);
        maxX = std::max(maxX, owned.positions[3 * k]);
        // Every normal is +Z because the render mesh was built facing kZAxis.
        EXPECT_EQ(owned.normals[3 * k + 2], 1.0f);
    }
    EXPECT_NEAR(minX, 0.0f, 1e-5) << "relative to the origin";
    EXPECT_NEAR(maxX, 4.0f, 1e-5);
}

TEST(RasterFrame, OriginScopesShareTheFirstOriginAndNest)
{
    const Point3d a(1, 2, 3), b(4, 5, 6), c(7, 8, 9), d(10, 11, 12);
    // An end with no open scope is ignored, and the candidate comes back unchanged.
    endRasterLocalOriginSharingScope(); // unbalanced: ignored
    expectPoint(resolveSharedRasterLocalOrigin(a), a, "no scope: the candidate");

    beginRasterLocalOriginSharingScope();
    // The first resolve inside a scope captures its candidate for the whole scope.
    expectPoint(resolveSharedRasterLocalOrigin(a), a, "first in the scope");
    expectPoint(resolveSharedRasterLocalOrigin(b), a, "later ones share it");
    beginRasterLocalOriginSharingScope();
    expectPoint(resolveSharedRasterLocalOrigin(b), b, "an inner scope captures its own");
    expectPoint(resolveSharedRasterLocalOrigin(c), b, "and keeps it");
    // Scopes belong to the calling thread, so another thread sees none.
    std::thread([&] {
        expectPoint(resolveSharedRasterLocalOrigin(d), d, "another thread has no scope open");
    }).join();
    endRasterLocalOriginSharingScope();
    expectPoint(resolveSharedRasterLocalOrigin(d), a, "the outer scope applies again");
    endRasterLocalOriginSharingScope();
    // Once every scope is closed, each call answers its own candidate again.
    expectPoint(resolveSharedRasterLocalOrigin(b), b, "all scopes closed");
    endRasterLocalOriginSharingScope();
    expectPoint(resolveSharedRasterLocalOrigin(c), c, "an extra end changed nothing");
}

TEST(RasterFrame, ToleranceFollowsTheRatioAndFarBoundsMoveTheOrigin)
{
    auto line = [](Point3d s, Point3d e) { return std::make_shared<geometry::LineSeg3d>(s, e); };
    // These bounds span x from -5 to 9999, staying below 10000, so the origin stays at zero.
    const GeometryList near{line({-5, 0, 0}, {9999, 1, 0})};
    // Bounds (10000,0,0) to (10010,20,4) reach 10000, so the origin is their centre, (10005,10,2).
    const GeometryList far{line({10000, 0, 0}, {10010, 20, 4})};
    const GeometryList none{};
    struct Case
    {
        const char* label;
        const GeometryList* list;
        float ratio;
        double tolerance;
        Point3d origin;
    };
    const Case cases[] = {
        {"ratio 1, bounds below 10000", &near, 1.0f, 0.001, {0, 0, 0}},
        {"ratio 10", &near, 10.0f, 0.0001, {0, 0, 0}},
        {"ratio at or below 0.1", &near, 0.02f, 0.01, {0, 0, 0}},
        {"bounds reaching 10000: their centre", &far, 1.0f, 0.001, {10005, 10, 2}},
        {"no curve: invalid bounds", &none, 1.0f, 0.001, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const RasterFrame frame = computeRasterFrame({c.list}, c.ratio);
        // The ratio goes through float, so the tolerance is compared within 1e-9 rather than
        // exactly.
        EXPECT_NEAR(frame.chordTolerance, c.tolerance, 1e-9) << c.label; // the ratio is a float
        expectPoint(frame.origin, c.origin, c.label);
    }
    beginRasterLocalOriginSharingScope();
    (void)resolveSharedRasterLocalOrigin({1, 1, 1});
    // The captured origin replaces the centre that these far bounds would otherwise give.
    expectPoint(computeRasterFrame({&far}, 1.0f).origin, {1, 1, 1}, "a scope's origin wins");
    endRasterLocalOriginSharingScope();
}

} // namespace
} // namespace mervik::SceneBridge
