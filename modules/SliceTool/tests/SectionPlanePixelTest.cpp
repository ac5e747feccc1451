// The section plane drawn by the real engine offscreen: a red box seen from the side
// (camera on the -Y axis at the plane's height, so a horizontal plane at z = 0 projects onto the middle
// row) is clipped at mid-height, kept below, then above, and the translucent plane tints its footprint.
#include "SectionPlaneRenderBridge.h"

#include "hexar/CanvasFixture.h"

#include <SceneBridge/ScenePrimitiveHelper.h>
#include <SceneBridge/SceneNode.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

using namespace mervik::SceneBridge;
using mervik::SceneBridge::test::Canvas;
using mervik::SceneBridge::test::freshId;
using mervik::geometry::Point3d;
using mervik::geometry::Vector3d;

namespace {

bool red(const QColor& c)
{
    return c.red() > 150 && c.green() < 80 && c.blue() < 80;
}

// Red pixels in the rows [top, bottom) of the image.
int redInRows(const QImage& image, int top, int bottom)
{
    return Canvas::count(image.copy(0, top, image.width(), bottom - top), red);
}

TEST(SectionPlanePixels, ClipsAtTheImageLineOfThePlaneAndTintsItsFootprint)
{
    Canvas canvas;
    ASSERT_TRUE(canvas.ready());
    auto box = ScenePrimitiveHelper::createCuber(canvas.scene, Point3d(0, 0, 0), Vector3d(4, 4, 4), {1, 0, 0, 1});
    ASSERT_TRUE(box);
    const int line = canvas.project(Point3d(0, 0, 0)).y();
    const int top = canvas.project(Point3d(0, 0, 2)).y(), bottom = canvas.project(Point3d(0, 0, -2)).y();
    ASSERT_LT(top, line - 20);
    ASSERT_GT(bottom, line + 20);
    const QImage whole = canvas.draw();
    ASSERT_GT(redInRows(whole, top + 2, line - 2), 1000) << "the box is drawn above the line without a clip";

    // The footprint is wider than the box, so the plane shows beside it too.
    const SectionPlaneWorldBounds bounds{-4, -4, -2, 4, 4, 2};
    SectionPlaneDefinition definition;
    definition.point = Point3d(0, 0, 0);
    SectionPlaneRenderBridge bridge;
    ASSERT_TRUE(bridge.activate(canvas.scene, box->getId(), bounds, definition, true, CanvasManipulationStyle{}));
    const QImage clipped = canvas.draw();
    clipped.save(tarsilon::test::artifactPath(QStringLiteral("section-plane-clip.png")));
    EXPECT_EQ(redInRows(clipped, 0, line - 1), 0) << "nothing above the plane";
    EXPECT_GT(redInRows(clipped, line + 2, bottom - 2), 1000) << "the part below stays";

    ASSERT_EQ(bridge.updateKeepSide(SectionPlaneKeepSide::Reversed), SectionPlaneRenderResult::Applied);
    const QImage reversed = canvas.draw();
    reversed.save(tarsilon::test::artifactPath(QStringLiteral("section-plane-reversed.png")));
    EXPECT_EQ(redInRows(reversed, line + 2, reversed.height()), 0) << "nothing below the plane";
    EXPECT_GT(redInRows(reversed, top + 2, line - 2), 1000) << "the part above stays";

    // Lower, the plane is seen from above as a band; beside the box it tints the black background.
    definition.point.z = -1.5;
    definition.keepSide = SectionPlaneKeepSide::Reversed;
    ASSERT_EQ(bridge.updatePlane(definition), SectionPlaneRenderResult::Applied);
    const QImage tinted = canvas.draw();
    tinted.save(tarsilon::test::artifactPath(QStringLiteral("section-plane-tint.png")));
    const int nearRow = canvas.project(Point3d(3, -4, -1.5)).y(), farRow = canvas.project(Point3d(3, 4, -1.5)).y();
    const QPoint inside = canvas.project(Point3d(3, 0, -1.5));
    ASSERT_GT(nearRow, farRow + 4);
    const QColor plane = tinted.pixelColor(inside);
    const auto accent = SectionPlaneRenderBridge::planeColor(CanvasManipulationStyle{});
    EXPECT_NEAR(plane.redF(), accent[0] * 0.2, 0.05);
    EXPECT_NEAR(plane.greenF(), accent[1] * 0.2, 0.05);
    EXPECT_NEAR(plane.blueF(), accent[2] * 0.2, 0.05);
    EXPECT_EQ(tinted.pixelColor(canvas.project(Point3d(3, 0, 1))), QColor(Qt::black)) << "no tint off the plane";

    ASSERT_TRUE(bridge.setAuxiliaryPlaneVisible(false) == SectionPlaneRenderResult::Applied);
    EXPECT_EQ(canvas.draw().pixelColor(inside), QColor(Qt::black)) << "a hidden plane draws nothing";
    EXPECT_TRUE(bridge.deactivate());
    EXPECT_GT(redInRows(canvas.draw(), line + 2, bottom - 2), 1000);
}

} // namespace
