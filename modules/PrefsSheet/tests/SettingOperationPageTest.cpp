// The Operation page and its controller against the real navigation settings of the run's data root.
#include "SettingOperationController.h"
#include "SettingOperationPage.h"

#include <SettingsStore.h>
#include <TestSupport.h>
#include <UxWidgets/UxCardExpander.h>
#include <UxWidgets/UxCheckBox.h>
#include <UxWidgets/UxDoubleSpinBox.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxRadioButton.h>
#include <UxWidgets/UxSlider.h>
#include <UxWidgets/UxTheme.h>

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace os = operationsettings;
using Vcs = ViewControlSettingsManager;

namespace {

// Each test starts with the navigation settings written back to a default snapshot, the page and
// controller freshly built and loaded, and the notify count at zero, so expected values below are
// the stored defaults unless a test writes others through the manager.
class SettingOperation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The store is initialized before anything is written to it, and the default snapshot
        // overwrites whatever an earlier test or run left in the data root.
        SettingsStore::ensureInitialized();
        os::write(OperationSettingsSnapshot{});
        page = std::make_unique<SettingOperationPage>();
        // The controller is given the page's pointer, so the page must outlive it; TearDown
        // therefore resets the controller before the page.
        controller = std::make_unique<SettingOperationController>(page.get());
        owner = std::make_unique<QObject>();
        // Every change notification from the controller increments notified; owner is handed over
        // as the binding's context object.
        controller->bindChangeNotifier(owner.get(), [this] { ++notified; });
        controller->loadFromSettings();
        // Loading may itself notify, so the count is cleared afterwards and tests see only the
        // notifications their own steps cause.
        notified = 0;
    }
    void TearDown() override
    {
        controller.reset();
        page.reset();
        // Writing the default snapshot again keeps this test's stored values out of the next test
        // and out of later runs against the same data root.
        os::write(OperationSettingsSnapshot{});
    }
    // Finds a child of the page by object name; a missing name records a failure naming it but
    // does not stop the test.
    template <typename T>
    T* control(const char* name) const
    {
        T* w = page->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // The label's name is the block name with "SpeedLabel" appended, e.g. "keyboardSpeed" gives
    // "keyboardSpeedSpeedLabel".
    QString speedLabel(const char* block) const
    {
        return control<UxLabel>((QByteArray(block) + "SpeedLabel").constData())->text();
    }

    std::unique_ptr<SettingOperationPage> page;
    std::unique_ptr<SettingOperationController> controller;
    std::unique_ptr<QObject> owner;
    int notified = 0;
};

} // namespace

