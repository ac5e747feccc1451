// Background and render settings, checked by the pixels the viewer drew.
#include "CanvasTestSupport.h"

#include <ScenePaneCanvas/ViewerCanvasController.h>

#include <AppearanceSettingsManager.h>
#include <SceneBridge/Camera.h>
#include <SceneBridge/IdManager.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/ScenePrimitiveHelper.h>
#include <SceneBridge/SceneNode.h>

#include <QDir>
#include <QRegularExpression>
#include <QResource>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <vector>

using namespace scenepane::test;
using namespace mervik::SceneBridge;

namespace {

// Channel value of the default solid background, used for red, green and blue alike. The
// non-finite case, the missing-panorama case and the unparsable colour all expect it.
constexpr double kDefault = 5.0 / 255.0;

// Each test gets a shown 160 x 120 canvas with a live viewer. centre() draws one frame and samples
// its middle pixel.
class CanvasBackgroundTest : public ::testing::Test
{
protected:
    // Registers the default sky's resource once per suite, so that kDefaultSkyPanorama can be
    // loaded by the panorama tests.
    static void SetUpTestSuite() { QResource::registerResource(QStringLiteral(DEFAULT_SKY_RCC)); }
    void SetUp() override
    {
        // Skips rather than fails without a private display, since every check reads back drawn
        // pixels.
        if (!onOwnDisplay())
            GTEST_SKIP() << "runs only on an X server of its own (tests/support/run-on-display.sh)";
        canvas = shownCanvas(160, 120);
        // An ASSERT in SetUp ends the test before its body, so the bodies can use the viewer
        // without checking it.
        ASSERT_NE(canvas->viewer(), nullptr);
    }
    QColor centre()
    {
        const QImage frame = drawnFrame(*canvas);
        EXPECT_FALSE(frame.isNull());
        // On a null frame the EXPECT above records the failure, and an invalid QColor is returned
        // instead of reading pixels from an empty image.
        return frame.isNull() ? QColor() : frame.pixelColor(frame.width() / 2, frame.height() / 2);
    }
    std::unique_ptr<HexarCanvas> canvas;
};

// Leaves kind at its default value, unlike panorama(), which sets it to 1.
CanvasRenderBackground solid(double r, double g, double b)
{
    CanvasRenderBackground background;
    background.red = r;
    background.green = g;
    background.blue = b;
    return background;
}

CanvasRenderBackground panorama(const std::string& path)
{
    CanvasRenderBackground background;
    // Kind 1 selects a panorama; makeCanvasBackground also yields 1 for the default sky.
    background.kind = 1;
    background.panoramaPath = path;
    return background;
}

// Pixels clearly away from the default colour.
int countNonDefault(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += near(image.pixelColor(x, y), kDefault, kDefault, kDefault, 20.0 / 255.0) ? 0 : 1;
    return n;
}

// A 64 x 32 panorama of one colour.
QString writePanorama(const QTemporaryDir& dir, const QColor& color)
{
    // A uniform image, so whichever panorama texel lands at the centre has the same colour and one
    // pixel is enough to check.
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(color);
    const QString path = dir.filePath("pano.png");
    image.save(path);
    return path;
}

TEST_F(CanvasBackgroundTest, SolidChannelsAreClampedAndNonFiniteBecomesTheDefault)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { double r, g, b; double er, eg, eb; };
    // First case: 1.7 clamps to 1.0, 0.5 stays and -2.0 clamps to 0.0. Second case: NaN and
    // infinity each become kDefault, while the finite 0.25 is kept.
    for (const Case& c : {Case{1.7, 0.5, -2.0, 1.0, 0.5, 0.0}, Case{nan, inf, 0.25, kDefault, kDefault, 0.25}}) {
        canvas->setCanvasBackground(solid(c.r, c.g, c.b));
        // Setting a solid colour leaves no panorama texture behind.
        EXPECT_FALSE(canvas->hasPanoramaTexture());
        const QColor drawn = centre();
        EXPECT_TRUE(near(drawn, c.er, c.eg, c.eb)) << drawn.name().toStdString() << " for " << c.r << "," << c.g;
    }
}

