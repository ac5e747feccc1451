// A LOD model drawn for real: a LOD mesh fed as the streaming pump would (init result, then expand and
// load results of a small voxel tree with splat payloads, applied inside a mesh writer), bound to a
// node through model data with a Gaussian material, shows its splats where they project in the
// payload's colours; the material's band count follows the mesh's spherical-harmonics attribute.
#include "hexar/CanvasFixture.h"
#include "hexar/SplatCluster.h"
#include "lod/LodFixtures.h"

#include <SceneBridge/LodMaterial.h>
#include <SceneBridge/SceneModelData.h>
#include <SceneBridge/SceneNode.h>

namespace mervik::SceneBridge {
namespace {

using geometry::Point3d;
using test::Canvas;
using test::freshId;

using test::cluster;
using test::shLayout;

bool near(const QColor& c, int r, int g, int b)
{
    return std::abs(c.red() - r) < 60 && std::abs(c.green() - g) < 60 && std::abs(c.blue() - b) < 60;
}

TEST(HexarLodModel, SplatsShowWhereTheyProjectInThePayloadColours)
{
    Canvas canvas;
    ASSERT_TRUE(canvas.ready());

    // Root 1 with children 2 (left, red) and 3 (right, blue); the root carries both clusters, so either
    // level shows red on the left and blue on the right.
    test::BoundMesh lod;
    LodMeshInfo info = test::splatInfo(9001);
    info.attributes.push_back(shLayout());
    ASSERT_TRUE(lod.bind(info));
    ASSERT_TRUE(lod.init({test::makeVoxel(9001)}));
    ASSERT_TRUE(lod.apply({}, {test::makeVoxel(9002, 9001, 2, true), test::makeVoxel(9003, 9001, 2, true)}, {}));
    std::vector<LodVoxel> loads;
    LodVoxel root = test::makeVoxel(9001, test::kNoParent, 0);
    LodVoxelPayload both = cluster(-0.6f, {1, 0, 0, 1});
    const LodVoxelPayload right = cluster(0.6f, {0, 0, 1, 1});
    for (std::size_t a = 0; a < both.attributes.size(); ++a) {
        auto joined = std::make_shared<std::vector<std::uint8_t>>(*both.attributes[a].bytes);
        joined->insert(joined->end(), right.attributes[a].bytes->begin(), right.attributes[a].bytes->end());
        both.attributes[a].bytes = joined;
    }
    root.payload = both;
    loads.push_back(std::move(root));
    LodVoxel left = test::makeVoxel(9002, 9001, 0);
    left.payload = cluster(-0.6f, {1, 0, 0, 1});
    loads.push_back(std::move(left));
    LodVoxel rightVoxel = test::makeVoxel(9003, 9001, 0);
    rightVoxel.payload = right;
    loads.push_back(std::move(rightVoxel));
    ASSERT_TRUE(lod.apply({}, {}, std::move(loads)));

    GaussianMaterialConfig config;
    auto gaussian = std::make_shared<GaussianMaterial>(freshId(), config);
    auto model = std::make_shared<SceneModelData>(freshId(), canvas.scene->getId(), lod.mesh, gaussian);
    ASSERT_TRUE(model->isValid());
    EXPECT_EQ(gaussian->getShBands(), 1u) << "16 SH coefficients of degree 1";
    const auto node = canvas.scene->createNode();
    ASSERT_EQ(node->addData(model), ResultCode::Success);

    QImage frame;
    const QPoint redAt = canvas.project(Point3d(-0.6, 0, 0)), blueAt = canvas.project(Point3d(0.6, 0, 0));
    const bool drawn = tarsilon::test::waitUntil([&] {
        frame = canvas.draw();
        return !frame.isNull() && near(frame.pixelColor(redAt), 255, 0, 0) && near(frame.pixelColor(blueAt), 0, 0, 255);
    });
    ASSERT_FALSE(frame.isNull());
    frame.save(tarsilon::test::artifactPath("scenebridge-lod-model.png"));
    EXPECT_TRUE(drawn) << "red " << frame.pixelColor(redAt).name().toStdString() << " blue "
                       << frame.pixelColor(blueAt).name().toStdString();
    EXPECT_EQ(frame.pixelColor(canvas.project(Point3d(0, 0, 0))), QColor(0, 0, 0)) << "between the clusters";
    EXPECT_EQ(frame.pixelColor(canvas.project(Point3d(-0.6, 0, 1.0))), QColor(0, 0, 0)) << "above the red one";
    EXPECT_EQ(node->removeData(SceneDataType::Model), ResultCode::Success);
}

} // namespace
} // namespace mervik::SceneBridge
