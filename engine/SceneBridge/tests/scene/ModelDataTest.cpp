// Model data over the recorder: which resources make which model, how adding one kind drops another,
// the engine model's life (built, attached on a node of its own, detached, rebuilt), the spherical-
// harmonics degree, the LOD point settings and the live counters.
#include "lod/LodFixtures.h"
#include "resource/RecordedCalls.h"
#include "support/LogCapture.h"
#include "support/TestIds.h"

#include "SceneGraphic/PayloadNode3dImpl.h"
#include "SceneGraphic/SceneModelDataImpl.h"

#include <SceneBridge/FatlineMaterial.h>
#include <SceneBridge/FatlineMesh.h>
#include <SceneBridge/IdManager.h>
#include <SceneBridge/LodMaterial.h>
#include <SceneBridge/Material.h>
#include <SceneBridge/Mesh.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneModelData.h>
#include <SceneBridge/SceneNode.h>
#include <SceneBridge/Texture.h>

#include <hexar/HexarRecorder.h>

#include <gtest/gtest.h>

#include <deque>

namespace mervik::SceneBridge {
namespace {

namespace rec = hexar::recorder;
using Kind = SceneModelDataImpl::ModelKind;
using Type = SceneResourceType;

using test::freshId;

// Builds one triangle: positionCount counts floats, so three xyz points give 9, and the indices
// are 16-bit. Each call takes a fresh id, so every mesh is a separate resource.
std::shared_ptr<Mesh> triangleMesh()
{
    float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::uint16_t indices[3] = {0, 1, 2};
    MeshConfig config;
    config.topology = PrimitiveTopology::TriangleList;
    config.positions = positions;
    config.positionCount = 9;
    config.indices16 = indices;
    config.index16Count = 3;
    return std::make_shared<Mesh>(freshId(), config);
}

// Takes a fresh id on each call, so adding a second material (as at 240) hands the data a resource
// distinct from the first.
std::shared_ptr<UnlitMaterial> unlitMaterial()
{
    return std::make_shared<UnlitMaterial>(freshId(), UnlitMaterialConfig{{1, 0, 0, 1}});
}

// Builds a single line segment: two xyz points make 6 floats, joined by 2 indices.
std::shared_ptr<FatlineMesh> fatlineMesh()
{
    float positions[6] = {0, 0, 0, 1, 0, 0};
    std::uint16_t indices[2] = {0, 1};
    FatlineMeshConfig config;
    config.positions = positions;
    config.positionCount = 6;
    config.indices = indices;
    config.indexCount = 2;
    return std::make_shared<FatlineMesh>(freshId(), config);
}

// SetUp resets the recorder, so the call counts and names read by each test start empty. TearDown
// then checks the process-wide model data counters.
class ModelData : public ::testing::Test
{
protected:
    void SetUp() override { rec::reset(); }
    void TearDown() override
    {
        // The fixture's own scene and bound LOD meshes are released before the counters are read,
        // so anything they hold is gone by then.
        scene.reset();
        lods.clear();
        const auto stats = SceneModelDataImpl::memoryStats();
        // After every test both counters must be back at zero. That means every model data made in
        // a test, whether local or shared, has been destroyed, and so have their engine models.
        EXPECT_EQ(stats.alive, 0u) << "model data left alive";
        EXPECT_EQ(stats.withModel, 0u) << "engine models counted after the test";
    }

    // A bound, initialised LOD mesh (root 1) with the given source attributes.
    std::shared_ptr<LodMesh> lodMesh(std::vector<AttributeLayout> attributes = {})
    {
        // A deque is used because appending to it leaves earlier elements where they are. A mesh
        // returned by an earlier call therefore keeps pointing into a live BoundMesh.
        lods.emplace_back();
        // The argument grows by 100 per call: lods.size() is already counted after emplace_back,
        // so the first mesh gets 101 and the second 201.
        LodMeshInfo info = test::splatInfo(1 + lods.size() * 100);
        if (!attributes.empty())
            info.attributes = std::move(attributes);
        // Gives nullptr if either binding or initialising fails. Init receives one voxel built
        // from the info's root id.
        if (!lods.back().bind(info) || !lods.back().init({test::makeVoxel(info.rootId)}))
            return nullptr;
        return lods.back().mesh;
    }

