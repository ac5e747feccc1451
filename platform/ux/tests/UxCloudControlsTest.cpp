/*
 * Checks the cloud-facing controls of the UxWidgets library through their public interfaces: the
 * selector widget's badges and content header, the path navigation bar's history, signals and
 * overflow, the inline action button helper's layout and mouse state, the progress bar's painting
 * helpers, tooltip width and wrapping, and the fluent circle. Painted results are judged by
 * grabbing images and measuring how many pixels lie near a theme colour, not by exact pixel
 * comparison. The last case builds one gallery window per theme mode, saves each screenshot as an
 * artifact and checks that every control stands out from the window panel.
 */
#include "UxTestFixture.h"

#include <TestSupport.h>
#include <UxWidgets/UxFluentDraw.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxInlineActionButtonHelper.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxPathNavigationBar.h>
#include <UxWidgets/UxProgressBar.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxSelectorWidget.h>
#include <UxWidgets/UxToolTipManager.h>
#include <UxWidgets/UxTypography.h>
#include <UxWidgets/UxWidget.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QVBoxLayout>

#include <memory>

using tarsilon::test::artifactPath;
using tarsilon::test::waitUntil;

namespace {

using Helper = UxInlineActionButtonHelper;

// Turns the fraction from colorShare into an approximate pixel count by multiplying it by the area
// of rect clipped to the image. For example, a 20×10 rect fully inside the image with a share of
// 0.25 gives 50, so the thresholds of 40 below are pixel counts, not fractions.
int countNear(const QImage& image, const QRect& rect, const QColor& color, int tolerance = 20)
{
    return qRound(colorShare(image, rect, color, tolerance) * rect.intersected(image.rect()).width()
                  * rect.intersected(image.rect()).height());
}

// Empty subclass that gives these cases their own suite name while reusing UxTest's setup.
class UxCloudControlsTest : public UxTest
{
};

TEST_F(UxCloudControlsTest, SelectorBadgesAndContentHeader)
{
    // The pages and the header are created with new and handed to the selector, and the test never
    // deletes them; the QPointer check at the end shows the selector deletes at least the header.
    UxSelectorWidget selector;
    selector.setSelectorTextStyle(UxTextStyleBodyStrong);
    auto* first = new QWidget;
    selector.addSelector(QStringLiteral("Completed"), first);
    selector.addSelector(QStringLiteral("Downloading"), new QWidget);
    auto* header = new QLabel(QStringLiteral("toolbar"));
    selector.setContentHeader(header);
    EXPECT_EQ(selector.getContentHeader(), header);

    // The width is recorded before any badge is set, so the checks below can show that a badge
    // widens the button and that clearing it restores exactly this width.
    const int plainWidth = selector.getSelectorButton(1)->sizeHint().width();
    selector.setSelectorBadge(1, 3);
    selector.setSelectorBadge(7, 3); // out of range: nothing
    EXPECT_EQ(selector.getSelectorBadge(1), 3);
    EXPECT_EQ(selector.getSelectorBadge(0), 0);
    // Reading an index past the two selectors gives 0 instead of failing, matching the ignored set
    // on index 7 above.
    EXPECT_EQ(selector.getSelectorBadge(7), 0);
    EXPECT_GT(selector.getSelectorButton(1)->sizeHint().width(), plainWidth);
    // A negative count reads back as 0 and the button returns to its plain width, so it is treated
    // the same as no badge.
    selector.setSelectorBadge(1, -4);
    EXPECT_EQ(selector.getSelectorBadge(1), 0);
    EXPECT_EQ(selector.getSelectorButton(1)->sizeHint().width(), plainWidth);

    // A large count is set before showing, so the grab further down has a badge to find.
    selector.setSelectorBadge(1, 120);
    selector.resize(480, 200);
    selector.show();
    // The layout positions compared next only make sense once the header and first page are shown,
    // so the case stops if they never appear.
    ASSERT_TRUE(waitUntil([&] { return header->isVisible() && first->isVisible(); }));
    // The header sits between the selectors and the pages.
    EXPECT_GT(header->y(), selector.getSelectorButton(0)->y());
    // first sits inside the page area, so its origin is mapped into selector coordinates before it
    // is compared with the header's position.
    EXPECT_LT(header->y(), first->mapTo(&selector, QPoint()).y());
    const QImage tab = selector.getSelectorButton(1)->grab().toImage();
    const QColor red = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::InfoBadgeRedBackground);
    // More than 40 pixels within tolerance 20 of the badge red must appear in the grab of the
    // badged tab.
    EXPECT_GT(countNear(tab, tab.rect(), red), 40) << "badge drawn";

