// Meshes, materials and lights over the real engine: every class makes a live engine object, a new
// material draws with the render state its getters report, and nothing is left behind.
#include "SceneResource/FatlineMaterialImpl.h"
#include "SceneResource/LodMaterialImpl.h"
#include "SceneResource/MaterialImpl.h"
#include "SceneResource/MeshImpl.h"

#include <SceneBridge/FatlineMaterial.h>
#include <SceneBridge/FatlineMesh.h>
#include <SceneBridge/IdManager.h>
#include <SceneBridge/Light.h>
#include <SceneBridge/LodMaterial.h>
#include <SceneBridge/Material.h>
#include <SceneBridge/Mesh.h>
#include <SceneBridge/Scene.h>

#include "support/TestIds.h"

#include <hexar/hexar.h>

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace mervik::SceneBridge {
namespace {

using test::freshId;

TEST(HexarResources, EveryClassMakesALiveEngineObject)
{
    // The baseline is taken before the scene exists, so the final equality covers the scene as
    // well as every mesh, material and light made in the block.
    const std::uint64_t liveBefore = hxrLiveObjectCount();
    {
        Scene scene(freshId(), SceneType::Scene3d);
        std::vector<float> positions{0, 0, 0, 1, 0, 0, 0, 1, 0};
        std::vector<std::uint16_t> indices{0, 1, 2};
        MeshConfig config;
        config.topology = PrimitiveTopology::TriangleList;
        // MeshConfig holds raw pointers into these vectors, and positionCount counts floats, not
        // vertices: 9 floats make the 3 vertices.
        config.positions = positions.data();
        config.positionCount = 9;
        config.indices16 = indices.data();
        config.index16Count = 3;
        // Taken after the scene has its engine objects, so the later check counts only what the
        // eleven resources below add.
        const std::uint64_t withObjects = hxrLiveObjectCount();

        const Mesh mesh(freshId(), config);
        const FatlineMesh line(freshId());
        const UnlitMaterial unlit(freshId(), UnlitMaterialConfig{{1, 1, 1, 1}});
        const PhongMaterial phong(freshId(), PhongMaterialConfig{{1, 0, 0}, {1, 1, 1}, 0.5f, 32});
        const FatlineMaterial fat(freshId(), FatlineMaterialConfig());
        const PointCloudMaterial cloud(freshId(), PointCloudMaterialConfig());
        const GaussianMaterial splats(freshId(), GaussianMaterialConfig());
        const HierarchyMaterial tree(freshId(), HierarchyMaterialConfig());
        const TileUnlitMaterial tiles(freshId(), TileUnlitMaterialConfig());
        const AmbientLight ambient(freshId(), scene.getId(), {0.2f, 0.2f, 0.2f});
        const DirectionalLight sun(freshId(), scene.getId(), {1, 1, 1});
        // Each failure message gives the index in this order: 0 is the mesh, 1 the fatline mesh,
        // and so on up to 10, the directional light.
        const bool valid[] = {mesh.isValid(),  line.isValid(),  unlit.isValid(), phong.isValid(),
                              fat.isValid(),   cloud.isValid(), splats.isValid(), tree.isValid(),
                              tiles.isValid(), ambient.isValid(), sun.isValid()};
        for (std::size_t i = 0; i < std::size(valid); ++i)
            EXPECT_TRUE(valid[i]) << "object " << i;
        // More than 10 new live objects means at least 11, which is as many as the objects built
        // above.
        EXPECT_GT(hxrLiveObjectCount(), withObjects + 10);
    }
    // Leaving the block destroys the scene and every resource, so the count must come back exactly
    // to the baseline.
    EXPECT_EQ(hxrLiveObjectCount(), liveBefore);
}

// An offscreen viewer drawing one engine scene through an orthographic camera at (0, 0, 10) that looks
// down onto the origin, one unit to each side of the 32 x 32 pixel image.
class TopView
{
public:
    // Handles are created in dependency order: surface, viewer, scene, writer, root, camera node,
    // camera, view. Each call takes a handle made before it.
    TopView()
    {
        const HxrSurfaceDesc desc{0, kSize, kSize};
        m_surface = hxrCreateSurface(&desc);
        m_viewer = hxr3dCreateViewer(m_surface);
        hxr3dResizeViewer(m_viewer, kSize, kSize);
        m_scene = hxr3dCreateScene();
        m_writer = hxr3dCreateSceneWriter(m_scene);
        m_root = hxr3dGetSceneRoot(m_scene);
        // The translation sits in elements 12 to 14, so this matrix, read column by column, places
        // the camera node at z = 10.
        float eye[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1};
        m_cameraNode = hxr3dCreateChildNode(m_writer, m_root);
        hxr3dSetNodeMatrix(m_writer, m_cameraNode, eye);
        // The camera at z = 10 sees depths from 0.01 to 100 in front of it. That range takes in
        // both test quads, at z = 1 and z = -1. The other four values give one unit to each side.
        const float ortho[6] = {0.01f, 100.0f, -1, 1, 1, -1};
        m_camera = hxr3dCreateOrthogonalCamera(m_writer, m_cameraNode, ortho);
        m_view = hxr3dCreateSceneView(m_writer, m_camera);
        // Pixels that no model covers read back as 0, 0, 0.
        hxr3dSetSceneBackgroundColor(m_writer, m_scene, 0, 0, 0, 1);
        hxr3dSetViewerSceneViews(m_viewer, &m_view, 1);
    }
    // Handles are released roughly in reverse order of creation. The models go first because they
    // were made through the writer under the root.
    ~TopView()
    {
        for (Hxr3dModelHandle model : m_models)
            hxr3dModelHandleDestroy(model);
        hxr3dSceneViewHandleDestroy(m_view);
        hxr3dCameraHandleDestroy(m_camera);
        hxr3dNodeHandleDestroy(m_cameraNode);
        hxr3dNodeHandleDestroy(m_root);
        hxr3dSceneWriterHandleDestroy(m_writer);
        hxr3dSceneHandleDestroy(m_scene);
        hxr3dViewerHandleDestroy(m_viewer);
        hxrSurfaceHandleDestroy(m_surface);
    }
    // The class owns raw engine handles, and a copy would release each of them twice.
    TopView(const TopView&) = delete;
    TopView& operator=(const TopView&) = delete;

    // Draws the mesh with the material, in the order of the calls.
    void add(const Mesh& mesh, const UnlitMaterial& material)
    {
        // The model takes only the engine handles of the mesh and material, so those objects have
        // to be alive when render() draws.
        m_models.push_back(hxr3dCreateModel(m_writer, m_root, mesh.impl()->getHxrMesh()->handle(),
                                            material.impl()->getHxrMaterial()->handle()));
    }
    // RGBA of the rendered frame, top row first.
    std::vector<std::uint8_t> render()
    {
        hxr3dRenderViewer(m_viewer);
        // 32 x 32 pixels at 4 bytes each gives 4096 bytes, read with a stride of 128 bytes per
        // row.
        std::vector<std::uint8_t> rgba(kSize * kSize * 4);
        // A failed read returns an empty vector, which callers test before indexing.
        if (!hxr3dReadViewerFrame(m_viewer, rgba.data(), kSize, kSize, kSize * 4))
            rgba.clear();
        return rgba;
    }

    // With the view spanning -1 to 1, each pixel covers 2 / 32 = 0.0625 units.
    static constexpr std::uint32_t kSize = 32;

private:
    HxrSurfaceHandle m_surface = nullptr;
    Hxr3dViewerHandle m_viewer = nullptr;
    Hxr3dSceneHandle m_scene = nullptr;
    Hxr3dSceneWriterHandle m_writer = nullptr;
    Hxr3dNodeHandle m_root = nullptr;
    Hxr3dNodeHandle m_cameraNode = nullptr;
    Hxr3dCameraHandle m_camera = nullptr;
    Hxr3dSceneViewHandle m_view = nullptr;
    std::vector<Hxr3dModelHandle> m_models;
};

// A quad from (x0, y0) to (x1, y1) at height z; clockwise seen from above when flipped.
Mesh quad(float x0, float y0, float x1, float y1, float z, bool flipped)
{
    // The corners run (x0, y0), (x1, y0), (x1, y1), (x0, y1), which is counter-clockwise seen from
    // +z. The cw list reverses each triangle's winding.
    std::vector<float> positions{x0, y0, z, x1, y0, z, x1, y1, z, x0, y1, z};
    std::vector<std::uint16_t> ccw{0, 1, 2, 0, 2, 3}, cw{0, 2, 1, 0, 3, 2};
    std::vector<std::uint16_t>& indices = flipped ? cw : ccw;
    MeshConfig config;
    config.topology = PrimitiveTopology::TriangleList;
    config.positions = positions.data();
    // This count is also in floats: 12 for four vertices, with 6 indices for two triangles.
    config.positionCount = std::uint32_t(positions.size());
    config.indices16 = indices.data();
    config.index16Count = std::uint32_t(indices.size());
    // The vectors live only inside this function, so the config's pointers are valid only while
    // the Mesh is being constructed here.
    return Mesh(freshId(), config);
}

std::array<int, 3> rgbAt(const std::vector<std::uint8_t>& rgba, std::uint32_t x, std::uint32_t y)
{
    // Byte offset of pixel (x, y), alpha skipped. For (2, 16) it is (16 * 32 + 2) * 4 = 2056.
    const std::size_t i = (std::size_t(y) * TopView::kSize + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
}

TEST(HexarResources, ANewMaterialDrawsOpaqueWithDepthWrittenAndBothFaces)
{
    TopView view;
    // Red, with an alpha of 0.3 that opaque drawing ignores; its quad faces away from the camera and
    // lies nearer than the blue one drawn after it.
    const UnlitMaterial red(freshId(), UnlitMaterialConfig{{1, 0, 0, 0.3f}});
    const UnlitMaterial blue(freshId(), UnlitMaterialConfig{{0, 0, 1, 1}});
    // These defaults are what the draw below relies on: opaque blending, depth writes, no face
    // culling and counter-clockwise front faces.
    ASSERT_EQ(red.getAlphaMode(), MaterialAlphaMode::Opaque);
    ASSERT_TRUE(red.getDepthWriteEnabled());
    ASSERT_EQ(red.getCullFace(), nullptr);
    ASSERT_EQ(red.getFrontFace(), MaterialFrontFace::CounterClockwise);

    // The red quad spans x -1 to 0.5 at z = 1, nearer the camera, and is wound clockwise. The blue
    // quad spans x -0.5 to 1 at z = -1.
    const Mesh nearBack = quad(-1, -1, 0.5f, 1, 1.0f, true);
    const Mesh farFront = quad(-0.5f, -1, 1, 1, -1.0f, false);
    view.add(nearBack, red);
    view.add(farFront, blue);
    const std::vector<std::uint8_t> frame = view.render();
    ASSERT_FALSE(frame.empty());

    using RGB = std::array<int, 3>;
    // Column 2 is centred at x = -1 + 2.5 * 0.0625 = -0.84, which only the red quad covers. Its
    // alpha of 0.3 still reads as full 255 red.
    EXPECT_EQ(rgbAt(frame, 2, 16), (RGB{255, 0, 0})) << "a back face drawn opaque";
    // Column 16 (x = 0.03) lies under both quads. Red wins although blue is drawn later, because
    // red's depth was written first.
    EXPECT_EQ(rgbAt(frame, 16, 16), (RGB{255, 0, 0})) << "the far quad stays behind the written depth";
    // Column 29 (x = 0.84) lies only under the blue quad.
    EXPECT_EQ(rgbAt(frame, 29, 16), (RGB{0, 0, 255}));
}

} // namespace
} // namespace mervik::SceneBridge