    // Each test gets its own 3D scene with a fresh id; model data are tied to it by
    // scene->getId().
    std::shared_ptr<Scene> scene = std::make_shared<Scene>(freshId(), SceneType::Scene3d);
    std::deque<test::BoundMesh> lods;
};

// The engine handle name of what a call of function returned, the last time it was called.
std::string lastCreated(const std::string& function)
{
    std::string out;
    // Walks every recorded call and keeps overwriting, so the result is the last matching call's.
    // If the function was never called, the result stays an empty string.
    for (const rec::Call& call : rec::calls())
        if (call.name == function)
            out = call.result;
    return out;
}

// The recorded calls of function whose arguments contain every piece.
std::vector<std::string> callsWith(const std::string& function, const std::vector<std::string>& pieces = {})
{
    // Matching is by substring on the joined argument text, so a piece such as "4" also matches
    // any longer argument containing it. With no pieces, every call of the function is returned.
    std::vector<std::string> out;
    for (const std::string& joined : test::argsOf(function)) {
        bool all = true;
        for (const std::string& p : pieces)
            all = all && joined.find(p) != std::string::npos;
        if (all)
            out.push_back(joined);
    }
    return out;
}

// resolveModelKind checks the whole table at once. A mesh or material alone gives None, and so
// does a resource of the wrong class in a slot. A matching pair gives its kind, and resources from
// two different kinds give Conflict.
TEST_F(ModelData, KindFollowsTheResourceSet)
{
    // invalidLod is constructed directly, unlike lod, which goes through the fixture's bind and
    // init.
    const std::shared_ptr<SceneResource> mesh = triangleMesh(), material = unlitMaterial(), line = fatlineMesh(),
                                         lineMaterial =
                                             std::make_shared<FatlineMaterial>(freshId(), FatlineMaterialConfig{}),
                                         gaussian =
                                             std::make_shared<GaussianMaterial>(freshId(), GaussianMaterialConfig{}),
                                         invalidLod = std::make_shared<LodMesh>(0, PrimitiveTopology(3));
    const std::shared_ptr<SceneResource> lod = lodMesh();
    // The LOD rows expect LodModel from this mesh, so they only mean something if it is valid.
    ASSERT_TRUE(lod && lod->isValid());

    struct Row {
        const char* name;
        SceneModelDataImpl::ResourceTable table;
        Kind kind;
    };
    const Row rows[] = {
        {"empty", {}, Kind::None},
        {"mesh only", {{Type::Mesh, mesh}}, Kind::None},
        {"material only", {{Type::Material, material}}, Kind::None},
        {"mesh model", {{Type::Mesh, mesh}, {Type::Material, material}}, Kind::MeshModel},
        {"a material in the mesh slot", {{Type::Mesh, material}, {Type::Material, material}}, Kind::None},
        {"fat-line mesh only", {{Type::FatlineMesh, line}}, Kind::None},
        {"fat-line model", {{Type::FatlineMesh, line}, {Type::FatlineMaterial, lineMaterial}}, Kind::FatlineModel},
        {"LOD material only", {{Type::LodMaterial, gaussian}}, Kind::None},
        {"LOD mesh only", {{Type::LodMesh, lod}}, Kind::None},
        {"LOD model", {{Type::LodMesh, lod}, {Type::LodMaterial, gaussian}}, Kind::LodModel},
        {"invalid LOD mesh", {{Type::LodMesh, invalidLod}, {Type::LodMaterial, gaussian}}, Kind::None},
        {"LOD model and a mesh", {{Type::LodMesh, lod}, {Type::LodMaterial, gaussian}, {Type::Mesh, mesh}},
         Kind::Conflict},
        {"LOD mesh and a fat-line material", {{Type::LodMesh, lod}, {Type::FatlineMaterial, lineMaterial}},
         Kind::Conflict},
        {"mesh and fat line", {{Type::Mesh, mesh}, {Type::FatlineMesh, line}}, Kind::Conflict},
        {"material and LOD material", {{Type::Material, material}, {Type::LodMaterial, gaussian}}, Kind::Conflict},
    };
    // Every row is checked even after a failure, and the row name labels the message.
    for (const Row& row : rows)
        EXPECT_EQ(SceneModelDataImpl::resolveModelKind(row.table), row.kind) << row.name;
}

TEST_F(ModelData, AddingOneKindDropsTheOtherAndForeignTypesAreRefused)
{
    const auto mesh = triangleMesh();
    const auto material = unlitMaterial();
    // Built from a mesh and a material, so the model is resolved in the constructor.
    SceneModelData data(freshId(), scene->getId(), mesh, material);
    ASSERT_TRUE(data.isValid());
    const auto all = data.getAllResources();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], material) << "ascending by type: the material (1) before the mesh (2)";
    EXPECT_EQ(all[1], mesh);

