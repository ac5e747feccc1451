/*
 * Tests the morph between a widget's dock slot and its floating overlay: toggling reparents the
 * widget at once, while a snapshot window flies between the two places and the widget carries a
 * graphics effect until the flight ends. MorphFixture builds a shown window with "Tool" and
 * "Canvas" slots, docks a tool widget that also has an overlay, and spies on aboutToMorph and
 * morphFinished, whose second argument is true for a move towards floating. The tests cover the
 * round trip, a toggle in mid-flight, presentation blocks, immediate moves, refusals and the
 * cross-fade. Waits flush deferred deletes so finished snapshot windows leave the top-level list.
 */
#include "LayoutTestSupport.h"

#include "ZornaLayoutDockContainer.h"
#include "ZornaLayoutMorph.h"
#include "ZornaLayoutOrchestrator.h"
#include "ZornaLayoutOverlayContainer.h"
#include "ZornaLayoutWindowController.h"

#include <TestSupport.h>

#include <QApplication>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QSignalSpy>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace layouttest;
using tarsilon::test::spin;
using tarsilon::test::waitUntil;

namespace {

// A snapshot window is a top-level widget, so scanning the top-level list finds every live one,
// shown or hidden.
QList<ZornaLayoutMorphWidget*> morphWidgets()
{
    QList<ZornaLayoutMorphWidget*> result;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* morph = qobject_cast<ZornaLayoutMorphWidget*>(widget))
            result.append(morph);
    }
    return result;
}

// Hidden snapshots, such as those under a presentation block, are left out.
QList<ZornaLayoutMorphWidget*> visibleMorphWidgets()
{
    QList<ZornaLayoutMorphWidget*> result;
    for (ZornaLayoutMorphWidget* morph : morphWidgets()) {
        if (morph->isVisible())
            result.append(morph);
    }
    return result;
}

// A shown window whose page has a "Tool" slot and a "Canvas" slot; the tool widget is docked and has an
// overlay waiting for it.
struct MorphFixture
{
    // Members initialise in declaration order: the window is registered first, owner takes it so
    // it is deleted with the fixture, and the spies below need test.controller already set.
    TestWindow test = registerTestWindow(QRect(150, 120, 800, 500));
    std::unique_ptr<QWidget> owner{test.window};
    // Both widgets start without a parent and become children inside the window once attached to
    // its docks.
    QWidget* tool = coloredWidget(QColor(200, 60, 60), QSize(160, 120));
    QWidget* canvas = coloredWidget(QColor(30, 30, 30), QSize(600, 400));
    QSignalSpy about{test.controller, &ZornaLayoutWindowController::aboutToMorph};
    QSignalSpy finished{test.controller, &ZornaLayoutWindowController::morphFinished};

    MorphFixture()
    {
        test.controller->addPage("page", "slots", {"Tool", "Canvas"});
        test.controller->attachDock("page", "Tool", tool);
        test.controller->attachDock("page", "Canvas", canvas);
        test.controller->attachOverlay("tool", ZornaLayoutAlignment::TopRight, 20, 20, tool);
        EXPECT_TRUE(showAndSettle(test.window));
    }
    ZornaLayoutWindowController* controller() const { return test.controller; }
    ZornaLayoutDockContainer* dock() const
    {
        // The dock is looked up through the current page on every call rather than cached.
        auto* page = qobject_cast<ZornaLayoutPageBase*>(test.window->getStackedWidget()->currentWidget());
        return page->getDockContainer("Tool");
    }
    ZornaLayoutOverlayContainer* overlay() const
    {
        // The overlay is found by its id among the window's children; null if none matches.
        for (auto* container : test.window->findChildren<ZornaLayoutOverlayContainer*>()) {
            if (container->getOverlayId() == "tool")
                return container;
        }
        return nullptr;
    }
    // Settled means at least one morphFinished has been emitted and no snapshot window is left.
    bool settled() const { return finished.count() > 0 && morphWidgets().isEmpty(); }
};

} // namespace

