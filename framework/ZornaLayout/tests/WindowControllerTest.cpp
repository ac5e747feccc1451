/*
 * Exercises the window controller: page registration and its four change signals, dock contents
 * moving to the current page, visibility and size of docked and floating widgets, overlay anchors,
 * and the presentation block that hides every overlay. The Window fixture registers a test window
 * and forwards -> to its controller. bindingOf reads the orchestrator's per-widget record
 * directly, so a test can see what the controller has stored even before a widget has moved
 * anywhere.
 */
#include "LayoutTestSupport.h"

#include "ZornaLayoutDockContainer.h"
#include "ZornaLayoutOverlayContainer.h"
#include "ZornaLayoutWindowController.h"
#include "src/ZornaLayoutOrchestratorPrivate.h"

#include <TestSupport.h>

#include <QStackedWidget>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using namespace layouttest;
using tarsilon::test::spin;
using tarsilon::test::waitUntil;

namespace {

// Members are initialised in declaration order: test is built before owner takes test.window, and
// swapping the two would hand owner a null pointer.
struct Window
{
    TestWindow test = registerTestWindow();
    std::unique_ptr<QWidget> owner{test.window};
    ZornaLayoutWindowController* operator->() const { return test.controller; }
    // Searches the stack's pages in order for the page id. It returns nullptr if no page matches;
    // otherwise it returns whatever that page gives for the role.
    ZornaLayoutDockContainer* dock(const QString& pageId, const QString& roleId) const
    {
        QStackedWidget* stack = test.window->getStackedWidget();
        for (int i = 0; i < stack->count(); ++i) {
            auto* page = qobject_cast<ZornaLayoutPageBase*>(stack->widget(i));
            if (page && page->getPageId() == pageId)
                return page->getDockContainer(roleId);
        }
        return nullptr;
    }
};

// Returns a reference into the current orchestrator's binding table, so each call reflects the
// latest state.
const ZornaLayoutWidgetBinding& bindingOf(QWidget* widget)
{
    return ZornaLayoutOrchestratorPrivate::current()->bindingFor(widget);
}

} // namespace

// Each page change emits the id signal before the index one, both before and after the change.
// Failed calls return false and log, and must leave the stack at two pages.
TEST(WindowController, PagesAndTheirChangeSignals)
{
    Window window;
    MessageCatcher catcher;
    QStringList order;
    QObject::connect(window.test.controller, &ZornaLayoutWindowController::beforePageChangedById,
                     [&](const QString& from, const QString& to) { order << "beforeId:" + from + ">" + to; });
    QObject::connect(window.test.controller, &ZornaLayoutWindowController::beforePageChangedByIndex,
                     [&](int from, int to) { order << QStringLiteral("beforeIndex:%1>%2").arg(from).arg(to); });
    QObject::connect(window.test.controller, &ZornaLayoutWindowController::afterPageChangedById,
                     [&](const QString& from, const QString& to) { order << "afterId:" + from + ">" + to; });
    QObject::connect(window.test.controller, &ZornaLayoutWindowController::afterPageChangedByIndex,
                     [&](int from, int to) { order << QStringLiteral("afterIndex:%1>%2").arg(from).arg(to); });

    EXPECT_EQ(window->getCurrentPageIndex(), -1);
    window->addPage("home", "slots", {"A"});
    // The first page becomes current straight away. Since nothing was current before, the id goes
    // from "" to "home" and the index from -1 to 0.
    EXPECT_EQ(order, (QStringList{"beforeId:>home", "beforeIndex:-1>0", "afterId:>home", "afterIndex:-1>0"}));
    window->addPage("canvas", "slots", {"B"});
    EXPECT_EQ(window->getCurrentPageId(), "home") << "later pages do not become current";
    EXPECT_EQ(window.test.window->getStackedWidget()->count(), 2);

    order.clear();
    EXPECT_TRUE(window->setCurrentPage("home"));
    // Returns true for the page already current, but no signal is emitted.
    EXPECT_TRUE(order.isEmpty()) << "switching to the current page emits nothing";
    EXPECT_FALSE(window->setCurrentPage(-1));
    EXPECT_FALSE(window->setCurrentPage(2));
    EXPECT_TRUE(catcher.contains("[ZornaLayoutWindowController] setCurrentPage: index out of range: 2"));
    EXPECT_FALSE(window->setCurrentPage("nowhere"));
    EXPECT_TRUE(catcher.contains("setCurrentPage: page not found: \"nowhere\""));
    EXPECT_TRUE(window->setCurrentPage(1));
    EXPECT_EQ(order, (QStringList{"beforeId:home>canvas", "beforeIndex:0>1", "afterId:home>canvas", "afterIndex:0>1"}));
    EXPECT_EQ(window.test.window->getStackedWidget()->currentIndex(), 1);

    window->addPage("home", "slots", {});
    EXPECT_TRUE(catcher.contains("addPage: page already exists: \"home\""));
    window->addPage("x", "unknown", {});
    EXPECT_TRUE(catcher.contains("addPage: no factory registered for type: \"unknown\""));
    window->registerPageFactory("null", [](const QString&, const QStringList&) { return nullptr; });
    window->addPage("x", "null", {});
    EXPECT_TRUE(catcher.contains("addPage: factory returned nullptr for type: \"null\""));
    // An empty std::function, built from {}, is refused as a null factory.
    window->registerPageFactory("empty", {});
    EXPECT_TRUE(catcher.contains("registerPageFactory: factory is null for type \"empty\""));
    EXPECT_EQ(window.test.window->getStackedWidget()->count(), 2);
    // Both calls are only expected to log their "not implemented yet" message.
    window->setLayoutMode("mode");
    window->loadLayoutConfig(ZornaLayoutConfig());
    EXPECT_TRUE(catcher.contains("setLayoutMode: not implemented yet"));
    EXPECT_TRUE(catcher.contains("loadLayoutConfig: not implemented yet"));
}

