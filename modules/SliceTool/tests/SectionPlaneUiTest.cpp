// The section plane's control flyout and UI controller under a real X server: values and their
// refusals, the spin box step, the slider's exact ends, the button's states, the flyouts beside the
// button in light and dark, minimising the window (also through a window manager) and Escape.
#include "SliceToolTestSupport.h"

#include "SectionPlaneControlFlyout.h"
#include "SectionPlaneUiController.h"

#include <TarsilonDataLoadRecords.h>
#include <TestSupport.h>
#include <WindowManager.h>
#include <UxWidgets/UxApplication.h>
#include <UxWidgets/UxDoubleSpinBox.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxSlider.h>
#include <UxWidgets/UxTheme.h>
#include <UxWidgets/UxToggleSwitch.h>

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <limits>

using namespace tarsilon::test;

namespace {

// NaN and infinity feed the refused flyout values below.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Several fixtures call this from SetUp, so UxApplication is initialised only when it isn't yet.
void startUx()
{
    if (!UxApplication::isInitialized())
        UxApplication::init();
}

// A main window whose right edge holds the button the flyouts open from, inside a boundary widget.
struct ToolWindow
{
    QWidget window;
    QWidget* boundary = new QWidget(&window);
    QWidget* bar = new QWidget(boundary);