    // Replacing the header deletes the old one.
    QPointer<QLabel> old(header);
    // The QPointer becomes null only when the QLabel is destroyed, so this proves deletion rather
    // than mere removal from the layout.
    selector.setContentHeader(new QLabel(QStringLiteral("other")));
    EXPECT_TRUE(old.isNull());
}

TEST_F(UxCloudControlsTest, PathBarKeepsHistoryAndEmitsTheNewPath)
{
    UxPathNavigationBar bar;
    QSignalSpy back(&bar, &UxPathNavigationBar::backRequested);
    QSignalSpy forward(&bar, &UxPathNavigationBar::forwardRequested);
    QSignalSpy up(&bar, &UxPathNavigationBar::upRequested);
    QSignalSpy crumb(&bar, &UxPathNavigationBar::breadcrumbClicked);
    QSignalSpy refresh(&bar, &UxPathNavigationBar::refreshRequested);
    const QStringList root{QStringLiteral("Org")};
    const QStringList site{QStringLiteral("Org"), QStringLiteral("Site")};
    const QStringList set{QStringLiteral("Org"), QStringLiteral("Site"), QStringLiteral("<b>Set</b>")};

    bar.setPathSegments(root);
    bar.setPathSegments(site);
    bar.setPathSegments(set);
    bar.setPathSegments(set); // same path: no new step
    // Three distinct paths were pushed and the repeated one added nothing, so the current step is
    // the last one.
    EXPECT_FALSE(bar.canGoForward());

    // goBack emits backRequested carrying the path it moves to (site) and makes that path current.
    bar.goBack();
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back.at(0).at(0).toStringList(), site);
    EXPECT_EQ(bar.getPathSegments(), site);
    bar.goBack();
    EXPECT_FALSE(bar.canGoBack());
    // At the first step goBack neither moves nor emits, so the signal count stays at 2.
    bar.goBack(); // nothing left
    EXPECT_EQ(back.size(), 2);
    bar.goForward();
    // Going forward from root lands on site, and forwardRequested carries that path.
    EXPECT_EQ(forward.at(0).at(0).toStringList(), site);

    // A new path drops the forward steps.
    bar.setPathSegments(set);
    EXPECT_FALSE(bar.canGoForward());
    // goUp emits upRequested with the parent path, i.e. set minus its last segment.
    bar.goUp();
    EXPECT_EQ(up.at(0).at(0).toStringList(), site);
    EXPECT_TRUE(bar.canGoBack());

    bar.setPathSegments(set, false);
    // Crumb buttons are found by object name, with the segment index as suffix. Clicking crumb 0
    // emits breadcrumbClicked(0) and cuts the current path to its first segment.
    bar.findChild<QAbstractButton*>(QStringLiteral("UxPathNavigationBarCrumb0"))->click();
    ASSERT_EQ(crumb.size(), 1);
    EXPECT_EQ(crumb.at(0).at(0).toInt(), 0);
    EXPECT_EQ(bar.getPathSegments(), root);
    // Segments are shown as plain text.
    bar.setPathSegments(set, false);
    // The segment's markup comes back unchanged in the button text, so it is not read as rich
    // text.
    EXPECT_EQ(bar.findChild<QAbstractButton*>(QStringLiteral("UxPathNavigationBarCrumb2"))->text(),
              QStringLiteral("<b>Set</b>"));

    bar.findChild<QAbstractButton*>(QStringLiteral("UxPathNavigationBarRefresh"))->click();
    EXPECT_EQ(refresh.size(), 1);

    // After clearHistory, neither direction is available.
    bar.clearHistory();
    EXPECT_FALSE(bar.canGoBack());
    EXPECT_FALSE(bar.canGoForward());
}