// Attaching a dock to a page that is not current only records the role in the widget's binding.
// Attaching it to the current page parents the widget into that page's dock for the role.
TEST(WindowController, DocksFollowTheCurrentPage)
{
    Window window;
    window->addPage("home", "slots", {"Shared", "Home"});
    window->addPage("canvas", "slots", {"Shared"});
    ASSERT_TRUE(showAndSettle(window.test.window));
    QWidget* shared = coloredWidget(Qt::gray, QSize(100, 80));

    // A null widget is refused.
    EXPECT_FALSE(window->attachDock("home", "Shared", nullptr));
    EXPECT_TRUE(window->attachDock("canvas", "Shared", shared)) << "a page that is not current only records it";
    EXPECT_EQ(shared->parentWidget(), nullptr);
    EXPECT_TRUE(bindingOf(shared).dockIds.contains("Shared"));
    EXPECT_TRUE(window->attachDock("home", "Shared", shared));
    EXPECT_EQ(shared->parentWidget(), window.dock("home", "Shared"));

    // The widget moves along on a page switch; the slot it leaves collapses.
    ASSERT_TRUE(window->setCurrentPage("canvas"));
    // The switch moves the widget into the same role's dock on the new page, and the dock it left
    // is emptied.
    EXPECT_EQ(shared->parentWidget(), window.dock("canvas", "Shared"));
    EXPECT_EQ(window.dock("home", "Shared")->getContentWidget(), nullptr);

    // A role id belongs to one widget: the next one takes it over, the first stays until the next switch.
    QWidget* replacement = coloredWidget(Qt::cyan, QSize(100, 80));
    ASSERT_TRUE(window->attachDock("home", "Shared", replacement));
    // The replacement takes the role out of the first widget's binding, but the first widget stays
    // in the dock until refreshCurrentPage re-places the current page. The refresh then puts the
    // replacement in and hides the first widget.
    EXPECT_FALSE(bindingOf(shared).dockIds.contains("Shared"));
    EXPECT_EQ(shared->parentWidget(), window.dock("canvas", "Shared"));
    window->refreshCurrentPage();
    EXPECT_EQ(replacement->parentWidget(), window.dock("canvas", "Shared"));
    EXPECT_TRUE(shared->isHidden());
    // Deleted by hand; the test does not rely on the window to free it.
    delete shared;
}

