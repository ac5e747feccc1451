// Handles, reference counts, world matrices and bounds, null tolerance, shared byte arrays.
#include "HexarTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <thread>

using namespace hexar::test;

namespace {

// Result of one world-bounding query: b holds min x, y, z then max x, y, z, as the expectations
// below read it. Both members start as false and zeros, so a refused query leaves zeros behind.
struct Bounds {
    bool ok = false;
    float b[6] = {};
};

// Takes the ok flag from the query's return value and lets the query fill b directly, so a caller
// sees both the success and whatever the query wrote.
Bounds bounds(Hxr3dSceneReaderHandle reader, Hxr3dNodeHandle node)
{
    Bounds r;
    r.ok = hxr3dGetNodeWorldBounding(reader, node, r.b);
    return r;
}

// Compares got.b component by component against want, in order, with a tolerance of 1e-4. The
// ASSERT_TRUE returns only from this helper when the query failed, and the calling test goes on.
void expectBox(const Bounds& got, std::initializer_list<float> want)
{
    ASSERT_TRUE(got.ok);
    int i = 0;
    for (float w : want) {
        EXPECT_NEAR(got.b[i], w, 1e-4) << "component " << i;
        ++i;
    }
}

// Builds a column-major 4x4 matrix: a rotation about +Z by degrees, times a uniform scale, then a
// translation in elements 12 to 14. Example: 90 degrees with scale 2 gives c = 0 and s = 2, so the
// local x axis maps to (0, 2, 0).
void rotationZScale(float degrees, float scale, float tx, float ty, float tz, float out[16])
{
    const float c = std::cos(degrees * float(M_PI) / 180.0f) * scale, s = std::sin(degrees * float(M_PI) / 180.0f) * scale;
    const float m[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, scale, 0, tx, ty, tz, 1};
    std::copy(m, m + 16, out);
}

// Bounds come from a scene reader and compose each node's matrix with its ancestors'. They cover
// the whole subtree, ignore visibility and follow detach and attach.
TEST(HexarObjects, WorldMatricesAndBoundsComposeAlongParents)
{
    Offscreen out(16, 16);
    SceneBuilder s;
    const float eye[3] = {0, -10, 0}, target[3] = {0, 0, 0};
    auto view = s.view(s.perspectiveCamera(eye, target, 60.0f));
    out.setViews({view});
    // The reader is made from the view and answers every bounds query below. It is destroyed at
    // the end of the test.
    Hxr3dSceneReaderHandle reader = hxr3dCreateSceneReader(view);

    float m[16];
    // Node a sits under the root, moved by 10 along x, so everything below it is shifted by that
    // amount.
    translation(10, 0, 0, m);
    Hxr3dNodeHandle a = s.addNode(nullptr, m);
    // Node b turns 90 degrees and doubles sizes under a. A cube of half size 0.5 spans 1 after
    // scaling, giving x 9..11 in world space.
    rotationZScale(90, 2, 0, 0, 0, m);
    Hxr3dNodeHandle b = s.addNode(a, m);
    s.model(b, cubeMesh(0.5f), s.unlit(1, 1, 1));                       // [-1, 1]^3 after scaling
    s.model(a, quadMesh(0, 0, 1, 2, 3), s.unlit(1, 1, 1));              // x 10..11, y 0..2, z 3
    expectBox(bounds(reader, b), {9, -1, -1, 11, 1, 1});
    // The box of a is the union of b's cube and a's own quad at z 3: x 9..11, y -1..2, z -1..3.
    expectBox(bounds(reader, a), {9, -1, -1, 11, 2, 3});
    expectBox(bounds(reader, s.root), {9, -1, -1, 11, 2, 3});

    // A 45 degree turn widens the axis-aligned box of a child.
    rotationZScale(45, 1, 0, 0, 0, m);
    // Replacing b's matrix with a 45 degree unscaled turn makes the 0.5 half-size cube reach 0.5 *
    // (cos 45 + sin 45) = sqrt(2) / 2 along x and y. That is r below, while z stays at plus or
    // minus 0.5.
    hxr3dSetNodeMatrix(s.writer, b, m);
    const float r = std::sqrt(2.0f) * 0.5f;
    expectBox(bounds(reader, b), {10 - r, -r, -0.5f, 10 + r, r, 0.5f});

    // Visibility does not count; detaching takes the subtree out; attaching moves it.
    hxr3dSetNodeVisible(s.writer, a, false);
    // Hiding a leaves its box unchanged: it still includes b's turned cube plus the quad.
    expectBox(bounds(reader, a), {10 - r, -r, -0.5f, 11, 2, 3});
    // Once b is detached, a is left with only its quad, a flat box at z 3.
    hxr3dDetachNode(s.writer, b);
    expectBox(bounds(reader, a), {10, 0, 3, 11, 2, 3});
    // The detached b keeps its own matrix but loses a's +10 x shift, so its box is centred on the
    // origin.
    expectBox(bounds(reader, b), {-r, -r, -0.5f, r, r, 0.5f});
    // Node c is moved to z 5. hxr3dAttachNode takes the new parent first and the child second, so
    // b moves under c and its box rises to z 4.5..5.5.
    translation(0, 0, 5, m);
    Hxr3dNodeHandle c = s.addNode(nullptr, m);
    hxr3dAttachNode(s.writer, c, b);
    expectBox(bounds(reader, b), {-r, -r, 4.5f, r, r, 5.5f});
    // Moving a node below its own descendant is refused.
    hxr3dAttachNode(s.writer, b, c);
    expectBox(bounds(reader, c), {-r, -r, 4.5f, r, r, 5.5f});

    // A new node with no models has no bounds: the query answers false and leaves all six values
    // at zero.
    Bounds empty = bounds(reader, s.addNode());
    EXPECT_FALSE(empty.ok);
    EXPECT_TRUE(std::all_of(empty.b, empty.b + 6, [](float v) { return v == 0; }));
    hxr3dSceneReaderHandleDestroy(reader);
}

// Live objects are counted before the block and after it. Everything made inside must be released
// once the block's SceneBuilder goes out of scope.
TEST(HexarObjects, HandlesAreReferencesAndGettersAnswerNewOnes)
{
    const uint64_t base = hxrLiveObjectCount();
    {
        SceneBuilder s;
        Hxr3dNodeHandle n = s.addNode();
        // The business id set here is read back later through a handle the model hands out, and
        // again after n is reattached.
        hxr3dSetNodeBusinessId(s.writer, n, 42);
        Hxr3dModelHandle model = s.model(n, cubeMesh(), s.unlit(1, 0, 0), 7);
        // The root's handle goes right after use; the scene keeps the root.
        Hxr3dNodeHandle root = hxr3dGetSceneRoot(s.scene);
        hxr3dNodeHandleDestroy(root);
        Hxr3dNodeHandle again = hxr3dGetSceneRoot(s.scene);
        EXPECT_EQ(again, s.root);
        hxr3dNodeHandleDestroy(again);
        // The model's node is a new reference; a detached model lives on and attaches again.
        Hxr3dNodeHandle owner = hxr3dGetModelNode(model);
        EXPECT_EQ(hxr3dGetNodeBusinessId(owner), 42u);
        hxr3dNodeHandleDestroy(owner);
        // A detached model answers a null node but stays alive, because the model handle still
        // holds it. Attaching takes the model first and the node second.
        hxr3dDetachModel(s.writer, model);
        EXPECT_EQ(hxr3dGetModelNode(model), nullptr);
        Hxr3dNodeHandle other = s.addNode();
        hxr3dAttachModel(s.writer, model, other);
        owner = hxr3dGetModelNode(model);
        EXPECT_EQ(owner, other);
        hxr3dNodeHandleDestroy(owner);
        // A detached node whose handle is kept survives and is attached again later.
        hxr3dDetachNode(s.writer, n);
        hxr3dAttachNode(s.writer, other, n);
        EXPECT_EQ(hxr3dGetNodeBusinessId(n), 42u);
        // Clones are references to the same object.
        Hxr3dMaterialHandle clone = hxr3dMaterialHandleClone(s.materials[0]);
        EXPECT_EQ(clone, s.materials[0]);
        hxr3dMaterialHandleDestroy(clone);
    }
    EXPECT_EQ(hxrLiveObjectCount(), base);
}

// Every kind of object, linked the way the bridge links them; each entry destroys one handle.
std::vector<std::function<void()>> buildEverything(bool render)
{
    // Builds the whole graph and returns one destroyer per handle, 34 in all. The lambdas capture
    // handles by value, so the returned entries can run in any order after this function returns.
    std::vector<std::function<void()>> d;
    HxrSurfaceDesc desc{0, 32, 32};
    HxrSurfaceHandle surface = hxrCreateSurface(&desc);
    Hxr3dViewerHandle viewer = hxr3dCreateViewer(surface);
    Hxr3dSceneHandle scene = hxr3dCreateScene();
    Hxr3dSceneWriterHandle w = hxr3dCreateSceneWriter(scene);
    Hxr3dNodeHandle root = hxr3dGetSceneRoot(scene);
    Hxr3dNodeHandle camNode = hxr3dCreateChildNode(w, root);
    float m[16];
    const float eye[3] = {3, -4, 2}, target[3] = {0, 0, 0}, up[3] = {0, 0, 1};
    lookAt(eye, target, up, m);
    hxr3dSetNodeMatrix(w, camNode, m);
    const float p[3] = {0.05f, 1e8f, 60};
    Hxr3dCameraHandle camera = hxr3dCreatePerspectiveCamera(w, camNode, p);
    Hxr3dSceneViewHandle view = hxr3dCreateSceneView(w, camera);
    Hxr3dSceneReaderHandle reader = hxr3dCreateSceneReader(view);
    // The viewer gets this one view. In rounds that render, the whole graph below is drawn through
    // it.
    hxr3dSetViewerSceneViews(viewer, &view, 1);
    Hxr3dNodeHandle node = hxr3dCreateChildNode(w, root);
    Hxr3dNodeHandle child = hxr3dCreateChildNode(w, node);
    Hxr3dMeshHandle mesh = cubeMesh();
    Hxr3dMaterialWriterHandle aw = hxr3dCreateMaterialWriter();
    const float rgb[3] = {1, 0.5f, 0};
    Hxr3dMaterialHandle unlit = hxr3dCreateUnlitMaterial(aw, rgb);
    Hxr3dMaterialHandle clone = hxr3dMaterialHandleClone(unlit);
    Hxr3dTextureSamplerWriterHandle xw = hxr3dCreateTextureSamplerWriter();
    const uint8_t px[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    // A 2 x 2 texture from 16 bytes of pixels, four bytes per pixel. The same sampler is then
    // shared by the unlit material, the panorama background and a voxel, so several owners hold
    // it.
    Hxr3dTextureSamplerHandle sampler = hxr3dCreateTextureFromRawPixels(xw, px, 16, 2, 2, 0x0001, nullptr);
    hxr3dSetUnlitMaterialTextureSampler(aw, unlit, sampler);
    Hxr3dModelHandle model = hxr3dCreateModel(w, child, mesh, unlit);
    Hxr3dMeshWriterHandle mw = hxr3dMeshWriter();
    const float pts[6] = {0, 0, 0, 1, 1, 1};
    Hxr3dFatlineData fd{pts, 6, nullptr, 0, nullptr, 0, true, 1, 1, 2};
    Hxr3dMeshHandle fat = hxr3dCreateFatlineMesh(mw, &fd);
    Hxr3dMaterialHandle fatMat = hxr3dCreateFatlineMaterial(aw, rgb, 0);
    Hxr3dModelHandle fatModel = hxr3dCreateModel(w, node, fat, fatMat);
    // One clipping plane is attached to node, so node's subtree also holds a reference to the
    // clipping object.
    Hxr3dClippingHandle clip = hxr3dCreateClipping(w, nullptr);
    const Hxr3dClip plane{0, 0, 1, -0.25f};
    hxr3dSetClippingPlanes(w, clip, &plane, 1);
    hxr3dSetNodeClipping(w, node, clip);
    Hxr3dEquirectangularHandle pano = hxr3dCreateEquirectangularBackground(w);
    hxr3dSetEquirectangularTextureSampler(w, pano, sampler);
    hxr3dSetSceneEquirectangularBackground(w, scene, pano);
    Hxr3dLightHandle ambient = hxr3dCreateAmbientLight(w, rgb, 1);
    Hxr3dLightHandle ambientClone = hxr3dLightHandleClone(ambient);
    Hxr3dNodeHandle lightNode = hxr3dCreateChildNode(w, root);
    Hxr3dLightHandle sun = hxr3dCreateDirectionalLight(w, lightNode, rgb, 1);
    Hxr3dLodMeshHandle lod = hxr3dCreateLodMesh(mw, 1, 3);
    // The LoD mesh's root voxel comes back as its own handle, which needs its own destroyer. The
    // child voxel hangs under it.
    Hxr3dVoxelHandle lodRoot = hxr3dLodMeshGetRoot(lod);
    Hxr3dVoxelHandle voxel = hxr3dVoxelCreateChild(mw, lodRoot, 2);
    // Twelve floats, i.e. 48 bytes, are wrapped into a shared byte array. They then serve as four
    // three-component positions of the voxel. The floats have no destroyer of their own: only the
    // bytes handle is destroyed.
    float* floats = hxr3dAllocAndLeakFloat(12);
    std::fill(floats, floats + 12, 0.5f);
    Hxr3dSharedBytesHandle bytes = hxr3dWrapIntoShared(floats, 48);
    const Hxr3dVoxelSemantic pos{HXR3D_SEMANTIC_POSITION, 0, 0, 3, 0};
    hxr3dVoxelSetSemanticSharedBuffer(mw, voxel, pos, bytes, 0, 48);
    hxr3dVoxelSetBaseColorTexture(mw, voxel, sampler);
    Hxr3dMaterialHandle gauss = hxr3dCreateGaussianMaterial(aw);
    Hxr3dModelHandle lodModel = hxr3dCreateLodModel(w, node, lod, gauss);
    // Only some rounds render, so objects are freed both with and without a frame having used
    // them.
    if (render)
        hxr3dRenderViewer(viewer);

    // Entries follow creation order. The test reverses or shuffles them to check that no destroy
    // order leaves objects behind or frees an object still in use.
    d.push_back([=] { hxrSurfaceHandleDestroy(surface); });
    d.push_back([=] { hxr3dViewerHandleDestroy(viewer); });
    d.push_back([=] { hxr3dSceneHandleDestroy(scene); });
    d.push_back([=] { hxr3dSceneWriterHandleDestroy(w); });
    d.push_back([=] { hxr3dNodeHandleDestroy(root); });
    d.push_back([=] { hxr3dNodeHandleDestroy(camNode); });
    d.push_back([=] { hxr3dCameraHandleDestroy(camera); });
    d.push_back([=] { hxr3dSceneViewHandleDestroy(view); });
    d.push_back([=] { hxr3dSceneReaderHandleDestroy(reader); });
    d.push_back([=] { hxr3dNodeHandleDestroy(node); });
    d.push_back([=] { hxr3dNodeHandleDestroy(child); });
    d.push_back([=] { hxr3dMeshHandleDestroy(mesh); });
    d.push_back([=] { hxr3dMaterialWriterHandleDestroy(aw); });
    d.push_back([=] { hxr3dMaterialHandleDestroy(unlit); });
    d.push_back([=] { hxr3dMaterialHandleDestroy(clone); });
    d.push_back([=] { hxr3dTextureSamplerWriterHandleDestroy(xw); });
    d.push_back([=] { hxr3dTextureSamplerHandleDestroy(sampler); });
    d.push_back([=] { hxr3dModelHandleDestroy(model); });
    d.push_back([=] { hxr3dMeshWriterHandleDestroy(mw); });
    d.push_back([=] { hxr3dMeshHandleDestroy(fat); });
    d.push_back([=] { hxr3dMaterialHandleDestroy(fatMat); });
    d.push_back([=] { hxr3dModelHandleDestroy(fatModel); });
    d.push_back([=] { hxr3dClippingHandleDestroy(clip); });
    d.push_back([=] { hxr3dEquirectangularHandleDestroy(pano); });
    d.push_back([=] { hxr3dLightHandleDestroy(ambient); });
    d.push_back([=] { hxr3dLightHandleDestroy(ambientClone); });
    d.push_back([=] { hxr3dNodeHandleDestroy(lightNode); });
    d.push_back([=] { hxr3dLightHandleDestroy(sun); });
    d.push_back([=] { hxr3dLodMeshHandleDestroy(lod); });
    d.push_back([=] { hxr3dVoxelHandleDestroy(lodRoot); });
    d.push_back([=] { hxr3dVoxelHandleDestroy(voxel); });
    d.push_back([=] { hxr3dSharedBytesArrayHandleDestroy(bytes); });
    d.push_back([=] { hxr3dMaterialHandleDestroy(gauss); });
    d.push_back([=] { hxr3dModelHandleDestroy(lodModel); });
    return d;
}

TEST(HexarObjects, DestroyingHandlesInAnyOrderFreesEverything)
{
    // Twenty-four rounds. Round 0 destroys in creation order and round 1 in reverse. Later rounds
    // shuffle with a fixed seed, so a failing order repeats on every run. Rounds 0, 4, 8, 12, 16
    // and 20 render first.
    const uint64_t base = hxrLiveObjectCount();
    std::mt19937 rng(20240517);
    for (int round = 0; round < 24; ++round) {
        auto destroyers = buildEverything(round % 4 == 0);
        // The graph holds more than 30 live objects, which shows the count really rose before it
        // has to fall back.
        EXPECT_GT(hxrLiveObjectCount(), base + 30);
        if (round == 1)
            std::reverse(destroyers.begin(), destroyers.end());
        else if (round > 1)
            std::shuffle(destroyers.begin(), destroyers.end(), rng);
        for (auto& destroy : destroyers)
            destroy();
        // ASSERT_EQ stops at the first round that leaves objects alive and names that round.
        ASSERT_EQ(hxrLiveObjectCount(), base) << "round " << round;
    }
}

TEST(HexarObjects, EveryEntryPointAcceptsNull)
{
    // Out-parameters start nonzero so the test can see that a null call zeroes them: f6 is all
    // ones, and pick.hit is set to 1 below.
    float f6[6] = {1, 1, 1, 1, 1, 1};
    float m[16] = {};
    const float rgb[3] = {1, 1, 1};
    const uint8_t desc[20] = {2};
    uint32_t u1 = 7, u2 = 7;
    Hxr3dPickResult pick{};
    pick.hit = 1;
    const Hxr3dPickConfig pc{0xFFFF, 1, 1};
    Hxr3dMeshData md{};
    Hxr3dFatlineData fd{};
    Hxr3dPhongConfig phong{};
    Hxr3dPointCloudVisualMode mode{};
    const Hxr3dVoxelSemantic sem{};
    Hxr3dLineConfig line{};

    // Creators and getters answer null, queries false or zeros; setters do nothing.
    EXPECT_EQ(hxrCreateSurface(nullptr), nullptr);
    hxrSurfaceHandleDestroy(nullptr);
    EXPECT_EQ(hxr3dCreateViewer(nullptr), nullptr);
    hxr3dViewerHandleDestroy(nullptr);
    hxr3dSetPipelineLayerConfig(nullptr, 1, 2, 3);
    hxr3dSetViewerSceneViews(nullptr, nullptr, 3);
    hxr3dResizeViewer(nullptr, 10, 10);
    hxr3dRenderViewer(nullptr);
    hxr3dReportViewerGpuInfo(nullptr, nullptr);
    uint8_t rgba[4];
    // Reading a frame without a viewer fails, even with a real output buffer.
    EXPECT_FALSE(hxr3dReadViewerFrame(nullptr, rgba, 1, 1, 4));
    hxr3dSceneHandleDestroy(nullptr);
    hxr3dSetSceneBusinessId(nullptr, nullptr, 1);
    EXPECT_EQ(hxr3dCreateSceneWriter(nullptr), nullptr);
    hxr3dSceneWriterHandleDestroy(nullptr);
    EXPECT_EQ(hxr3dGetSceneRoot(nullptr), nullptr);
    EXPECT_EQ(hxr3dCreateSceneView(nullptr, nullptr), nullptr);
    hxr3dSetSceneViewBusinessId(nullptr, nullptr, 1);
    hxr3dSceneViewHandleDestroy(nullptr);
    EXPECT_EQ(hxr3dCreateSceneReader(nullptr), nullptr);
    hxr3dSceneReaderHandleDestroy(nullptr);
    hxr3dSetSceneBackgroundColor(nullptr, nullptr, 1, 1, 1, 1);
    EXPECT_EQ(hxr3dCreateEquirectangularBackground(nullptr), nullptr);
    hxr3dSetEquirectangularTextureSampler(nullptr, nullptr, nullptr);
    hxr3dSetEquirectangularPanoramaSpaceTransform(nullptr, nullptr, nullptr);
    hxr3dSetEquirectangularSamplingFlipU(nullptr, nullptr, true);
    hxr3dSetEquirectangularSamplingFlipV(nullptr, nullptr, true);
    hxr3dSetSceneEquirectangularBackground(nullptr, nullptr, nullptr);
    hxr3dEquirectangularHandleDestroy(nullptr);
    EXPECT_EQ(hxr3dCreateChildNode(nullptr, nullptr), nullptr);
    hxr3dSetNodeBusinessId(nullptr, nullptr, 1);
    EXPECT_EQ(hxr3dGetNodeBusinessId(nullptr), 0u);
    hxr3dSetNodeVisible(nullptr, nullptr, false);
    hxr3dSetNodeLayer(nullptr, nullptr, 1);
    hxr3dSetNodeMatrix(nullptr, nullptr, m);
    hxr3dAttachNode(nullptr, nullptr, nullptr);
    hxr3dDetachNode(nullptr, nullptr);
    hxr3dSetNodeClipping(nullptr, nullptr, nullptr);
    // With a null reader the query answers false and still writes zeros into the caller's six
    // floats. Passing a null output pointer as well also just answers false.
    EXPECT_FALSE(hxr3dGetNodeWorldBounding(nullptr, nullptr, f6));
    EXPECT_TRUE(std::all_of(f6, f6 + 6, [](float v) { return v == 0; }));
    EXPECT_FALSE(hxr3dGetNodeWorldBounding(nullptr, nullptr, nullptr));
    hxr3dNodeHandleDestroy(nullptr);
    EXPECT_EQ(hxr3dCreatePerspectiveCamera(nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(hxr3dCreateOrthogonalCamera(nullptr, nullptr, nullptr), nullptr);
    hxr3dSetPerspectiveCameraConfig(nullptr, nullptr, nullptr);
    hxr3dSetOrthogonalCameraConfig(nullptr, nullptr, nullptr);
    hxr3dSetCameraCullingFovScale(nullptr, nullptr, 1.2f);
    hxr3dSetCameraViewBound(nullptr, nullptr, nullptr);
    hxr3dSetCameraBusinessId(nullptr, nullptr, 1);
    hxr3dCameraHandleDestroy(nullptr);
    hxr3dMeshWriterHandleDestroy(nullptr);
    EXPECT_EQ(hxr3dCreateMesh(nullptr, &md), nullptr);
    hxr3dSetMeshConfig(nullptr, nullptr, nullptr);
    hxr3dMeshSetAttributeBuffer(nullptr, nullptr, desc, nullptr, 5);
    EXPECT_EQ(hxr3dCreateFatlineMesh(nullptr, &fd), nullptr);
    hxr3dSetFatlineMeshLineConfig(nullptr, nullptr, &line);
    hxr3dSetFatlineMeshWidth(nullptr, nullptr, 2);
    hxr3dMeshHandleDestroy(nullptr);
    EXPECT_EQ(hxr3dCreateModel(nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(hxr3dCreateLodModel(nullptr, nullptr, nullptr, nullptr), nullptr);
    hxr3dSetModelBusinessId(nullptr, nullptr, 1);
    hxr3dAttachModel(nullptr, nullptr, nullptr);
    hxr3dDetachModel(nullptr, nullptr);
    hxr3dSetModelMesh(nullptr, nullptr, nullptr);
    hxr3dSetModelMaterial(nullptr, nullptr, nullptr);
    hxr3dPointLodModelSetViewSpaceFixedSize(nullptr, nullptr, 2);
    hxr3dPointLodModelSetPointShape(nullptr, nullptr, true);
    EXPECT_EQ(hxr3dGetModelNode(nullptr), nullptr);
    hxr3dModelHandleDestroy(nullptr);
    hxr3dMaterialWriterHandleDestroy(nullptr);
    EXPECT_EQ(hxr3dMaterialHandleClone(nullptr), nullptr);
    hxr3dMaterialHandleDestroy(nullptr);
    hxr3dSetMaterialBusinessId(nullptr, nullptr, 1);
    hxr3dSetMaterialAlpha(nullptr, nullptr, 0.5f);
    hxr3dSetMaterialAlphaMode(nullptr, nullptr, 2);
    hxr3dSetMaterialAlphaCutoff(nullptr, nullptr, 0.5f);
    hxr3dSetMaterialDepthWriteEnabled(nullptr, nullptr, false);
    hxr3dSetMaterialFrontFace(nullptr, nullptr, true);
    hxr3dSetMaterialCullFace(nullptr, nullptr, &u1);
    EXPECT_EQ(hxr3dCreateUnlitMaterial(nullptr, rgb), nullptr);
    hxr3dSetUnlitMaterialColor(nullptr, nullptr, rgb);
    hxr3dSetUnlitMaterialTextureSampler(nullptr, nullptr, nullptr);
    EXPECT_EQ(hxr3dCreatePhongMaterial(nullptr, &phong), nullptr);
    hxr3dSetPhongMaterialDiffuseColor(nullptr, nullptr, rgb);
    hxr3dSetPhongMaterialSpecularColor(nullptr, nullptr, rgb);
    hxr3dSetPhongMaterialSpecularStrength(nullptr, nullptr, 1);
    hxr3dSetPhongMaterialSpecularShininess(nullptr, nullptr, 32);
    hxr3dSetPhongMaterialTextureSampler(nullptr, nullptr, nullptr);
    EXPECT_EQ(hxr3dCreateFatlineMaterial(nullptr, rgb, 0), nullptr);
    hxr3dSetFatlineMaterialColor(nullptr, nullptr, rgb);
    hxr3dSetFatlineMaterialStyle(nullptr, nullptr, 1);
    EXPECT_EQ(hxr3dCreateGaussianMaterial(nullptr), nullptr);
    hxr3dSetGaussianMaterialShBands(nullptr, nullptr, 3);
    EXPECT_EQ(hxr3dCreateTileUnlitVisual(nullptr), nullptr);
    EXPECT_EQ(hxr3dCreatePointCloudMaterial(nullptr, &mode, rgb, rgb), nullptr);
    hxr3dSetPointCloudVisualMode(nullptr, nullptr, &mode);
    hxr3dSetPointCloudVisualClampRange(nullptr, nullptr, rgb, rgb);
    hxr3dSetPointCloudVisualTexture(nullptr, nullptr, nullptr);
    EXPECT_EQ(hxr3dCreateHierarchyVisual(nullptr, true), nullptr);
    hxr3dSetHierarchyVisualGradientTexture(nullptr, nullptr, 0, 1, nullptr);
    EXPECT_EQ(hxr3dCreateAmbientLight(nullptr, rgb, 1), nullptr);
    EXPECT_EQ(hxr3dCreateDirectionalLight(nullptr, nullptr, rgb, 1), nullptr);
    hxr3dSetLightBusinessId(nullptr, nullptr, 1);
    hxr3dSetLightColor(nullptr, nullptr, rgb);
    hxr3dSetLightIntensity(nullptr, nullptr, 1);
    hxr3dDetachLight(nullptr, nullptr);
    EXPECT_EQ(hxr3dLightHandleClone(nullptr), nullptr);
    hxr3dLightHandleDestroy(nullptr);
    hxr3dTextureSamplerWriterHandleDestroy(nullptr);
    EXPECT_EQ(hxr3dCreateTextureFromImage(nullptr, desc, 20, 1, nullptr), nullptr);
    EXPECT_EQ(hxr3dCreateTextureFromRawPixels(nullptr, desc, 4, 1, 1, 1, nullptr), nullptr);
    hxr3dMarkTextureNotAlwaysResident(nullptr);
    hxr3dTextureSamplerHandleDestroy(nullptr);
    EXPECT_EQ(hxr3dCreateClipping(nullptr, nullptr), nullptr);
    hxr3dSetClippingPlanes(nullptr, nullptr, nullptr, 4);
    hxr3dSetClippingBusinessId(nullptr, nullptr, 1);
    hxr3dClippingHandleDestroy(nullptr);
    // A pick through a null view clears the result: hit becomes 0 and model null. With null config
    // and result, the call does nothing.
    hxr3dSceneViewPickNearestScreen(nullptr, 1, 1, &pc, &pick);
    EXPECT_EQ(pick.hit, 0);
    EXPECT_EQ(pick.model, nullptr);
    hxr3dSceneViewPickNearestScreen(nullptr, 1, 1, nullptr, nullptr);
    // Casting a ray through a null view answers false, whether or not an output array is given.
    EXPECT_FALSE(hxr3dSceneViewCastRay(nullptr, 1, 1, f6));
    EXPECT_FALSE(hxr3dSceneViewCastRay(nullptr, 1, 1, nullptr));
    EXPECT_EQ(hxr3dCreateLodMesh(nullptr, 1, 3), nullptr);
    EXPECT_EQ(hxr3dLodMeshGetRoot(nullptr), nullptr);
    hxr3dLodMeshSetLodLayout(nullptr, nullptr, 1);
    hxr3dLodMeshSetRefineMode(nullptr, nullptr, true);
    hxr3dLodMeshSetVisibleThreshold(nullptr, nullptr, 1);
    hxr3dLodMeshSetMaxDrawingVertexCount(nullptr, nullptr, 1);
    hxr3dLodMeshSetRootSpacing(nullptr, nullptr, 1);
    hxr3dLodMeshSetParentTileOverlayDiscardEnabled(nullptr, nullptr, true, false);
    hxr3dLodMeshSetSpatialDensity(nullptr, nullptr, 1);
    hxr3dLodMeshHandleDestroy(nullptr);
    EXPECT_EQ(hxr3dVoxelCreateChild(nullptr, nullptr, 1), nullptr);
    hxr3dVoxelSetBoundingBox(nullptr, nullptr, f6);
    hxr3dVoxelSetGeometryError(nullptr, nullptr, 1);
    hxr3dVoxelSetHasContent(nullptr, nullptr, true);
    hxr3dVoxelMarkAsProxy(nullptr, nullptr);
    hxr3dVoxelSetSpatialDensity(nullptr, nullptr, 1);
    hxr3dVoxelSetIndexBuffer(nullptr, nullptr, &u1, 1);
    hxr3dVoxelSetIndexSharedBuffer(nullptr, nullptr, nullptr, 0, 4);
    hxr3dVoxelSetSemanticBuffer(nullptr, nullptr, sem, f6, 2);
    hxr3dVoxelSetSemanticSharedBuffer(nullptr, nullptr, sem, nullptr, 0, 4);
    hxr3dVoxelSetBaseColorTexture(nullptr, nullptr, nullptr);
    hxr3dVoxelClearAttributes(nullptr, nullptr);
    hxr3dVoxelHandleDestroy(nullptr);
    EXPECT_EQ(hxr3dWrapIntoShared(nullptr, 4), nullptr);
    hxr3dSharedBytesArrayHandleDestroy(nullptr);
    hxr3dGetDefaultStreamConfig(nullptr);
    hxr3dSetStreamingRequestCallback(nullptr);
    hxr3dSetStreamingProgressCallback(nullptr);
    // The cache usage query accepts null out-pointers and real ones alike. The test checks only
    // that both calls return.
    hxr3dGetLruCacheUsage(nullptr, nullptr);
    hxr3dGetLruCacheUsage(&u1, &u2);
    // Nothing has started an async sort task, so none is in flight.
    EXPECT_EQ(hxr3dQueryAsyncSortTaskOnFlightCount(), 0);

    // A null writer with a real object changes nothing; a handle of another kind counts as null.
    SceneBuilder s;
    // A real node paired with a null writer keeps its business id at 0, so setters need both
    // handles.
    Hxr3dNodeHandle n = s.addNode();
    hxr3dSetNodeBusinessId(nullptr, n, 9);
    EXPECT_EQ(hxr3dGetNodeBusinessId(n), 0u);
    // A scene or writer handle passed where a node is expected counts as null. The getter answers
    // 0, destroying does nothing, and no child is created under it.
    EXPECT_EQ(hxr3dGetNodeBusinessId(reinterpret_cast<Hxr3dNodeHandle>(s.scene)), 0u);
    hxr3dNodeHandleDestroy(reinterpret_cast<Hxr3dNodeHandle>(s.writer)); // ignored: not a node
    EXPECT_EQ(hxr3dCreateChildNode(s.writer, reinterpret_cast<Hxr3dNodeHandle>(s.scene)), nullptr);
    // A mesh model needs every part.
    Hxr3dMeshHandle mesh = cubeMesh();
    // A model without a material is refused. The mesh handle is then released here, since no model
    // holds it.
    EXPECT_EQ(hxr3dCreateModel(s.writer, n, mesh, nullptr), nullptr);
    hxr3dMeshHandleDestroy(mesh);
}

TEST(HexarObjects, SharedByteArraysAcrossThreads)
{
    // Live objects are counted before and after. Every array must be freed no matter which thread
    // drops its last reference.
    const uint64_t base = hxrLiveObjectCount();
    // Wrapped arrays are freed when the last reference goes, on whichever thread that is.
    std::vector<Hxr3dSharedBytesHandle> made(400);
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&, t] {
            for (int i = t; i < 400; i += 4) {
                // Array i holds 64 + i floats and is wrapped with its size in bytes, i.e. four per
                // float. Example: i = 3 gives 67 floats and 268 bytes.
                float* a = hxr3dAllocAndLeakFloat(uint32_t(64 + i));
                ASSERT_NE(a, nullptr);
                for (int k = 0; k < 64 + i; ++k)
                    a[k] = float(k);
                made[size_t(i)] = hxr3dWrapIntoShared(a, uint32_t((64 + i) * 4));
            }
        });
    }
    // Creation has to finish before destruction starts. Destroying happens on a new set of
    // threads, not the creating ones.
    for (auto& w : workers)
        w.join();
    workers.clear();
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            for (int i = t; i < 400; i += 4)
                hxr3dSharedBytesArrayHandleDestroy(made[size_t(i)]);
        });
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(hxrLiveObjectCount(), base);

    // Limits: no array for 0 or 2^30 floats; a length beyond the array frees it and answers null;
    // wrapping twice answers null the second time.
    EXPECT_EQ(hxr3dAllocAndLeakFloat(0), nullptr);
    EXPECT_EQ(hxr3dAllocAndLeakFloat(1u << 30), nullptr);
    // Twenty bytes exceed the 16 bytes held by four floats. The wrap answers null and frees a, so
    // a must not be used again.
    float* a = hxr3dAllocAndLeakFloat(4);
    EXPECT_EQ(hxr3dWrapIntoShared(a, 20), nullptr);
    // The first wrap takes b over. A second wrap of the same pointer answers null, and b stays
    // owned by sb until sb is destroyed.
    float* b = hxr3dAllocAndLeakFloat(4);
    Hxr3dSharedBytesHandle sb = hxr3dWrapIntoShared(b, 16);
    ASSERT_NE(sb, nullptr);
    EXPECT_EQ(hxr3dWrapIntoShared(b, 16), nullptr);
    // Destroying sb frees b, bringing the count back to where the test started.
    hxr3dSharedBytesArrayHandleDestroy(sb);
    EXPECT_EQ(hxrLiveObjectCount(), base);
}

} // namespace
