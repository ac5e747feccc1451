// Navigation feedback on the real canvas: icons queued by the active manipulator are drawn at the
// projected anchor with the specified size in device pixels, white over a dark disc, and the
// rotation icon lies in the plane of its frame. Leaves build/artifacts/navigation-feedback.png.
#include "CanvasTestSupport.h"

#include <ScenePaneFeedback/NavigationFeedbackPresenter.h>
#include <ScenePaneNavigation/CameraManipulator.h>

using namespace scenepane::test;
using mervik::geometry::Point3d;
using mervik::geometry::Vector3d;

namespace {

constexpr double kMidGrey = 0.5;

// What differs from the grey background around a screen point: the bounding box and the counts of
// light (glyph) and dark (disc) pixels.
struct IconPixels
{
    QRect box;
    int light = 0;
    int dark = 0;
};

IconPixels iconAround(const QImage& frame, double cx, double cy, int radius)
{
    IconPixels out;
    int minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
    for (int y = std::max(0, int(cy) - radius); y < std::min(frame.height(), int(cy) + radius); ++y) {
        for (int x = std::max(0, int(cx) - radius); x < std::min(frame.width(), int(cx) + radius); ++x) {
            const QColor c = frame.pixelColor(x, y);
            const double v = c.greenF();
            if (std::abs(v - kMidGrey) < 0.08)
                continue;
            out.light += v > 0.75 ? 1 : 0;
            out.dark += v < 0.3 ? 1 : 0;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    if (minX <= maxX)
        out.box = QRect(QPoint(minX, minY), QPoint(maxX, maxY));
    return out;
}

NavigationFeedbackPayload at(const Point3d& p)
{
    NavigationFeedbackPayload payload;
    payload.position = p;
    payload.hasPosition = true;
    return payload;
}

class NavigationFeedbackCanvasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!onOwnDisplay())
            GTEST_SKIP() << "runs only on an X server of its own (tests/support/run-on-display.sh)";
        canvas = shownCanvas(320, 240);
        CanvasRenderBackground grey;
        grey.red = grey.green = grey.blue = kMidGrey;
        canvas->setCanvasBackground(grey);
        manipulator = std::make_shared<CameraManipulator>();
        canvas->setActiveManipulatorForTesting(manipulator);
        // Looking at the origin from the front, 30 degrees above it.
        const Point3d eye(0, -10.0 * std::cos(M_PI / 6), 10.0 * std::sin(M_PI / 6));
        ASSERT_TRUE(manipulator->applyView(manipulator->constrainView({eye, Point3d(0, 0, 0), Vector3d(0, 0, 1)}).view));
    }

    Point3d screenOf(const Point3d& world) const
    {
        double x = 0, y = 0;
        EXPECT_TRUE(manipulator->worldToScreen(world, x, y));
        return Point3d(x, y, 0);
    }

    std::unique_ptr<HexarCanvas> canvas;
    std::shared_ptr<CameraManipulator> manipulator;
};

// Run again by ctest with QT_SCALE_FACTOR=2 (ScenePaneCanvasScaledTests).
TEST_F(NavigationFeedbackCanvasTest, ZoomIconAppearsAtTheAnchorAtIconSizeAndGoesAfterEnd)
{
    const double ratio = canvas->devicePixelRatio();
    if (qEnvironmentVariable("QT_SCALE_FACTOR") == "2") {
        EXPECT_DOUBLE_EQ(ratio, 2.0);
    }
    EXPECT_DOUBLE_EQ(canvas->navigationFeedbackPresenter()->devicePixelRatio(), ratio);

    const Point3d anchor(1.0, 0.5, 0.2);
    manipulator->reportFeedback(NavigationFeedbackKind::Zoom, at(anchor), false);
    const QImage frame = drawnFrame(*canvas);
    ASSERT_FALSE(frame.isNull());
    const Point3d centre = screenOf(anchor);
    const IconPixels icon = iconAround(frame, centre.x, centre.y, int(40 * ratio));
    ASSERT_FALSE(icon.box.isEmpty()) << "no icon around " << centre.x << ", " << centre.y;
    // The dark disc spans 468/512 of the icon's 24 logical pixels.
    const double diameter = 24.0 * ratio * 468.0 / 512.0;
    EXPECT_NEAR(icon.box.width(), diameter, 2.0 * ratio);
    EXPECT_NEAR(icon.box.height(), diameter, 2.0 * ratio);
    EXPECT_NEAR(icon.box.center().x(), centre.x, 1.5 * ratio);
    EXPECT_NEAR(icon.box.center().y(), centre.y, 1.5 * ratio);
    EXPECT_GT(icon.light, int(25 * ratio * ratio)) << "a white glyph";
    EXPECT_GT(icon.dark, int(60 * ratio * ratio)) << "over a dark disc";
    EXPECT_EQ(manipulator->feedbackEvents.size(), 0u) << "the canvas takes the queue every frame";

    manipulator->endFeedback(NavigationFeedbackKind::Zoom, {});
    const QImage after = drawnFrame(*canvas);
    EXPECT_TRUE(iconAround(after, centre.x, centre.y, int(40 * ratio)).box.isEmpty());
}