// A visibility wish given before any page exists makes the call return false but is kept in the
// binding. attachDock then applies it, hiding the slot.
TEST(WindowController, VisibilityAndSizeOfDockedAndFloatingWidgets)
{
    Window window;
    QWidget* docked = coloredWidget(Qt::gray, QSize(100, 80));
    EXPECT_FALSE(window->setWidgetVisible(docked, false)) << "no page yet";
    EXPECT_FALSE(bindingOf(docked).visible) << "but the wish is kept";
    window->addPage("home", "slots", {"Main"});
    ASSERT_TRUE(showAndSettle(window.test.window));
    window->attachDock("home", "Main", docked);
    EXPECT_TRUE(window.dock("home", "Main")->isHidden()) << "its slot is hidden";
    EXPECT_TRUE(window->setWidgetVisible(docked, true));
    EXPECT_TRUE(window.dock("home", "Main")->isVisible());
    EXPECT_TRUE(window->setWidgetSize(docked, QSize(150, 90)));
    // For a docked widget, the size is applied to its dock container.
    EXPECT_EQ(window.dock("home", "Main")->size(), QSize(150, 90));

    QWidget* floating = coloredWidget(Qt::red, QSize(50, 40));
    // A floating widget's visibility is applied to its overlay container instead.
    ASSERT_TRUE(window->attachOverlay("float", ZornaLayoutAlignment::Center, 0, 0, floating));
    ZornaLayoutOverlayContainer* container = overlayOf(floating);
    EXPECT_TRUE(window->isWidgetFloating(floating));
    EXPECT_TRUE(window->setWidgetVisible(floating, false));
    EXPECT_TRUE(container->isHidden());
    EXPECT_TRUE(window->setWidgetVisible(floating, true));
    EXPECT_TRUE(container->isVisible());
    EXPECT_FALSE(window->isWidgetFloating(nullptr));
    EXPECT_FALSE(window->setWidgetSize(nullptr, QSize(5, 5)));
}

// Attaching an overlay to a docked widget leaves the widget in its dock and not floating, yet its
// anchor can still be read. A free widget becomes floating and its overlay is shown.
TEST(WindowController, OverlaysOfDockedAndFreeWidgets)
{
    Window window;
    MessageCatcher catcher;
    window->addPage("home", "slots", {"Main"});
    ASSERT_TRUE(showAndSettle(window.test.window));
    QWidget* docked = coloredWidget(Qt::gray, QSize(100, 80));
    window->attachDock("home", "Main", docked);

    // A docked widget keeps its dock; its overlay waits empty and hidden.
    ASSERT_TRUE(window->attachOverlay("docked", ZornaLayoutAlignment::TopLeft, 0, 0, docked));
    EXPECT_EQ(docked->parentWidget(), window.dock("home", "Main"));
    EXPECT_FALSE(window->isWidgetFloating(docked));
    ZornaLayoutAnchor anchor;
    ASSERT_TRUE(window->getOverlayAnchor(docked, anchor));

    QWidget* free = coloredWidget(Qt::red, QSize(50, 40));
    ASSERT_TRUE(window->attachOverlay("free", ZornaLayoutAlignment::BottomRight, 4, 4, free));
    EXPECT_TRUE(window->isWidgetFloating(free));
    EXPECT_TRUE(overlayOf(free)->isVisible());

    // A duplicate overlay id, a widget that already has an overlay, and a null widget are each
    // refused.
    EXPECT_FALSE(window->attachOverlay("free", ZornaLayoutAlignment::TopLeft, 0, 0, coloredWidget(Qt::red, {5, 5})));
    EXPECT_TRUE(catcher.contains(
        "[ZornaLayoutWindowController] attachOverlay: OverlayID [free] already exists! Use setOverlayAnchor() to update."));
    EXPECT_FALSE(window->attachOverlay("again", ZornaLayoutAlignment::TopLeft, 0, 0, free));
    EXPECT_TRUE(catcher.contains("attachOverlay: Widget is already bound to Overlay in this window."));
    EXPECT_FALSE(window->attachOverlay("none", ZornaLayoutAlignment::TopLeft, 0, 0, nullptr));

    // The alignment form keeps the other anchor fields.
    window->setOverlayDraggable(free, true);
    // The alignment form maps TopCenter to Center horizontally and Top vertically, sets the
    // offsets, and keeps draggable, which was set earlier.
    window->setOverlayAnchor(free, ZornaLayoutAlignment::TopCenter, 7, 9);
    ASSERT_TRUE(window->getOverlayAnchor(free, anchor));
    EXPECT_EQ(anchor.horizontal, ZornaLayoutHorizontal::Center);
    EXPECT_EQ(anchor.vertical, ZornaLayoutVertical::Top);
    EXPECT_EQ(anchor.offsetX, 7);
    EXPECT_TRUE(anchor.draggable);
    EXPECT_TRUE(window->raiseOverlay(free));

    // A widget without an overlay: the alignment form is silent, the others warn.
    QWidget stranger;
    const int before = catcher.messages.size();
    // With a widget that has no overlay, this form logs nothing, which the unchanged message count
    // shows. The struct form returns false and warns.
    window->setOverlayAnchor(&stranger, ZornaLayoutAlignment::Center, 1, 1);
    EXPECT_EQ(catcher.messages.size(), before);
    EXPECT_FALSE(window->setOverlayAnchor(&stranger, anchor));
    EXPECT_TRUE(catcher.contains("setOverlayAnchor failed: Widget has not been attached to an Overlay."));
    window->setOverlaydragByBackgroundOnly(&stranger, true);
    EXPECT_TRUE(catcher.contains("setOverlayTransparentDragble failed: Widget not attached to an Overlay."));
    EXPECT_FALSE(window->raiseOverlay(&stranger));
    // Presentation suppression is refused for a widget that is not floating.
    EXPECT_FALSE(window->setOverlayPresentationSuppressed(docked, true, QPoint(), 0, false)) << "not floating";
}