TEST_F(UxCloudControlsTest, PathBarOverflowCollapsesLeadingCrumbs)
{
    UxPathNavigationBar bar;
    // setOverflowMode is given 1, the mode in which leading crumbs collapse.
    bar.setOverflowMode(1);
    QStringList longPath;
    for (int i = 0; i < 8; ++i)
        longPath << QStringLiteral("Folder number %1").arg(i);
    bar.setPathSegments(longPath);
    // The bar starts wide enough for all eight crumbs, so the overflow measured below comes from
    // shrinking rather than from the first layout.
    bar.resize(900, 40);
    bar.show();
    ASSERT_TRUE(waitUntil([&] { return bar.isVisible(); }));
    bar.resize(320, 40);
    // Relayout after a resize goes through the event loop, so the count is polled instead of read
    // at once.
    ASSERT_TRUE(waitUntil([&] { return bar.getOverflowCount() > 0; }));
    EXPECT_LT(bar.getOverflowCount(), longPath.size()) << "the last crumb always stays";
    // Once crumbs collapse, the overflow button is shown in their place.
    EXPECT_TRUE(bar.findChild<QAbstractButton*>(QStringLiteral("UxPathNavigationBarOverflow"))->isVisible());
    bar.resize(4000, 40);
    // At 4000 px every crumb fits again, and the overflow count drops back to 0.
    ASSERT_TRUE(waitUntil([&] { return bar.getOverflowCount() == 0; }));
}

TEST_F(UxCloudControlsTest, InlineButtonsLayOutHitTestAndActivate)
{
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 600, 100);
    UxDelegateIconButtonData open;
    open.icon = UxIcon::getFluentIcon(0xE8E5, 16, 16, 16);
    open.text = QStringLiteral("Open");
    open.toolTip = QStringLiteral("Open the model");
    open.data = QStringLiteral("open");
    // hidden is a copy of open with visible off. The layout must skip it, which is why only
    // indices 0 and 2 appear below.
    UxDelegateIconButtonData hidden = open;
    hidden.visible = false;
    UxDelegateIconButtonData retry = open;
    retry.text = QStringLiteral("Retry");
    // widthLabels lists the labels this button may carry. Its width is sized for "Repair and
    // Retry...", which is longer than either current text.
    retry.widthLabels = QStringList{QStringLiteral("Retry"), QStringLiteral("Repair and Retry...")};
    const QList<UxDelegateIconButtonData> buttons{open, hidden, retry};

    // An invisible button takes no width at all.
    EXPECT_EQ(Helper::buttonWidth(option, hidden, QSize(16, 16), 1), 0);
    EXPECT_GT(Helper::buttonWidth(option, retry, QSize(16, 16), 1), Helper::buttonWidth(option, open, QSize(16, 16), 1))
        << "width labels widen the button";

    const QRect column(300, 0, 300, 100);
    const auto layouts = Helper::buttonLayouts(column, buttons, option, QSize(16, 16), 1,
                                               Qt::AlignHCenter | Qt::AlignVCenter);
    // The hidden button is left out, but buttonIndex keeps each button's position in the original
    // list (2, not 1), so callers can map a layout back to its data.
    ASSERT_EQ(layouts.size(), 2);
    EXPECT_EQ(layouts.at(0).buttonIndex, 0);
    EXPECT_EQ(layouts.at(1).buttonIndex, 2);
    // With centred alignment, the gaps on both sides of the button row match within 1 px. For
    // example, 200 px of buttons in the 300 px column leaves 50 px each side, and an odd leftover
    // gives a 1 px difference.
    const int left = layouts.at(0).rect.left() - column.left();
    const int right = column.right() - layouts.at(1).rect.right();
    EXPECT_LE(qAbs(left - right), 1) << "centred";
    EXPECT_EQ(layouts.at(0).rect.center().y(), column.center().y());
    EXPECT_EQ(Helper::buttonIndexAt(layouts, layouts.at(1).rect.center()), 2);
    // One pixel inside the column's left edge lies in the centring gap, so no button is hit and -1
    // is returned.
    EXPECT_EQ(Helper::buttonIndexAt(layouts, QPoint(column.left() + 1, 50)), -1);
    // A column too narrow for both keeps the first.
    EXPECT_EQ(Helper::buttonLayouts(QRect(0, 0, layouts.at(0).rect.width() + 4, 40), buttons, option, QSize(16, 16),
                                    1, Qt::AlignLeft).size(),
              1);

    QStandardItemModel model(2, 1);
    const QModelIndex row0 = model.index(0, 0);
    const QModelIndex row1 = model.index(1, 0);
    // The state records hover and press per model index and button index, which is why the row and
    // button arguments both matter below.
    Helper::ButtonInteractionState state;
    // The first move over a button changes the hover, so the result asks for a repaint.
    EXPECT_TRUE(Helper::updateInteraction(state, Helper::MouseMove, row0, 0, {}).repaint);
    EXPECT_TRUE(Helper::getHovered(state, row0, 0));
    EXPECT_FALSE(Helper::getHovered(state, row1, 0));
    Helper::updateInteraction(state, Helper::MousePress, row0, 0, {});
    EXPECT_TRUE(Helper::getPressed(state, row0, 0, layouts.at(0).rect));
    // A press and a release on the same row and button activate that button, so activatedButton
    // reports 0.
    EXPECT_EQ(Helper::updateInteraction(state, Helper::MouseRelease, row0, 0, {}).activatedButton, 0);
    // Press on one button, release on another: no activation.
    Helper::updateInteraction(state, Helper::MousePress, row0, 0, {});
    EXPECT_EQ(Helper::updateInteraction(state, Helper::MouseRelease, row0, 2, {}).activatedButton, -1);
    Helper::updateInteraction(state, Helper::MousePress, row0, 0, {});
    // The same button index on a different row also fails to activate, because the press belongs
    // to row0.
    EXPECT_EQ(Helper::updateInteraction(state, Helper::MouseRelease, row1, 0, {}).activatedButton, -1);
    // clearInteraction returns true only when it had state to clear, so a second call returns
    // false.
    EXPECT_TRUE(Helper::clearInteraction(state));
    EXPECT_FALSE(Helper::clearInteraction(state));

    // Inside the full column the button shows its whole label, so the tooltip is just the tooltip
    // text.
    EXPECT_EQ(Helper::getButtonToolTipText(open, layouts.at(0), column), QStringLiteral("Open the model"));
    // This 310 px rect ends only 10 px into the column, so the first button is clipped. The
    // tooltip then starts with the label and a newline.
    EXPECT_EQ(Helper::getButtonToolTipText(open, layouts.at(0), QRect(0, 0, 310, 100)),
              QStringLiteral("Open\nOpen the model"))
        << "a clipped button names its label";
}

