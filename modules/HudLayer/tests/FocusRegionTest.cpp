// F6 between the canvas and the overlays' tool windows of the placed module, and the suppress/restore
// group of the presentation controller.
#include "HudModuleStage.h"

#include "CommandBarOverlay.h"
#include "FileNameOverlay.h"
#include "NavigationGuideController.h"
#include "NavigationGuideOverlay.h"
#include "OverlayPresentationController.h"
#include "TarsilonFocusRegionController.h"
#include "ToolBarOverlay.h"

#include <TarsilonDataLoadRecords.h>

#include <QApplication>
#include <QKeyEvent>

using tarsilon::test::waitUntil;

namespace {

// Starts the placed HUD module and prepares every focus region before each test: the canvas is
// ready, a loaded file makes the file-name chip appear, the guide is shown, and focus is on the
// canvas of the active window.
class FocusRegionTest : public HudTest
{
protected:
    void SetUp() override
    {
        HudTest::SetUp();
        stage = std::make_unique<HudModuleStage>();
        stage->sendCanvasReady();
        DataLoadResult loaded;
        loaded.path = QStringLiteral("/data/models/garden.ply");
        sendAndSettle(ZornaEventType::DataLoadSucceeded, loaded);
        stage->module->navigationGuideController()->setGuideVisible(true);
        stage->window->activateWindow();
        QApplication::setActiveWindow(stage->window);
        stage->canvas->setFocus();
        // Waits for the chip, the guide and canvas focus, since showing and focusing go through
        // the event loop.
        ASSERT_TRUE(waitUntil([&] {
            return stage->module->fileNameOverlay()->button()->isVisible()
                   && stage->module->navigationGuideOverlay()->isVisible() && stage->canvas->hasFocus();
        }, 5000));
    }
    void TearDown() override
    {
        stage.reset();
        HudTest::TearDown();
    }

    // F6 (or Shift+F6) pressed and released where focus is; true when the press was consumed.
    bool f6(bool shift = false)
    {
        QWidget* focus = QApplication::focusWidget();
        // With no focused widget, the key is sent to the canvas so it still reaches the F6
        // handling.
        QObject* receiver = focus ? static_cast<QObject*>(focus) : stage->canvas.data();
        const Qt::KeyboardModifiers modifiers = shift ? Qt::ShiftModifier : Qt::NoModifier;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F6, modifiers);
        QApplication::sendEvent(receiver, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_F6, modifiers);
        QApplication::sendEvent(receiver, &release);
        // Both events must be accepted. A consumed press followed by a release that passes through
        // returns false.
        return press.isAccepted() && release.isAccepted();
    }
    bool focusLandsIn(QWidget* region)
    {
        return waitUntil([&] {
            QWidget* focus = QApplication::focusWidget();
            // Any widget inside the region counts, since which widget a region focuses depends on
            // where it was last left.
            return focus && (focus == region || region->isAncestorOf(focus));
        }, 5000);
    }

    bool focusBecomes(QWidget* widget)
    {
        return waitUntil([&] { return QApplication::focusWidget() == widget; }, 5000);
    }

    std::unique_ptr<HudModuleStage> stage;
};

TEST_F(FocusRegionTest, ShiftF6EntersTheCommandBarAtItsEndAndF6CyclesTheRegions)
{
    const HudLayer& m = *stage->module;
    // firstFocusableWidget with false gives the bar's last focusable widget, and with true its
    // first.
    QWidget* last = firstFocusableWidget(m.commandBarOverlay(), false);
    ASSERT_NE(last, firstFocusableWidget(m.commandBarOverlay(), true)) << "the bar has two focusable widgets";
    f6(true);
    ASSERT_TRUE(focusBecomes(last));
    f6();   // forward from the last region wraps to the canvas
    ASSERT_TRUE(focusBecomes(stage->canvas));

    // The forward order starting from the canvas: the file-name chip, the guide, the tool bar, the
    // command bar, then back to the canvas.
    const struct
    {
        const char* name;
        QWidget* region;
    } order[] = {{"file name", m.fileNameOverlay()->button()},
                 {"guide", m.navigationGuideOverlay()},
                 {"tools", m.toolBarOverlay()},
                 {"commands", m.commandBarOverlay()},
                 {"canvas", stage->canvas}};
    for (const auto& step : order) {
        SCOPED_TRACE(step.name);
        EXPECT_TRUE(f6()) << "consumed";
        ASSERT_TRUE(focusLandsIn(step.region)) << "focus: " << QApplication::focusWidget();
    }
}

TEST_F(FocusRegionTest, ARegionReturnsToTheWidgetItWasLeftFrom)
{
    CommandBarOverlay* commands = stage->module->commandBarOverlay();
    QWidget* first = firstFocusableWidget(commands, true);
    f6(true);
    ASSERT_TRUE(focusBecomes(firstFocusableWidget(commands, false)));
    // Moving within the region to its first widget makes that widget the one the region remembers.
    first->setFocus(Qt::TabFocusReason);
    f6();   // forward, out of the commands to the canvas
    ASSERT_TRUE(focusBecomes(stage->canvas));
    f6(true);
    // Shift+F6 from the canvas re-enters the commands at the remembered widget, not at the end as
    // in the first test.
    EXPECT_TRUE(focusBecomes(first)) << "focus: " << QApplication::focusWidget();
}