// Each acquire returns a distinct non-zero token and hides every overlay. Overlays show again only
// once the last block is gone, whether it is released by its token or by deleting its lifetime
// owner.
TEST(WindowController, PresentationBlockHidesAllOverlaysUntilItsOwnerDies)
{
    Window window;
    MessageCatcher catcher;
    window->addPage("home", "slots", {"Main"});
    ASSERT_TRUE(showAndSettle(window.test.window));
    QWidget* first = coloredWidget(Qt::red, QSize(50, 40));
    QWidget* second = coloredWidget(Qt::blue, QSize(50, 40));
    window->attachOverlay("first", ZornaLayoutAlignment::TopLeft, 0, 0, first);
    window->attachOverlay("second", ZornaLayoutAlignment::TopRight, 0, 0, second);
    ASSERT_TRUE(overlayOf(first)->isVisible());

    auto* owner = new QObject;
    // A first block hides every overlay, with 0 reserved as the failure token.
    const quint64 token = window->acquireOverlayPresentationBlock(owner);
    EXPECT_NE(token, 0u);
    EXPECT_TRUE(overlayOf(first)->isHidden());
    EXPECT_TRUE(overlayOf(second)->isHidden());
    auto* otherOwner = new QObject;
    const quint64 otherToken = window->acquireOverlayPresentationBlock(otherOwner);
    EXPECT_NE(otherToken, token);

    // Nothing shows through while blocked: not a new overlay, not a re-placement, not a window event.
    QWidget* late = coloredWidget(Qt::green, QSize(50, 40));
    window->attachOverlay("late", ZornaLayoutAlignment::Center, 0, 0, late);
    EXPECT_TRUE(overlayOf(late)->isHidden());
    window->setOverlayAnchor(first, ZornaLayoutAlignment::Center, 5, 5);
    window.test.window->move(window.test.window->pos() + QPoint(10, 10));
    // Gives queued events time to run, so the hidden check is made after the anchor change and
    // window move have been processed.
    spin(50);
    EXPECT_TRUE(overlayOf(first)->isHidden());

    // Token 0 and an unknown token are refused.
    EXPECT_FALSE(window->releaseOverlayPresentationBlock(0));
    EXPECT_FALSE(window->releaseOverlayPresentationBlock(token + 1000));
    delete otherOwner;
    EXPECT_TRUE(overlayOf(first)->isHidden()) << "one block is still held";
    // Deleting the last owner releases its block. Every overlay, including the one attached while
    // blocked, is shown again.
    delete owner;
    EXPECT_TRUE(overlayOf(first)->isVisible());
    EXPECT_TRUE(overlayOf(second)->isVisible());
    EXPECT_TRUE(overlayOf(late)->isVisible());
    // The owner's destruction already released this token, so releasing it again fails.
    EXPECT_FALSE(window->releaseOverlayPresentationBlock(token)) << "already released by the owner";

    // A null owner, or an owner living in another thread, is refused with token 0. No block is
    // taken, so the overlays stay visible.
    EXPECT_EQ(window->acquireOverlayPresentationBlock(nullptr), 0u);
    EXPECT_TRUE(catcher.contains("acquireOverlayPresentationBlock failed: null lifetime owner."));
    QThread thread;
    QObject foreign;
    foreign.moveToThread(&thread);
    EXPECT_EQ(window->acquireOverlayPresentationBlock(&foreign), 0u);
    EXPECT_TRUE(catcher.contains("caller, controller and lifetime owner must share one thread."));
    EXPECT_TRUE(overlayOf(first)->isVisible());

    // Released by token as well.
    QObject keeper;
    const quint64 kept = window->acquireOverlayPresentationBlock(&keeper);
    EXPECT_TRUE(overlayOf(first)->isHidden());
    // Releasing by token alone also lifts the block.
    EXPECT_TRUE(window->releaseOverlayPresentationBlock(kept));
    EXPECT_TRUE(overlayOf(first)->isVisible());
}
