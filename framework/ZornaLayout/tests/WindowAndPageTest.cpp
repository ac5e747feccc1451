/*
 * Checks that a window base keeps its overlay containers placed against the global rectangle of
 * its stacked widget through moves, minimising, and being embedded in and taken out of another
 * window. It also checks that a window base nobody registered acts as a plain window, and that a
 * page base makes one dock container per offered role and posts move events to them. Each test
 * shows its window with showAndSettle and then polls with waitUntil, because overlay placement
 * follows window events that arrive later.
 */
#include "LayoutTestSupport.h"

#include "ZornaLayoutDockContainer.h"
#include "ZornaLayoutOverlayContainer.h"
#include "ZornaLayoutWindowController.h"

#include <TestSupport.h>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMoveEvent>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace layouttest;
using tarsilon::test::spin;
using tarsilon::test::waitUntil;

namespace {

// Global rectangle of the stacked widget, the reference against which the tests compute where an
// overlay should sit.
QRect stackRect(ZornaLayoutWindowBase* window)
{
    return globalRectOf(window->getStackedWidget());
}

// Counts the move events an outer window receives itself.
class OuterWindow : public QWidget
{
public:
    // Counts each move event delivered to this widget, so a test can show that embedding the
    // window base does not swallow the outer window's own moves.
    int moves = 0;

protected:
    void moveEvent(QMoveEvent* event) override
    {
        ++moves;
        QWidget::moveEvent(event);
    }
};

} // namespace

// TopLeft with offsets (10, 12) puts the overlay at the stack's top-left plus (10, 12): a stack at
// (200, 170) gives (210, 182). The same offset must hold after a move, and the overlay must hide
// on minimise and show again on restore.
TEST(WindowBase, OverlaysFollowMovesAndMinimising)
{
    TestWindow test = registerTestWindow(QRect(200, 150, 640, 480));
    // Owns the registered window so it is deleted when the test ends.
    std::unique_ptr<QWidget> owner(test.window);
    test.controller->addPage("page", "slots", {"Main"});
    QWidget* content = coloredWidget(Qt::red, QSize(60, 40));
    ASSERT_TRUE(test.controller->attachOverlay("overlay", ZornaLayoutAlignment::TopLeft, 10, 12, content));
    ASSERT_TRUE(showAndSettle(test.window));
    ZornaLayoutOverlayContainer* overlay = overlayOf(content);
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(waitUntil([&] { return overlay->isVisible(); }));
    // Checked at once, since showAndSettle has already let the placement run.
    EXPECT_EQ(overlay->geometry().topLeft(), stackRect(test.window).topLeft() + QPoint(10, 12));

    test.window->move(test.window->pos() + QPoint(50, 40));
    EXPECT_TRUE(waitUntil([&] { return overlay->geometry().topLeft() == stackRect(test.window).topLeft() + QPoint(10, 12); }));

    test.window->showMinimized();
    EXPECT_TRUE(waitUntil([&] { return !overlay->isVisible(); }));
    test.window->showNormal();
    EXPECT_TRUE(waitUntil([&] { return overlay->isVisible(); }));
}

TEST(WindowBase, EmbeddedWindowFollowsItsOuterWindow)
{
    TestWindow test = registerTestWindow();
    test.controller->addPage("page", "slots", {"Main"});
    QWidget* content = coloredWidget(Qt::blue, QSize(50, 30));
    ASSERT_TRUE(test.controller->attachOverlay("overlay", ZornaLayoutAlignment::BottomRight, 5, 6, content));

    OuterWindow outer;
    outer.setGeometry(100, 100, 700, 500);
    auto* layout = new QHBoxLayout(&outer);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(test.window); // re-parents the window base into the outer window
    ASSERT_TRUE(showAndSettle(&outer));
    ZornaLayoutOverlayContainer* overlay = overlayOf(content);
    // BottomRight with offsets (5, 6) and a 50x30 content. QRect::right() is left + width - 1,
    // hence the +1: for a stack spanning x 0..399, right() is 399 and x = 400 - 5 - 50 = 345.
    auto expected = [&] {
        const QRect ref = stackRect(test.window);
        return QRect(ref.right() + 1 - 5 - 50, ref.bottom() + 1 - 6 - 30, 50, 30);
    };
    ASSERT_TRUE(waitUntil([&] { return overlay->isVisible() && overlay->geometry() == expected(); }));

    const int movesBefore = outer.moves;
    outer.move(outer.pos() + QPoint(30, 20));
    // The outer window must still receive its own move, even though the overlay now follows it.
    EXPECT_TRUE(waitUntil([&] { return outer.moves > movesBefore; })) << "the outer window still gets its events";
    EXPECT_TRUE(waitUntil([&] { return overlay->geometry() == expected(); }));
    outer.resize(760, 540);
    EXPECT_TRUE(waitUntil([&] { return overlay->geometry() == expected(); }));

    // Back on its own: the base is a top-level window again and no longer tied to the outer one.
    layout->removeWidget(test.window);
    // Clearing the parent makes the base a top-level window again. The last check recomputes
    // expected() from the new stack rectangle, so the overlay must follow the base, not the outer
    // window.
    test.window->setParent(nullptr);
    test.window->setGeometry(300, 200, 500, 400);
    ASSERT_TRUE(showAndSettle(test.window));
    EXPECT_TRUE(waitUntil([&] { return overlay->isVisible() && overlay->geometry() == expected(); }));
    // Deleted by hand, because nothing owns the window once it is out of the layout. This happens
    // before outer goes out of scope.
    delete test.window;
}

