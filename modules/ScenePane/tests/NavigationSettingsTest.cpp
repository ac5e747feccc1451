// The navigation settings reach the orbit and fly manipulators and the feedback presenter.
#include "CanvasTestSupport.h"

#include <ScenePaneCanvas/ViewerCanvasController.h>

#include <ScenePaneFeedback/NavigationFeedbackPresenter.h>
#include <ScenePaneNavigation/AnchorOrbitManipulator.h>
#include <ScenePaneNavigation/FlyManipulator.h>
#include <SettingsStore.h>
#include <UxWidgets/UxTheme.h>
#include <ViewControlSettingsManager.h>

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <functional>

using namespace scenepane::test;
using VC = ViewControlSettingsManager;

namespace {

// Per these cases, sensitivityFactor fits 5^((p−50)/50), clamped to 0..100: 0 gives 0.2, 50 gives
// 1, 100 gives 5, −10 gives 0.2 and 150 gives 5. The result is exact in single precision.
TEST(NavigationSettingMappings, CurvesAndBounds)
{
    using namespace navsettings;
    struct Case { double in; double out; };
    for (const Case& c : {Case{0, 0.2}, Case{50, 1.0}, Case{100, 5.0}, Case{-10, 0.2}, Case{150, 5.0}})
        EXPECT_NEAR(sensitivityFactor(c.in), c.out, 1e-6) << c.in;
    EXPECT_EQ(sensitivityFactor(50), double(float(sensitivityFactor(50)))) << "single precision";
    // speedPercent(p, max) fits max^(p/100), with p clamped to 100. For example, (50, 16) gives 4,
    // (50, 9) gives 3 and (200, 9) gives 9.
    EXPECT_NEAR(speedPercent(0, 16), 1.0, 1e-12);
    EXPECT_NEAR(speedPercent(50, 16), 4.0, 1e-12);
    EXPECT_NEAR(speedPercent(100, 16), 16.0, 1e-12);
    EXPECT_NEAR(speedPercent(50, 9), 3.0, 1e-12);
    EXPECT_NEAR(speedPercent(200, 9), 9.0, 1e-12);
    // absoluteSpeed maps infinity to 2 and a negative value to 1e-9, and keeps a finite positive
    // value as it is.
    EXPECT_EQ(absoluteSpeed(std::numeric_limits<double>::infinity()), 2.0);
    EXPECT_EQ(absoluteSpeed(-3.0), 1e-9);
    EXPECT_EQ(absoluteSpeed(7.5), 7.5);
}

// Fixture: a shown 160×120 canvas whose orbit and fly manipulators must exist before a
// ViewerCanvasController is built over it.
class NavigationSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!onOwnDisplay())
            GTEST_SKIP() << "runs only on an X server of its own (tests/support/run-on-display.sh)";
        canvas = shownCanvas(160, 120);
        ASSERT_NE(canvas->orbitManipulator(), nullptr);
        ASSERT_NE(canvas->flyManipulator(), nullptr);
        controller = std::make_unique<ViewerCanvasController>(canvas.get(), nullptr);
    }
    // Both accessors read the manipulators' current settings on each call, so checks see changes
    // made since.
    const AnchorOrbitSettings& orbit() const { return canvas->orbitManipulator()->settings(); }
    const FlyNavigationSettings& fly() const { return canvas->flyManipulator()->settings(); }

    std::unique_ptr<HexarCanvas> canvas;
    std::unique_ptr<ViewerCanvasController> controller;
};

