// Materials: Phong lighting, alpha modes and raster state, fat lines, LoD point clouds and tiles.
#include "HexarTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace hexar::test;

namespace {

int luminance(const QColor& c)
{
    return (c.red() * 3 + c.green() * 6 + c.blue()) / 10;
}

TEST(HexarMaterials, PhongSphereLitByAmbientAndDirectionalLights)
{
    Offscreen out(128, 128);
    SceneBuilder s;
    s.background(0.1f, 0.1f, 0.15f);
    const float eye[3] = {0, -4.5f, 1.0f}, target[3] = {0, 0, 0};
    auto view = s.view(s.perspectiveCamera(eye, target, 36.0f));
    const Hxr3dPhongConfig phong{{0.85f, 0.35f, 0.2f}, {1, 1, 1}, 0.6f, 24};
    Hxr3dMaterialHandle mat = s.material([&](auto aw) { return hxr3dCreatePhongMaterial(aw, &phong); });
    s.model(s.addNode(), sphereMesh(1.0f, 24), mat);
    // Light from the upper left, in front of the sphere: the light travels along its node's -Z.
    const float from[3] = {-3, -3, 3}, origin[3] = {0, 0, 0}, up[3] = {0, 0, 1};
    float m[16];
    lookAt(from, origin, up, m);
    Hxr3dNodeHandle lightNode = s.addNode(nullptr, m);
    const float white[3] = {1, 1, 1}, dim[3] = {0.15f, 0.15f, 0.15f};
    Hxr3dLightHandle sun = hxr3dCreateDirectionalLight(s.writer, lightNode, white, 1.0f);
    Hxr3dLightHandle ambient = hxr3dCreateAmbientLight(s.writer, dim, 1.0f);
    out.setViews({view});
    const QImage image = out.render();
    ASSERT_FALSE(image.isNull());
    QString why;
    EXPECT_TRUE(matchesGolden(image, QStringLiteral("phong-sphere"), &why)) << why.toStdString();
    // The lit upper left is brighter than the lower right, which only the ambient light reaches.
    const QColor lit = pixel(image, 48, 44), dark = pixel(image, 90, 90);
    EXPECT_GT(luminance(lit), luminance(dark) + 60);
    EXPECT_TRUE(near(dark, QColor(32, 13, 8), 12)) << dark.name().toStdString(); // 0.15 x diffuse

    // Without any light the camera's headlight shows the sphere; a detached light is gone for good.
    hxr3dDetachLight(s.writer, sun);
    hxr3dDetachLight(s.writer, ambient);
    const QImage headlit = out.render();
    EXPECT_GT(luminance(pixel(headlit, 64, 64)), luminance(pixel(headlit, 64, 32)) - 10);
    EXPECT_GT(luminance(pixel(headlit, 64, 64)), 100);
    hxr3dLightHandleDestroy(sun);
    hxr3dLightHandleDestroy(ambient);
}

struct StateCase {
    const char* name;
    uint8_t alphaMode;
    float alpha;
    int cull; // -1 none
    bool clockwise;
    bool cameraBehind;
    QColor expected;
};

TEST(HexarMaterials, AlphaModesCullingAndFrontFace)
{
    const QColor blue(0, 0, 255), red(255, 0, 0);
    const StateCase cases[] = {
        {"opaque ignores alpha", 0, 0.2f, -1, false, false, red},
        {"unknown mode draws opaque", 5, 0.2f, -1, false, false, red},
        {"blend mixes with the background", 2, 0.5f, -1, false, false, QColor(128, 0, 127)},
        {"mask below the cutoff is discarded", 1, 0.3f, -1, false, false, blue},
        {"mask above the cutoff is opaque", 1, 0.7f, -1, false, false, red},
        {"back culling keeps front faces", 0, 1, HXR3D_CULL_BACK, false, false, red},
        {"back culling hides back faces", 0, 1, HXR3D_CULL_BACK, false, true, blue},
        {"front culling hides front faces", 0, 1, HXR3D_CULL_FRONT, false, false, blue},
        {"no culling shows back faces", 0, 1, -1, false, true, red},
        {"clockwise front faces flip culling", 0, 1, HXR3D_CULL_BACK, true, false, blue},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        Offscreen out(16, 16);
        SceneBuilder s;
        s.background(0, 0, 1);
        const float eye[3] = {0, 0, c.cameraBehind ? -5.0f : 5.0f}, target[3] = {0, 0, 0};
        auto view = s.view(s.perspectiveCamera(eye, target, 60.0f));
        Hxr3dMaterialHandle mat = s.unlit(1, 0, 0, c.alpha, c.alphaMode);
        const uint32_t face = uint32_t(c.cull);
        withMaterialWriter([&](auto aw) {
            hxr3dSetMaterialCullFace(aw, mat, c.cull < 0 ? nullptr : &face);
            hxr3dSetMaterialFrontFace(aw, mat, c.clockwise);
        });
        s.model(s.addNode(), quadMesh(-5, -5, 5, 5), mat);
        out.setViews({view});
        const QImage image = out.render();
        EXPECT_TRUE(near(pixel(image, 8, 8), c.expected, 3)) << pixel(image, 8, 8).name().toStdString();
    }
}

TEST(HexarMaterials, DepthWriteOffLetsLaterSurfacesThrough)
{
    for (bool depthWrite : {true, false}) {
        Offscreen out(16, 16);
        SceneBuilder s;
        const float eye[3] = {0, 0, 5}, target[3] = {0, 0, 0};
        auto view = s.view(s.perspectiveCamera(eye, target, 60.0f));
        // The near green quad is opaque; the far red one blended, so it is drawn after it.
        Hxr3dMaterialHandle nearMat = s.unlit(0, 1, 0);
        withMaterialWriter([&](auto aw) { hxr3dSetMaterialDepthWriteEnabled(aw, nearMat, depthWrite); });
        s.model(s.addNode(), quadMesh(-5, -5, 5, 5, 1), nearMat);
        s.model(s.addNode(), quadMesh(-5, -5, 5, 5, 0), s.unlit(1, 0, 0, 1.0f, HXR3D_ALPHA_BLEND));
        out.setViews({view});
        const QImage image = out.render();
        EXPECT_TRUE(near(pixel(image, 8, 8), depthWrite ? QColor(0, 255, 0) : QColor(255, 0, 0)))
            << depthWrite << " " << pixel(image, 8, 8).name().toStdString();
    }
}

// Length of the run of the colour through (x, y) along a column or a row.
int runLength(const QImage& image, int x, int y, bool vertical, const QColor& colour)
{
    int n = 0;
    for (int i = 0; i < (vertical ? image.height() : image.width()); ++i)
        n += near(pixel(image, vertical ? x : i, vertical ? i : y), colour, 40);
    return n;
}

TEST(HexarMaterials, FatLinesHaveTheirPixelWidth)
{
    Offscreen out(128, 96);
    SceneBuilder s;
    s.background(1, 1, 1);
    const float eye[3] = {0, -10, 0}, target[3] = {0, 0, 0};
    auto view = s.view(s.perspectiveCamera(eye, target, 45.0f));
    const float black[3] = {0, 0, 0}, teal[3] = {0, 0.5f, 0.5f};
    Hxr3dMaterialHandle thin = s.material([&](auto aw) { return hxr3dCreateFatlineMaterial(aw, black, 0); });
    Hxr3dMaterialHandle wide = s.material([&](auto aw) { return hxr3dCreateFatlineMaterial(aw, teal, 0); });
    // A horizontal line 7 px wide and a vertical one 3 px wide through the middle; a diagonal polyline
    // of 2 px; a line running from far away to behind the camera (clipped at the near plane).
    s.model(s.addNode(), fatLine({-3, 0, 1, 3, 0, 1}, {0, 1}, 7), wide);
    Hxr3dMeshHandle vertical = fatLine({-2, 0, -3, -2, 0, 3}, {0, 1}, 1);
    s.model(s.addNode(), vertical, thin);
    Hxr3dMeshWriterHandle mw = hxr3dMeshWriter();
    hxr3dSetFatlineMeshWidth(mw, vertical, 3);
    hxr3dMeshWriterHandleDestroy(mw);
    s.model(s.addNode(), fatLine({1, 0, -2, 2, 0, -1, 3, 0, -2}, {0, 1, 1, 2}, 2), thin);
    s.model(s.addNode(), fatLine({2.5f, 100, -2.5f, 2.5f, -20, -2.5f}, {0, 1}, 2), thin);
    out.setViews({view});
    const QImage image = out.render();
    ASSERT_FALSE(image.isNull());
    QString why;
    EXPECT_TRUE(matchesGolden(image, QStringLiteral("fat-lines"), &why)) << why.toStdString();
    // Horizontal line: at z = 1 it is above the centre row; measure its thickness in a column.
    const int colTeal = runLength(image, 64, 0, true, QColor(0, 128, 128));
    EXPECT_GE(colTeal, 6);
    EXPECT_LE(colTeal, 8);
    // Vertical line at x = -2: measure along the centre row.
    int blackRun = 0;
    for (int x = 30; x < 52; ++x)
        blackRun += near(pixel(image, x, 48), QColor(0, 0, 0), 40);
    EXPECT_GE(blackRun, 2);
    EXPECT_LE(blackRun, 4);
}

TEST(HexarMaterials, PointCloudPointsWithSizeShapeAndColourModes)
{
    Offscreen out(64, 64);
    SceneBuilder s;
    s.background(0, 0, 0);
    auto view = s.topView(2.0f);
    // Two points: left red at z 0, right green at z 1.
    LodFixture cloud;
    cloud.points(cloud.root, {-1, 0, 0, 1, 0, 1}, {1, 0, 0, 1, 0, 1, 0, 1});
    const Hxr3dPointCloudVisualMode perPoint{1, 1, 1, 0, 0, 0, 0};
    const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    Hxr3dMaterialHandle mat = s.material([&](auto aw) { return hxr3dCreatePointCloudMaterial(aw, &perPoint, lo, hi); });
    Hxr3dModelHandle model = s.lodModel(cloud.mesh, mat);
    hxr3dPointLodModelSetViewSpaceFixedSize(s.writer, model, 9);
    out.setViews({view});
    QImage image = out.render();
    ASSERT_FALSE(image.isNull());
    // Point centres at x = 16 and 48 (y 32); square points reach 4 px out, also in the corners.
    EXPECT_TRUE(near(pixel(image, 16, 32), QColor(255, 0, 0)));
    EXPECT_TRUE(near(pixel(image, 48, 32), QColor(0, 255, 0)));
    EXPECT_TRUE(near(pixel(image, 19, 35), QColor(255, 0, 0)));
    EXPECT_TRUE(near(pixel(image, 22, 32), QColor(0, 0, 0)));
    hxr3dPointLodModelSetPointShape(s.writer, model, true); // round: the corners go
    image = out.render();
    EXPECT_TRUE(near(pixel(image, 16, 32), QColor(255, 0, 0)));
    EXPECT_TRUE(near(pixel(image, 19, 35), QColor(0, 0, 0)));

    // Elevation ramp along z over [0, 1]: the low point takes the ramp's low end (blue), the high one
    // its high end (red); a flat mode paints both in the material colour (white).
    const Hxr3dPointCloudVisualMode elevation{0, 2, 0, 0, 0, 0, 0};
    withMaterialWriter([&](auto aw) { hxr3dSetPointCloudVisualMode(aw, mat, &elevation); });
    image = out.render();
    EXPECT_TRUE(near(pixel(image, 16, 32), QColor(0, 0, 128), 8)) << pixel(image, 16, 32).name().toStdString();
    EXPECT_TRUE(near(pixel(image, 48, 32), QColor(128, 0, 0), 8)) << pixel(image, 48, 32).name().toStdString();
    const Hxr3dPointCloudVisualMode flat{2, 1, 0, 0, 0, 0, 0};
    withMaterialWriter([&](auto aw) { hxr3dSetPointCloudVisualMode(aw, mat, &flat); });
    image = out.render();
    EXPECT_TRUE(near(pixel(image, 16, 32), QColor(255, 255, 255)));
}

TEST(HexarMaterials, TileUnlitVoxelsTakeTheirBaseColourTexture)
{
    Offscreen out(32, 32);
    SceneBuilder s;
    s.background(0, 0, 0);
    auto view = s.topView(1.0f);
    // One voxel with a quad (two triangles), uvs as a two-component custom attribute, a 2 x 2 texture.
    QImage tex(2, 2, QImage::Format_RGBA8888);
    tex.setPixelColor(0, 0, Qt::red);
    tex.setPixelColor(1, 0, Qt::green);
    tex.setPixelColor(0, 1, Qt::blue);
    tex.setPixelColor(1, 1, Qt::yellow);
    Hxr3dTextureSamplerHandle sampler = rawTexture(tex, 0x0100);
    LodFixture tile(5, HXR3D_TOPOLOGY_TRIANGLE_LIST);
    const float uv[8] = {0, 1, 1, 1, 1, 0, 0, 0};
    const uint32_t idx[6] = {0, 1, 2, 2, 3, 0};
    tile.points(tile.root, {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0});
    hxr3dVoxelSetSemanticBuffer(tile.writer, tile.root, {HXR3D_SEMANTIC_CUSTOM, 0, 7, 2, 1}, uv, 4);
    hxr3dVoxelSetIndexBuffer(tile.writer, tile.root, idx, 6);
    hxr3dVoxelSetBaseColorTexture(tile.writer, tile.root, sampler);
    s.lodModel(tile.mesh, s.material(hxr3dCreateTileUnlitVisual));
    out.setViews({view});
    const QImage image = out.render();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(near(pixel(image, 2, 2), QColor(255, 0, 0), 20)) << pixel(image, 2, 2).name().toStdString();
    EXPECT_TRUE(near(pixel(image, 29, 2), QColor(0, 255, 0), 20));
    EXPECT_TRUE(near(pixel(image, 2, 29), QColor(0, 0, 255), 20));
    // Unloading clears the voxel's data: nothing is drawn.
    hxr3dVoxelClearAttributes(tile.writer, tile.root);
    EXPECT_TRUE(near(out.render().pixelColor(16, 16), QColor(0, 0, 0)));
    hxr3dTextureSamplerHandleDestroy(sampler);
}

TEST(HexarMaterials, HierarchyVisualColoursVoxelsByDepth)
{
    Offscreen out(32, 32);
    SceneBuilder s;
    s.background(0, 0, 0);
    auto view = s.topView(2.0f);
    LodFixture lod;
    Hxr3dVoxelHandle child = lod.child(lod.root, 2);
    lod.points(lod.root, {-1, 0, 0});
    lod.points(child, {1, 0, 0});
    const float rootBox[6] = {-1.5f, -1.5f, -1, 1.5f, 1.5f, 1}, childBox[6] = {0.5f, -0.5f, -0.5f, 1.5f, 0.5f, 0.5f};
    lod.box(lod.root, rootBox);
    lod.box(child, childBox);
    Hxr3dMaterialHandle mat = s.material([](auto aw) { return hxr3dCreateHierarchyVisual(aw, true); });
    Hxr3dModelHandle model = s.lodModel(lod.mesh, mat);
    hxr3dPointLodModelSetViewSpaceFixedSize(s.writer, model, 5);
    out.setViews({view});
    const QImage image = out.render();
    ASSERT_FALSE(image.isNull());
    // Depth 0 at the ramp's low end (blue), depth 1 at its high end (red); the root's box edges show.
    EXPECT_TRUE(near(pixel(image, 8, 16), QColor(0, 0, 128), 8)) << pixel(image, 8, 16).name().toStdString();
    EXPECT_TRUE(near(pixel(image, 24, 16), QColor(128, 0, 0), 8)) << pixel(image, 24, 16).name().toStdString();
    int boxPixels = 0;
    for (int x = 0; x < 32; ++x)
        boxPixels += pixel(image, x, 3).blue() > 60 || pixel(image, x, 4).blue() > 60;
    EXPECT_GT(boxPixels, 16);
}

} // namespace