TEST_F(NavigationFeedbackCanvasTest, RotateIconLiesInThePlaneOfItsFrame)
{
    // The camera looks down by 30 degrees: a disc in the ground plane is half as high as wide, one
    // in the upright XZ plane cos 30 as high; icons facing the screen are round.
    struct Case
    {
        const char* label;
        Vector3d x, y, z;
        double heightOverWidth;
    };
    const Case cases[] = {
        {"ground plane", Vector3d(1, 0, 0), Vector3d(0, 1, 0), Vector3d(0, 0, 1), 0.5},
        {"upright plane", Vector3d(1, 0, 0), Vector3d(0, 0, 1), Vector3d(0, -1, 0), std::cos(M_PI / 6)},
    };
    const double ratio = canvas->devicePixelRatio();
    const Point3d anchor(0, 0, 0);
    const Point3d centre = screenOf(anchor);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        NavigationFeedbackPayload payload = at(anchor);
        payload.axisX = c.x;
        payload.axisY = c.y;
        payload.axisZ = c.z;
        payload.hasFrame = true;
        manipulator->reportFeedback(NavigationFeedbackKind::Rotate, payload, true);
        const IconPixels icon = iconAround(drawnFrame(*canvas), centre.x, centre.y, int(40 * ratio));
        ASSERT_FALSE(icon.box.isEmpty());
        // An oblique disc samples a blurrier level of the texture: its edge spreads by about a pixel.
        EXPECT_NEAR(icon.box.width(), 24.0 * ratio * 468.0 / 512.0, 3.0 * ratio);
        EXPECT_NEAR(double(icon.box.height()) / double(icon.box.width()), c.heightOverWidth, 0.1);
    }
    // A left-handed frame is not drawn.
    NavigationFeedbackPayload mirrored = at(anchor);
    mirrored.axisX = Vector3d(1, 0, 0);
    mirrored.axisY = Vector3d(0, 1, 0);
    mirrored.axisZ = Vector3d(0, 0, -1);
    mirrored.hasFrame = true;
    manipulator->reportFeedback(NavigationFeedbackKind::Rotate, mirrored, true);
    EXPECT_TRUE(iconAround(drawnFrame(*canvas), centre.x, centre.y, int(40 * ratio)).box.isEmpty());
}

TEST_F(NavigationFeedbackCanvasTest, EveryIconOnScreenForTheArtifact)
{
    struct Icon
    {
        NavigationFeedbackKind kind;
        Point3d at;
    };
    const Icon icons[] = {
        {NavigationFeedbackKind::Pan, Point3d(-3, 0, 1)},       {NavigationFeedbackKind::Rotate, Point3d(0, 0, 1)},
        {NavigationFeedbackKind::Zoom, Point3d(3, 0, 1)},       {NavigationFeedbackKind::DollyTarget, Point3d(-3, 0, -1)},
        {NavigationFeedbackKind::ObservationLock, Point3d(0, 0, -1)}, {NavigationFeedbackKind::FocusTarget, Point3d(3, 0, -1)},
    };
    for (const Icon& icon : icons) {
        NavigationFeedbackPayload payload = at(icon.at);
        if (icon.kind == NavigationFeedbackKind::Rotate) {
            // The camera's right, up and back axes, as the orbit reports them.
            const Vector3d back = -manipulator->viewDirection();
            payload.axisX = manipulator->view.up.crossProduct(back).normal();
            payload.axisY = back.crossProduct(payload.axisX);
            payload.axisZ = back;
            payload.hasFrame = true;
        }
        manipulator->reportFeedback(icon.kind, payload, false);
    }
    const QImage frame = drawnFrame(*canvas);
    ASSERT_FALSE(frame.isNull());
    for (const Icon& icon : icons) {
        const Point3d centre = screenOf(icon.at);
        EXPECT_FALSE(iconAround(frame, centre.x, centre.y, 14).box.isEmpty()) << int(icon.kind);
    }
    EXPECT_TRUE(frame.save(tarsilon::test::artifactPath("navigation-feedback.png")));

    // Without an active manipulator every icon goes.
    canvas->setActiveManipulatorForTesting(nullptr);
    const QImage empty = drawnFrame(*canvas);
    for (const Icon& icon : icons) {
        const Point3d centre = screenOf(icon.at);
        EXPECT_TRUE(iconAround(empty, centre.x, centre.y, 14).box.isEmpty()) << int(icon.kind);
    }
}

} // namespace
