// View changes and the zoom limit announced through the real notification manager over a host widget.
#include "CanvasTestSupport.h"

#include <ScenePaneCanvas/ViewerCanvasController.h>
#include <ScenePaneNavigation/AnchorOrbitManipulator.h>
#include <ScenePaneNavigation/FlyManipulator.h>
#include <UxWidgets/UxApplication.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxTheme.h>
#include <ViewControlSettingsManager.h>

#include <QCoreApplication>
#include <QTranslator>

using namespace scenepane::test;
using VT = ViewerCanvasViewChangeType;

namespace {

// The notification manager singleton used by every test here.
UxNotificationManager* notifications()
{
    return UxNotificationManager::getInstance();
}

// Joins the texts of every label in the notification's widget, one per line. An unknown id gives
// an empty string, so contains checks fail without a crash.
QString barText(int id)
{
    QStringList texts;
    if (QWidget* bar = notifications()->getNotificationWidget(id))
        for (UxLabel* label : bar->findChildren<UxLabel*>())
            texts << label->text();
    return texts.join(QLatin1Char('\n'));
}

// The notification's action button: the one with a text (the close button has none).
UxPushButton* dismissButton(int id)
{
    // Returns the first button with text, or null when the bar or such a button is missing.
    if (QWidget* bar = notifications()->getNotificationWidget(id))
        for (UxPushButton* button : bar->findChildren<UxPushButton*>())
            if (!button->text().isEmpty())
                return button;
    return nullptr;
}

// Each test gets a shown host widget that notifications appear over, a shown canvas and a
// controller on it, and starts with the orbit zoom limit reminder turned on.
class ViewChangeNotificationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!onOwnDisplay())
            GTEST_SKIP() << "runs only on an X server of its own (tests/support/run-on-display.sh)";
        // UxApplication is set up once per process and reused by later tests.
        if (!UxApplication::isInitialized())
            UxApplication::init();
        host.resize(640, 360);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        // Notifications are hosted on the 640x360 host under key 0, the key TearDown removes.
        notifications()->setHostWidget(&host, 0);
        canvas = shownCanvas(160, 120);
        // The controller is built only once the canvas has a stage; the wait is up to 30 seconds.
        ASSERT_TRUE(waitUntil([&] { return bool(canvas->stage()); }, 30000));
        controller = std::make_unique<ViewerCanvasController>(canvas.get(), nullptr);
        // Turned on again in every test, because one test turns the shared setting off.
        ViewControlSettingsManager::instance()->setOrbitZoomLimitReminderEnabled(true);
    }
    void TearDown() override
    {
        // The controller goes first and can close its own reminder. Then every remaining
        // notification is closed and the host removed, so the next test starts with none.
        controller.reset();
        for (int id : notifications()->getNotificationIds())
            notifications()->closeNotification(id);
        notifications()->removeHostWidget(0);
        // Removes a translator installed by zh_CN, so later tests see English texts again.
        if (translator) {
            QCoreApplication::removeTranslator(translator.get());
            translator.reset();
        }
        // Restores the light theme after the theme test switches to dark.
        UxTheme::getInstance()->setThemeMode(UxTheme::Light);
    }

    // Emits viewChanged from the chosen mode's manipulator; the controller decides whether to
    // announce it.
    void viewChanged(ViewerCanvasManipulatorMode source, VT type)
    {
        if (source == ViewerCanvasManipulatorMode::Orbit)
            emit canvas->orbitManipulator()->viewChanged(type);
        else
            emit canvas->flyManipulator()->viewChanged(type);
    }
    // Emits the orbit manipulator's minimum-distance signal once per hit.
    void zoomLimit(int hits = 1)
    {
        for (int i = 0; i < hits; ++i)
            emit canvas->orbitManipulator()->zoomMinimumDistanceReached();
    }
    // Loads and installs the Chinese translation; false when either step fails. The fixture keeps
    // the translator alive while it is installed.
    bool zh_CN()
    {
        translator = std::make_unique<QTranslator>();
        return translator->load(QStringLiteral(HOST_QM_DIR "/Tarsilon_zh_CN.qm"))
               && QCoreApplication::installTranslator(translator.get());
    }

    QWidget host;
    std::unique_ptr<HexarCanvas> canvas;
    std::unique_ptr<ViewerCanvasController> controller;
    std::unique_ptr<QTranslator> translator;
};