    // A Texture belongs to no model kind, so it is refused with InvalidArgument; null gives
    // Failed. Neither refusal changes the stored set, which still holds 2.
    const auto texture = Texture::fromRawPixels(std::vector<unsigned char>(4, 255).data(), 4, 1, 1, freshId(), TextureConfig{});
    EXPECT_EQ(data.addResource(texture), ResultCode::InvalidArgument);
    EXPECT_EQ(data.addResource(nullptr), ResultCode::Failed);
    EXPECT_EQ(data.getAllResources().size(), 2u);

    // A fat-line mesh drops the mesh model's resources and its engine model; the kind stays None (the
    // update succeeds) until its material arrives.
    rec::clearCalls();
    EXPECT_EQ(data.addResource(fatlineMesh()), ResultCode::Success);
    EXPECT_FALSE(data.isResourceExist(Type::Mesh));
    EXPECT_FALSE(data.isResourceExist(Type::Material));
    EXPECT_FALSE(data.isValid());
    // Exactly one detach happens: the mesh model's engine model leaves when its resources are
    // dropped.
    EXPECT_EQ(rec::count("hxr3dDetachModel"), 1u);
    EXPECT_EQ(SceneModelDataImpl::memoryStats().withModel, 0u);
    // Once the fat-line material arrives the kind becomes FatlineModel, and one engine model is
    // created for it.
    EXPECT_EQ(data.addResource(std::make_shared<FatlineMaterial>(freshId(), FatlineMaterialConfig{})),
              ResultCode::Success);
    EXPECT_TRUE(data.isValid());
    EXPECT_EQ(rec::count("hxr3dCreateModel"), 1u);

    // The constructor stores whatever it is given; a resource no kind uses is ignored.
    SceneModelData odd(freshId(), scene->getId(), texture, nullptr);
    EXPECT_TRUE(odd.isResourceExist(Type::Texture));
    EXPECT_FALSE(odd.isValid());
}