TEST(Morph, RunsToItsEndStateBothWays)
{
    MorphFixture f;
    ASSERT_EQ(f.tool->parentWidget(), f.dock());
    ASSERT_TRUE(f.controller()->toggleWidget(f.tool));
    // The move happens at once; the snapshot flies while the widget is invisible in its new place.
    EXPECT_EQ(f.tool->parentWidget(), f.overlay());
    EXPECT_TRUE(f.controller()->isWidgetFloating(f.tool));
    ASSERT_EQ(f.about.count(), 1);
    // The second argument of aboutToMorph is the direction; true means towards floating.
    EXPECT_TRUE(f.about.first().at(1).toBool()) << "to floating";
    EXPECT_EQ(f.finished.count(), 0);
    // The effect is present while the snapshot flies and the widget stays invisible in its new
    // place.
    EXPECT_NE(f.tool->graphicsEffect(), nullptr);
    ASSERT_EQ(visibleMorphWidgets().size(), 1);
    // One flush before polling removes anything already queued for deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return f.settled();
    }));
    ASSERT_EQ(f.finished.count(), 1);
    EXPECT_TRUE(f.finished.first().at(1).toBool());
    EXPECT_EQ(f.tool->graphicsEffect(), nullptr) << "fully opaque at the end";
    EXPECT_TRUE(f.overlay()->isVisible());
    // The dock collapses only after the widget has left, so it is waited for rather than checked
    // at once.
    ASSERT_TRUE(waitUntil([&] { return f.dock()->isHidden(); })) << "the slot it left collapses";

    // And back into the dock, which grows open and ends without limits.
    ASSERT_TRUE(f.controller()->toggleWidget(f.tool));
    EXPECT_EQ(f.tool->parentWidget(), f.dock());
    EXPECT_FALSE(f.controller()->isWidgetFloating(f.tool));
    EXPECT_TRUE(f.dock()->isVisible());
    // The dock reappears with a zero maximum size and grows from there until its maximum is
    // unlimited.
    EXPECT_EQ(f.dock()->maximumSize(), QSize(0, 0)) << "starts closed";
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return f.finished.count() == 2 && morphWidgets().isEmpty();
    }));
    EXPECT_FALSE(f.finished.last().at(1).toBool());
    EXPECT_EQ(f.tool->graphicsEffect(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return f.dock()->maximumSize() == kUnlimited; }));
    EXPECT_TRUE(f.overlay()->isHidden());
    // A width above 100 shows the dock really opened for the 160-pixel tool widget.
    EXPECT_TRUE(waitUntil([&] { return f.dock()->width() > 100; }));
}

TEST(Morph, ToggleDuringAFlightRestartsFromTheSnapshot)
{
    MorphFixture f;
    ASSERT_TRUE(f.controller()->toggleWidget(f.tool));
    ASSERT_EQ(visibleMorphWidgets().size(), 1);
    QPointer<ZornaLayoutMorphWidget> first = visibleMorphWidgets().first();
    const QRect start = first->geometry();
    // Hold the first flight somewhere along its way; on a loaded machine it may end (and go) first.
    QPointer<QParallelAnimationGroup> flight = first->findChild<QParallelAnimationGroup*>();
    ASSERT_NE(flight, nullptr);
    // A change from the start geometry proves the flight is running; the wait also ends if either
    // object is gone.
    ASSERT_TRUE(waitUntil([&] { return !first || !flight || first->geometry() != start; }));
    if (!first || !flight || f.finished.count() > 0 || flight->state() != QAbstractAnimation::Running)
        GTEST_SKIP() << "the first flight ended before it could be held";
    // Pausing holds the snapshot at a known point, so the second toggle's starting position can be
    // compared.
    flight->pause();
    const QRect midFlight = first->geometry();
    ASSERT_TRUE(f.controller()->toggleWidget(f.tool));
    // The second toggle replaces the snapshot rather than adding one, and the new flight starts
    // from the paused top-left.
    ASSERT_EQ(morphWidgets().size(), 1) << "the first snapshot window is gone at once";
    EXPECT_EQ(morphWidgets().first()->geometry().topLeft(), midFlight.topLeft());
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return f.settled();
    }));
    // The extra spin gives a late morphFinished from the abandoned flight a chance to appear.
    spin(100);
    EXPECT_EQ(f.finished.count(), 1) << "only the last toggle finishes";
    // The one finish signalled is the move back to the dock.
    EXPECT_FALSE(f.finished.first().at(1).toBool());
    EXPECT_EQ(f.tool->parentWidget(), f.dock());
    EXPECT_EQ(f.tool->graphicsEffect(), nullptr);
}

TEST(Morph, BlockDuringAFlightHidesTheSnapshotButTheMorphEnds)
{
    MorphFixture f;
    ASSERT_TRUE(f.controller()->toggleWidget(f.tool));
    QObject owner;
    // The block is keyed by a stack object; acquiring it hides the snapshot and the overlay at
    // once, yet the morph still completes.
    f.controller()->acquireOverlayPresentationBlock(&owner);
    EXPECT_TRUE(visibleMorphWidgets().isEmpty());
    EXPECT_TRUE(f.overlay()->isHidden());
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return f.settled();
    }));
    EXPECT_EQ(f.tool->graphicsEffect(), nullptr);

    // While blocked the move back is immediate.
    ASSERT_TRUE(f.controller()->toggleWidget(f.tool));
    // Under the block the move back runs synchronously, with no snapshot window.
    EXPECT_EQ(f.finished.count(), 2) << "finished before the call returned";
    EXPECT_EQ(f.tool->parentWidget(), f.dock());
    EXPECT_TRUE(morphWidgets().isEmpty());
}