TEST_F(FocusRegionTest, OnlyAFreshF6MovesAndModifiedOrHiddenOnesPass)
{
    TarsilonFocusRegionController* regions = stage->module->presentationController()->focusRegions();
    ASSERT_NE(regions, nullptr);
    // Calls eventFilter directly with a synthetic F6, so each answer is the filter's return value
    // and not a result of event delivery.
    const auto filter = [&](QEvent::Type type, Qt::KeyboardModifiers modifiers, bool repeat) {
        QKeyEvent event(type, Qt::Key_F6, modifiers, QString(), repeat);
        return regions->eventFilter(stage->canvas, &event);
    };
    EXPECT_FALSE(filter(QEvent::KeyPress, Qt::ControlModifier, false)) << "Ctrl+F6";
    EXPECT_FALSE(filter(QEvent::KeyPress, Qt::AltModifier, false)) << "Alt+F6";
    // A repeated press and a release are eaten, but as the next check shows, neither moves focus.
    EXPECT_TRUE(filter(QEvent::KeyPress, Qt::NoModifier, true)) << "a repeat is consumed";
    EXPECT_TRUE(filter(QEvent::KeyRelease, Qt::NoModifier, false)) << "the release is consumed";
    tarsilon::test::spin(100);
    EXPECT_TRUE(stage->canvas->hasFocus()) << "neither moved focus";
    // With another page current the canvas is hidden, so even a fresh, unmodified F6 passes
    // through.
    stage->controller->setCurrentPage(TarsilonLayoutIds::ResourceCenterPageId);
    EXPECT_FALSE(filter(QEvent::KeyPress, Qt::NoModifier, false)) << "canvas hidden";
}

class PresentationTest : public HudTest
{
};

TEST_F(PresentationTest, ARefusedSwitchRollsBackAndTheStateIsStillAnnounced)
{
    BusRecorder bus;
    bus.record(ZornaEventType::OverlayPresentationSuppressedChanged);
    LayoutWindow w = registerLayoutWindow(QRect(100, 100, 600, 400));
    auto* placed = new QWidget;
    placed->resize(80, 30);
    ASSERT_TRUE(w.controller->attachOverlay(QStringLiteral("Placed"), ZornaLayoutAlignment::TopLeft, 10, 10, placed));
    QWidget unplaced;   // never attached: the layout refuses to switch it

    OverlayPresentationController presentation;
    // The second registration of unplaced only changes its offset, so the group holds two
    // overlays: placed and unplaced.
    presentation.registerOverlay(placed, QPoint(0, -32));
    presentation.registerOverlay(&unplaced, QPoint(0, 32));
    presentation.registerOverlay(&unplaced, QPoint(5, 5));   // only the offset changes

    // Before the window controller exists: nothing switches, false is announced.
    presentation.toggleSuppressed();
    QCoreApplication::processEvents();
    ASSERT_EQ(bus.count(ZornaEventType::OverlayPresentationSuppressedChanged), 1);
    EXPECT_FALSE(bus.argument(ZornaEventType::OverlayPresentationSuppressedChanged, 0).toBool());

    // With the window controller set, switching unplaced is refused. Placed, which had already
    // switched, is rolled back to progress 0, and false is announced a second time.
    presentation.setWindowController(w.controller);
    presentation.toggleSuppressed();
    QCoreApplication::processEvents();
    EXPECT_FALSE(presentation.isSuppressed());
    ASSERT_EQ(bus.count(ZornaEventType::OverlayPresentationSuppressedChanged), 2);
    EXPECT_FALSE(bus.argument(ZornaEventType::OverlayPresentationSuppressedChanged, 1).toBool());
    double progress = -1;
    ASSERT_TRUE(w.controller->getOverlayPresentationProgress(placed, progress));
    EXPECT_DOUBLE_EQ(progress, 0.0) << "the switched overlay was rolled back";

    // Without the refusing overlay the toggle goes through; a late registration follows the group at once.
    OverlayPresentationController group;
    group.setWindowController(w.controller);
    group.registerOverlay(placed, QPoint(0, -32));
    group.toggleSuppressed();
    QCoreApplication::processEvents();
    EXPECT_TRUE(group.isSuppressed());
    EXPECT_TRUE(bus.argument(ZornaEventType::OverlayPresentationSuppressedChanged, 2).toBool());
    // late is attached after the group is already suppressed. Registering it applies the group's
    // state immediately, at progress 1.
    auto* late = new QWidget;
    ASSERT_TRUE(w.controller->attachOverlay(QStringLiteral("Late"), ZornaLayoutAlignment::TopRight, 10, 10, late));
    group.registerOverlay(late, QPoint(32, 0));
    ASSERT_TRUE(w.controller->getOverlayPresentationProgress(late, progress));
    EXPECT_DOUBLE_EQ(progress, 1.0) << "suppressed without animation";
    // placed and late were attached to this window, so only the window is deleted here.
    delete w.window;
}

} // namespace
