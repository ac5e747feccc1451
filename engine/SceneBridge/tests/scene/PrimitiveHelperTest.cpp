// The primitive helper over the recorder: the sphere's vertex and index counts per segment count, its
// poles and outward winding, a negative size or radius taken as positive, and no node left behind when
// the model data cannot be added.
#include "SceneGraphic/SceneModelDataImpl.h"
#include "SceneResource/MeshImpl.h"

#include <SceneBridge/IdManager.h>
#include <SceneBridge/Mesh.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneModelData.h>
#include <SceneBridge/SceneNode.h>
#include <SceneBridge/ScenePrimitiveHelper.h>

#include <hexar/HexarRecorder.h>

#include <gtest/gtest.h>

#include <cmath>

namespace mervik::SceneBridge {
namespace {

namespace rec = hexar::recorder;
using geometry::Point3d;
using geometry::Vector3d;

// Reads the Mesh resource of the node's first model data. The result is nullptr for a null node or
// a node without model data.
std::shared_ptr<Mesh> meshOf(const std::shared_ptr<SceneNode>& node)
{
    const auto data = node ? node->getData(SceneDataType::Model) : std::vector<std::shared_ptr<SceneData>>{};
    return data.empty() ? nullptr : std::dynamic_pointer_cast<Mesh>(data[0]->getResource(SceneResourceType::Mesh));
}

class PrimitiveHelper : public ::testing::Test
{
protected:
    // Resetting the recorder clears any failures queued by an earlier test.
    void SetUp() override { rec::reset(); }
    std::shared_ptr<Scene> scene =
        std::make_shared<Scene>(IdManager::getInstance().getId(), SceneType::Scene3d);
};

TEST_F(PrimitiveHelper, SphereCountsPolesAndOutwardWinding)
{
    struct Row {
        unsigned segments;
        std::uint32_t vertices;
        std::uint32_t indices;
    };
    // Segment counts below 4 build the same sphere as 3. With s segments there are s+1 rings of
    // 2×max(s,3)+1 vertices, so 3 gives 4×7 = 28, 4 gives 5×9 = 45, and 9 gives 10×19 = 190.
    for (const Row row : {Row{0, 28, 72}, Row{1, 28, 72}, Row{2, 28, 72}, Row{3, 28, 72}, Row{4, 45, 144},
                          Row{9, 190, 864}}) {
        // The poles land at z = 2 and z = -2, which shows the radius's absolute value is used.
        const double radius = -2.0; // taken as 2
        const auto node = ScenePrimitiveHelper::createSphere(scene, Point3d(1, 2, 3), radius, 1, 0, 0, 1, row.segments);
        ASSERT_TRUE(node) << row.segments;
        const MeshConfig c = meshOf(node)->getConfig();
        ASSERT_EQ(c.positionCount, 3 * row.vertices) << row.segments;
        ASSERT_EQ(c.index32Count, row.indices) << row.segments;
        EXPECT_EQ(c.index16Count, 0u);
        EXPECT_EQ(c.topology, PrimitiveTopology::TriangleList);
        EXPECT_EQ(c.uvCount, 2 * row.vertices);

        const unsigned ringSize = 2 * (row.segments >= 4 ? row.segments : 3) + 1;
        // The first ringSize vertices all sit at the north pole with v = 0, and the last ringSize
        // at the south pole with v = 1. uvs[2m+1] is the v of vertex m, counted from the start or
        // from the end.
        for (unsigned m = 0; m < ringSize; ++m) {
            const float* north = c.positions + 3 * m;
            const float* south = c.positions + c.positionCount - 3 * (m + 1);
            EXPECT_NEAR(north[0], 0, 1e-6);
            EXPECT_NEAR(north[2], 2, 1e-6);
            EXPECT_NEAR(south[2], -2, 1e-6);
            EXPECT_EQ(c.uvs[2 * m + 1], 0.0f);
            EXPECT_EQ(c.uvs[c.uvCount - 2 * m - 1], 1.0f);
        }
        // Every non-degenerate triangle's normal points away from the centre.
        for (std::uint32_t t = 0; t < c.index32Count; t += 3) {
            const float* a = c.positions + 3 * c.indices32[t];
            const float* b = c.positions + 3 * c.indices32[t + 1];
            const float* d = c.positions + 3 * c.indices32[t + 2];
            // Positions are relative to the sphere centre, since the node carries the (1, 2, 3)
            // translation. A positive dot product with the centroid therefore means the winding
            // faces outward. Triangles collapsed at the poles have a near-zero normal and are
            // skipped.
            const Vector3d ab(b[0] - a[0], b[1] - a[1], b[2] - a[2]), ad(d[0] - a[0], d[1] - a[1], d[2] - a[2]);
            const Vector3d n = ab.crossProduct(ad);
            if (n.length() < 1e-9)
                continue;
            const Vector3d centroid((a[0] + b[0] + d[0]) / 3, (a[1] + b[1] + d[1]) / 3, (a[2] + b[2] + d[2]) / 3);
            EXPECT_GT(n.dotProduct(centroid), 0) << "triangle " << t / 3 << " of " << row.segments;
        }
        EXPECT_TRUE(node->getData(SceneDataType::Model)[0]->isValid());
        EXPECT_EQ(node->getMatrix3d().translation(), Vector3d(1, 2, 3));
    }
}

TEST_F(PrimitiveHelper, BoxOfANegativeSizeAndNothingLeftOnFailure)
{
    // Each extent comes out as half the absolute size: -2, 4 and -6 give 1, 2 and 3. 72 floats
    // make 24 vertices, and there are 36 16-bit indices.
    const auto node = ScenePrimitiveHelper::createCuber(scene, Point3d(0, 0, 0), Vector3d(-2, 4, -6), {0, 1, 0, 1});
    ASSERT_TRUE(node);
    const MeshConfig c = meshOf(node)->getConfig();
    ASSERT_EQ(c.positionCount, 72u);
    ASSERT_EQ(c.index16Count, 36u);
    float extent[3] = {0, 0, 0};
    for (std::uint32_t i = 0; i < c.positionCount; ++i)
        extent[i % 3] = std::max(extent[i % 3], std::fabs(c.positions[i]));
    EXPECT_EQ(extent[0], 1.0f);
    EXPECT_EQ(extent[1], 2.0f);
    EXPECT_EQ(extent[2], 3.0f);

    EXPECT_EQ(ScenePrimitiveHelper::createCuber(nullptr, Point3d(), Vector3d(1, 1, 1), {1, 1, 1, 1}), nullptr);

    // The model cannot be built (the engine refuses the model): no node stays in the scene.
    const std::size_t children = scene->getRoot() ? std::dynamic_pointer_cast<SceneNode>(scene->getRoot())->getChildCount() : 0;
    // Both queued failures answer the model creation with null. The helper returns nullptr, and
    // the root's child count must match the count taken before the call.
    rec::failNext("hxr3dCreateModel", 2);
    EXPECT_EQ(ScenePrimitiveHelper::createSphere(scene, Point3d(), 1, {1, 1, 1, 1}, 3), nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<SceneNode>(scene->getRoot())->getChildCount(), children);
}

} // namespace
} // namespace mervik::SceneBridge