TEST_F(CanvasBackgroundTest, PanoramasDrawAndAMissingOneFallsBack)
{
    QTemporaryDir dir;
    // Red 200 and green 40 are checked as red above 150 and green below 90, leaving slack for
    // sampling and shading.
    canvas->setCanvasBackground(panorama(writePanorama(dir, QColor(200, 40, 40)).toStdString()));
    EXPECT_TRUE(canvas->hasPanoramaTexture());
    QColor drawn = centre();
    EXPECT_GT(drawn.red(), 150);
    EXPECT_LT(drawn.green(), 90);

    // The host's default sky: a bluish sky in most of the frame.
    canvas->setCanvasBackground(panorama(ViewerCanvasController::kDefaultSkyPanorama));
    EXPECT_TRUE(canvas->hasPanoramaTexture());
    const QImage sky = drawnFrame(*canvas);
    ASSERT_FALSE(sky.isNull());
    // More than nine tenths of the pixels must differ from the default colour. At a device pixel
    // ratio of 1 that is above 17280 of 19200 pixels.
    EXPECT_GT(countNonDefault(sky), sky.width() * sky.height() * 9 / 10);

    // The expected warning is declared before the failing load. The regex accepts any numeric code
    // after the message.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[HexarCanvas\\] Failed to decode panorama background image: \\d+$"));
    canvas->setCanvasBackground(panorama(dir.filePath("missing.jpg").toStdString()));
    EXPECT_FALSE(canvas->hasPanoramaTexture());
    // A failed load puts the scene back in colour mode, and the next check shows the default
    // colour.
    EXPECT_EQ(canvas->scene()->getBackgroundMode(), SceneBackgroundMode::Color);
    EXPECT_TRUE(near(centre(), kDefault, kDefault, kDefault));
}

TEST_F(CanvasBackgroundTest, AppearanceSettingsReachTheCanvasThroughTheController)
{
    // While this controller lives, settings given to the appearance singleton reach the canvas, as
    // the centre check below shows.
    ViewerCanvasController controller(canvas.get(), nullptr);
    AppearanceSettingsManager* appearance = AppearanceSettingsManager::instance();
    CanvasBackgroundSettings settings;
    settings.mode = SolidColor;
    settings.solidColorName = "#20c040";
    appearance->setCanvasBackgroundSettings(settings);
    // The colour name's bytes 0x20, 0xc0 and 0x40 are expressed as channel fractions.
    EXPECT_TRUE(near(centre(), 0x20 / 255.0, 0xc0 / 255.0, 0x40 / 255.0));

    // Mode 7 gives the default sky; an unparsable colour the default colour.
    settings.mode = CanvasBackgroundMode(7);
    EXPECT_EQ(makeCanvasBackground(settings).kind, 1);
    EXPECT_EQ(makeCanvasBackground(settings).panoramaPath, ViewerCanvasController::kDefaultSkyPanorama);
    settings.mode = SolidColor;
    settings.solidColorName = "not a colour";
    const CanvasRenderBackground fallback = makeCanvasBackground(settings);
    EXPECT_EQ(fallback.kind, 0);
    EXPECT_DOUBLE_EQ(fallback.red, kDefault);
    settings.mode = CustomPanorama;
    settings.selectedUserSkyboxImagePath = QString::fromUtf8("/tmp/ciel é.jpg");
    // The path is passed on as UTF-8, so é becomes the two bytes C3 A9.
    EXPECT_EQ(makeCanvasBackground(settings).panoramaPath, "/tmp/ciel \xc3\xa9.jpg");
    // Restores the singleton's defaults so that later tests do not inherit these settings.
    appearance->setCanvasBackgroundSettings(AppearanceSettingsManager::makeDefaultCanvasBackgroundSettings());
}

// Eye at (0, -10, 0) looking along +Y with Z up: view x = x, view y = z, view z = -(y + 10).
mervik::geometry::Matrix3d frontView()
{
    // All 16 entries are cleared before the five non-zero ones are set.
    mervik::geometry::Matrix3d m;
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c)
            m(r, c) = 0;
    m(0, 0) = 1;
    m(1, 2) = 1;
    m(2, 1) = -1;
    // The -10 translation puts the cube's front face, at y = -1, at view z = -9, which is 9 units
    // in front of the eye.
    m(2, 3) = -10;
    m(3, 3) = 1;
    return m;
}

// Width in pixels of the white run through the middle row.
int whiteWidth(const QImage& frame)
{
    int n = 0;
    const int y = frame.height() / 2;
    for (int x = 0; x < frame.width(); ++x)
        n += frame.pixelColor(x, y).red() > 200 ? 1 : 0;
    return n;
}

TEST_F(CanvasBackgroundTest, FieldOfViewChangesTheDrawnSizeAsTheProjectionSays)
{
    canvas->setCanvasBackground(solid(0, 0, 0));
    canvas->camera()->setViewMatrix3d(frontView());
    // The cube is 2 x 2 x 2 and centred at the origin, so its front face has half-width 1 at
    // distance 9.
    ScenePrimitiveHelper::createCuber(canvas->scene(), mervik::geometry::Point3d(0, 0, 0),
                                      mervik::geometry::Vector3d(2, 2, 2), 1.f, 1.f, 1.f, 1.f);
    const auto widthAt = [&](double fov) {
        RenderControlCanvasSettings settings;
        settings.fieldOfView = fov;
        EXPECT_TRUE(canvas->applyRenderControlSettings(settings).applied);
        // Each call applies the field of view, draws a new frame and measures it.
        return whiteWidth(drawnFrame(*canvas));
    };
    const int at60 = widthAt(60);
    const int at30 = widthAt(30);
    // The front face (distance 9, half width 1) spans w * tan(h) ... : the ratio of the two widths is
    // tan(30 deg) / tan(15 deg).
    const double expected = std::tan(30.0 * M_PI / 180.0) / std::tan(15.0 * M_PI / 180.0);
    // Rejects a cube too small for the ratio to mean anything.
    ASSERT_GT(at60, 4);
    // The 0.08 tolerance absorbs the rounding of whole-pixel widths.
    EXPECT_NEAR(double(at30) / double(at60), expected, 0.08);
}

