// The 2D viewer: scene views fill their viewports with their scenes' backgrounds, cameras map world
// points to viewer pixels and back, picks on scenes without graphics answer nothing, and every object
// is released.
#include <hexar/hexar.h>

#include <gtest/gtest.h>

#include "Hexar2dTestUtil.h"

#include <cstdint>
#include <vector>

namespace {

using namespace hexar::test;

TEST(View2d, ViewsFillTheirViewportsWithTheirBackgrounds)
{
    // The live-object count is read before the inner block so that, once every handle created in
    // it has gone out of scope, the count can be compared again.
    const uint64_t liveBefore = hxrLiveObjectCount();
    {
        Offscreen2d out(160, 120);
        Scene2d red(1, 0, 0), blue(0, 0, 1);
        const float topRight[4] = {0.25f, 0.5f, 0.75f, 0.0f}; // 40 x 60 at (120, 0)
        // In the 160 x 120 viewer these fractions give 0.25*160 = 40 wide, 0.5*120 = 60 high and
        // 0.75*160 = 120 for the left edge.
        hxr2dSetCameraViewBound(blue.writer, blue.camera, topRight);
        const Hxr2dSceneViewHandle views[] = {red.view, blue.view};
        // Blue comes second and is expected to show over red inside its rectangle, while red fills
        // the rest of the viewer.
        hxr2dSetViewerSceneViews(out.viewer, views, 2);
        const auto rgba = out.render(160, 120);
        ASSERT_FALSE(rgba.empty());
        // Each case sits on one side of a rectangle edge: x 119 and 120 straddle its left edge,
        // and rows 59 and 60 straddle its bottom edge.
        const struct {
            uint32_t x, y, colour;
        } cases[] = {{0, 0, 0xFF0000}, {119, 0, 0xFF0000}, {120, 0, 0x0000FF}, {159, 59, 0x0000FF},
                     {159, 60, 0xFF0000}, {80, 119, 0xFF0000}};
        for (const auto& c : cases)
            EXPECT_EQ(pixel(rgba, 160, c.x, c.y), c.colour) << "at " << c.x << ", " << c.y;
        // A 1 x 1 read from a 160 x 120 viewer must be refused.
        EXPECT_FALSE(hxr2dReadViewerFrame(out.viewer, std::vector<uint8_t>(4).data(), 1, 1, 4)) << "wrong size";
    }
    EXPECT_EQ(hxrLiveObjectCount(), liveBefore);
}

TEST(View2d, ProjectAndUnprojectUseTheViewportAndTheCameraNode)
{
    Offscreen2d out(200, 100);
    Scene2d s(0, 0, 0);
    const float bound[4] = {0.5f, 1.0f, 0.5f, 0.0f}; // 100 x 100 at (100, 0)
    // On 200 x 100 this is 100 x 100 at (100, 0), so projections start at x 100.
    hxr2dSetCameraViewBound(s.writer, s.camera, bound);
    const float frustum[4] = {10, 10, -5, 5};
    hxr2dSetCameraFrustumBound(s.writer, s.camera, frustum);
    const float moved[9] = {1, 0, 0, 0, 1, 0, 3, 4, 1}; // camera at (3, 4)
    hxr2dSetNodeMatrix(s.writer, s.node, moved);
    Hxr2dSceneReaderHandle reader = hxr2dCreateSceneReader(s.view);
    EXPECT_EQ(hxr2dCameraProject(reader, s.camera, {3, 4}).x, 0) << "not in a viewer yet";

    hxr2dSetViewerSceneViews(out.viewer, &s.view, 1);
    const Hxr2dPoint centre = hxr2dCameraProject(reader, s.camera, {3, 4});
    EXPECT_DOUBLE_EQ(centre.x, 150);
    EXPECT_DOUBLE_EQ(centre.y, 50);
    // (-2, 9) lies 5 left of and 5 above the camera at (3, 4), and it lands on the viewport's top
    // left. So the expectations imply 10 pixels per unit, with y flipped: 150 - 50 = 100 and 50 -
    // 50 = 0.
    const Hxr2dPoint topLeft = hxr2dCameraProject(reader, s.camera, {-2, 9});
    EXPECT_DOUBLE_EQ(topLeft.x, 100);
    EXPECT_DOUBLE_EQ(topLeft.y, 0);
    // Unprojecting and then projecting again must return the same pixel.
    const Hxr2dPoint back = hxr2dCameraUnproject(reader, s.camera, {117.5, 83.25});
    const Hxr2dPoint again = hxr2dCameraProject(reader, s.camera, back);
    EXPECT_NEAR(again.x, 117.5, 1e-9);
    EXPECT_NEAR(again.y, 83.25, 1e-9);

    // Picks over a scene without graphics: empty results, same counts.
    Hxr2dPickListResultHandle list = hxr2dSceneViewPickList(reader, 150, 50, 0x0000000500000001ull);
    Hxr2dPickListInfo info{};
    hxr2dGetPickListResultInfo(list, &info);
    EXPECT_EQ(info.graphicCount, 0u);
    EXPECT_EQ(info.pointCount, 0u);
    hxr2dPickListResultHandleDestroy(list);
    Hxr2dPickAreaResultHandle area = hxr2dSceneViewPickArea(reader, 0, 0, 200, 100, 1);
    Hxr2dPickAreaInfo areaInfo{};
    hxr2dGetPickAreaResultInfo(area, &areaInfo);
    EXPECT_EQ(areaInfo.count, 0u);
    hxr2dPickAreaResultHandleDestroy(area);
    EXPECT_EQ(hxr2dSceneViewPickList(nullptr, 0, 0, 0), nullptr);
    hxr2dSceneReaderHandleDestroy(reader);
}

} // namespace