    explicit ToolWindow(QWidget* button)
    {
        window.setGeometry(80, 80, 900, 600);
        boundary->setGeometry(0, 0, 900, 600);
        // The 48 px bar sits at x = 900 - 56 = 844, so its right edge at 892 leaves 8 px to the
        // window's edge; its 4 px layout margins leave 40 × 40 for the button.
        bar->setGeometry(900 - 56, 120, 48, 48);
        auto* layout = new QVBoxLayout(bar);
        layout->setContentsMargins(4, 4, 4, 4);
        // With no button the bar stays empty; the flyout fixture parents its own anchor to it
        // instead.
        if (button)
            layout->addWidget(button);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

QRect globalRect(const QWidget* w)
{
    // The widget's top-left mapped to screen coordinates plus its own size, comparable with a
    // flyout's frameGeometry.
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

class SectionPlaneFlyoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        startUx();
        UxTheme::getInstance()->setThemeMode(UxTheme::Light);
    }
    // Members are built before SetUp in declaration order: host first, so host.bar exists when
    // anchor is parented to it.
    ToolWindow host{nullptr};
    QPushButton* anchor = new QPushButton(host.bar);
};

TEST_F(SectionPlaneFlyoutTest, ValuesAreCheckedAndSetQuietly)
{
    SectionPlaneControlFlyout flyout(anchor, host.boundary, host.boundary);
    flyout.clearValues();
    QSignalSpy requests(&flyout, &SectionPlaneControlFlyout::elevationChangeRequested);
    QSignalSpy reversals(&flyout, &SectionPlaneControlFlyout::clippingDirectionReversalRequested);

    // Values are minimum, maximum, elevation, keep side and plane visibility; keep side 2 is
    // refused while 0 and 1 are accepted below, and the range must be finite and ordered.
    const struct
    {
        const char* label;
        SectionPlaneFlyoutValues values;
    } refused[] = {
        {"keep side 2", {0, 1, 0.5, 2, true}},
        {"NaN minimum", {kNaN, 1, 0.5, 0, true}},
        {"infinite maximum", {0, kInf, 0.5, 0, true}},
        {"NaN elevation", {0, 1, kNaN, 0, true}},
        {"minimum above maximum", {2, 1, 1.5, 0, true}},
    };
    // A refused set leaves the flyout without a range: elevation and reverse controls disabled,
    // the plane switch still checked.
    for (const auto& c : refused) {
        EXPECT_FALSE(flyout.setValues(c.values)) << c.label;
        EXPECT_FALSE(flyout.hasRange()) << c.label;
    }
    EXPECT_FALSE(flyout.elevationSpinBox()->isEnabled());
    EXPECT_FALSE(flyout.reverseSwitch()->isEnabled());
    EXPECT_TRUE(flyout.planeSwitch()->isChecked());

    // Elevation 9 is clamped to the maximum 4, putting the slider at its last step; keep side 1
    // checks the reverse switch and false unchecks the plane switch.
    ASSERT_TRUE(flyout.setValues({-1, 4, 9, 1, false}));
    EXPECT_DOUBLE_EQ(flyout.elevationSpinBox()->value(), 4.0) << "clamped into the range";
    EXPECT_EQ(flyout.elevationSlider()->value(), SectionPlaneControlFlyout::SliderSteps);
    EXPECT_TRUE(flyout.reverseSwitch()->isChecked());
    EXPECT_FALSE(flyout.planeSwitch()->isChecked());
    EXPECT_EQ(requests.count(), 0) << "setting values requests nothing";
    EXPECT_EQ(reversals.count(), 0);

    // The user's input does.
    flyout.reverseSwitch()->click();
    ASSERT_EQ(reversals.count(), 1);
    EXPECT_FALSE(reversals.first().first().toBool());
    // setValue on the spin box counts as input, unlike setValues, and requests 1.25.
    flyout.elevationSpinBox()->setValue(1.25);
    ASSERT_EQ(requests.count(), 1);
    EXPECT_DOUBLE_EQ(requests.first().first().toDouble(), 1.25);

    // An empty height range keeps the switches but not the elevation controls.
    ASSERT_TRUE(flyout.setValues({3, 3, 3, 0, true}));
    EXPECT_FALSE(flyout.elevationSpinBox()->isEnabled());
    EXPECT_FALSE(flyout.elevationSlider()->isEnabled());
    EXPECT_TRUE(flyout.reverseSwitch()->isEnabled());
    EXPECT_TRUE(flyout.planeSwitch()->isEnabled());
    EXPECT_EQ(flyout.elevationSlider()->value(), 0);

    // Without a range a reverse click emits nothing, so the count stays at the earlier 1.
    flyout.clearValues();
    flyout.reverseSwitch()->click();
    EXPECT_EQ(reversals.count(), 1) << "no requests without a range";
}

TEST_F(SectionPlaneFlyoutTest, StepFollowsTheRangeAndTheSliderEndsGiveTheLimitsExactly)
{
    const struct
    {
        double minimum, maximum, step;
    } steps[] = {
        {0, 12.5, 0.1}, {0, 0.05, 0.001}, {0, 1000, 10}, {-3, -3, 0.001}, {0, 0.15, 0.001},
        {-1e308, 1e308, 1e306},
    };
    // Each expected step is the largest power of ten not above a hundredth of the span, with 0.001
    // as the floor: 12.5 gives 0.125 and so 0.1, 0.15 gives 0.0015 and so 0.001, and the span of
    // 2e308, wider than a double holds, still gives 1e306.
    for (const auto& c : steps)
        EXPECT_DOUBLE_EQ(SectionPlaneControlFlyout::stepForRange(c.minimum, c.maximum), c.step)
            << c.minimum << ".." << c.maximum;

    // The spin box takes that step: a span of 0.6 gives 0.001 and 12.5 gives 0.1.
    SectionPlaneControlFlyout flyout(anchor, host.boundary, host.boundary);
    ASSERT_TRUE(flyout.setValues({0.1, 0.7, 0.3, 0, true}));
    EXPECT_DOUBLE_EQ(flyout.elevationSpinBox()->singleStep(), 0.001);
    ASSERT_TRUE(flyout.setValues({0, 12.5, 6, 0, true}));
    EXPECT_DOUBLE_EQ(flyout.elevationSpinBox()->singleStep(), 0.1);

    ASSERT_TRUE(flyout.setValues({0.1, 0.7, 0.3, 0, true}));
    // The ends map to exactly 0.1 and 0.7, compared without tolerance; positions below 0 clamp to
    // the minimum, and 50000 gives 0.4, the middle of the range.
    EXPECT_EQ(flyout.elevationForPosition(0), 0.1);
    EXPECT_EQ(flyout.elevationForPosition(SectionPlaneControlFlyout::SliderSteps), 0.7);
    EXPECT_EQ(flyout.elevationForPosition(-5), 0.1);
    EXPECT_NEAR(flyout.elevationForPosition(50000), 0.4, 1e-12);
    EXPECT_EQ(flyout.elevationSlider()->getValueToolTipText(50000), QStringLiteral("0.400"));
    // Elevation 0 in -1e308..1e308 sits at 50000, and 75000 gives 5e307, three quarters of the way
    // up from -1e308, though the span overflows a double.
    ASSERT_TRUE(flyout.setValues({-1e308, 1e308, 0, 0, true}));
    EXPECT_EQ(flyout.elevationSlider()->value(), 50000) << "a range beyond the double range still maps";
    EXPECT_NEAR(flyout.elevationForPosition(75000), 5e307, 1e293);

    // Dragging the slider to its ends in the shown flyout.
    ASSERT_TRUE(flyout.setValues({0.1, 0.7, 0.3, 0, true}));
    flyout.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&flyout));
    QSignalSpy requests(&flyout, &SectionPlaneControlFlyout::elevationChangeRequested);
    UxSlider* slider = flyout.elevationSlider();
    const int y = slider->height() / 2;
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() - 1, y));
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(0, y));
    ASSERT_EQ(requests.count(), 2);
    EXPECT_EQ(requests.at(0).first().toDouble(), 0.7);
    EXPECT_EQ(requests.at(1).first().toDouble(), 0.1);
}

