// Offscreen drawing: golden images and pixel checks of scene views, depth, layers and backgrounds.
#include "HexarTestUtil.h"

#include <gtest/gtest.h>

using namespace hexar::test;

namespace {

const QColor kGrey(51, 51, 51);

TEST(HexarRender, UnlitCubeThroughPerspectiveCamera)
{
    Offscreen out(128, 128);
    SceneBuilder s;
    s.background(0.2f, 0.2f, 0.2f);
    const float eye[3] = {2.2f, -2.9f, 2.0f}, target[3] = {0, 0, 0};
    auto view = s.view(s.perspectiveCamera(eye, target, 45.0f));
    s.model(s.addNode(), cubeMesh(), s.unlit(1, 1, 1));
    out.setViews({view});
    const QImage image = out.render();
    ASSERT_FALSE(image.isNull());
    QString why;
    EXPECT_TRUE(matchesGolden(image, QStringLiteral("unlit-cube"), &why)) << why.toStdString();
    // Facing the camera: +X (red) on the right, -Y (magenta) on the left, +Z (blue) on top.
    EXPECT_TRUE(near(pixel(image, 80, 72), QColor(255, 0, 0))) << pixel(image, 80, 72).name().toStdString();
    EXPECT_TRUE(near(pixel(image, 48, 72), QColor(255, 0, 255))) << pixel(image, 48, 72).name().toStdString();
    EXPECT_TRUE(near(pixel(image, 64, 44), QColor(0, 0, 255))) << pixel(image, 64, 44).name().toStdString();
    EXPECT_TRUE(near(pixel(image, 2, 2), kGrey));
}

TEST(HexarRender, StackedSceneViewsDrawInListOrder)
{
    Offscreen out(128, 96);
    // Main stage: a cube on grey.
    SceneBuilder main;
    main.background(0.2f, 0.2f, 0.2f);
    const float eye[3] = {2.2f, -2.9f, 2.0f}, target[3] = {0, 0, 0};
    auto mainView = main.view(main.perspectiveCamera(eye, target, 45.0f), nullptr, 1);
    main.model(main.addNode(), cubeMesh(), main.unlit(1, 1, 1));
    // Corner stage over it, transparent background: an orange square seen from above.
    SceneBuilder corner;
    corner.background(0, 0, 0, 0);
    const float top[3] = {0, 0, 5}, origin[3] = {0, 0, 0};
    const float bound[4] = {0.375f, 0.5f, 0.625f, 0.0f}; // 48 x 48 px at the top right
    auto cornerView = corner.view(corner.orthoCamera(top, origin, 1.0f), bound, 2);
    corner.model(corner.addNode(), quadMesh(-0.5f, -0.5f, 0.5f, 0.5f), corner.unlit(1, 0.5f, 0));
    // A square in the corner stage over the main cube's depth: the corner view clears depth first.
    out.setViews({mainView, cornerView});
    const QImage image = out.render();
    ASSERT_FALSE(image.isNull());
    QString why;
    EXPECT_TRUE(matchesGolden(image, QStringLiteral("stacked-views"), &why)) << why.toStdString();
    EXPECT_TRUE(near(pixel(image, 104, 24), QColor(255, 128, 0))); // corner centre
    EXPECT_TRUE(near(pixel(image, 84, 4), kGrey));                   // corner stage shows the main stage through
    EXPECT_TRUE(near(pixel(image, 2, 92), kGrey));

    // The other order: the main stage covers the corner.
    out.setViews({cornerView, mainView});
    const QImage swapped = out.render();
    EXPECT_TRUE(near(pixel(swapped, 104, 24), kGrey));
}

TEST(HexarRender, ReversedDepthSeparatesNearlyCoplanarFarSurfaces)
{
    // Two quads 2 cm apart, 5 km away, seen with near 0.05 and far 1e8: the nearer one must win everywhere.
    Offscreen out(64, 64);
    SceneBuilder s;
    const float eye[3] = {0, 0, 5000}, target[3] = {0, 0, 0};
    auto view = s.view(s.perspectiveCamera(eye, target, 1.0f));
    s.model(s.addNode(), quadMesh(-40, -40, 40, 40, 0.0f), s.unlit(1, 0, 0));
    s.model(s.addNode(), quadMesh(-40, -40, 40, 40, 0.02f), s.unlit(0, 1, 0));
    out.setViews({view});
    const QImage image = out.render();
    ASSERT_FALSE(image.isNull());
    int red = 0;
    for (int y = 8; y < 56; ++y)
        for (int x = 8; x < 56; ++x)
            red += near(pixel(image, x, y), QColor(255, 0, 0), 40);
    EXPECT_EQ(red, 0);
    EXPECT_TRUE(near(pixel(image, 32, 32), QColor(0, 255, 0)));
}

TEST(HexarRender, LayersHiddenNodesAndOverlayPass)
{
    Offscreen out(64, 64);
    SceneBuilder s;
    s.background(0, 0, 0);
    const float eye[3] = {0, 0, 10}, target[3] = {0, 0, 0};
    auto view = s.view(s.perspectiveCamera(eye, target, 40.0f));
    // A large white quad in front, a small red quad behind it on the overlay layer (drawn over it),
    // a green quad on a layer outside both passes, a blue one under a hidden parent.
    s.model(s.addNode(), quadMesh(-3, -3, 3, 3, 1.0f), s.unlit(1, 1, 1));
    Hxr3dNodeHandle overlay = s.addNode();
    hxr3dSetNodeLayer(s.writer, overlay, 0x8000);
    s.model(s.addNode(overlay), quadMesh(-0.5f, -0.5f, 0.5f, 0.5f, -1.0f), s.unlit(1, 0, 0));
    Hxr3dNodeHandle parked = s.addNode();
    hxr3dSetPipelineLayerConfig(out.viewer, 0x3FFF, 0, 0x8000);
    hxr3dSetNodeLayer(s.writer, parked, 0x4000);
    s.model(parked, quadMesh(1.5f, 1.5f, 2.5f, 2.5f, 2.0f), s.unlit(0, 1, 0));
    Hxr3dNodeHandle hidden = s.addNode();
    hxr3dSetNodeVisible(s.writer, hidden, false);
    s.model(s.addNode(hidden), quadMesh(-2.5f, -2.5f, -1.5f, -1.5f, 2.0f), s.unlit(0, 0, 1));
    out.setViews({view});
    const QImage image = out.render();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(near(pixel(image, 32, 32), QColor(255, 0, 0)));   // overlay over the nearer main quad
    EXPECT_TRUE(near(pixel(image, 12, 32), QColor(255, 255, 255))); // main quad
    // Up right (+x, +y): the parked green quad is not drawn; down left: the hidden blue one neither.
    const QImage& im = image;
    const int hi = 54, lo = 10;
    EXPECT_TRUE(near(pixel(im, hi, lo), QColor(255, 255, 255))) << pixel(im, hi, lo).name().toStdString();
    EXPECT_TRUE(near(pixel(im, lo, hi), QColor(255, 255, 255))) << pixel(im, lo, hi).name().toStdString();
}

TEST(HexarRender, BackgroundAlphaBlendsOverEarlierViews)
{
    Offscreen out(32, 32);
    SceneBuilder a, b;
    a.background(1, 0, 0);
    b.background(0, 0, 1, 0.5f);
    const float eye[3] = {0, 0, 5}, target[3] = {0, 0, 0};
    auto va = a.view(a.perspectiveCamera(eye, target, 40.0f));
    auto vb = b.view(b.perspectiveCamera(eye, target, 40.0f));
    out.setViews({va, vb});
    const QImage image = out.render();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(near(pixel(image, 16, 16), QColor(128, 0, 128), 3)) << pixel(image, 16, 16).name().toStdString();
}

} // namespace