TEST_F(ViewChangeNotificationsTest, OnlyTheActiveModeIsAnnouncedAndOneNotificationTakesTheLatestTitle)
{
    viewChanged(ViewerCanvasManipulatorMode::Fly, VT::PitchLimitApplied); // fly is not active
    // Setting the default view gives no notification, so the list stays empty.
    viewChanged(ViewerCanvasManipulatorMode::Orbit, VT::DefaultViewSet);
    EXPECT_TRUE(notifications()->getNotificationIds().isEmpty());

    // Returning to the default view opens one information notification.
    viewChanged(ViewerCanvasManipulatorMode::Orbit, VT::ReturnedToDefaultView);
    ASSERT_EQ(notifications()->getNotificationIds().size(), 1);
    const int id = notifications()->getNotificationIds().first();
    EXPECT_TRUE(barText(id).contains("Returned to Orbit Default View"));
    EXPECT_EQ(notifications()->getNotificationType(id), int(UxNotificationInformation));

    // A later change reuses the same notification: its title is replaced and its type becomes a
    // warning.
    viewChanged(ViewerCanvasManipulatorMode::Orbit, VT::ModeSwitchDefaultViewRestored);
    ASSERT_EQ(notifications()->getNotificationIds(), QList<int>{id});
    EXPECT_TRUE(barText(id).contains("Switched Mode and Restored Default View"));
    EXPECT_FALSE(barText(id).contains("Returned to Orbit Default View"));
    EXPECT_EQ(notifications()->getNotificationType(id), int(UxNotificationWarning));

    // After switching to fly, orbit changes are ignored and fly changes update the same
    // notification.
    ASSERT_TRUE(canvas->setManipulatorMode(ViewerCanvasManipulatorMode::Fly));
    viewChanged(ViewerCanvasManipulatorMode::Orbit, VT::PitchLimitApplied); // orbit is not active now
    EXPECT_FALSE(barText(id).contains("Pitch Limit Applied"));
    viewChanged(ViewerCanvasManipulatorMode::Fly, VT::ReturnedToDefaultView);
    EXPECT_TRUE(barText(id).contains("Returned to Flight Default View"));
}

TEST_F(ViewChangeNotificationsTest, TheFourthZoomLimitHitRevealsDontRemindMeAndDismissingTurnsTheReminderOff)
{
    // The first hit opens the reminder and the controller keeps its id; -1 means no reminder is
    // shown.
    zoomLimit();
    const int id = controller->zoomLimitReminderId();
    ASSERT_NE(id, -1);
    EXPECT_TRUE(barText(id).contains("Zoom Limit Reached"));
    EXPECT_TRUE(barText(id).contains("Alt + mouse wheel"));
    UxPushButton* button = dismissButton(id);
    ASSERT_NE(button, nullptr);
    // The button exists from the first hit but stays hidden until the fourth.
    EXPECT_EQ(button->text(), "Don't Remind Me");

    // More hits reuse the same notification.
    zoomLimit(2); // three hits in all
    EXPECT_EQ(controller->zoomLimitReminderId(), id);
    EXPECT_TRUE(button->isHidden());
    // Up to three hits it shows for 3000 ms; the fourth reveals the button and raises the time to
    // 5000 ms.
    EXPECT_EQ(notifications()->getNotificationDisplayTime(id), 3000);
    zoomLimit(); // the fourth
    EXPECT_FALSE(button->isHidden());
    EXPECT_EQ(notifications()->getNotificationDisplayTime(id), 5000);
    EXPECT_EQ(notifications()->getNotificationIds(), QList<int>{id});

    // The click turns the setting off, clears the stored id and replaces the reminder with a
    // success notice that names the setting.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(ViewControlSettingsManager::instance()->getOrbitZoomLimitReminderEnabled());
    EXPECT_EQ(controller->zoomLimitReminderId(), -1);
    // The reminder goes asynchronously, so the wait is up to 30 seconds.
    ASSERT_TRUE(waitUntil([&] { return !notifications()->hasNotification(id); }, 30000));
    const QList<int> shown = notifications()->getNotificationIds();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(barText(shown.first()).contains("Reminder Turned Off"));
    // The setting path may show its > signs as HTML entities, so both forms are accepted.
    EXPECT_TRUE(barText(shown.first()).contains("Settings &gt; Operation &gt; Orbit Mode &gt; Zoom")
                || barText(shown.first()).contains("Settings > Operation > Orbit Mode > Zoom"));
    EXPECT_EQ(notifications()->getNotificationType(shown.first()), int(UxNotificationSuccess));

    // With the setting off, hits open nothing new.
    zoomLimit(5);
    EXPECT_EQ(notifications()->getNotificationIds(), shown);
    // Turning the setting back on brings the reminder back at the next hit.
    ViewControlSettingsManager::instance()->setOrbitZoomLimitReminderEnabled(true);
    zoomLimit();
    EXPECT_NE(controller->zoomLimitReminderId(), -1);
}