TEST(Morph, ImmediateMovesWithoutAnimation)
{
    MorphFixture f;
    // The orchestrator is a process-wide singleton, so the switch is turned off for one toggle
    // only and restored at once, leaving later tests unaffected.
    ZornaLayoutOrchestrator::instance()->setOverlayDockMorphEnabled(false);
    ASSERT_TRUE(f.controller()->toggleWidget(f.tool));
    ZornaLayoutOrchestrator::instance()->setOverlayDockMorphEnabled(true);
    // Without animation morphFinished is emitted before toggleWidget returns and no snapshot
    // window is made.
    EXPECT_EQ(f.finished.count(), 1);
    EXPECT_TRUE(f.finished.first().at(1).toBool());
    EXPECT_EQ(f.tool->parentWidget(), f.overlay());
    EXPECT_TRUE(f.overlay()->isVisible());
    EXPECT_TRUE(morphWidgets().isEmpty());

    // A widget that is not to be shown changes container with both kept hidden.
    f.controller()->setWidgetVisible(f.tool, false);
    ASSERT_TRUE(f.controller()->toggleWidget(f.tool));
    EXPECT_EQ(f.finished.count(), 2);
    EXPECT_EQ(f.tool->parentWidget(), f.dock());
    EXPECT_TRUE(f.dock()->isHidden());
    EXPECT_TRUE(f.overlay()->isHidden());
    ASSERT_TRUE(f.controller()->toggleWidget(f.tool));
    EXPECT_EQ(f.tool->parentWidget(), f.overlay());
    EXPECT_TRUE(f.overlay()->isHidden());
    EXPECT_TRUE(morphWidgets().isEmpty());
}

TEST(Morph, RefusesWhatItCannotMove)
{
    MorphFixture f;
    QWidget stranger;
    // Refusals: a null widget, a widget never attached, a docked widget without an overlay, and an
    // overlay widget without a dock; none of them emits a signal.
    EXPECT_FALSE(f.controller()->toggleWidget(nullptr));
    EXPECT_FALSE(f.controller()->toggleWidget(&stranger));
    EXPECT_FALSE(f.controller()->toggleWidget(f.canvas)) << "no overlay";
    QWidget* floating = coloredWidget(Qt::blue, QSize(40, 40));
    f.controller()->attachOverlay("floating", ZornaLayoutAlignment::Center, 0, 0, floating);
    EXPECT_FALSE(f.controller()->toggleWidget(floating)) << "no dock";
    EXPECT_EQ(f.about.count(), 0);
    EXPECT_EQ(f.finished.count(), 0);
}

TEST(Morph, SnapshotCrossFade)
{
    // Both opacity curves run between 0 and 1 in opposite directions and meet at 0.52 halfway, so
    // both pictures are a little more than half opaque there.
    EXPECT_DOUBLE_EQ(ZornaLayoutMorphWidget::beforeOpacity(0.0), 1.0);
    EXPECT_DOUBLE_EQ(ZornaLayoutMorphWidget::afterOpacity(0.0), 0.0);
    EXPECT_DOUBLE_EQ(ZornaLayoutMorphWidget::beforeOpacity(0.5), 0.52);
    EXPECT_DOUBLE_EQ(ZornaLayoutMorphWidget::afterOpacity(0.5), 0.52);
    EXPECT_DOUBLE_EQ(ZornaLayoutMorphWidget::beforeOpacity(1.0), 0.0);
    EXPECT_DOUBLE_EQ(ZornaLayoutMorphWidget::afterOpacity(1.0), 1.0);

    // Painted halfway, the pixels are a blend of both pictures.
    QPixmap before(20, 20);
    before.fill(Qt::black);
    QPixmap after(20, 20);
    after.fill(Qt::white);
    ZornaLayoutMorphWidget widget(before, after);
    widget.resize(20, 20);
    widget.setProgress(0.5);
    const QColor mid = widget.grab().toImage().pixelColor(10, 10);
    EXPECT_GT(mid.red(), 60);
    EXPECT_LT(mid.red(), 200);

    int done = 0;
    auto* animation = new ZornaLayoutDefaultMorphAnimation;
    // With no widget and empty rectangles the completion callback runs synchronously, before start
    // returns.
    animation->start(nullptr, QRect(), QRect(), [&] { ++done; });
    EXPECT_EQ(done, 1) << "nothing to animate";
    delete animation;
}