// The UI controller over a state controller with a presented model, its button in a window.
class SectionPlaneUiControllerTest : public SectionPlaneSceneTest
{
protected:
    // Ux is started and the theme set to light before the base SetUp; the tool button exists once
    // initialize succeeds, and the flyout is attached only after the button is placed in the host
    // window.
    void SetUp() override
    {
        startUx();
        UxTheme::getInstance()->setThemeMode(UxTheme::Light);
        SectionPlaneSceneTest::SetUp();
        ui = std::make_unique<SectionPlaneUiController>(controller.get());
        ASSERT_TRUE(ui->initialize());
        button = qobject_cast<UxPushButton*>(ui->toolButton());
        ASSERT_TRUE(button);
        host = std::make_unique<ToolWindow>(button);
        ASSERT_TRUE(ui->attachFlyout(button, host->boundary));
    }
    void TearDown() override
    {
        // The UI controller goes before the host window that holds its button; the theme returns
        // to light so a test ending in dark doesn't carry it into the next.
        ui.reset();
        host.reset();
        SectionPlaneSceneTest::TearDown();
        UxTheme::getInstance()->setThemeMode(UxTheme::Light);
    }
    void presentAndAnnounce()
    {
        // Heights -1 to 4, then a load success for the stub's node, after which the button is
        // enabled.
        present({0, 0, -1, 10, 10, 4});
        DataLoadResult loaded;
        loaded.requestId = QStringLiteral("load");
        loaded.sceneNodeId = stub.id;
        ZornaEventManager::sendEvent(ZornaEventType::DataLoadSucceeded, loaded);
        QCoreApplication::processEvents();
    }
    // Switches the plane on by the button and waits for the flyout.
    void switchOn()
    {
        presentAndAnnounce();
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(controller->isActive());
        ASSERT_TRUE(waitUntil([&] { return ui->controlFlyout()->isVisible(); }));
    }

    std::unique_ptr<SectionPlaneUiController> ui;
    UxPushButton* button = nullptr;
    std::unique_ptr<ToolWindow> host;
};

TEST_F(SectionPlaneUiControllerTest, ButtonFollowsDataActivityAndSuspension)
{
    EXPECT_FALSE(button->isEnabled());
    // Disabled with a load hint until data is announced; then enabled, offering to enable
    // clipping.
    EXPECT_EQ(button->toolTip(), QStringLiteral("Load data to use elevation clipping."));
    presentAndAnnounce();
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->toolTip(), QStringLiteral("Enable Elevation Clipping"));

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(controller->isActive());
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(button->toolTip(), QStringLiteral("Disable Elevation Clipping"));
    EXPECT_EQ(ui->panelMode(), SectionPlaneUiController::PanelExpanded);
    ASSERT_TRUE(waitUntil([&] { return ui->controlFlyout()->isVisible(); }));
    // The spin box starts at 4, the top of the -1..4 heights.
    EXPECT_DOUBLE_EQ(ui->controlFlyout()->elevationSpinBox()->value(), 4.0) << "the plane starts at the top";

    // A candidate model suspends the plane: the button is disabled and the flyout goes.
    ASSERT_TRUE(send104(QStringLiteral("next")));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(button->toolTip(), QStringLiteral("Enable Elevation Clipping"));
    EXPECT_FALSE(ui->controlFlyout()->isVisible());
    button->click();
    EXPECT_FALSE(controller->isActive()) << "a click during the suspension does nothing";
    // Rolled back: the flyout comes back as it was.
    ASSERT_TRUE(send105(QStringLiteral("next")));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(ui->panelMode(), SectionPlaneUiController::PanelExpanded);
    EXPECT_TRUE(ui->controlFlyout()->isVisible());

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(controller->isActive());
    EXPECT_FALSE(ui->controlFlyout()->isVisible());
    EXPECT_EQ(button->toolTip(), QStringLiteral("Enable Elevation Clipping"));
}

