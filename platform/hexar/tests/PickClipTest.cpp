// Clipping planes, nearest picks through scene views, and world rays.
#include "HexarTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace hexar::test;

namespace {

Hxr3dClippingHandle clipping(SceneBuilder& s, std::initializer_list<Hxr3dClip> planes)
{
    Hxr3dClippingHandle c = hxr3dCreateClipping(s.writer, nullptr);
    std::vector<Hxr3dClip> list(planes);
    hxr3dSetClippingPlanes(s.writer, c, list.data(), uint32_t(list.size()));
    return c;
}

TEST(HexarClipping, PlaneCutsTheCubeInTheNodesLocalSpace)
{
    Offscreen out(128, 128);
    SceneBuilder s;
    s.background(0.2f, 0.2f, 0.2f);
    const float eye[3] = {2.2f, -2.9f, 2.0f}, target[3] = {0, 0, 0};
    auto view = s.view(s.perspectiveCamera(eye, target, 45.0f));
    Hxr3dNodeHandle node = s.addNode();
    s.model(node, cubeMesh(), s.unlit(1, 1, 1));
    // Keep what lies below z = 0.1: the top (blue) goes and the inside of the walls shows.
    Hxr3dClippingHandle cut = clipping(s, {{0, 0, 1, -0.1f}});
    hxr3dSetNodeClipping(s.writer, node, cut);
    out.setViews({view});
    QImage image = out.render();
    ASSERT_FALSE(image.isNull());
    QString why;
    EXPECT_TRUE(matchesGolden(image, QStringLiteral("clipped-cube"), &why)) << why.toStdString();
    EXPECT_FALSE(near(pixel(image, 64, 44), QColor(0, 0, 255), 40)) << pixel(image, 64, 44).name().toStdString();
    EXPECT_TRUE(near(pixel(image, 80, 72), QColor(255, 0, 0))); // the lower part of +X stays

    // The planes are in the carrying node's space: on a parent raised by 1 the cut moves up with it.
    float m[16];
    translation(0, 0, 1, m);
    Hxr3dNodeHandle raised = s.addNode(nullptr, m);
    translation(0, 0, -1, m);
    hxr3dSetNodeMatrix(s.writer, node, m);
    hxr3dAttachNode(s.writer, raised, node);
    hxr3dSetNodeClipping(s.writer, node, nullptr);
    hxr3dSetNodeClipping(s.writer, raised, cut);
    image = out.render();
    EXPECT_TRUE(near(pixel(image, 64, 44), QColor(0, 0, 255))) << pixel(image, 64, 44).name().toStdString();

    // Two planes keep their intersection; an empty list removes the cut; a clipping on the root cuts
    // the whole scene.
    // In the parent's space the cube spans z -1.5 .. -0.5: keep z <= -1 (world z <= 0) and x >= 0.
    Hxr3dClippingHandle slab = clipping(s, {{0, 0, 1, 1}, {-1, 0, 0, 0}});
    hxr3dSetNodeClipping(s.writer, raised, slab);
    image = out.render();
    EXPECT_FALSE(near(pixel(image, 64, 44), QColor(0, 0, 255), 40));
    EXPECT_TRUE(near(pixel(image, 80, 72), QColor(255, 0, 0)));
    EXPECT_FALSE(near(pixel(image, 48, 72), QColor(255, 0, 255), 40)); // -Y face at x < 0 is gone
    hxr3dSetClippingPlanes(s.writer, slab, nullptr, 0);
    image = out.render();
    EXPECT_TRUE(near(pixel(image, 64, 44), QColor(0, 0, 255)));
    Hxr3dClippingHandle all = clipping(s, {{0, 0, 1, 100}}); // keeps only z <= -100
    hxr3dSetNodeClipping(s.writer, s.root, all);
    image = out.render();
    EXPECT_TRUE(near(pixel(image, 64, 64), QColor(51, 51, 51)));
    for (auto c : {cut, slab, all})
        hxr3dClippingHandleDestroy(c);
}

struct PickScene {
    Offscreen out{100, 100};
    SceneBuilder s;
    Hxr3dSceneViewHandle view;
    Hxr3dSceneReaderHandle reader = nullptr;

