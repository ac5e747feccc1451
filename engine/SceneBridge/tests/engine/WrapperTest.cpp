// The handle wrappers: every kind releases a non-null handle exactly once, never a null one, whatever
// the order in which the wrappers go.
#include "engine/EngineUnderTest.h"
#include "support/TestImages.h"

#include "Hexar/Hxr2dObjects.h"
#include "Hexar/Hxr3dObjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace mervik::SceneBridge {
namespace {

using namespace hxr3d;
using hxr2d::HxrTexture;
using hxrcommon::HxrObject;
using hxrcommon::HxrSurface;
using hxrcommon::UniqueHandle;

// One wrapper of every kind, each around a handle the engine really made, plus one around null per kind.
std::vector<std::shared_ptr<HxrObject>> makeOneOfEach()
{
    std::vector<std::shared_ptr<HxrObject>> all;
    // Each made wrapper passes through keep, which checks its handle before storing it; the index
    // in the message is the count of wrappers kept so far, so it names the wrapper that came back
    // null.
    auto keep = [&](std::shared_ptr<HxrObject> w) {
        EXPECT_FALSE(w->isNull()) << "engine made no handle for wrapper " << all.size();
        all.push_back(std::move(w));
    };

    const HxrSurfaceDesc desc{0, 16, 16};
    // The surface is kept in a local as well as in all because its handle is the viewer's input on
    // the next line.
    auto surface = std::make_shared<HxrSurface>(hxrCreateSurface(&desc));
    keep(surface);
    keep(std::make_shared<HxrViewer>(hxr3dCreateViewer(surface->handle())));
    auto scene = std::make_shared<HxrScene>(hxr3dCreateScene());
    keep(scene);
    // The scene writer and the root node are scoped UniqueHandles rather than kept wrappers, so
    // they are destroyed when this function returns and only the wrappers in all stay live
    // afterwards.
    UniqueHandle<Hxr3dSceneWriterHandle, &hxr3dSceneWriterHandleDestroy> w(hxr3dCreateSceneWriter(scene->handle()));
    UniqueHandle<Hxr3dNodeHandle, &hxr3dNodeHandleDestroy> root(hxr3dGetSceneRoot(scene->handle()));
    // Two children of the root: node later carries the camera and both models, and lightNode
    // carries the directional light.
    auto node = std::make_shared<HxrNode>(hxr3dCreateChildNode(w.get(), root.get()));
    keep(node);
    auto lightNode = std::make_shared<HxrNode>(hxr3dCreateChildNode(w.get(), root.get()));
    keep(lightNode);
    // The root handle is released as soon as both children exist; nothing later reads it.
    root.reset();
    const float perspective[3] = {0.05f, 100.0f, 60.0f};
    auto camera = std::make_shared<HxrCamera>(hxr3dCreatePerspectiveCamera(w.get(), node->handle(), perspective));
    keep(camera);
    keep(std::make_shared<HxrSceneView>(hxr3dCreateSceneView(w.get(), camera->handle())));
    const uint8_t clippingDesc[32] = {};
    keep(std::make_shared<HxrClipping>(hxr3dCreateClipping(w.get(), clippingDesc)));
    keep(std::make_shared<HxrEquirectangular>(hxr3dCreateEquirectangularBackground(w.get())));

    // The mesh writer is open for the whole function and is closed when the context goes out of
    // scope at return.
    HxrMeshWriteContext meshWriter;
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const uint16_t indices[3] = {0, 1, 2};
    Hxr3dMeshData mesh{};
    mesh.topology = HXR3D_TOPOLOGY_TRIANGLE_LIST;
    mesh.positions = positions;
    // The count is in floats, three per vertex, so 9 means three vertices, which indices joins
    // into one triangle.
    mesh.positionCount = 9;
    mesh.indices16 = indices;
    mesh.index16Count = 3;
    auto triangle = std::make_shared<HxrMesh>(hxr3dCreateMesh(meshWriter.writer(), &mesh));
    keep(triangle);
    const uint16_t segment[2] = {0, 1};
    Hxr3dFatlineData line{};
    line.positions = positions;
    // Six floats take only the first two vertices of the same array, and segment joins those two.
    line.positionCount = 6;
    line.indices = segment;
    line.indexCount = 2;
    line.width = 2.0f;
    keep(std::make_shared<HxrFatlineMesh>(hxr3dCreateFatlineMesh(meshWriter.writer(), &line)));
    auto lodMesh = std::make_shared<HxrLodMesh>(hxr3dCreateLodMesh(meshWriter.writer(), 1, HXR3D_TOPOLOGY_SPLATS));
    keep(lodMesh);
    // The root voxel comes from the lod mesh but gets its own wrapper, so it is a separate handle
    // released on its own. Its child is made through the mesh writer.
    auto rootVoxel = std::make_shared<HxrVoxel>(hxr3dLodMeshGetRoot(lodMesh->handle()));
    keep(rootVoxel);
    keep(std::make_shared<HxrVoxel>(hxr3dVoxelCreateChild(meshWriter.writer(), rootVoxel->handle(), 2)));

    UniqueHandle<Hxr3dMaterialWriterHandle, &hxr3dMaterialWriterHandleDestroy> aw(hxr3dCreateMaterialWriter());
    const float rgb[3] = {1, 0.5f, 0.25f};
    auto unlit = std::make_shared<HxrUnlitMaterial>(hxr3dCreateUnlitMaterial(aw.get(), rgb));
    keep(unlit);
    const Hxr3dPhongConfig phong{{1, 1, 1}, {1, 1, 1}, 0.5f, 16.0f};
    keep(std::make_shared<HxrPhongMaterial>(hxr3dCreatePhongMaterial(aw.get(), &phong)));
    keep(std::make_shared<HxrFatlineMaterial>(hxr3dCreateFatlineMaterial(aw.get(), rgb, 0)));
    const Hxr3dPointCloudVisualMode mode{1, 1, 1, 0, 0, 1, 0};
    const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    keep(std::make_shared<HxrPointCloudMaterial>(hxr3dCreatePointCloudMaterial(aw.get(), &mode, lo, hi)));
    // Gaussian is kept in a local because it becomes the lod model's material below.
    auto gaussian = std::make_shared<Hxr3dGaussianMaterial>(hxr3dCreateGaussianMaterial(aw.get()));
    keep(gaussian);
    keep(std::make_shared<HxrHierarchyMaterial>(hxr3dCreateHierarchyVisual(aw.get(), false)));
    keep(std::make_shared<HxrTileUnlitMaterial>(hxr3dCreateTileUnlitVisual(aw.get())));
    // A second reference to a material is a handle of its own.
    keep(std::make_shared<HxrMaterial>(hxr3dMaterialHandleClone(unlit->handle())));

    // The model's inputs stay in their own wrappers, so the model adds one more live handle that
    // must be released whichever of them goes first.
    keep(std::make_shared<HxrModel>(hxr3dCreateModel(w.get(), node->handle(), triangle->handle(), unlit->handle())));
    keep(std::make_shared<HxrLodModel>(
        hxr3dCreateLodModel(w.get(), node->handle(), lodMesh->handle(), gaussian->handle())));
    auto ambient = std::make_shared<HxrAmbientLight>(hxr3dCreateAmbientLight(w.get(), rgb, 0.5f));
    keep(ambient);
    keep(std::make_shared<HxrDirectionalLight>(
        hxr3dCreateDirectionalLight(w.get(), lightNode->handle(), rgb, 1.0f)));
    // The clone is released separately from ambient, like the material clone above.
    keep(std::make_shared<HxrLight>(hxr3dLightHandleClone(ambient->handle())));

    const std::vector<unsigned char> rgba = test::rgbaPixels(2, 2);
    UniqueHandle<Hxr3dTextureSamplerWriterHandle, &hxr3dTextureSamplerWriterHandleDestroy> xw(
        hxr3dCreateTextureSamplerWriter());
    keep(std::make_shared<HxrTextureSampler>(
        hxr3dCreateTextureFromRawPixels(xw.get(), rgba.data(), rgba.size(), 2, 2, 1, nullptr)));
    // The 2D texture is made from encoded PNG bytes through its own 2D writer, not from raw
    // pixels.
    const std::vector<unsigned char> png = test::pngImage(2, 2);
    UniqueHandle<Hxr2dTextureWriterHandle, &hxr2dTextureWriterHandleDestroy> tw(hxr2dCreateTextureWriter());
    keep(std::make_shared<HxrTexture>(hxr2dCreateTexture2D(tw.get(), png.data(), png.size())));

    // Around null: held, never destroyed.
    all.push_back(std::make_shared<HxrSurface>(nullptr));
    all.push_back(std::make_shared<HxrViewer>(nullptr));
    all.push_back(std::make_shared<HxrScene>(nullptr));
    all.push_back(std::make_shared<HxrSceneView>(nullptr));
    all.push_back(std::make_shared<HxrNode>(nullptr));
    all.push_back(std::make_shared<HxrCamera>(nullptr));
    all.push_back(std::make_shared<HxrClipping>(nullptr));
    all.push_back(std::make_shared<HxrEquirectangular>(nullptr));
    all.push_back(std::make_shared<HxrMesh>(nullptr));
    all.push_back(std::make_shared<HxrFatlineMesh>(nullptr));
    all.push_back(std::make_shared<HxrModel>(nullptr));
    all.push_back(std::make_shared<HxrLodModel>(nullptr));
    all.push_back(std::make_shared<HxrPhongMaterial>(nullptr));
    all.push_back(std::make_shared<HxrDirectionalLight>(nullptr));
    all.push_back(std::make_shared<HxrTextureSampler>(nullptr));
    all.push_back(std::make_shared<HxrLodMesh>(nullptr));
    all.push_back(std::make_shared<HxrVoxel>(nullptr));
    all.push_back(std::make_shared<HxrTexture>(nullptr));
    return all;
}

TEST(SceneBridgeWrappers, EveryKindReleasesItsHandleOnceInAnyOrder)
{
    // A fixed seed gives the same shuffle on every run of a given build, so a failing order can be
    // repeated.
    const struct {
        const char* label;
        unsigned seed; // 0: creation order, 1: reverse order, others: shuffled
    } orders[] = {{"creation order", 0}, {"reverse order", 1}, {"shuffled A", 7}, {"shuffled B", 1234},
                  {"shuffled C", 99991}};
    for (const auto& order : orders) {
        SCOPED_TRACE(order.label);
        // Each order starts from a reset engine and takes its own baseline, so the checks only
        // count objects made during this iteration.
        test::resetEngine();
        const std::int64_t before = test::liveEngineObjects();
        std::vector<std::shared_ptr<HxrObject>> all = makeOneOfEach();
        // 29 made wrappers plus 18 around null give 47, so this bound fails only if the list
        // shrinks below 31 entries.
        ASSERT_GT(all.size(), 30u);
        if (order.seed == 1)
            std::reverse(all.begin(), all.end());
        else if (order.seed > 1)
            std::shuffle(all.begin(), all.end(), std::mt19937(order.seed));
        // A second holder of a wrapper does not release the handle.
        std::shared_ptr<HxrObject> second = all.front();
        // Resetting all.front() drops only one owner while second still holds the wrapper and the
        // rest of all is untouched, so the live count stays above the baseline.
        all.front().reset();
        EXPECT_GT(test::liveEngineObjects(), before);
        // This drops the last owner of the front wrapper. In creation order that is the surface,
        // so the surface goes before every object made from it.
        second.reset();
        // pop_back releases from the back. With seed 0 the newest wrapper goes first; with seed 1
        // the back is the surface, so it goes right after the front null wrapper.
        while (!all.empty())
            all.pop_back();
        // Returning to the baseline means each made handle was destroyed. The next check requires
        // that the engine recorded no release problems for this order.
        EXPECT_EQ(test::liveEngineObjects(), before);
        EXPECT_EQ(test::engineReleaseProblems(), std::vector<std::string>{});
    }
}

TEST(SceneBridgeWrappers, UniqueHandleReleasesOnceAndMoves)
{
    test::resetEngine();
    const std::int64_t before = test::liveEngineObjects();
    using MaterialWriter = UniqueHandle<Hxr3dMaterialWriterHandle, &hxr3dMaterialWriterHandleDestroy>;
    {
        MaterialWriter a(hxr3dCreateMaterialWriter());
        ASSERT_TRUE(a);
        // The move leaves a empty, and the move-assignment into the empty c passes ownership on
        // again, so only c destroys the writer at the end of the scope.
        MaterialWriter b(std::move(a));
        EXPECT_FALSE(a);
        MaterialWriter c;
        c = std::move(b);
        EXPECT_TRUE(c);
        EXPECT_GT(test::liveEngineObjects(), before);
    }
    EXPECT_EQ(test::liveEngineObjects(), before);
    // Call counts can only be checked when the engine records calls; otherwise the count check
    // above is the only one made.
    if (test::engineRecordsCalls()) {
        // Three UniqueHandle objects took part, yet the destroy ran exactly once.
        EXPECT_EQ(test::engineCallCount("hxr3dMaterialWriterHandleDestroy"), 1u);
        {
            // The context opens a writer when constructed and closes it when destroyed, which is
            // one hxr3dMeshWriter call and one destroy call.
            HxrMeshWriteContext context;
            EXPECT_NE(context.writer(), nullptr);
        }
        EXPECT_EQ(test::engineCallCount("hxr3dMeshWriter"), 1u);
        EXPECT_EQ(test::engineCallCount("hxr3dMeshWriterHandleDestroy"), 1u);
    }
}

TEST(SceneBridgeWrappers, MeshWriteContextClosesWhenTheWorkThrows)
{
    test::resetEngine();
    const std::int64_t before = test::liveEngineObjects();
    // The context is destroyed while the stack unwinds, so its writer is closed before
    // EXPECT_THROW catches the exception.
    EXPECT_THROW(
        {
            HxrMeshWriteContext context;
            throw std::runtime_error("work failed");
        },
        std::runtime_error);
    // No object outlives the throw.
    EXPECT_EQ(test::liveEngineObjects(), before);
}

} // namespace
} // namespace mervik::SceneBridge