TEST_F(SectionPlaneUiControllerTest, FlyoutRequestsMoveFlipAndHideThePlane)
{
    switchOn();
    SectionPlaneControlFlyout* flyout = ui->controlFlyout();
    // A spin box value reaches the controller and moves the slider to the matching position.
    flyout->elevationSpinBox()->setValue(1.5);
    EXPECT_DOUBLE_EQ(controller->state().elevation, 1.5);
    EXPECT_EQ(flyout->elevationSlider()->value(), flyout->positionForElevation(1.5));

    UxSlider* slider = flyout->elevationSlider();
    // A click at the slider's first pixel gives exactly -1.0, the bottom, and the spin box
    // follows.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(0, slider->height() / 2));
    EXPECT_EQ(controller->state().elevation, -1.0) << "the slider's end is exactly the bottom";
    EXPECT_DOUBLE_EQ(flyout->elevationSpinBox()->value(), -1.0);

    flyout->reverseSwitch()->click();
    EXPECT_EQ(controller->state().definition.keepSide, SectionPlaneKeepSide::Reversed);
    flyout->planeSwitch()->click();
    EXPECT_FALSE(controller->state().auxiliaryPlaneVisible);

    // The plane changed elsewhere (dragged in the canvas): the flyout follows.
    ASSERT_EQ(controller->setElevation(2.0, false), SectionPlaneCommandResult::Applied);
    EXPECT_DOUBLE_EQ(flyout->elevationSpinBox()->value(), 2.0);
}

TEST_F(SectionPlaneUiControllerTest, FlyoutOpensBesideTheButtonInLightAndDark)
{
    switchOn();
    SectionPlaneControlFlyout* flyout = ui->controlFlyout();
    // In screen coordinates the panel lies left of the button, its top 8 px above the button's
    // top, and inside the boundary.
    const QRect button = globalRect(this->button), panel = flyout->frameGeometry();
    EXPECT_LT(panel.right(), button.left()) << "left of the button";
    EXPECT_EQ(panel.top(), button.top() - 8) << "top edges aligned, 8 px up";
    EXPECT_TRUE(globalRect(host->boundary).contains(panel));

    for (const auto mode : {UxTheme::Light, UxTheme::Dark}) {
        UxTheme::getInstance()->setThemeMode(mode);
        QCoreApplication::processEvents();
        const QString name = mode == UxTheme::Light ? "light" : "dark";
        // The grab covers panel and button with 16 px to spare and is saved as an artifact for
        // each theme.
        const QRect area = panel.united(button).adjusted(-16, -16, 16, 16);
        const QImage shot = QGuiApplication::primaryScreen()
                                ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                                .toImage();
        ASSERT_FALSE(shot.isNull());
        shot.save(tarsilon::test::artifactPath(QStringLiteral("slice-flyout-%1.png").arg(name)));
        // The panel's surface follows the theme: light behind the title in light mode, dark in dark mode.
        const QColor surface = shot.pixelColor(panel.topLeft() - area.topLeft() + QPoint(12, panel.height() / 2));
        if (mode == UxTheme::Light)
            EXPECT_GT(surface.lightness(), 180) << name.toStdString();
        else
            EXPECT_LT(surface.lightness(), 90) << name.toStdString();
    }
}