    PickScene()
    {
        const float eye[3] = {0, 0, 10}, target[3] = {0, 0, 0};
        view = s.view(s.perspectiveCamera(eye, target, 40.0f));
        out.setViews({view});
        reader = hxr3dCreateSceneReader(view);
    }
    ~PickScene() { hxr3dSceneReaderHandleDestroy(reader); }

    Hxr3dNodeHandle node(float x, float y, float z, uint64_t id, Hxr3dNodeHandle parent = nullptr)
    {
        float m[16];
        translation(x, y, z, m);
        Hxr3dNodeHandle n = s.addNode(parent, m);
        hxr3dSetNodeBusinessId(s.writer, n, id);
        return n;
    }

    struct Hit {
        bool hit = false;
        uint64_t nodeId = 0, key = 0;
        float point[3] = {};
        float value = 0;
    };
    // A pick the way the scene bridge makes it: model -> node -> id, both handles destroyed.
    Hit pick(float x, float y, uint16_t mask, float tolerance = 0, float secondary = 0)
    {
        const Hxr3dPickConfig cfg{mask, tolerance, secondary};
        Hxr3dPickResult r{};
        hxr3dSceneViewPickNearestScreen(reader, x, y, &cfg, &r);
        Hit h;
        h.hit = r.hit;
        h.key = r.key;
        h.value = r.value;
        std::copy(r.point, r.point + 3, h.point);
        if (r.model) {
            Hxr3dNodeHandle n = hxr3dGetModelNode(r.model);
            h.nodeId = hxr3dGetNodeBusinessId(n);
            hxr3dNodeHandleDestroy(n);
            hxr3dModelHandleDestroy(r.model);
        }
        return h;
    }
};

// Pixel of a world point seen by the camera of PickScene (eye at z 10, 40 degrees, 100 x 100).
void screenOf(float x, float y, float z, float& sx, float& sy)
{
    const float t = std::tan(20.0f * float(M_PI) / 180.0f) * (10.0f - z);
    sx = 50.0f + x / t * 50.0f;
    sy = 50.0f - y / t * 50.0f;
}

TEST(HexarPicking, NearestHitAnswersTheNodeIdAndWorldPoint)
{
    const uint64_t base = hxrLiveObjectCount();
    {
        PickScene p;
        p.s.model(p.node(-1.5f, 0, 0, 101), cubeMesh(), p.s.unlit(1, 1, 1));
        Hxr3dNodeHandle handles = p.node(1.5f, 0, 0, 0);
        hxr3dSetNodeLayer(p.s.writer, handles, 0x8000);
        p.s.model(p.node(0, 0, 0, 102, handles), cubeMesh(), p.s.unlit(1, 1, 1)); // inherits 0x8000
        Hxr3dNodeHandle hidden = p.node(0, 1.5f, 0, 103);
        hxr3dSetNodeVisible(p.s.writer, hidden, false);
        p.s.model(hidden, quadMesh(-0.5f, -0.5f, 0.5f, 0.5f), p.s.unlit(1, 1, 1));
        Hxr3dNodeHandle cube = p.node(0, -1.5f, 0, 105);
        hxr3dSetNodeLayer(p.s.writer, cube, 0); // explicit 0: the default layer
        p.s.model(cube, cubeMesh(0.3f), p.s.unlit(1, 1, 1));
        // Nested under a cube: a higher quad hides the lower one.
        Hxr3dNodeHandle stack = p.node(0, 1.5f, 0, 106);
        p.s.model(stack, quadMesh(-0.4f, -0.4f, 0.4f, 0.4f, 0.0f), p.s.unlit(1, 1, 1));
        p.s.model(p.node(0, 0, 1.0f, 107, stack), quadMesh(-0.2f, -0.2f, 0.2f, 0.2f), p.s.unlit(1, 1, 1));
        p.out.render();

        float sx, sy;
        screenOf(-1.5f, 0, 0.5f, sx, sy);
        PickScene::Hit h = p.pick(sx, sy, 0x1FFF);
        ASSERT_TRUE(h.hit);
        EXPECT_EQ(h.nodeId, 101u);
        EXPECT_NEAR(h.point[0], -1.5f, 1e-3);
        EXPECT_NEAR(h.point[1], 0.0f, 1e-3);
        EXPECT_NEAR(h.point[2], 0.5f, 1e-4);
        EXPECT_NEAR(h.value, 9.5f, 1e-3);
        EXPECT_FALSE(p.pick(sx, sy, 0x8000).hit);

        // Layers: 0x8000 only for the mask that has it; mask 0 set explicitly is the default layer.
        screenOf(1.5f, 0, 0.5f, sx, sy);
        EXPECT_FALSE(p.pick(sx, sy, 0x1FFF).hit);
        EXPECT_EQ(p.pick(sx, sy, 0x8000).nodeId, 102u);
        EXPECT_EQ(p.pick(sx, sy, 0xFFFF).nodeId, 102u);
        screenOf(0, -1.5f, 0.3f, sx, sy);
        EXPECT_EQ(p.pick(sx, sy, 0x1FFF).nodeId, 105u);
        EXPECT_EQ(p.pick(sx, sy, 0xFFFF).nodeId, 105u);
        EXPECT_FALSE(p.pick(sx, sy, 0x8000).hit);

        // Hidden subtrees are not hit; the nearer of two surfaces wins.
        screenOf(0, 1.5f, 1.0f, sx, sy);
        h = p.pick(sx, sy, 0xFFFF);
        EXPECT_EQ(h.nodeId, 107u);
        EXPECT_NEAR(h.value, 9.0f, 1e-3);
        screenOf(0.3f, 1.5f, 0.0f, sx, sy);
        EXPECT_EQ(p.pick(sx, sy, 0xFFFF).nodeId, 106u);
        hxr3dSetNodeVisible(p.s.writer, stack, false);
        EXPECT_FALSE(p.pick(sx, sy, 0xFFFF).hit);

        // Outside the viewport, or an empty background: no hit, zeros.
        EXPECT_FALSE(p.pick(150, 50, 0xFFFF).hit);
        h = p.pick(2, 2, 0xFFFF);
        EXPECT_FALSE(h.hit);
        EXPECT_EQ(h.nodeId, 0u);
    }
    EXPECT_EQ(hxrLiveObjectCount(), base);
}

TEST(HexarPicking, LinesFatLinesAndPointsWithinTheirTolerance)
{
    PickScene p;
    const float rgb[3] = {1, 1, 1};
    Hxr3dMaterialHandle fatMat = p.s.material([&](auto aw) { return hxr3dCreateFatlineMaterial(aw, rgb, 0); });
    const Hxr3dPointCloudVisualMode mode{1, 1, 1, 0, 0, 0, 0};
    Hxr3dMaterialHandle pointMat =
        p.s.material([&](auto aw) { return hxr3dCreatePointCloudMaterial(aw, &mode, rgb, rgb); });
    // A fat line 4 px wide along x at y = -1.5, a thin line along x at y = 1.5 (second segment).
    p.s.model(p.node(0, 0, 0, 201), fatLine({-1, -1.5f, 0, 1, -1.5f, 0}, {0, 1}, 4), fatMat);
    p.s.model(p.node(0, 0, 0, 202), lineMesh({-3, 3, 0, -2, 3, 0, -1, 1.5f, 0, 1, 1.5f, 0}), p.s.unlit(1, 1, 1));
    // One point at (2, 0, 0) in a LoD point cloud with points 6 px wide; the model hangs on the node.
    LodFixture lod(77);
    lod.points(lod.root, {2, 0, 0});
    Hxr3dModelHandle cloud = hxr3dCreateLodModel(p.s.writer, p.node(0, 0, 0, 203), lod.mesh, pointMat);
    hxr3dPointLodModelSetViewSpaceFixedSize(p.s.writer, cloud, 6);
    p.s.models.push_back(cloud);
    p.out.render();

    float sx, sy;
    screenOf(0.2f, -1.5f, 0, sx, sy);
    PickScene::Hit h = p.pick(sx, sy + 1.5f, 0xFFFF); // inside the half width
    EXPECT_EQ(h.nodeId, 201u);
    EXPECT_EQ(h.key, 0u);
    EXPECT_NEAR(h.point[0], 0.2f, 0.02f);
    EXPECT_NEAR(h.point[1], -1.5f, 1e-3);
    EXPECT_FALSE(p.pick(sx, sy + 5, 0xFFFF).hit);
    EXPECT_EQ(p.pick(sx, sy + 5, 0xFFFF, 4).nodeId, 201u); // tolerance reaches it

    screenOf(0.5f, 1.5f, 0, sx, sy);
    h = p.pick(sx, sy + 0.3f, 0xFFFF);
    EXPECT_EQ(h.nodeId, 202u);
    EXPECT_EQ(h.key, 1u); // the second segment
    EXPECT_FALSE(p.pick(sx, sy + 3, 0xFFFF).hit);
    EXPECT_EQ(p.pick(sx, sy + 3, 0xFFFF, 3).nodeId, 202u);

    // Points: half their size, plus the secondary tolerance; the key is the voxel id.
    screenOf(2, 0, 0, sx, sy);
    h = p.pick(sx + 2, sy, 0xFFFF);
    EXPECT_EQ(h.nodeId, 203u);
    EXPECT_EQ(h.key, 77u);
    EXPECT_NEAR(h.point[0], 2.0f, 1e-4);
    EXPECT_FALSE(p.pick(sx + 6, sy, 0xFFFF).hit);
    EXPECT_EQ(p.pick(sx + 6, sy, 0xFFFF, 0, 4).nodeId, 203u);
}

TEST(HexarPicking, ClippedAwayAndCulledGeometryIsNotHit)
{
    PickScene p;
    Hxr3dNodeHandle n = p.node(0, 0, 0, 301);
    p.s.model(n, cubeMesh(), p.s.unlit(1, 1, 1));
    Hxr3dClippingHandle cut = clipping(p.s, {{0, 0, 1, -0.1f}});
    hxr3dSetNodeClipping(p.s.writer, n, cut);
    // Through the opening the inside of the bottom face is hit.
    PickScene::Hit h = p.pick(50, 50, 0xFFFF);
    ASSERT_TRUE(h.hit);
    EXPECT_NEAR(h.point[2], -0.5f, 1e-4);
    EXPECT_NEAR(h.value, 10.5f, 1e-3);
    // Culling the back faces leaves nothing to hit through the opening (the bottom is seen from behind).
    const uint32_t back = HXR3D_CULL_BACK;
    withMaterialWriter([&](auto aw) { hxr3dSetMaterialCullFace(aw, p.s.materials.back(), &back); });
    EXPECT_FALSE(p.pick(50, 50, 0xFFFF).hit);
    hxr3dClippingHandleDestroy(cut);
}

TEST(HexarPicking, RayAlongAnAxisHitsTheExpectedTriangle)
{
    Offscreen out(80, 80);
    SceneBuilder s;
    const float eye[3] = {0, 0, 10}, target[3] = {0, 0, 0};
    Hxr3dSceneViewHandle ortho = s.view(s.orthoCamera(eye, target, 2.0f));
    // A 4 x 4 grid over [-2, 2]^2 at z = 0; cell (i, j) holds triangles 2(4j + i) (lower right half)
    // and 2(4j + i) + 1.
    MeshArrays g;
    for (int j = 0; j <= 4; ++j)
        for (int i = 0; i <= 4; ++i)
            g.positions.insert(g.positions.end(), {float(i) - 2, float(j) - 2, 0});
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            const uint32_t v = uint32_t(j * 5 + i);
            g.indices32.insert(g.indices32.end(), {v, v + 1, v + 6, v + 6, v + 5, v});
        }
    Hxr3dMeshHandle grid = makeMesh(g);
    Hxr3dNodeHandle node = s.addNode();
    hxr3dSetNodeBusinessId(s.writer, node, 9);
    s.model(node, grid, s.unlit(1, 1, 1));
    out.setViews({ortho});
    Hxr3dSceneReaderHandle reader = hxr3dCreateSceneReader(ortho);