TEST_F(ModelData, AMeshModelIsBuiltDetachedThenAttachedOnANodeOfItsOwn)
{
    auto mesh = triangleMesh();
    // The generated config is adopted together with a local origin of (5, 6, 7). That origin later
    // becomes the model node's translation at 233.
    MeshConfig generated;
    generated.topology = PrimitiveTopology::TriangleList;
    generated.positions = new float[9]{0, 0, 0, 1, 0, 0, 0, 1, 0};
    generated.positionCount = 9;
    generated.indices16 = new std::uint16_t[3]{0, 1, 2};
    generated.index16Count = 3;
    mesh->adoptGeneratedConfig(generated, geometry::Point3d(5, 6, 7));

    const auto node = scene->createNode();
    const auto material = unlitMaterial();
    // Created empty, so the first added resource leaves the kind at None.
    auto data = std::make_shared<SceneModelData>(freshId(), scene->getId());
    EXPECT_EQ(data->addResource(mesh), ResultCode::Success) << "kind None: nothing to build";
    EXPECT_EQ(rec::count("hxr3dCreateModel"), 0u);
    // Clearing before the material is added makes the sequence checked at 218 the complete build.
    rec::clearCalls();
    EXPECT_EQ(data->addResource(material), ResultCode::Success);
    const std::string model = lastCreated("hxr3dCreateModel");
    const std::string temporary = lastCreated("hxr3dCreateChildNode");
    ASSERT_NE(model, "null");
    // The build opens a scene writer and creates a temporary child of the scene root. It creates
    // the model, tags it, then detaches the model and the temporary node. The model therefore
    // exists without being attached to anything.
    EXPECT_EQ(test::callNames(),
              (std::vector<std::string>{"hxr3dCreateSceneWriter", "hxr3dGetSceneRoot", "hxr3dCreateChildNode",
                                        "hxr3dNodeHandleDestroy", "hxr3dCreateModel", "hxr3dSetModelBusinessId",
                                        "hxr3dDetachModel", "hxr3dDetachNode", "hxr3dNodeHandleDestroy",
                                        "hxr3dSceneWriterHandleDestroy"}));
    // The model's business id is the model data's id.
    EXPECT_EQ(callsWith("hxr3dSetModelBusinessId", {model, std::to_string(data->getId())}).size(), 1u);
    EXPECT_EQ(callsWith("hxr3dDetachNode", {temporary}).size(), 1u);

    // Attached: a child of the node's engine node, translated by the mesh's local origin and tagged
    // with the model data's id, carries the model.
    const std::string sceneNode = rec::name(node->payload3d()->engineNode()->handle());
    rec::clearCalls();
    ASSERT_EQ(node->addData(data), ResultCode::Success);
    const std::string modelNode = lastCreated("hxr3dCreateChildNode");
    EXPECT_EQ(callsWith("hxr3dCreateChildNode", {sceneNode}).size(), 1u);
    // The 16 values list the identity with 5, 6, 7 as the 13th to 15th entries, which is the
    // translation by the mesh origin set at 206.
    EXPECT_EQ(callsWith("hxr3dSetNodeMatrix", {modelNode, "[1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1]"}).size(),
              1u);
    EXPECT_EQ(callsWith("hxr3dSetNodeBusinessId", {modelNode, std::to_string(data->getId())}).size(), 1u);
    EXPECT_EQ(callsWith("hxr3dAttachModel", {model, modelNode}).size(), 1u);

    // A new material is applied in place: same model, mesh and material re-sent, origin refreshed.
    rec::clearCalls();
    // A second material keeps the kind as MeshModel. The existing model is updated rather than
    // recreated.
    EXPECT_EQ(data->addResource(unlitMaterial()), ResultCode::Success);
    EXPECT_EQ(rec::count("hxr3dCreateModel"), 0u);
    EXPECT_EQ(callsWith("hxr3dSetModelMesh", {model}).size(), 1u);
    EXPECT_EQ(callsWith("hxr3dSetModelMaterial", {model}).size(), 1u);
    EXPECT_EQ(callsWith("hxr3dSetNodeMatrix", {modelNode}).size(), 1u);

    // Detached: model and model node leave; attached again on a fresh model node.
    rec::clearCalls();
    // Removing the node's model data detaches both the model and the child node that carried it.
    ASSERT_EQ(node->removeData(SceneDataType::Model), ResultCode::Success);
    EXPECT_EQ(callsWith("hxr3dDetachModel", {model}).size(), 1u);
    EXPECT_EQ(callsWith("hxr3dDetachNode", {modelNode}).size(), 1u);
    EXPECT_TRUE(data->isValid()) << "the engine model stays";
    ASSERT_EQ(node->addData(data), ResultCode::Success);
    // Attaching again creates a new model node instead of reusing the detached one; the model
    // itself is not recreated.
    const std::string secondModelNode = lastCreated("hxr3dCreateChildNode");
    EXPECT_NE(secondModelNode, modelNode);
    EXPECT_EQ(callsWith("hxr3dAttachModel", {model, secondModelNode}).size(), 1u);
    EXPECT_EQ(rec::count("hxr3dCreateModel"), 0u);
    // Only this data holds an engine model here, so the counter reads 1.
    EXPECT_EQ(SceneModelDataImpl::memoryStats().withModel, 1u);
}