TEST_F(UxCloudControlsTest, ProgressPaintOptionAndBusyStripe)
{
    UxProgressBar::PaintOption option;
    option.rect = QRectF(0, 0, 200, 6);
    // With value 50 the accent covers the left half of the 200 px bar. Over 90 % of x 10–89 must
    // be accent and under 10 % of x 110–189.
    option.value = 50;
    QImage image(200, 6, QImage::Format_ARGB32_Premultiplied);
    // A white background keeps the unfilled track from being mistaken for accent pixels.
    image.fill(Qt::white);
    {
        QPainter p(&image);
        UxProgressBar::paintBar(&p, option);
    }
    const QColor accent = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::AccentRestColor);
    EXPECT_GT(colorShare(image, QRect(10, 2, 80, 2), accent, 30), 0.9);
    EXPECT_LT(colorShare(image, QRect(110, 2, 80, 2), accent, 30), 0.1);

    EXPECT_GT(UxProgressBar::getBusyAnimationDuration(), 0);
    // Applying progress turns busy on and keeps only the fractional part in [0, 1): 1.5 becomes
    // 0.5, and -0.25 becomes 0.75.
    UxProgressBar::applyBusyAnimationProgress(option, 1.5);
    EXPECT_TRUE(option.busy);
    EXPECT_DOUBLE_EQ(option.busyProgress, 0.5);
    UxProgressBar::applyBusyAnimationProgress(option, -0.25);
    EXPECT_DOUBLE_EQ(option.busyProgress, 0.75);
    // busyStripe returns the stripe's start and end as fractions of the bar. At 0 it is a
    // zero-width stripe at the left edge, at 0.5 it is 0.4 wide, and at 1 it starts at the right
    // edge.
    const auto start = UxProgressBar::busyStripe(0.0);
    EXPECT_DOUBLE_EQ(start.first, 0.0);
    EXPECT_DOUBLE_EQ(start.second, 0.0);
    const auto middle = UxProgressBar::busyStripe(0.5);
    EXPECT_NEAR(middle.second - middle.first, 0.4, 1e-9);
    const auto end = UxProgressBar::busyStripe(1.0);
    EXPECT_DOUBLE_EQ(end.first, 1.0);
}