TEST_F(SettingOperation, ControlsShowTheStoredValuesWithoutAPendingChange)
{
    // One stored state (range, absolute speed, acceleration) with the slider positions and speed
    // text the page should show for it.
    struct Case
    {
        const char* label;
        float min, max, absolute, acceleration;
        int absolutePosition, accelerationPosition;
        const char* speedText;
    };
    // The expected positions fit a linear map of the absolute speed across the range onto 0..1000,
    // e.g. (2.0 - 0.5) / (10 - 0.5) * 1000 ≈ 158 and (1.5 - 1) / (2 - 1) * 1000 = 500, while the
    // acceleration slider shows the multiplier times ten.
    const Case cases[] = {
        {"defaults", 0.5f, 10.0f, 2.0f, 2.0f, 158, 20, "2.0 m/s"},
        {"a narrow range", 1.0f, 2.0f, 1.5f, 1.0f, 500, 10, "1.5 m/s"},
        {"absolute at the top", 0.5f, 30.0f, 30.0f, 5.0f, 1000, 50, "30.0 m/s"},
    };
    for (const Case& c : cases) {
        Vcs* m = Vcs::instance();
        m->setKeyboardNavigationDefaultSpeedRange(c.min, c.max);
        m->setKeyboardNavigationDefaultSpeedAbsolute(c.absolute);
        m->setAccelerationMultiplier(c.acceleration);
        // The values were written through the manager, so the page only shows them after this
        // reload.
        controller->loadFromSettings();
        EXPECT_EQ(control<UxSlider>("keyboardSpeedAbsoluteSlider")->value(), c.absolutePosition) << c.label;
        EXPECT_EQ(control<UxSlider>("accelerationMultiplier")->value(), c.accelerationPosition) << c.label;
        EXPECT_EQ(speedLabel("keyboardSpeed"), QLatin1String(c.speedText)) << c.label;
        // Position 158 maps back to about 2.001 rather than 2.0, so loading must not count that
        // rounding as an edit.
        EXPECT_FALSE(controller->hasPendingChanges()) << c.label << ": a value read back approximately is unchanged";
    }
    // Moving the acceleration slider to 37 shows and drafts 3.7.
    QSignalSpy changed(page.get(), &SettingOperationPage::changed);
    // A programmatic setValue goes through the same path as a drag, so it drafts 3.7 and emits
    // changed exactly once.
    control<UxSlider>("accelerationMultiplier")->setValue(37);
    EXPECT_FLOAT_EQ(page->settings().accelerationMultiplier, 3.7f);
    const UxSlider* acceleration = control<UxSlider>("accelerationMultiplier");
    EXPECT_EQ(acceleration->getValueToolTipText(37), QStringLiteral("3.7"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(controller->hasPendingChanges());
}

TEST_F(SettingOperation, EachUserEditEmitsChangedOnce)
{
    struct Case
    {
        const char* label;
        // Each edit drives a different kind of control; radio groups matter because a click also
        // unchecks the sibling, which must not produce a second emission.
        std::function<void()> edit;
    };
    const Case cases[] = {
        {"two-choice control", [this] { control<UxRadioButton>("zoomAnchorSecond")->click(); }},
        {"double-click focus", [this] { control<UxRadioButton>("doubleClickFocus0")->click(); }},
        {"speed mode", [this] { control<UxRadioButton>("wheelSpeedUseActualSpeed")->click(); }},
        {"check box", [this] { control<UxCheckBox>("flyHeightLocked")->click(); }},
        {"range field", [this] { control<UxDoubleSpinBox>("wheelSpeedMax")->setValue(12.0); }},
    };
    // A fresh spy per case keeps the counts from adding up across edits, while the edits
    // themselves stay in the page for the checks after the loop.
    for (const Case& c : cases) {
        QSignalSpy changed(page.get(), &SettingOperationPage::changed);
        c.edit();
        EXPECT_EQ(changed.count(), 1) << c.label;
    }
    // The speed-mode case switched the wheel block to Use Actual Speed, so its absolute slider is
    // enabled and its percent slider disabled.
    EXPECT_TRUE(control<UxSlider>("wheelSpeedAbsoluteSlider")->isEnabled()) << "Use Actual Speed enables its row";
    EXPECT_FALSE(control<UxSlider>("wheelSpeedPercentSlider")->isEnabled());
    // These read the draft left by the two radio clicks: zoomAnchorSecond gives ViewportCenter and
    // doubleClickFocus0 gives ViewPlaneFocus.
    EXPECT_EQ(page->settings().zoomAnchor, Vcs::ViewportCenter);
    EXPECT_EQ(page->settings().orbitDoubleClickFocusMode, Vcs::ViewPlaneFocus);
}

TEST_F(SettingOperation, AnInvalidRangeShowsItAndApplyLeavesThatBlockAlone)
{
    // Use Actual Speed drafts the Absolute mode; a minimum of 10 then equals the default maximum
    // of 10, which the label reports as an invalid range.
    control<UxRadioButton>("keyboardSpeedUseActualSpeed")->click();
    control<UxDoubleSpinBox>("keyboardSpeedMin")->setValue(10.0);
    EXPECT_EQ(speedLabel("keyboardSpeed"), QStringLiteral("Invalid range"));
    control<UxCheckBox>("flyHeightLocked")->click();
    // Apply writes the fly-height change and the keyboard mode but keeps the stored range and
    // absolute speed at their defaults 0.5, 10 and 2.0.
    controller->applyToSettings();
    const Vcs* m = Vcs::instance();
    EXPECT_FLOAT_EQ(m->getKeyboardNavigationDefaultSpeedMin(), 0.5f);
    EXPECT_FLOAT_EQ(m->getKeyboardNavigationDefaultSpeedMax(), 10.0f);
    EXPECT_FLOAT_EQ(m->getKeyboardNavigationDefaultSpeedAbsolute(), 2.0f);
    EXPECT_EQ(m->getKeyboardNavigationDefaultSpeedMode(), Vcs::Absolute) << "the block's other fields are written";
    EXPECT_TRUE(m->getFlyHeightLocked());
    // After Apply the page shows stored values again, so the invalid draft minimum is gone from
    // the label.
    EXPECT_EQ(speedLabel("keyboardSpeed"), QStringLiteral("2.0 m/s")) << "reloaded from the store";
}

TEST_F(SettingOperation, AnUntouchedApproximateValueSurvivesAnApplyOfAnotherField)
{
    // 37.4 lies between slider steps, so the slider can only show 37.
    Vcs::instance()->setOrbitZoomSensitivity(37.4f);
    controller->loadFromSettings();
    EXPECT_EQ(control<UxSlider>("orbitZoomSensitivity")->value(), 37);
    EXPECT_FALSE(controller->hasPendingChanges()) << "37.4 shown as 37 loads clean";
    // Navigation feedback is on by default; this click turns it off and is the only real edit
    // before Apply.
    control<UxCheckBox>("navigationFeedback")->click();
    controller->applyToSettings();
    // Only edited fields are written, so the untouched sensitivity keeps its stored 37.4.
    EXPECT_FLOAT_EQ(Vcs::instance()->getOrbitZoomSensitivity(), 37.4f) << "never rewritten as 37";
    EXPECT_FALSE(Vcs::instance()->getNavigationFeedbackEnabled());
    EXPECT_FALSE(controller->hasPendingChanges());
}

// The two compensation flags have no control on this page, so Apply must carry their stored values
// through unchanged.
TEST_F(SettingOperation, HiddenCompensationValuesSurviveAnApplyAndRestoreDefaultsWritesNothing)
{
    Vcs* m = Vcs::instance();
    m->setOrbitRotationDistanceCompensationEnabled(false);
    m->setOrbitZoomDistanceCompensationEnabled(false);
    m->setOrbitDoubleClickFocusMode(Vcs::ViewPlaneFocus);
    controller->loadFromSettings();
    // Fly rotation sensitivity is stored at the slider position itself, so 80 becomes 80.0.
    control<UxSlider>("flyRotationSensitivity")->setValue(80);
    controller->applyToSettings();
    EXPECT_FALSE(m->getOrbitRotationDistanceCompensationEnabled());
    EXPECT_FALSE(m->getOrbitZoomDistanceCompensationEnabled());
    EXPECT_FLOAT_EQ(m->getFlyRotationSensitivity(), 80.0f);

    notified = 0;
    // Restoring defaults only drafts them: one notification, pending changes, and nothing written
    // to the manager until Apply.
    controller->restoreDefaults();
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(controller->hasPendingChanges());
    // The default double-click focus is the third radio button and the default keyboard speed mode
    // is Fit to Scene.
    EXPECT_TRUE(control<UxRadioButton>("doubleClickFocus2")->isChecked()) << "Look-at Focus";
    EXPECT_TRUE(control<UxRadioButton>("keyboardSpeedFitToScene")->isChecked());
    EXPECT_FALSE(m->getOrbitRotationDistanceCompensationEnabled()) << "nothing written before Apply";
    EXPECT_EQ(m->getOrbitDoubleClickFocusMode(), Vcs::ViewPlaneFocus);
    // Apply now writes the defaults, including the hidden compensation flags, which come back on.
    controller->applyToSettings();
    EXPECT_TRUE(m->getOrbitRotationDistanceCompensationEnabled());
    EXPECT_TRUE(m->getOrbitZoomDistanceCompensationEnabled());
}

TEST_F(SettingOperation, OutsideChangesFollowUntouchedFieldsAndKeepEdits)
{
    // The rotation sensitivity becomes a pending edit before any outside change arrives.
    control<UxSlider>("orbitRotationSensitivity")->setValue(70);
    notified = 0;
    Vcs* m = Vcs::instance();
    // These setters act as another part of the program changing the settings while the page is
    // open; the page picks them up without a reload.
    m->setOrbitRotationSensitivity(20.0f);
    m->setOrbitZoomSensitivity(65.0f);
    EXPECT_EQ(control<UxSlider>("orbitRotationSensitivity")->value(), 70) << "the edit is kept";
    EXPECT_EQ(control<UxSlider>("orbitZoomSensitivity")->value(), 65) << "an untouched field follows";
    // Two outside writes give two notifications, one per change.
    EXPECT_EQ(notified, 2) << "the panel re-evaluates after every outside change";
    EXPECT_TRUE(controller->hasPendingChanges());
}

TEST_F(SettingOperation, ScreenshotsWithTheThreeCardsOpen)
{
    QWidget host;
    host.setAutoFillBackground(true);
    // The page is parented into a host that fills its background, so the screenshot shows the
    // theme's window color behind it.
    page->setParent(&host);
    // Width is fixed at 720 and height taken from the size hint, so the whole page with all cards
    // open fits in the picture.
    const QSize size(720, page->sizeHint().height());
    host.resize(size);
    page->setGeometry(QRect(QPoint(0, 0), size));
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    ASSERT_EQ(page->cards().size(), 3);
    for (UxCardExpander* card : page->cards())
        EXPECT_TRUE(card->isBodyExpanded());
    for (UxTheme::UxThemeMode mode : {UxTheme::Light, UxTheme::Dark}) {
        UxTheme::getInstance()->setThemeMode(mode);
        QPalette palette = host.palette();
        // The host's window color is set to the theme's layer background on each theme switch, so
        // the light and dark shots differ in background too.
        palette.setColor(QPalette::Window, UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::LayerBackGroundColor));
        host.setPalette(palette);
        // Lets the theme change repaint before grabbing.
        tarsilon::test::spin(50);
        const QImage shot = host.grab().toImage();
        const char* name = mode == UxTheme::Light ? "light" : "dark";
        EXPECT_TRUE(shot.save(tarsilon::test::artifactPath(QStringLiteral("settings-operation-%1.png").arg(QLatin1String(name)))));
        // A checked box carries the accent; its text is shown whole.
        UxCheckBox* box = control<UxCheckBox>("navigationFeedback");
        // An 18 by 18 square at the box's left edge, vertically centered, is where the check
        // indicator is sampled.
        const QRect square(box->mapTo(&host, QPoint(0, (box->height() - 18) / 2)), QSize(18, 18));
        const QColor accent = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::AccentRestColor);
        int accentPixels = 0;
        for (int y = square.top(); y <= square.bottom(); ++y)
            for (int x = square.left(); x <= square.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // A pixel counts as accent when the sum of its three channel differences from the
                // accent color is at most 30.
                accentPixels += qAbs(c.red() - accent.red()) + qAbs(c.green() - accent.green())
                                    + qAbs(c.blue() - accent.blue()) <= 30;
            }
        // More than a third of the square, i.e. above 108 of its 324 pixels, must be accent.
        EXPECT_GT(accentPixels, 18 * 18 / 3) << name;
        // A width at least the size hint means the label is not cut short.
        EXPECT_GE(box->width(), box->sizeHint().width()) << name;
    }
    // The theme is a shared singleton, so it is put back to light for later tests.
    UxTheme::getInstance()->setThemeMode(UxTheme::Light);
    // The page is detached so that only its unique_ptr deletes it, not the stack host as well.
    page->setParent(nullptr);
}