TEST_F(ModelData, AModelWhoseCreationAnsweredNullIsNotKept)
{
    test::LogCapture log;
    // Only the next creation answers null, so the constructor's build fails, logs the message and
    // counts no model. The explicit update then succeeds, making two create calls in all.
    rec::failNext("hxr3dCreateModel");
    auto data = std::make_shared<SceneModelData>(freshId(), scene->getId(), triangleMesh(), unlitMaterial());
    EXPECT_FALSE(data->isValid());
    EXPECT_TRUE(log.contains("[SceneModelData] init mesh model failed: runtime model invalid after create modelId="));
    EXPECT_EQ(SceneModelDataImpl::memoryStats().withModel, 0u);
    EXPECT_TRUE(data->update()) << "the next update builds the model";
    EXPECT_TRUE(data->isValid());
    EXPECT_EQ(rec::count("hxr3dCreateModel"), 2u);

    // Without its scene nothing is built and the failure says so.
    SceneModelData orphan(freshId(), freshId(), triangleMesh(), unlitMaterial());
    EXPECT_FALSE(orphan.isValid());
    EXPECT_TRUE(log.contains("[SceneModelData] init mesh model failed: scene not found modelId="));
}

TEST_F(ModelData, GaussianBandsFollowTheShAttribute)
{
    // The defaults give the semantic and component type that count as the SH attribute; the last
    // row changes one or the other to show the attribute being skipped.
    const auto sh = [](std::int32_t count, std::int32_t param = 0, std::int32_t semantic = 3,
                       std::int32_t componentType = 4) {
        AttributeLayout a = test::layout("GAUSSIAN_SH", semantic, count, 0, param);
        a.componentType = componentType;
        return a;
    };
    struct Row {
        const char* name;
        std::vector<AttributeLayout> extra;
        std::uint8_t bands;
    };
    // With 16 components, the degree comes from the parameter, and only 0 to 3 are accepted.
    // Otherwise the count must be 3 times the coefficients of one degree, (d+1)^2-1: 9 = 3×3 gives
    // 1, 24 = 3×8 gives 2, and 45 = 3×15 gives 3. 12 = 3×4 matches no degree and gives 0.
    const Row rows[] = {
        {"16 components, degree in the parameter", {sh(16, 2)}, 2},
        {"16 components, parameter 3", {sh(16, 3)}, 3},
        {"16 components, parameter out of range", {sh(16, 4)}, 0},
        {"3 x 3", {sh(9)}, 1},
        {"3 x 8", {sh(24)}, 2},
        {"3 x 15", {sh(45)}, 3},
        {"3 x 4", {sh(12)}, 0},
        {"not a multiple of 3", {sh(10)}, 0},
        {"no SH attribute", {}, 0},
        {"other semantic or type skipped", {sh(45, 0, 2), sh(45, 0, 3, 5), sh(9)}, 1},
    };
    for (const Row& row : rows) {
        // Each row starts from the fixture's splat attributes and appends its extra ones.
        std::vector<AttributeLayout> attributes = test::splatInfo(1).attributes;
        attributes.insert(attributes.end(), row.extra.begin(), row.extra.end());
        GaussianMaterialConfig config;
        // The value is preset to 7 so each row shows the build writing the result, including 0.
        config.shBands = 7;
        auto gaussian = std::make_shared<GaussianMaterial>(freshId(), config);
        // Each row binds a new LOD mesh, with the next root id from the fixture.
        const auto lod = lodMesh(attributes);
        ASSERT_TRUE(lod) << row.name;
        SceneModelData data(freshId(), scene->getId(), lod, gaussian);
        EXPECT_TRUE(data.isValid()) << row.name;
        EXPECT_EQ(gaussian->getShBands(), row.bands) << row.name;
    }
}