TEST_F(ViewChangeNotificationsTest, AfterTheUserClosesTheReminderTheCountStartsAgain)
{
    // Three hits open the reminder while its button is still hidden.
    zoomLimit(3);
    const int first = controller->zoomLimitReminderId();
    ASSERT_NE(first, -1);
    // Closing it from outside clears the controller's id, so the hit count starts again.
    notifications()->closeNotification(first);
    EXPECT_EQ(controller->zoomLimitReminderId(), -1);

    // Three new hits open a new notification with its button hidden again; one more hit reveals
    // it, as in the first round.
    zoomLimit(3);
    const int second = controller->zoomLimitReminderId();
    ASSERT_NE(second, -1);
    EXPECT_NE(second, first);
    ASSERT_NE(dismissButton(second), nullptr);
    EXPECT_TRUE(dismissButton(second)->isHidden());
    zoomLimit();
    EXPECT_FALSE(dismissButton(second)->isHidden());

    // The controller closes a reminder still shown when it goes.
    controller.reset();
    EXPECT_FALSE(notifications()->hasNotification(second));
}

TEST_F(ViewChangeNotificationsTest, ChineseTextsAndADrawnReminderInBothThemes)
{
    // The translation is installed before any notification text is made.
    ASSERT_TRUE(zh_CN());
    viewChanged(ViewerCanvasManipulatorMode::Orbit, VT::PitchLimitApplied);
    ASSERT_EQ(notifications()->getNotificationIds().size(), 1);
    EXPECT_TRUE(barText(notifications()->getNotificationIds().first()).contains(QString::fromUtf8("已应用俯仰角限制")));
    // Closes the pitch notice so the reminder is the only notification.
    notifications()->closeNotification(notifications()->getNotificationIds().first());

    // Four hits, so the dismiss button is visible in the screenshots.
    zoomLimit(4);
    const int id = controller->zoomLimitReminderId();
    ASSERT_NE(id, -1);
    EXPECT_TRUE(barText(id).contains(QString::fromUtf8("已达到缩放限制")));
    EXPECT_TRUE(barText(id).contains(QString::fromUtf8("使用「")));
    EXPECT_TRUE(barText(id).contains(QString::fromUtf8("Alt + 鼠标滚轮")));
    EXPECT_EQ(dismissButton(id)->text(), QString::fromUtf8("不再提醒"));

    // For each theme, checks a screenshot for drawn text and for a panel colour that matches the
    // theme's lightness.
    for (const bool dark : {false, true}) {
        UxTheme::getInstance()->setThemeMode(dark ? UxTheme::Dark : UxTheme::Light);
        QWidget* bar = notifications()->getNotificationWidget(id);
        ASSERT_NE(bar, nullptr);
        // Runs the event loop for 50 ms so the theme change is drawn before the grab.
        spin(50);
        // RGB32 gives one comparable QRgb per pixel.
        const QImage shot = host.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_TRUE(shot.save(tarsilon::test::artifactPath(dark ? "zoom-limit-reminder-dark.png"
                                                                 : "zoom-limit-reminder.png")));
        // The bar's area within the screenshot, inset by 4 pixels so its edges are not counted.
        const QRect r = bar->geometry().intersected(shot.rect()).adjusted(4, 4, -4, -4);
        ASSERT_FALSE(r.isEmpty());
        // The panel colour is the commonest; text and icon pixels differ clearly from it.
        QHash<QRgb, int> counts;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                counts[shot.pixel(x, y)] += 1;
        // The most frequent colour is taken as the panel; on a tie, the first one in hash order
        // wins.
        QRgb panel = 0;
        int best = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > best) {
                best = it.value();
                panel = it.key();
            }
        // Ink is any pixel whose grey level differs from the panel's by more than 80 of 255.
        int ink = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                if (std::abs(qGray(shot.pixel(x, y)) - qGray(panel)) > 80)
                    ++ink;
            }
        // Ink must cover between 1% and 50% of the area, e.g. an area of 300 by 60, 18000 pixels,
        // needs more than 180 and fewer than 9000 ink pixels.
        const double area = double(r.width()) * r.height();
        EXPECT_GT(ink / area, 0.01) << (dark ? "dark" : "light") << ": no text drawn";
        EXPECT_LT(ink / area, 0.5) << (dark ? "dark" : "light");
        if (dark)
            EXPECT_LT(QColor(panel).lightnessF(), 0.35) << "the dark variant is dark";
        else
            EXPECT_GT(QColor(panel).lightnessF(), 0.65);
    }
}

} // namespace