    // Viewer pixel (52, 30): world (0.6, 0.5), cell (2, 2), lower right half.
    float ray[6];
    ASSERT_TRUE(hxr3dSceneViewCastRay(reader, 52, 30, ray));
    EXPECT_NEAR(ray[0], 0.6f, 1e-5);
    EXPECT_NEAR(ray[1], 0.5f, 1e-5);
    EXPECT_NEAR(ray[2], 10.0f - 0.01f, 1e-4); // on the near plane
    EXPECT_NEAR(ray[3], 0.0f, 1e-6);
    EXPECT_NEAR(ray[4], 0.0f, 1e-6);
    EXPECT_NEAR(ray[5], -1.0f, 1e-6);
    const Hxr3dPickConfig cfg{0xFFFF, 0, 0};
    const struct {
        float x, y;
        uint64_t triangle;
    } cases[] = {{52, 30, 2 * (4 * 2 + 2) + 0}, {46, 26, 2 * (4 * 2 + 2) + 1}, {14, 74, 0}, {74, 4, 31}};
    for (const auto& c : cases) {
        Hxr3dPickResult r{};
        hxr3dSceneViewPickNearestScreen(reader, c.x, c.y, &cfg, &r);
        EXPECT_TRUE(r.hit);
        EXPECT_EQ(r.key, c.triangle) << c.x << "," << c.y;
        EXPECT_NEAR(r.value, 10.0f, 1e-4);
        hxr3dModelHandleDestroy(r.model);
    }

