/*
 * Tests how the flyout panel is placed, how it closes and how an options record configures it.
 * FlyoutScene builds a 600×400 window holding a 600×360 boundary area with the anchor inside it,
 * plus a second button below that area. Each flyout is placed next to the anchor, inside the
 * boundary shrunk by an inset. The tests cover placement, flipping and clamping, then the finished
 * signal through light dismiss, hide and Escape. The last test builds a flyout from an options
 * record, then checks that it resizes with its content and moves with its window.
 */
#include "UxTestFixture.h"

#include <UxWidgets/UxFlyoutPanel.h>

#include <TestSupport.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using tarsilon::test::waitUntil;

namespace {
// A window with a boundary area and an anchor button inside it, plus a second button elsewhere.
struct FlyoutScene
{
    QWidget window;
    QWidget* boundary = new QWidget(&window);
    QPushButton* anchor = new QPushButton("anchor", boundary);
    QPushButton* elsewhere = new QPushButton("elsewhere", &window);

    // Shows the window and waits for it to be exposed, so the global geometry is valid when a test
    // reads it.
    explicit FlyoutScene(QPoint anchorPos)
    {
        window.setGeometry(100, 100, 600, 400);
        boundary->setGeometry(0, 0, 600, 360);
        anchor->setGeometry(QRect(anchorPos, QSize(80, 24)));
        elsewhere->setGeometry(10, 370, 80, 24);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Maps a widget's rectangle to screen coordinates, the frame the flyout's geometry is compared
    // in.
    QRect global(QWidget* w) const { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }
};

QWidget* fixedContent(QSize size)
{
    auto* content = new QWidget;
    // A fixed size makes the flyout's expected size exact: the content plus 1 px on each side.
    content->setFixedSize(size);
    return content;
}
} // namespace

class UxFlyoutTest : public UxTest
{
};

TEST_F(UxFlyoutTest, PlacesBesideTheAnchorFlipsAndStaysInsideTheInsetBoundary)
{
    struct Case
    {
        const char* label;
        QPoint anchorPos;
        int placement;
        QPoint offset;
        // expectations on the global rectangle relative to the anchor rectangle `a` and bounds `b`
        std::function<bool(const QRect& r, const QRect& a, const QRect& b)> check;
    };
    const QSize size(200, 100);
    const std::vector<Case> cases = {
        {"below, centred", {260, 50}, UxFlyout::Bottom, {0, 0},
         [](const QRect& r, const QRect& a, const QRect&) {
             // The centres are compared after integer halving, which lets some 1 px rounding
             // differences pass.
             return r.top() == a.bottom() + 1 + UxFlyout::AnchorGap && r.center().x() / 2 == a.center().x() / 2;
         }},
        {"below flips above when the bottom has no room", {260, 300}, UxFlyout::Bottom, {0, 0},
         [](const QRect& r, const QRect& a, const QRect&) { return r.bottom() == a.top() - 1 - UxFlyout::AnchorGap; }},
        {"above with offset", {260, 200}, UxFlyout::Top, {0, -8},
         [](const QRect& r, const QRect& a, const QRect&) {
             // The offset (0, -8) moves the flyout 8 px further up, beyond the anchor gap.
             return r.bottom() == a.top() - 1 - UxFlyout::AnchorGap - 8;
         }},
        {"left aligned to the top edge", {500, 150}, UxFlyout::LeftEdgeAlignedTop, {0, 0},
         [](const QRect& r, const QRect& a, const QRect&) {
             // The top edges line up and the flyout sits left of the anchor, separated by the gap.
             return r.top() == a.top() && r.right() == a.left() - 1 - UxFlyout::AnchorGap;
         }},
        {"pushed inside the inset at the left edge", {0, 50}, UxFlyout::Bottom, {0, 0},
         [](const QRect& r, const QRect&, const QRect& b) { return r.left() == b.left(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FlyoutScene scene(c.anchorPos);
        UxFlyoutPanel flyout(scene.anchor, fixedContent(size), true);
        flyout.setPlacement(c.placement);
        flyout.setOffset(c.offset);
        flyout.setBoundaryWidget(scene.boundary);
        flyout.setBoundaryInset(16);
        const QRect bounds = flyout.boundsRect();
        // boundsRect is the boundary's global rectangle shrunk by the 16 px inset on every side.
        EXPECT_EQ(bounds, scene.global(scene.boundary).adjusted(16, 16, -16, -16));
        flyout.show();
        const QRect r = flyout.geometry();
        // The shown size is the content plus 1 px on each side.
        EXPECT_EQ(r.size(), size + QSize(2, 2));
        EXPECT_TRUE(bounds.contains(r)) << "bounds " << bounds.x() << "," << bounds.y() << " rect " << r.x() << ","
                                        << r.y();
        EXPECT_TRUE(c.check(r, scene.global(scene.anchor), bounds))
            << "rect " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    }
}

TEST_F(UxFlyoutTest, LightDismissSparesTheAnchorAndReportsEveryClose)
{
    FlyoutScene scene({260, 50});
    UxFlyoutPanel flyout(scene.anchor, fixedContent({120, 60}), true);
    QSignalSpy finished(&flyout, &UxResultFlyout::finished);

    flyout.show();
    // Clicking the anchor should leave the flyout open and emit nothing.
    QTest::mouseClick(scene.anchor, Qt::LeftButton);
    EXPECT_TRUE(flyout.isVisible()) << "the anchor does not dismiss";
    EXPECT_EQ(finished.count(), 0);

    QTest::mouseClick(scene.elsewhere, Qt::LeftButton);
    EXPECT_FALSE(flyout.isVisible());
    ASSERT_EQ(finished.count(), 1);
    // finished carries the reason for the close.
    EXPECT_EQ(finished.takeFirst().at(0).toInt(), UxFlyout::ClosedByLightDismiss);

    flyout.show();
    flyout.hide();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.takeFirst().at(0).toInt(), UxFlyout::ClosedByHide);

    // Light dismiss off (pinned): a click elsewhere leaves it open.
    flyout.setLightDismiss(false);
    flyout.show();
    QTest::mouseClick(scene.elsewhere, Qt::LeftButton);
    EXPECT_TRUE(flyout.isVisible());
    flyout.setLightDismiss(true);
    // Escape closes the flyout. The single emission counted comes after the two taken earlier, so
    // the pinned click emitted nothing.
    QTest::keyClick(&flyout, Qt::Key_Escape);
    EXPECT_FALSE(flyout.isVisible());
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(UxFlyoutTest, OptionsRecordSizesToContentAndFollowsTheWindow)
{
    FlyoutScene scene({260, 50});
    UxFlyoutOptions options;
    options.anchor = scene.anchor;
    options.boundary = &scene.window;
    options.option = UxFlyoutOptions::FollowBoundaryWindow;
    options.placement = UxFlyout::Top;
    // The options record supplies the anchor, boundary, placement and follow flag, and the getters
    // read them back; the boundary is the whole window, not the boundary area.
    UxFlyoutPanel flyout(options, scene.boundary);
    EXPECT_EQ(flyout.getBoundaryWidget(), &scene.window);
    EXPECT_EQ(flyout.getPlacement(), UxFlyout::Top);
    EXPECT_TRUE(flyout.getFollowBoundaryWindow());
    // Translucent is expected, since the record sets no background effect.
    EXPECT_EQ(flyout.getBackgroundEffect(), UxFramelessWidget::Translucent);
    EXPECT_TRUE(flyout.isWindow());

    auto* content = fixedContent({100, 40});
    flyout.setCentralWidget(content);
    flyout.show();
    EXPECT_EQ(flyout.size(), QSize(102, 42));
    content->setFixedSize(160, 80);
    // After refreshContentGeometry the flyout is expected to take the new 160×80 content plus its
    // 2 px.
    flyout.refreshContentGeometry();
    EXPECT_EQ(flyout.size(), QSize(162, 82));
    // The window moves: the flyout follows.
    const QPoint before = flyout.pos();
    // Moving the window by (30, 20) should move the flyout by the same amount. The position is
    // polled because the move arrives through events.
    scene.window.move(scene.window.pos() + QPoint(30, 20));
    EXPECT_TRUE(waitUntil([&] { return flyout.pos() == before + QPoint(30, 20); }));
}
