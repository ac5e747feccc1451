/*
 * GoogleTest cases for the dock container. Moving content to another slot must hand it over at
 * once and then collapse the old slot by animation. Destroyed content must collapse only its own
 * slot. A collapse on a slot that is not shown must do nothing. An expand must grow from zero and
 * release its limits. A separate size host must carry the animation limits instead of the
 * container.
 */
#include "LayoutTestSupport.h"

#include "ZornaLayoutDockContainer.h"

#include <TestSupport.h>

#include <QHBoxLayout>
#include <QMoveEvent>

#include <gtest/gtest.h>

using namespace layouttest;
using tarsilon::test::spin;
using tarsilon::test::waitUntil;

namespace {

// Counts the move notifications (old and new position equal) a dock container receives.
struct MoveRecorder : QObject
{
    // Number of zero-distance move events seen so far.
    int moves = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Move) {
            // The slot's announcements carry no movement; by delivery the slot may have moved on.
            auto* move = static_cast<QMoveEvent*>(event);
            if (move->pos() == move->oldPos())
                ++moves;
        }
        return false;
    }
};

// Two dock slots, A and B, side by side on one page in a 600x300 window with no margins.
struct TwoSlots
{
    QWidget window;
    SlotPage* page;
    ZornaLayoutDockContainer* a;
    ZornaLayoutDockContainer* b;

    TwoSlots()
    {
        window.setGeometry(100, 100, 600, 300);
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        page = new SlotPage("page", {"A", "B"});
        layout->addWidget(page);
        a = page->getDockContainer("A");
        b = page->getDockContainer("B");
    }
};

} // namespace

TEST(DockContainer, MovingContentCollapsesTheOldSlotAfterItsAnimation)
{
    TwoSlots pair;
    QWidget* content = coloredWidget(Qt::green, QSize(100, 100));
    pair.a->setContentWidget(content);
    ASSERT_TRUE(showAndSettle(&pair.window));
    EXPECT_EQ(content->parentWidget(), pair.a);
    // A filled slot gives its content its whole rectangle.
    EXPECT_EQ(content->geometry(), pair.a->rect()) << "the content gets the whole slot";
    const QSize before = pair.a->size();
    ASSERT_GT(before.width(), 0);

    MoveRecorder recorder;
    pair.a->installEventFilter(&recorder);
    pair.b->setContentWidget(content);
    // The new slot has the widget at once, without limits.
    EXPECT_EQ(content->parentWidget(), pair.b);
    EXPECT_EQ(pair.b->getContentWidget(), content);
    // The receiving slot has no size limits.
    EXPECT_EQ(pair.b->minimumSize(), QSize(0, 0));
    EXPECT_EQ(pair.b->maximumSize(), kUnlimited);
    EXPECT_TRUE(content->isVisible());
    EXPECT_EQ(pair.a->getContentWidget(), nullptr);
    // The old one is frozen at its size and shrinks over the animation.
    EXPECT_EQ(pair.a->maximumSize(), before);
    EXPECT_TRUE(pair.a->isVisible());
    // The first wait only checks that shrinking has begun; the second waits, for up to 30 s, for
    // the slot to end hidden with 0x0 limits.
    ASSERT_TRUE(waitUntil([&] { return pair.a->maximumWidth() < before.width(); }));
    ASSERT_TRUE(waitUntil([&] { return pair.a->isHidden(); }, 30000));
    EXPECT_EQ(pair.a->maximumSize(), QSize(0, 0));
    EXPECT_EQ(pair.a->minimumSize(), QSize(0, 0));
    EXPECT_TRUE(waitUntil([&] { return recorder.moves >= 3; })) << "animation steps and the end are announced";
    // Once A has collapsed, B widens into the freed room.
    EXPECT_TRUE(waitUntil([&] { return content->width() > before.width(); })) << "B takes the freed room";
}

