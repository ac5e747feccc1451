// The module's placement, late canvas and shutdown order with the real layout orchestrator.
#include "HudModuleStage.h"

#include "CanvasRightToolRegistry.h"
#include "CommandBarOverlay.h"
#include "FileNameOverlay.h"
#include "NavigationGuideOverlay.h"
#include "OverlayPresentationController.h"
#include "OverlayStyle.h"
#include "SpeedAdjustOverlay.h"
#include "ToolBarOverlay.h"

#include "NavigationGuideController.h"

#include <TarsilonUiContribution.h>
#include <UxWidgets/UxAcrylicContainer.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxPushButton.h>
#include <NoticeBars.h>
#include <WidgetOnScreen.h>


using namespace TarsilonUiContribution;
using tarsilon::test::waitUntil;

namespace {

// Empty fixture, so every test here runs with the shared HudTest setup and teardown.
class HudLayerModuleTest : public HudTest
{
};

// One expected placement: the anchor the module should give an overlay and whether it is visible
// once the canvas is ready. Each case is checked against getOverlayAnchor for the widget its
// accessor returns.
struct AnchorCase
{
    const char* name;
    // Accessor from the module to the widget that is anchored. For CommandBar, NavigationGuide and
    // ToolBar this is the container, not the overlay inside it.
    std::function<QWidget*(const HudLayer&)> widget;
    ZornaLayoutHorizontal horizontal;
    ZornaLayoutVertical vertical;
    int offsetX;
    int offsetY;   // -1: set by the overlay's controller
    // Expected isVisible() right after the canvas-ready events. Only the cases that are visible
    // are also checked for a Qt::Tool window of their own.
    bool visible;
};


// A notice built with the zoom reminder's options: bottom centre, fitted to its text up to 480 px.
MessageBarInfo zoomReminderInfo()
{
    // The plain text is derived from the inline text with its placeholder filled, so the two forms
    // of the message agree.
    MessageBarInfo info;
    info.title = QStringLiteral("Zoom Limit Reached");
    info.inlineText = UxNotificationInlineText(QStringLiteral("Use %1."), {QStringLiteral("Alt + mouse wheel")});
    info.text = info.inlineText.getPlainText();
    info.inlineTextUsed = true;
    info.type = UxNotificationInformation;
    info.displayTime = 0;
    info.options.positionPolicy = 5;
    info.options.widthMode = 1;
    info.options.maxWidth = 480;
    return info;
}

// The stage registers the main window and sends both canvas-ready events. The test then checks
// each overlay's anchor and, for the overlays that are shown, where they sit relative to the
// canvas.
TEST_F(HudLayerModuleTest, PlacesTheFiveOverlaysOnTheCanvas)
{
    HudModuleStage stage;
    stage.sendCanvasReady();
    const HudLayer& m = *stage.module;
    const AnchorCase cases[] = {
        {"CommandBar", [](const HudLayer& h) { return h.commandBarContainer(); }, ZornaLayoutHorizontal::Center,
         ZornaLayoutVertical::Bottom, 0, 16, true},
        {"FileName", [](const HudLayer& h) { return h.fileNameOverlay(); }, ZornaLayoutHorizontal::Left,
         ZornaLayoutVertical::Top, 16, 16, false},
        {"NavigationGuide", [](const HudLayer& h) { return h.navigationGuideContainer(); }, ZornaLayoutHorizontal::Left,
         ZornaLayoutVertical::Top, 16, -1, false},
        {"SpeedAdjust", [](const HudLayer& h) { return h.speedAdjustOverlay(); }, ZornaLayoutHorizontal::Left,
         ZornaLayoutVertical::Bottom, 16, 16, false},
        {"ToolBar", [](const HudLayer& h) { return h.toolBarContainer(); }, ZornaLayoutHorizontal::Right,
         ZornaLayoutVertical::Center, 16, 0, true},
    };
    // Every case must have a widget and a non-draggable anchor tied to exactly one relative
    // widget, the canvas. It must also match the expected sides and offsets.
    for (const AnchorCase& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* widget = c.widget(m);
        ASSERT_NE(widget, nullptr);
        ZornaLayoutAnchor anchor;
        ASSERT_TRUE(stage.controller->getOverlayAnchor(widget, anchor));
        EXPECT_EQ(anchor.horizontal, c.horizontal);
        EXPECT_EQ(anchor.vertical, c.vertical);
        EXPECT_EQ(anchor.offsetX, c.offsetX);
        // A negative expectation skips the comparison, because the guide's vertical offset is set
        // by its controller rather than by the module.
        if (c.offsetY >= 0)
            EXPECT_EQ(anchor.offsetY, c.offsetY);
        EXPECT_FALSE(anchor.draggable);
        ASSERT_EQ(anchor.relativeWidgets.size(), 1);
        // relativeWidgets holds guarded pointers, so data() yields the raw pointer to compare with
        // the stage's canvas.
        EXPECT_EQ(anchor.relativeWidgets.first().data(), stage.canvas.data());
        EXPECT_EQ(widget->isVisible(), c.visible);
        if (c.visible)
            EXPECT_EQ(widget->window()->windowType(), Qt::Tool) << "a frameless tool window of its own";
    }
    // The visible ones where a user sees them.
    ASSERT_TRUE(waitUntil([&] { return m.commandBarContainer()->isVisible() && m.toolBarContainer()->isVisible(); }));
    // onCanvas gives rectangles relative to the canvas's top-left. QRect::bottom() is
    // top+height-1, hence the +1. For example, a 40 px bar on a 600 px canvas has its top at 544
    // and its bottom at 583, and 583+1 equals 600-16.
    const QSize canvas = stage.canvas->size();
    const QRect command = stage.onCanvas(m.commandBarContainer());
    // A tolerance of 1 px absorbs integer halving when the bar's width and the canvas's width
    // differ in parity.
    EXPECT_NEAR(command.center().x(), canvas.width() / 2, 1) << ::testing::PrintToString(command);
    EXPECT_EQ(command.bottom() + 1, canvas.height() - 16) << ::testing::PrintToString(command);
    const QRect tools = stage.onCanvas(m.toolBarContainer());
    // The right edge is 16 px in from the canvas's right side, which mirrors the command bar's
    // bottom margin.
    EXPECT_EQ(tools.right() + 1, canvas.width() - 16) << ::testing::PrintToString(tools);
    EXPECT_NEAR(tools.center().y(), canvas.height() / 2, 1) << ::testing::PrintToString(tools);
    // The speed readout, once shown, sits at the bottom-left corner.
    stage.module->speedAdjustOverlay()->label()->setText(QStringLiteral("Zoom sensitivity 5"));
    stage.module->speedAdjustOverlay()->adjustSize();
    // Shown through the layout controller rather than with show(), so that the orchestrator
    // positions it by its anchor.
    stage.controller->setWidgetVisible(m.speedAdjustOverlay(), true);
    ASSERT_TRUE(waitUntil([&] { return m.speedAdjustOverlay()->isVisible(); }));
    const QRect speed = stage.onCanvas(m.speedAdjustOverlay());
    EXPECT_EQ(speed.left(), 16) << ::testing::PrintToString(speed);
    EXPECT_EQ(speed.bottom() + 1, canvas.height() - 16) << ::testing::PrintToString(speed);
}

// Nothing covers a notice or a panel. The zoom-limit reminder, shown at the bottom centre as the canvas shows
// it, sits whole above the command bar; the navigation guide ends above the bar where the two share columns,
// and the reminder moves beside the guide. Read from the screen; the pictures go to build/artifacts.
TEST_F(HudLayerModuleTest, NoticesAndTheGuideLeaveTheCommandBarAndEachOtherWhole)
{
    HudModuleStage stage;
    // Resized before the canvas-ready events, so the overlays are first placed at this size.
    stage.window->resize(1400, 800);
    stage.sendCanvasReady();
    HudLayer& m = *stage.module;
    UxNotificationManager* notifications = UxNotificationManager::getInstance();
    // The notices are hosted on the main window under key 0. removeHostWidget(0) at the end undoes
    // this on the shared manager.
    notifications->setHostWidget(stage.window, 0);
    QWidget* bar = m.commandBarContainer();
    ASSERT_TRUE(waitUntil([&] { return bar->isVisible(); }));
    // The notice and the overlays are separate windows, so overlap is compared in global screen
    // coordinates.
    const auto global = [](const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };

    // notificationInterface returns the notice's id. A positive id is required before its widget
    // can be fetched.
    const int id = notifications->notificationInterface(zoomReminderInfo());
    ASSERT_GT(id, 0);
    QWidget* reminder = notifications->getNotificationWidget(id);
    // The reminder may first appear overlapping the bar and be moved afterwards, so the test waits
    // for the settled state instead of checking once.
    ASSERT_TRUE(waitUntil([&] { return reminder->isVisible() && !global(reminder).intersects(global(bar)); }))
        << ::testing::PrintToString(global(reminder)) << " " << ::testing::PrintToString(global(bar));
    // This requires a gap of at least 8 px. With the bar's top at 600 the reminder's bottom may be
    // at most 592, so 591 passes and 593 fails.
    EXPECT_LE(global(reminder).bottom(), global(bar).top() - 8) << "above the bar";
    EXPECT_NEAR(global(reminder).center().x(), global(bar).center().x(), 2) << "still centred over the canvas";
    // The bar's controls (its acrylic backdrop samples what lies behind and is left out).
    QWidget* controls = m.commandBarOverlay();
    QImage screen;
    QString fault;
    // The check runs repeatedly under waitUntil. It grabs the screen and asks noticeNotSeenWhole
    // whether the reminder's pixels show a fault. When they do not, it requires that more than 90%
    // of the controls' pixels match the screen. The suffix names the step that failed. screen and
    // fault keep their last values for the message and the saved picture.
    const auto bothRead = [&](const char* where) {
        screen = tarsilon::test::grabScreen();
        fault = tarsilon::test::noticeNotSeenWhole(reminder, screen);
        const double controlsShare = tarsilon::test::shareOnScreen(controls, screen);
        // The controls are checked only when the reminder passed, so the first fault found is the
        // one reported.
        if (fault.isEmpty() && controlsShare <= 0.9)
            fault = QStringLiteral("the bar's controls match the screen in %1 % of their pixels")
                        .arg(qRound(100 * controlsShare));
        if (!fault.isEmpty())
            fault += QLatin1String(where);
        return fault.isEmpty();
    };
    EXPECT_TRUE(waitUntil([&] { return bothRead(""); })) << fault.toStdString();
    // Saves the last grabbed screen, cropped to the window's global rectangle.
    screen.copy(global(stage.window)).save(tarsilon::test::artifactPath("canvas-zoom-reminder-above-command-bar.png"));

    // The guide at its largest preset reaches past the bar's left edge in this 1400x800 window.
    m.navigationGuideOverlay()->setSizePreset(2, false);
    m.navigationGuideController()->setGuideVisible(true);
    QWidget* guide = m.navigationGuideContainer();
    ASSERT_TRUE(waitUntil([&] { return guide->isVisible() && guide->width() > 0; }));
    // The wait condition is already met once the guide has a width. A fixed spin gives the
    // following layout passes time to run before positions are read.
    tarsilon::test::spin(300);
    // A precondition: the guide and the bar must overlap horizontally, or the vertical check below
    // would prove nothing.
    ASSERT_GT(global(guide).right(), global(bar).left()) << "the guide shares columns with the bar";
    EXPECT_LT(global(guide).bottom(), global(bar).top()) << ::testing::PrintToString(global(guide)) << " "
                                                         << ::testing::PrintToString(global(bar));
    EXPECT_FALSE(global(reminder).intersects(global(guide)));
    EXPECT_TRUE(waitUntil([&] { return bothRead(" beside the guide"); })) << fault.toStdString();
    screen.copy(global(stage.window)).save(tarsilon::test::artifactPath("canvas-guide-above-command-bar.png"));

    // The notification manager is a shared instance that outlives the stage, so the notice and the
    // host registration are removed here.
    notifications->closeNotification(id);
    notifications->removeHostWidget(0);
}

TEST_F(HudLayerModuleTest, ANullOrEarlyCanvasPlacesNothingAndALaterOneEverything)
{
    // No main window is registered yet. The module is initialised, but the layout has nowhere to
    // place overlays.
    HudModuleStage stage(false);
    // Null canvas, then a canvas before the main window exists.
    sendAndSettle(ZornaEventType::CanvasWidgetReady, static_cast<QWidget*>(nullptr));
    QWidget early;
    sendAndSettle(ZornaEventType::CanvasWidgetReady, &early);
    EXPECT_FALSE(stage.module->commandBarContainer()->isVisible());
    EXPECT_FALSE(stage.module->toolBarContainer()->isVisible());
    EXPECT_EQ(stage.module->presentationController()->focusRegions(), nullptr);

    // Registering the window alone places nothing: the bar has no anchor until canvas-ready is
    // sent again.
    stage.registerMainWindow();
    ZornaLayoutAnchor anchor;
    EXPECT_FALSE(stage.controller->getOverlayAnchor(stage.module->commandBarContainer(), anchor));
    stage.sendCanvasReady();
    // After canvas-ready, all five overlays have anchors. The class name in the failure message
    // identifies which one is missing.
    for (QWidget* w : {static_cast<QWidget*>(stage.module->commandBarContainer()),
                       static_cast<QWidget*>(stage.module->toolBarContainer()),
                       static_cast<QWidget*>(stage.module->fileNameOverlay()),
                       static_cast<QWidget*>(stage.module->navigationGuideContainer()),
                       static_cast<QWidget*>(stage.module->speedAdjustOverlay())})
        EXPECT_TRUE(stage.controller->getOverlayAnchor(w, anchor)) << w->metaObject()->className();
    EXPECT_TRUE(waitUntil([&] { return stage.module->commandBarContainer()->isVisible(); }));
    ASSERT_NE(stage.module->presentationController()->focusRegions(), nullptr);
    // The region ids must appear in exactly this order.
    EXPECT_EQ(stage.module->presentationController()->focusRegions()->regionIds(),
              QStringList({"canvas", "file-name", "navigation-guide", "tools", "commands"}));
}

TEST_F(HudLayerModuleTest, ShutdownHandsToolsBackBeforeTheBarDiesAndUnregistersTheButtonBeforeDeletingIt)
{
    // This recorder answers the title-bar register and unregister requests on the bus and counts
    // the events it sees.
    BusRecorder host;
    bool buttonAliveAtUnregister = false;
    QPointer<QWidget> titleButton;
    // Takes the button from the first list element of the request. A QPointer is used so that the
    // button's later deletion can be observed.
    host.answer(ZornaEventType::RegisterTitleBarRightItem, [&](const QVariant& p) {
        titleButton = p.toList().value(0).value<TitleBarRightItemRegistration>().widget;
        return QVariant::fromValue(OperationResult(HudLayer::NavigationGuideEntryId, Registered));
    });
    // Records whether the button still existed when unregistration was requested. The QPointer
    // becomes null once the button is deleted.
    host.answer(ZornaEventType::UnregisterTitleBarRightItem, [&](const QVariant& p) {
        buttonAliveAtUnregister = !titleButton.isNull();
        return QVariant::fromValue(OperationResult(p.toList().value(0).toString(), Unregistered));
    });
    HudModuleStage stage;
    stage.sendCanvasReady();
    EXPECT_EQ(titleButton.data(), stage.module->navigationGuideButton());

    // A contributor's tool lives in the bar until shutdown.
    QWidget contributor;
    // The tool's parent is a widget the test owns, so the test can check where the tool ends up
    // after shutdown.
    QPointer<UxPushButton> tool = new UxPushButton(QStringLiteral("Tool"), &contributor);
    // The tool is registered through the synchronous bus event. The result must be Registered, and
    // the tool must move into the tool bar.
    const auto placed = ZornaEventManager::sendSyncEventValue<CanvasRightToolResult>(
        ZornaEventType::RegisterCanvasRightTool, CanvasRightToolRegistration{QStringLiteral("Test.Tool"), 300, tool});
    EXPECT_EQ(placed.status, Registered);
    EXPECT_TRUE(stage.module->toolBarOverlay()->isAncestorOf(tool));

    // A guarded pointer, so the bar's deletion in stop() shows up as null.
    QPointer<ToolBarOverlay> bar = stage.module->toolBarOverlay();
    // preStop is the first shutdown phase. After it, unregister has been sent exactly once while
    // the button still lived. The bar still exists with an empty registry, and the tool is back
    // under its owner.
    stage.module->preStop();
    EXPECT_EQ(host.count(ZornaEventType::UnregisterTitleBarRightItem), 1);
    EXPECT_TRUE(buttonAliveAtUnregister);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->registry()->count(), 0);
    EXPECT_EQ(tool->parentWidget(), &contributor) << "the tool went back to its owner while the bar lived";