TEST_F(UxCloudControlsTest, PreferredToolTipWidthKeepsTextPlain)
{
    QLineEdit edit;
    // A widget that never had a width set reports 0.
    EXPECT_EQ(UxToolTipManager::getWidgetPreferredTextWidth(&edit), 0);
    UxToolTipManager::setWidgetPreferredTextWidth(&edit, 384);
    EXPECT_EQ(UxToolTipManager::getWidgetPreferredTextWidth(&edit), 384);
    // The wrapped text escapes markup and turns a newline into <br/>, so a tag in tooltip text
    // shows literally. The chosen width appears as a width attribute in the result.
    const QString shown = UxToolTipManager::wrappedToolTipText(QStringLiteral("<img src=x>\nline"), 384);
    EXPECT_TRUE(shown.contains(QStringLiteral("&lt;img src=x&gt;<br/>line")));
    EXPECT_TRUE(shown.contains(QStringLiteral("width=\"384\"")));
    // Setting 0 returns the widget to the unset state.
    UxToolTipManager::setWidgetPreferredTextWidth(&edit, 0);
    EXPECT_EQ(UxToolTipManager::getWidgetPreferredTextWidth(&edit), 0);
}

TEST_F(UxCloudControlsTest, FluentCircleFillsTheInscribedDisc)
{
    QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        // In a 40×20 rect the disc's diameter is 20 and it is centred, spanning x 10–30 and y 0–20
        // around centre (20, 10).
        UxFluentDraw::drawFluentCircle(&p, QRectF(0, 0, 40, 20), Qt::red);
    }
    EXPECT_EQ(image.pixelColor(20, 10), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(2, 10).alpha(), 0) << "diameter is the shorter side, centred";
    // (20, 0) is the top of the disc, so it has some coverage.
    EXPECT_EQ(image.pixelColor(20, 0).alpha() > 0, true);
    // (11, 1) lies in the disc's bounding square but about 12.7 px from the centre, which is
    // outside the radius of 10.
    EXPECT_EQ(image.pixelColor(11, 1).alpha(), 0) << "corners stay empty";
}

// The added controls in one window, in both themes.
TEST_F(UxCloudControlsTest, GalleryInBothThemes)
{
    for (auto mode : {UxTheme::Light, UxTheme::Dark}) {
        const bool dark = mode == UxTheme::Dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        // The mode is set before any widget is built, so the controls are created under that
        // theme.
        UxTheme::getInstance()->setThemeMode(mode);
        // The window lives inside the loop body, so each mode builds a fresh set of controls and
        // destroys them at the end of the iteration.
        UxWidget window;
        window.resize(640, 360);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(24, 24, 24, 24);
        auto* selector = new UxSelectorWidget;
        selector->setSelectorTextStyle(UxTextStyleBodyStrong);
        selector->addSelector(QStringLiteral("Completed"), new QWidget);
        selector->addSelector(QStringLiteral("Downloading"), new QWidget);
        selector->setSelectorBadge(1, 4);
        selector->setContentHeader(new UxLabel(QStringLiteral("Toolbar row")));
        layout->addWidget(selector);
        auto* bar = new UxPathNavigationBar;
        bar->setPathSegments({QStringLiteral("Organization"), QStringLiteral("Site"), QStringLiteral("Data set")});
        layout->addWidget(bar);
        auto* progress = new UxProgressBar;
        progress->setRange(0, 100);
        progress->setValue(60);
        layout->addWidget(progress);
        layout->addStretch(1);
        window.show();
        ASSERT_TRUE(waitUntil([&] { return window.isVisible() && bar->isVisible(); }));
        // Flushes pending layout and paint events so the grab shows the settled window.
        QApplication::processEvents();
        const QImage shot = window.grab().toImage();
        shot.save(artifactPath(dark ? "ux-cloud-gallery-dark.png" : "ux-cloud-gallery-light.png"));

        // (4, 4) falls inside the 24 px layout margin, so it samples the bare window panel.
        const QColor panel = shot.pixelColor(4, 4);
        EXPECT_EQ(luminance(panel) < 0.3, dark) << "panel colour";
        // A control counts as drawn when more than 20 of its pixels differ from the panel's
        // luminance by over 0.15.
        for (QWidget* control : std::initializer_list<QWidget*>{selector->getSelectorButton(0), bar, progress}) {
            const QRect area(control->mapTo(&window, QPoint()), control->size());
            int unlike = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    unlike += qAbs(luminance(shot.pixelColor(x, y)) - luminance(panel)) > 0.15;
            EXPECT_GT(unlike, 20) << control->metaObject()->className() << " drawn";
        }
        // The badged tab must show the badge red in both modes, measured as a pixel count like the
        // first case.
        const QRect badgeTab(selector->getSelectorButton(1)->mapTo(&window, QPoint()),
                             selector->getSelectorButton(1)->size());
        EXPECT_GT(countNear(shot, badgeTab,
                            UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::InfoBadgeRedBackground)),
                  40);
    }
}

} // namespace