TEST_F(SectionPlaneUiControllerTest, MinimisingTheWindowHidesBothFlyoutsAndRestoringShowsTheCurrentOne)
{
    switchOn();
    SectionPlaneControlFlyout* flyout = ui->controlFlyout();
    // Minimising the panel hides the flyout and shows the restore flyout instead.
    QTest::mouseClick(flyout->minimizeButton(), Qt::LeftButton);
    EXPECT_EQ(ui->panelMode(), SectionPlaneUiController::PanelMinimized);
    EXPECT_FALSE(flyout->isVisible());
    ASSERT_TRUE(ui->restoreFlyout()->isVisible());
    EXPECT_EQ(ui->restoreButton()->toolTip(), QStringLiteral("Restore Elevation Clipping Panel"));

    // No window manager here: the window state is set directly.
    host->window.setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(waitUntil([&] { return !ui->restoreFlyout()->isVisible(); }));
    EXPECT_FALSE(flyout->isVisible());
    host->window.setWindowState(Qt::WindowNoState);
    host->window.show();
    ASSERT_TRUE(waitUntil([&] { return ui->restoreFlyout()->isVisible(); }));
    EXPECT_FALSE(flyout->isVisible()) << "the minimised panel stays minimised";

    // The restore button brings the expanded flyout back and hides the restore flyout.
    QTest::mouseClick(ui->restoreButton(), Qt::LeftButton);
    EXPECT_EQ(ui->panelMode(), SectionPlaneUiController::PanelExpanded);
    EXPECT_TRUE(flyout->isVisible());
    EXPECT_FALSE(ui->restoreFlyout()->isVisible());

    // Minimised and restored with the panel expanded, the control flyout itself comes back.
    host->window.setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(waitUntil([&] { return !flyout->isVisible(); }));
    host->window.setWindowState(Qt::WindowNoState);
    host->window.show();
    EXPECT_TRUE(waitUntil([&] { return flyout->isVisible(); }));
}

// Under a real window manager (openbox, the SliceToolWindowManagerTests entry), minimised as a taskbar does
// while the GUI thread is busy, so that the window manager minimises the panel with the window before the
// controller hides it, then activated: the window comes back with the panel, expanded or minimised.
class SectionPlaneWindowManager : public SectionPlaneUiControllerTest
{
};

TEST_F(SectionPlaneWindowManager, MinimisedWithThePanelOpenTheWindowComesBackWithIt)
{
    if (!windowManagerRunning())
        GTEST_SKIP() << "needs a window manager: the SliceToolWindowManagerTests entry runs this under openbox";
    switchOn();
    const WId main = host->window.winId();
    // One pass with the panel expanded, then one minimised to its restore bar, reached by clicking
    // the minimise button first.
    for (const bool expanded : {true, false}) {
        SCOPED_TRACE(expanded ? "panel expanded" : "panel minimised to its restore bar");
        if (!expanded)
            QTest::mouseClick(ui->controlFlyout()->minimizeButton(), Qt::LeftButton);
        QWidget* panel = expanded ? static_cast<QWidget*>(ui->controlFlyout()) : ui->restoreFlyout();
        // Waits until the window manager itself reports the shown panel as Normal.
        ASSERT_TRUE(waitUntil([&] { return panel->isVisible() && wmState(panel->winId()) == QLatin1String("Normal"); }));
        // Two rounds per mode, so the panel also survives a second minimise.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            minimiseWindow(main);
            // The wait here is busy, so the window manager iconifies the panel with its window
            // before the controller can hide it; only then must Qt see the window minimised and
            // the panel hidden.
            ASSERT_TRUE(waitBusy([&] { return wmState(panel->winId()) == QLatin1String("Iconic"); }))
                << "the window manager did not minimise the panel with its window";
            ASSERT_TRUE(waitUntil([&] { return host->window.isMinimized() && panel->isHidden(); }));

            // Activating the main window must bring it and the panel back to Normal; the failure
            // message prints both states.
            activateWindow(main);
            ASSERT_TRUE(waitUntil([&] {
                return panel->isVisible() && wmState(main) == QLatin1String("Normal")
                       && wmState(panel->winId()) == QLatin1String("Normal");
            })) << "window " << wmState(main).toStdString() << ", panel " << wmState(panel->winId()).toStdString();
            EXPECT_FALSE(host->window.isMinimized());
        }
    }
}

TEST_F(SectionPlaneUiControllerTest, EscapeInTheFlyoutReturnsFocusToTheButton)
{
    switchOn();
    SectionPlaneControlFlyout* flyout = ui->controlFlyout();
    // The flyout's window is activated so the spin box can take focus.
    flyout->activateWindow();
    flyout->elevationSpinBox()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return flyout->elevationSpinBox()->hasFocus(); }));
    // Escape goes to whatever widget holds focus; focus must return to the tool button with the
    // flyout left open.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return button->hasFocus(); }));
    EXPECT_TRUE(flyout->isVisible()) << "the flyout stays open";
}

} // namespace