    // stop() deletes the bar and the title-bar button but leaves the tool alive.
    stage.module->stop();
    EXPECT_TRUE(bar.isNull());
    EXPECT_TRUE(titleButton.isNull());
    ASSERT_FALSE(tool.isNull()) << "the module never deletes a contributed tool";
    // The routes outlive the bar and answer "not handled".
    const auto late = ZornaEventManager::sendSyncEventValue<CanvasRightToolResult>(
        ZornaEventType::RegisterCanvasRightTool, CanvasRightToolRegistration{QStringLiteral("Test.Late"), 1, tool});
    EXPECT_EQ(late, CanvasRightToolResult(QStringLiteral("Test.Late"), NotHandled));
}

// In a small window (also what a 2x scale leaves of a screen), the open guide reaches down to the command
// bar and most of the canvas's width: the zoom-limit reminder still finds a place where nothing covers it.
TEST_F(HudLayerModuleTest, TheZoomReminderStaysWholeBesideTheOpenGuideInSmallWindows)
{
    struct Case
    {
        const char* name;
        QSize window;
        // Only non-negative values are passed to setSizePreset.
        int guidePreset;   // -1: the default
    };
    const Case cases[] = {
        {"1000x620, default guide", {1000, 620}, -1},
        {"1000x620, largest guide", {1000, 620}, 2},
        {"900x500, default guide", {900, 500}, -1},
    };
    const auto global = [](const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
    // Each case builds a fresh stage, so it starts with a new module, window and notice host.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HudModuleStage stage;
        stage.window->resize(c.window);
        stage.sendCanvasReady();
        HudLayer& m = *stage.module;
        UxNotificationManager* notifications = UxNotificationManager::getInstance();
        notifications->setHostWidget(stage.window, 0);
        if (c.guidePreset >= 0)
            m.navigationGuideOverlay()->setSizePreset(c.guidePreset, false);
        m.navigationGuideController()->setGuideVisible(true);
        QWidget* guide = m.navigationGuideContainer();
        QWidget* bar = m.commandBarContainer();
        ASSERT_TRUE(waitUntil([&] { return guide->isVisible() && guide->width() > 0 && bar->isVisible(); }));

        const int id = notifications->notificationInterface(zoomReminderInfo());
        ASSERT_GT(id, 0);
        QWidget* reminder = notifications->getNotificationWidget(id);
        // The reminder counts as placed only when it is visible and disjoint from the guide, the
        // command bar and the tool bar.
        const auto clear = [&] {
            const QRect r = global(reminder);
            return reminder->isVisible() && !r.intersects(global(guide)) && !r.intersects(global(bar))
                   && !r.intersects(global(m.toolBarContainer()));
        };
        // The result is kept rather than asserted, so the screenshot is still saved and the
        // rectangles printed when placement fails.
        const bool placed = waitUntil(clear);
        QImage screen;
        QString fault;
        EXPECT_TRUE(waitUntil([&] {
            screen = tarsilon::test::grabScreen();
            return (fault = tarsilon::test::noticeNotSeenWhole(reminder, screen)).isEmpty();
        })) << fault.toStdString();
        // The file name carries the window size and the preset, with -1 for the default preset.
        screen.copy(global(stage.window))
            .save(tarsilon::test::artifactPath(QStringLiteral("canvas-zoom-reminder-guide-%1x%2-%3.png")
                                                   .arg(c.window.width())
                                                   .arg(c.window.height())
                                                   .arg(c.guidePreset)));
        // Formats a global rectangle as "x,y wxh" for the failure message.
        const auto text = [&](const QWidget* w) {
            const QRect r = global(w);
            return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
        };
        EXPECT_TRUE(placed) << "reminder " << text(reminder) << ", guide " << text(guide) << ", bar " << text(bar)
                            << ", window " << text(stage.window);
        // Checked again after the screen reads, to catch a reminder that moved after first being
        // placed.
        EXPECT_TRUE(clear());
        EXPECT_TRUE(global(stage.window).contains(global(reminder))) << "inside the window";
        notifications->closeNotification(id);
        notifications->removeHostWidget(0);
    }
}

} // namespace