// Each case changes one setting and checks one field. It goes either through the settings
// singleton or straight to a controller apply method. Cases run in order on one fixture, so later
// cases start from earlier ones' values. Clamping shows in two cases: focus mode 7 becomes 2, and
// rotation −10 becomes 0.2.
TEST_F(NavigationSettingsTest, EverySettingReachesItsField)
{
    // The instance is shared across the process, and this fixture does not reset what is set here.
    VC* vc = VC::instance();
    struct Case
    {
        const char* name;
        std::function<void()> change;
        std::function<bool()> check;
    };
    // The speed values follow speedPercent: keyboard 50 with max 16 gives 4.0, and wheel 50 with
    // max 9 gives 3.0.
    const std::vector<Case> cases = {
        {"orbit y inversion", [&] { vc->setOrbitYAxisInversion(true); },
         [&] { return canvas->orbitManipulator()->yAxisInverted; }},
        {"orbit pitch limit", [&] { vc->setOrbitPitchAngleLimit(false); },
         [&] { return !canvas->orbitManipulator()->pitchLimitEnabled; }},
        {"rotation compensation", [&] { vc->setOrbitRotationDistanceCompensationEnabled(false); },
         [&] { return !orbit().rotationDistanceCompensation; }},
        {"zoom compensation off", [&] { vc->setOrbitZoomDistanceCompensationEnabled(false); },
         [&] { return orbit().fixedZoomStep; }},
        {"zoom compensation on", [&] { vc->setOrbitZoomDistanceCompensationEnabled(true); },
         [&] { return !orbit().fixedZoomStep; }},
        {"wheel zoom backward", [&] { vc->setWheelZoomDirection(VC::Backward); },
         [&] { return orbit().wheelZoomReversed; }},
        {"zoom anchor", [&] { vc->setZoomAnchor(VC::ViewportCenter); }, [&] { return orbit().zoomAnchor == 1; }},
        {"rotate anchor", [&] { vc->setRotateAnchor(VC::ViewportCenter); }, [&] { return orbit().rotateAnchor == 1; }},
        {"rotation 50", [&] { vc->setOrbitRotationSensitivity(50); }, [&] { return orbit().rotationSensitivity == 1.0; }},
        {"rotation 0", [&] { vc->setOrbitRotationSensitivity(0); },
         [&] { return std::abs(orbit().rotationSensitivity - 0.2) < 1e-6; }},
        {"rotation 100", [&] { vc->setOrbitRotationSensitivity(100); },
         [&] { return std::abs(orbit().rotationSensitivity - 5.0) < 1e-6; }},
        {"rotation -10", [&] { controller->applyOrbitRotationSensitivity(-10); },
         [&] { return std::abs(orbit().rotationSensitivity - 0.2) < 1e-6; }},
        {"zoom 150", [&] { controller->applyOrbitZoomSensitivity(150); },
         [&] { return std::abs(orbit().zoomSensitivity - 5.0) < 1e-6; }},
        {"focus mode equal distance", [&] { vc->setOrbitDoubleClickFocusMode(VC::EqualDistanceFocus); },
         [&] { return orbit().doubleClickFocusMode == 1; }},
        {"focus mode 7", [&] { controller->applyOrbitDoubleClickFocusMode(7); },
         [&] { return orbit().doubleClickFocusMode == 2; }},
        {"fly y inversion", [&] { vc->setFlyYAxisInversion(true); },
         [&] { return canvas->flyManipulator()->yAxisInverted; }},
        {"fly pitch limit", [&] { vc->setFlyPitchAngleLimit(false); },
         [&] { return !canvas->flyManipulator()->pitchLimitEnabled; }},
        {"height locked", [&] { vc->setFlyHeightLocked(true); }, [&] { return fly().heightLocked; }},
        {"fly wheel backward", [&] { vc->setFlyWheelSpeedDirection(VC::Backward); },
         [&] { return fly().wheelDirectionSign == -1.0; }},
        {"fly rotation 0", [&] { vc->setFlyRotationSensitivity(0); },
         [&] { return std::abs(fly().rotationSpeedFactor - 0.2) < 1e-6; }},
        {"acceleration", [&] { vc->setAccelerationMultiplier(3.5f); },
         [&] { return fly().accelerationMultiplier == 3.5; }},
        {"keyboard percent 50", [&] { vc->setKeyboardNavigationDefaultSpeedPercent(50); },
         [&] { return std::abs(fly().keyboardSpeedPercent - 4.0) < 1e-9; }},
        {"wheel percent 50", [&] { vc->setWheelNavigationDefaultSpeedPercent(50); },
         [&] { return std::abs(fly().wheelSpeedPercent - 3.0) < 1e-9; }},
        {"keyboard absolute", [&] { vc->setKeyboardNavigationDefaultSpeedAbsolute(7.0f); },
         [&] { return fly().keyboardSpeedAbsolute == 7.0; }},
        {"wheel absolute", [&] { vc->setWheelNavigationDefaultSpeedAbsolute(6.0f); },
         [&] { return fly().wheelSpeedAbsolute == 6.0; }},
        {"wheel mode absolute", [&] { vc->setWheelNavigationDefaultSpeedMode(VC::Absolute); },
         [&] { return fly().wheelSpeedMode == 1; }},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_TRUE(c.check()) << c.name;
    }
}