TEST(DockContainer, DestroyedContentCollapsesOnlyItsOwnSlot)
{
    TwoSlots pair;
    QWidget* first = coloredWidget(Qt::red, QSize(50, 50));
    QWidget* second = coloredWidget(Qt::blue, QSize(50, 50));
    pair.a->setContentWidget(first);
    pair.b->setContentWidget(second);
    ASSERT_TRUE(showAndSettle(&pair.window));

    // A widget that moved away from A no longer affects A when it dies.
    pair.b->setContentWidget(first);
    ASSERT_TRUE(waitUntil([&] { return pair.a->isHidden(); }, 30000));
    pair.a->setContentWidget(second);
    EXPECT_TRUE(pair.a->isVisible());
    EXPECT_EQ(pair.a->maximumSize(), kUnlimited);
    // Deleting B's content empties and collapses B while A keeps second.
    delete first;
    EXPECT_EQ(pair.b->getContentWidget(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return pair.b->isHidden(); }, 30000));
    EXPECT_TRUE(pair.a->isVisible());
    EXPECT_EQ(pair.a->getContentWidget(), second);
}

TEST(DockContainer, CollapseOfHiddenSlotDoesNothing)
{
    TwoSlots pair;
    pair.a->setContentWidget(coloredWidget(Qt::red, QSize(50, 50)));
    // The window was never shown, so the slot is not visible and collapseAnimated must leave its
    // limits and hidden state untouched.
    ASSERT_FALSE(pair.a->isVisible()) << "window not shown";
    pair.a->collapseAnimated();
    spin(30);
    EXPECT_EQ(pair.a->maximumSize(), kUnlimited);
    EXPECT_FALSE(pair.a->isHidden());
}

TEST(DockContainer, ExpandGrowsFromNothingAndReleasesTheLimits)
{
    TwoSlots pair;
    pair.a->setContentWidget(coloredWidget(Qt::red, QSize(50, 50)));
    ASSERT_TRUE(showAndSettle(&pair.window));
    MoveRecorder recorder;
    pair.a->installEventFilter(&recorder);
    pair.a->expandAnimated(QSize(200, 150));
    // An expand starts from a maximum of 0x0 and ends with unlimited maximum, zero minimum and
    // unlimited animSize.
    EXPECT_EQ(pair.a->maximumSize(), QSize(0, 0));
    ASSERT_TRUE(waitUntil([&] { return pair.a->maximumSize() == kUnlimited; }, 30000));
    EXPECT_EQ(pair.a->minimumSize(), QSize(0, 0));
    EXPECT_TRUE(waitUntil([&] { return recorder.moves >= 3; }));
    EXPECT_EQ(pair.a->animSize(), kUnlimited);
}

TEST(DockContainer, SizeHostCarriesTheAnimationLimits)
{
    QWidget window;
    window.setGeometry(100, 100, 400, 300);
    auto* layout = new QHBoxLayout(&window);
    auto* host = new QWidget;
    auto* hostLayout = new QHBoxLayout(host);
    layout->addWidget(host);
    // The host is both the dock's parent and its size host, so the animation limits are set on the
    // host.
    ZornaLayoutDockContainer dock("R", host, host);
    hostLayout->addWidget(&dock);
    dock.setContentWidget(coloredWidget(Qt::red, QSize(40, 40)));
    ASSERT_TRUE(showAndSettle(&window));
    dock.setAnimSize(QSize(30, 20));
    EXPECT_EQ(host->maximumSize(), QSize(30, 20));
    EXPECT_EQ(host->minimumSize(), QSize(30, 20));
    // The dock's own limits stay unlimited while the host carries the animated size.
    EXPECT_EQ(dock.maximumSize(), kUnlimited);
    dock.collapseAnimated();
    ASSERT_TRUE(waitUntil([&] { return host->isHidden(); }, 30000));
    // The collapse hides the host and leaves the dock itself shown.
    EXPECT_FALSE(dock.isHidden()) << "the host is hidden, not the container";
    // The stack-allocated dock is taken out of the host's layout and parent before it goes out of
    // scope.
    hostLayout->removeWidget(&dock);
    dock.setParent(nullptr);
}