    // A perspective ray starts at the eye and has unit length; a degenerate camera gives none.
    Hxr3dCameraHandle persp = s.perspectiveCamera(eye, target, 90.0f);
    Hxr3dSceneViewHandle pv = s.view(persp);
    out.setViews({pv});
    Hxr3dSceneReaderHandle pr = hxr3dCreateSceneReader(pv);
    ASSERT_TRUE(hxr3dSceneViewCastRay(pr, 80, 40, ray));
    EXPECT_NEAR(ray[2], 10.0f, 1e-5);
    EXPECT_NEAR(ray[3], std::sqrt(0.5f), 1e-5); // 45 degrees to the right
    EXPECT_NEAR(ray[5], -std::sqrt(0.5f), 1e-5);
    const float zeros[16] = {};
    hxr3dSetNodeMatrix(s.writer, s.nodes[s.nodes.size() - 1], zeros);
    EXPECT_FALSE(hxr3dSceneViewCastRay(pr, 40, 40, ray));
    hxr3dSceneReaderHandleDestroy(pr);
    hxr3dSceneReaderHandleDestroy(reader);
}

TEST(HexarPicking, ScreenPointsAreViewerPixels)
{
    // A 40 x 40 stage at the top right of a 100 x 100 viewer, over a main stage.
    PickScene p;
    p.s.model(p.node(0, 0, 0, 1), quadMesh(-5, -5, 5, 5), p.s.unlit(1, 1, 1));
    SceneBuilder corner;
    const float top[3] = {0, 0, 5}, origin[3] = {0, 0, 0};
    const float bound[4] = {0.4f, 0.4f, 0.6f, 0.0f};
    Hxr3dSceneViewHandle cv = corner.view(corner.orthoCamera(top, origin, 1.0f), bound);
    Hxr3dNodeHandle n = corner.addNode();
    hxr3dSetNodeBusinessId(corner.writer, n, 2);
    corner.model(n, quadMesh(0, 0, 1, 1), corner.unlit(1, 0, 0)); // upper right quarter of the stage
    p.out.setViews({p.view, cv});
    Hxr3dSceneReaderHandle r = hxr3dCreateSceneReader(cv);
    const Hxr3dPickConfig cfg{0xFFFF, 3, 3};
    for (const auto& c : std::initializer_list<std::pair<float, bool>>{{90, true}, {70, false}}) {
        Hxr3dPickResult res{};
        hxr3dSceneViewPickNearestScreen(r, c.first, 10, &cfg, &res);
        EXPECT_EQ(res.hit != 0, c.second) << c.first;
        hxr3dModelHandleDestroy(res.model);
    }
    hxr3dSceneReaderHandleDestroy(r);
}

} // namespace