// Switching the keyboard speed mode writes the mode, the percent and the absolute speed to the fly
// manipulator together.
TEST_F(NavigationSettingsTest, SpeedModeSwitchRefreshesPercentAndSpeedTogether)
{
    VC* vc = VC::instance();
    vc->setKeyboardNavigationDefaultSpeedMode(VC::Percent);
    vc->setKeyboardNavigationDefaultSpeedPercent(100);
    vc->setKeyboardNavigationDefaultSpeedAbsolute(5.0f);
    // Spoil the record behind the settings' back: the mode switch writes both values again.
    FlyNavigationSettings spoiled = fly();
    spoiled.keyboardSpeedPercent = 33.0;
    spoiled.keyboardSpeedAbsolute = 9.0;
    canvas->flyManipulator()->setSettings(spoiled);

    vc->setKeyboardNavigationDefaultSpeedMode(VC::Absolute);
    EXPECT_EQ(fly().keyboardSpeedMode, 1);
    // Percent 100 maps to speedPercent(100, 16) = 16, and the absolute speed returns to 5.0; both
    // spoiled values are gone.
    EXPECT_NEAR(fly().keyboardSpeedPercent, 16.0, 1e-9);
    EXPECT_EQ(fly().keyboardSpeedAbsolute, 5.0);
    vc->setKeyboardNavigationDefaultSpeedMode(VC::Percent);
    EXPECT_EQ(fly().keyboardSpeedMode, 0);
}

TEST_F(NavigationSettingsTest, FeedbackSwitchAndAccentReachThePresenter)
{
    NavigationFeedbackPresenter* presenter = canvas->navigationFeedbackPresenter();
    ASSERT_NE(presenter, nullptr);
    // The presenter's accent must match this theme colour, compared on its red and alpha channels
    // as floats.
    const QColor expected = UxTheme::getInstance()->getCurrentModeSystemColor(67);
    ASSERT_TRUE(presenter->accentColor().has_value());
    EXPECT_FLOAT_EQ((*presenter->accentColor())[0], float(expected.redF()));
    EXPECT_FLOAT_EQ((*presenter->accentColor())[3], float(expected.alphaF()));

    VC::instance()->setNavigationFeedbackEnabled(false);
    EXPECT_FALSE(presenter->isEnabled());
    VC::instance()->setNavigationFeedbackEnabled(true);
    EXPECT_TRUE(presenter->isEnabled());
}

// The settings file is edited from outside the singleton to set orbit zoom sensitivity to 100. The
// manipulator must then pick up the new value.
TEST_F(NavigationSettingsTest, ChangeSavedByAnotherProcessReachesTheManipulator)
{
    VC* vc = VC::instance();
    vc->setOrbitZoomSensitivity(50);
    // Waits until the setting has been written to disk before reading the file.
    ASSERT_TRUE(waitUntil([] { return QFile::exists(SettingsStore::configFilePath()); }, 30000));
    QFile in(SettingsStore::configFilePath());
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(in.readAll());
    in.close();
    // Matches the [OrbitMode] header, then text with no '[' (so the match stays inside that
    // section), then "ZoomSensitivity=" as group 1, then the rest of the line. For example,
    // "ZoomSensitivity=50" becomes "ZoomSensitivity=100".
    const QRegularExpression line(QStringLiteral("(\\[OrbitMode\\][^\\[]*\\nZoomSensitivity=)[^\\n]*"));
    const QRegularExpressionMatch match = line.match(text);
    ASSERT_TRUE(match.hasMatch()) << text.toStdString();
    text.replace(match.capturedStart(), match.capturedLength(), match.captured(1) + QStringLiteral("100"));

    // QSaveFile writes a temporary file and renames it on commit, so the config is replaced whole,
    // as another process saving it would do.
    QSaveFile out(SettingsStore::configFilePath());
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text.toUtf8());
    ASSERT_TRUE(out.commit());
    // A value of 100 maps to 5.0 through sensitivityFactor. This polls for up to 30000 ms for the
    // reload.
    EXPECT_TRUE(waitUntil([&] { return std::abs(orbit().zoomSensitivity - 5.0) < 1e-6; }, 30000))
        << orbit().zoomSensitivity;
}

} // namespace
