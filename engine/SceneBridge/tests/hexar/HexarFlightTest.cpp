// A camera flight measured in pixels: after the orientation cube's front view has flown in, the front
// face of a cube fills the fill ratio of the stage: of its height in a landscape stage, of its width
// in a portrait one.
#include "CanvasFixture.h"
#include "common/ScriptedCube.h"

#include <SceneBridge/ScenePrimitiveHelper.h>

#include "View/StageImpl.h"

namespace mervik::SceneBridge {
namespace {

using geometry::Point3d;
using geometry::Vector3d;
using test::ScriptedCube;

// Pixels of the row or column through the image's centre that are not the black background.
int coveredSpan(const QImage& image, bool vertical)
{
    int count = 0;
    const int n = vertical ? image.height() : image.width();
    for (int i = 0; i < n; ++i) {
        const QColor c = vertical ? image.pixelColor(image.width() / 2, i) : image.pixelColor(i, image.height() / 2);
        count += c != QColor(0, 0, 0) ? 1 : 0;
    }
    return count;
}

TEST(HexarFlight, TheFrontViewFramesACubeToTheFill)
{
    CubeHelperStage::setFactory(
        [](const Stage& main, const StageCubeHelperConfig&) { return ScriptedCube::make(main.getId()); });
    const struct {
        const char* label;
        int width, height;
        bool heightDecides;
        const char* artifact;
    } cases[] = {
        {"landscape", 640, 400, true, "scenebridge-flight.png"},
        {"portrait", 300, 480, false, "scenebridge-flight-portrait.png"},
    };
    for (const auto& c : cases) {
        test::Canvas canvas(c.width, c.height);
        ASSERT_TRUE(canvas.ready()) << c.label;
        ASSERT_TRUE(ScenePrimitiveHelper::createCuber(canvas.scene, Point3d(0.5, -0.25, 0), Vector3d(1.5, 1.5, 1.5),
                                                      std::array<float, 4>{1, 1, 1, 1}));
        canvas.camera->setViewMatrix3d(lookAtView(Point3d(4, 3, 6), Point3d(0, 0, 0), Vector3d(0, 1, 0)));
        const auto& stage = canvas.stage;

        // The cube is made but not drawn; its front view flies for 0.8 s.
        StageCubeHelperConfig config;
        config.enabled = false;
        ASSERT_EQ(stage->enableCubeHelper(config), ResultCode::Success) << c.label;
        ASSERT_TRUE(stage->selectCubeHelperAction(StageCubeHelperAction::Front)) << c.label;
        for (std::uint64_t frame = 1; frame <= 20 && stage->impl()->cameraMove; ++frame)
            stage->impl()->onFrame(RenderFrameContext{frame, 0.1, false});
        ASSERT_FALSE(stage->impl()->cameraMove) << c.label << ": the flight ended";

        const QImage image = canvas.draw();
        ASSERT_FALSE(image.isNull()) << c.label;
        image.save(tarsilon::test::artifactPath(c.artifact));
        const int tall = coveredSpan(image, true), wide = coveredSpan(image, false);
        if (c.heightDecides) {
            EXPECT_NEAR(tall, 0.85 * canvas.h, 2) << c.label;
            EXPECT_NEAR(wide, tall, 2) << c.label << ": a square face";
        } else {
            EXPECT_NEAR(wide, 0.85 * canvas.w, 2) << c.label;
            EXPECT_NEAR(tall, wide, 2) << c.label << ": a square face, not cropped";
        }
    }
    CubeHelperStage::setFactory(nullptr);
}

} // namespace
} // namespace mervik::SceneBridge
