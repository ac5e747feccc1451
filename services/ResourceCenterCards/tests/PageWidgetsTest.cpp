/*
 * Exercises the resource center's page widgets on screen: a frame with named header and body
 * areas, a state view, and a card list with a resize hook. The state view replaces the %1 in its
 * title with a filler that changes over time but keeps its width, and it animates only while
 * shown. Its description and action appear only in kind 1. A long unbroken run must still be seen
 * whole at 800 and 360 px. The card list calls its hook on resizes until the hook is cleared.
 */
#include "CardsTestSupport.h"
#include "ResourceCenterCardListView.h"
#include "ResourceCenterPageFrame.h"
#include "ResourceCenterStateView.h"
#include "WidgetOnScreen.h"

#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxPushButton.h>

#include <TestSupport.h>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

TEST(ResourceCenterPageWidgets, FrameExposesNamedHeaderAndBodyAreas)
{
    ensureUx();
    ResourceCenterPageFrame frame;
    EXPECT_EQ(frame.headerWidget()->objectName(), "ResourceCenterPageHeader");
    EXPECT_EQ(frame.bodyWidget()->objectName(), "ResourceCenterPageBody");
    frame.bodyLayout()->addWidget(new QWidget);
    frame.resize(400, 300);
    frame.show();
    // Geometry is read only once the window is exposed and its layout has run.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    // An empty header costs only the top margin and one spacing.
    EXPECT_EQ(frame.bodyWidget()->geometry().top(), 8 + 24);
}

TEST(ResourceCenterPageWidgets, StateViewAnimatesAnEllipsisOfConstantWidthWhileVisible)
{
    ensureUx();
    ResourceCenterStateView view;
    view.resize(500, 300);
    // The title holds %1, so it is animated: the placeholder takes the filler for the current
    // step, starting at step 0.
    view.setTitleText("Loading%1");
    EXPECT_FALSE(view.isAnimating()); // hidden: no timer
    EXPECT_EQ(view.titleText(), "Loading" + ResourceCenterStateView::ellipsisFiller(0));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_TRUE(view.isAnimating());
    // The step advances on a timer, so the title is polled for up to 2000 ms until step 1 shows.
    QTRY_COMPARE_WITH_TIMEOUT(view.titleText(), "Loading" + ResourceCenterStateView::ellipsisFiller(1), 2000);
    for (int d = 0; d <= 3; ++d)
        EXPECT_EQ(ResourceCenterStateView::ellipsisFiller(d).size(), 4);

    // A title without %1 stops the animation and is shown exactly as given.
    view.setTitleText("Nothing here");
    EXPECT_FALSE(view.isAnimating());
    EXPECT_EQ(view.titleText(), "Nothing here");
    // Hiding stops the animation even though the title still holds %1.
    view.setTitleText("Again%1");
    view.hide();
    EXPECT_FALSE(view.isAnimating());
}

TEST(ResourceCenterPageWidgets, StateViewShowsDescriptionAndActionOnlyInTheFullKind)
{
    ensureUx();
    ResourceCenterStateView view;
    view.setDescriptionText("<b>not markup</b>");
    view.setActionText("Retry");
    view.setStateKind(0);
    // The kind takes effect on the children through applyState, which runs before each check.
    view.applyState();
    EXPECT_FALSE(view.descriptionLabel()->isVisibleTo(&view));
    EXPECT_FALSE(view.actionButton()->isVisibleTo(&view));
    view.setStateKind(1);
    view.applyState();
    EXPECT_TRUE(view.descriptionLabel()->isVisibleTo(&view));
    EXPECT_TRUE(view.actionButton()->isVisibleTo(&view));
    // The description is plain text, so the markup in it shows as written.
    EXPECT_EQ(view.descriptionLabel()->textFormat(), Qt::PlainText);

    // Even 20 px wide, the view keeps its title label at least 64 px wide and itself at least 192
    // px tall.
    view.resize(20, 100); // narrower than a label may get
    EXPECT_GE(view.titleLabel()->minimumWidth(), 64);
    EXPECT_GE(view.minimumHeight(), 192);
}

// An error given as one long run (a code joined by underscores, as a failed request may give it) is shown
// whole, title and description, however narrow the view: it wraps inside itself.
TEST(ResourceCenterPageWidgets, StateViewShowsARunLongerThanALineWhole)
{
    ensureUx();
    const QString code = QStringLiteral("VESPIRA_GATEWAY_UPSTREAM_CONNECTION_REFUSED_BY_THE_REGIONAL_PROXY_OF_THE_ORGANIZATION");
    // Each width gets a fresh view; at 360 px the run is far longer than one line.
    for (const int width : {800, 360}) {
        SCOPED_TRACE(std::to_string(width) + " px");
        ResourceCenterStateView view;
        view.setStateKind(1);
        view.setTitleText(code);
        view.setDescriptionText(code);
        view.setActionText(QStringLiteral("Try Again"));
        view.applyState();
        view.resize(width, 600);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // An empty string from the helper means it found no text that is cut off within the view.
        EXPECT_EQ(tarsilon::test::textsNotSeenWholeWithin(&view), QString());
    }
}

TEST(ResourceCenterPageWidgets, CardListCallsItsResizeHook)
{
    ensureUx();
    ResourceCenterCardListView list;
    int calls = 0;
    list.setResizeHook([&calls] { ++calls; });
    list.resize(300, 200);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    const int afterShow = calls;
    // Showing the list already calls the hook at least once.
    EXPECT_GE(afterShow, 1);
    list.resize(320, 220);
    QCoreApplication::processEvents();
    EXPECT_GT(calls, afterShow);
    // An empty function clears the hook, so after one more call from the earlier resize the count
    // must not grow.
    list.setResizeHook({});
    list.resize(340, 240);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, afterShow + 1);
}