TEST_F(ModelData, LodPointSettingsAndLodModels)
{
    // Refused: size 0, and data holding a Mesh.
    SceneModelData meshData(freshId(), scene->getId(), triangleMesh(), unlitMaterial());
    // Size 0 is refused with InvalidArgument even on mesh data. Valid values there give
    // NotSupported.
    EXPECT_EQ(meshData.setLodPointViewSpaceFixedSize(0), ResultCode::InvalidArgument);
    EXPECT_EQ(meshData.setLodPointViewSpaceFixedSize(3), ResultCode::NotSupported);
    EXPECT_EQ(meshData.setLodPointShape(LodPointShape::Round), ResultCode::NotSupported);

    // Empty data keeps them for the build.
    auto data = std::make_shared<SceneModelData>(freshId(), scene->getId());
    // Empty data accepts both settings and holds them until a LOD model is built.
    EXPECT_EQ(data->setLodPointViewSpaceFixedSize(4), ResultCode::Success);
    EXPECT_EQ(data->setLodPointShape(LodPointShape::Round), ResultCode::Success);
    const auto lod = lodMesh();
    rec::clearCalls();
    EXPECT_EQ(data->addResource(lod), ResultCode::Success);
    EXPECT_EQ(data->addResource(std::make_shared<PointCloudMaterial>(freshId(), PointCloudMaterialConfig{})),
              ResultCode::Success);
    const std::string model = lastCreated("hxr3dCreateLodModel");
    ASSERT_NE(model, "");
    EXPECT_EQ(callsWith("hxr3dPointLodModelSetViewSpaceFixedSize", {model, "4"}).size(), 1u);
    // The recorder shows Round as "true"; Square appears as "false" at 342.
    EXPECT_EQ(callsWith("hxr3dPointLodModelSetPointShape", {model, "true"}).size(), 1u);

    // On a built LOD model the setters write at once; a LOD model sits on the scene node itself.
    rec::clearCalls();
    // Changing the shape on a built model also re-sends the stored size of 4.
    EXPECT_EQ(data->setLodPointShape(LodPointShape::Square), ResultCode::Success);
    EXPECT_EQ(callsWith("hxr3dPointLodModelSetPointShape", {model, "false"}).size(), 1u);
    EXPECT_EQ(callsWith("hxr3dPointLodModelSetViewSpaceFixedSize", {model, "4"}).size(), 1u);
    const auto node = scene->createNode();
    ASSERT_EQ(node->addData(data), ResultCode::Success);
    // The model is attached to the node's own engine node, not to a child created for it.
    EXPECT_EQ(callsWith("hxr3dAttachModel", {model, rec::name(node->payload3d()->engineNode()->handle())}).size(), 1u);

    // Another LOD mesh rebuilds the model on it (an existing model would keep drawing the first).
    const auto other = lodMesh();
    rec::clearCalls();
    // A new LOD mesh causes a new model to be created and the old one to be detached.
    EXPECT_EQ(data->addResource(other), ResultCode::Success);
    const std::string rebuilt = lastCreated("hxr3dCreateLodModel");
    EXPECT_NE(rebuilt, model);
    EXPECT_EQ(callsWith("hxr3dCreateLodModel", {rec::name(other->impl()->getRuntimeLodMesh()->handle())}).size(), 1u);
    EXPECT_EQ(callsWith("hxr3dDetachModel", {model}).size(), 1u);
    // meshData's model from 320 and the rebuilt LOD model are counted; the detached first LOD
    // model is not.
    EXPECT_EQ(SceneModelDataImpl::memoryStats().withModel, 2u) << "the mesh model and the new LOD model";

    // A LOD model built without settings gets size 1 and no shape call.
    rec::clearCalls();
    SceneModelData plain(freshId(), scene->getId(), lodMesh(),
                         std::make_shared<GaussianMaterial>(freshId(), GaussianMaterialConfig{}));
    const std::string plainModel = lastCreated("hxr3dCreateLodModel");
    // With no stored size the build writes 1, and with no stored shape no shape call is made.
    EXPECT_EQ(callsWith("hxr3dPointLodModelSetViewSpaceFixedSize", {plainModel, "1"}).size(), 1u);
    EXPECT_EQ(rec::count("hxr3dPointLodModelSetPointShape"), 0u);

    // Ids: 0 refused, the current id accepted without a write, a new one re-tags the model.
    rec::clearCalls();
    // retag is reached through the test accessor. Id 0 fails, the current id succeeds without an
    // engine write, and a new id rewrites the model's business id.
    EXPECT_FALSE(test::DataAccess::retag(plain, 0));
    EXPECT_TRUE(test::DataAccess::retag(plain, plain.getId()));
    EXPECT_EQ(rec::count("hxr3dSetModelBusinessId"), 0u);
    const std::uint64_t newId = freshId();
    EXPECT_TRUE(test::DataAccess::retag(plain, newId));
    EXPECT_EQ(callsWith("hxr3dSetModelBusinessId", {plainModel, std::to_string(newId)}).size(), 1u);
}

} // namespace
} // namespace mervik::SceneBridge