TEST_F(CanvasBackgroundTest, DriverModesRefusalsAndRollBack)
{
    std::vector<RenderingMode> modes;
    bool refuseSecond = false;
    // Replaces the viewer's mode setter with a recorder. It fails only for Preferred, and only
    // once refuseSecond is set.
    canvas->setRenderingModeSetterForTesting([&](RenderingMode mode) {
        modes.push_back(mode);
        return refuseSecond && mode == RenderingMode::Preferred ? ResultCode::Failed : ResultCode::Success;
    });
    RenderControlCanvasSettings settings;
    struct Case { RenderControlDriverMode driver; std::vector<RenderingMode> expected; };
    // None and the out-of-range 9 request no mode change, First maps to Default and Second to
    // Preferred. Every case must succeed with an empty message.
    for (const Case& c : {Case{RenderControlDriverModeNone, {}}, Case{RenderControlDriverModeFirst, {RenderingMode::Default}},
                          Case{RenderControlDriverModeSecond, {RenderingMode::Preferred}},
                          Case{RenderControlDriverMode(9), {}}}) {
        modes.clear();
        settings.renderingMode = c.driver;
        const auto answer = canvas->applyRenderControlSettings(settings);
        EXPECT_TRUE(answer.applied) << c.driver;
        EXPECT_EQ(answer.message, "");
        EXPECT_EQ(modes, c.expected) << c.driver;
    }

    // The viewer refuses mode 1 after driver mode 1 was in force: mode 0 comes back.
    settings.renderingMode = RenderControlDriverModeFirst;
    settings.fieldOfView = 45;
    // These baseline settings (First, field of view 45) are what the refused and broken cases must
    // leave in force.
    ASSERT_TRUE(canvas->applyRenderControlSettings(settings).applied);
    refuseSecond = true;
    modes.clear();
    RenderControlCanvasSettings refused = settings;
    refused.renderingMode = RenderControlDriverModeSecond;
    refused.fieldOfView = 20;
    auto answer = canvas->applyRenderControlSettings(refused);
    EXPECT_FALSE(answer.applied);
    EXPECT_EQ(answer.message, "viewer rejected render control settings");
    // The refused Preferred is followed by a Default call that restores the mode in force. The
    // stored settings and fovY 45 also stay, so the 20 was not kept.
    EXPECT_EQ(modes, (std::vector<RenderingMode>{RenderingMode::Preferred, RenderingMode::Default}));
    EXPECT_EQ(canvas->renderControlSettings(), settings);
    EXPECT_DOUBLE_EQ(canvas->camera()->getPerspectiveProjectionParam().fovY, 45.0);

    // The camera refuses a non-finite field of view or culling scale: the previous settings stay.
    for (auto bad : {std::make_pair(std::numeric_limits<double>::quiet_NaN(), 1.2f),
                     std::make_pair(50.0, std::numeric_limits<float>::infinity())}) {
        RenderControlCanvasSettings broken = settings;
        broken.fieldOfView = bad.first;
        broken.cullingFovScale = bad.second;
        answer = canvas->applyRenderControlSettings(broken);
        EXPECT_FALSE(answer.applied);
        EXPECT_EQ(answer.message, "camera rejected render control settings");
        EXPECT_EQ(canvas->renderControlSettings(), settings);
        EXPECT_DOUBLE_EQ(canvas->camera()->getPerspectiveProjectionParam().fovY, 45.0);
    }
}

TEST(CanvasRenderSettings, SettingsGivenBeforeTheFirstShowAreInForceAfterIt)
{
    if (!onOwnDisplay())
        GTEST_SKIP();
    // The canvas is constructed but not shown, so it has no viewer yet.
    HexarCanvas canvas;
    RenderControlCanvasSettings settings;
    settings.fieldOfView = 35;
    settings.cullingFovScale = 1.5f;
    const auto answer = canvas.applyRenderControlSettings(settings);
    // Although refused as unavailable, the settings are kept and applied once the canvas is shown,
    // as the checks after show() prove.
    EXPECT_FALSE(answer.applied);
    EXPECT_EQ(answer.message, "viewer is unavailable");
    canvas.resize(120, 90);
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    ASSERT_NE(canvas.camera(), nullptr);
    EXPECT_DOUBLE_EQ(canvas.camera()->getPerspectiveProjectionParam().fovY, 35.0);
    EXPECT_EQ(canvas.renderControlSettings(), settings);
}

} // namespace