// A window base built directly, without registerTestWindow, so no controller is involved: moving
// must simply work, and the stacked widget must be the central widget.
TEST(WindowBase, UnregisteredWindowBehavesNormally)
{
    ZornaLayoutWindowBase window;
    window.setGeometry(120, 130, 400, 300);
    ASSERT_TRUE(showAndSettle(&window));
    window.move(140, 150);
    EXPECT_TRUE(waitUntil([&] { return window.pos() == QPoint(140, 150); }));
    EXPECT_EQ(window.centralWidget(), window.getStackedWidget());
    EXPECT_TRUE(window.testAttribute(Qt::WA_DeleteOnClose));
}

// Each offered role gets one container, parented to the page and placed in slotLayout. Registering
// a role again keeps the first container and warns. Role ids are matched by case, so "a" is
// refused as not offered.
TEST(PageBase, RegistersOneContainerPerOfferedRole)
{
    MessageCatcher catcher;
    SlotPage page("page", {"A", "B"});
    ZornaLayoutDockContainer* a = page.getDockContainer("A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getRoleId(), "A");
    EXPECT_EQ(a->parentWidget(), &page);
    EXPECT_EQ(page.slotLayout->indexOf(a), 0);

    page.registerLayout("A", page.slotLayout);
    EXPECT_EQ(page.getDockContainer("A"), a);
    EXPECT_TRUE(catcher.contains("[ZornaLayoutPageBase] registerLayout: roleId already registered: \"A\""));
    page.registerLayout("a", page.slotLayout);
    EXPECT_EQ(page.getDockContainer("a"), nullptr);
    EXPECT_TRUE(catcher.contains("registerLayout: roleId not in roleIds list: \"a\""));
    EXPECT_EQ(page.getPageId(), "page");
    EXPECT_EQ(page.getRoleIds(), (QStringList{"A", "B"}));

    // Without a layout the container still exists, loose on the page.
    SlotPage loose("loose", {});
    // A local page that registers its role with a null layout in its constructor. The container
    // must still exist, parented to the page.
    struct Page : ZornaLayoutPageBase
    {
        Page()
            : ZornaLayoutPageBase("free", {"X"})
        {
            registerLayout("X", nullptr);
        }
    } freePage;
    ASSERT_NE(freePage.getDockContainer("X"), nullptr);
    EXPECT_EQ(freePage.getDockContainer("X")->parentWidget(), &freePage);
}

// notifySlotsMoved posts one Move per dock container rather than sending it. Each event carries
// the container's current position as both pos and oldPos, so nothing actually changes place.
TEST(PageBase, NotifySlotsMovedPostsOneMovePerContainer)
{
    struct MoveCounter : QObject
    {
        int moves = 0;
        bool samePositions = true;
        // Returns false so the event still reaches the container after it has been counted.
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Move) {
                auto* move = static_cast<QMoveEvent*>(event);
                ++moves;
                samePositions = samePositions && move->pos() == move->oldPos()
                    && move->pos() == static_cast<QWidget*>(watched)->pos();
            }
            return false;
        }
    };
    SlotPage page("page", {"A", "B"});
    MoveCounter counter;
    page.getDockContainer("A")->installEventFilter(&counter);
    page.getDockContainer("B")->installEventFilter(&counter);
    page.notifySlotsMoved();
    EXPECT_EQ(counter.moves, 0) << "posted, not sent";
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(counter.moves, 2);
    EXPECT_TRUE(counter.samePositions);

    // A page with no roles posts nothing, and its filter, on the page itself, sees no move either.
    SlotPage empty("empty", {});
    MoveCounter none;
    empty.installEventFilter(&none);
    empty.notifySlotsMoved();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(none.moves, 0);
}
