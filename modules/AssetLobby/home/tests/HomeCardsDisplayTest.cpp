// The home view's cards and table layout drawn under X on a real index with real thumbnails: each card
// shows its own image (or the placeholder), the current card its tag; the table's columns follow the
// width solver until the user resizes one; the recent header compacts when narrow.
#include "HomeDisplaySupport.h"
#include "ResourceCenterRecentModelsController.h"

#include <DefaultPixmapThemeColorCache.h>
#include <ResourceCenterCardGridLayout.h>
#include <ResourceCenterCardListView.h>
#include <ResourceCenterResourceCardDelegate.h>
#include <UxWidgets/UxDropDownButton.h>
#include <UxWidgets/UxDropFileArea.h>
#include <UxWidgets/UxStyleButton.h>
#include <UxWidgets/UxLineEdit.h>
#include <UxWidgets/UxMenu.h>
#include <UxWidgets/UxSegmentedControl.h>
#include <UxWidgets/UxTableView.h>

#include <QApplication>
#include <QHeaderView>
#include <QSortFilterProxyModel>

using namespace homedisplay;

namespace {

// Averages every second pixel in each direction over the rect clipped to the image, so a 10×10
// rect reads 25 samples; an area wholly outside the image gives n == 0 and an invalid QColor.
QColor meanColour(const QImage& image, const QRect& rect)
{
    qint64 r = 0, g = 0, b = 0, n = 0;
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2, ++n) {
            const QColor c = image.pixelColor(x, y);
            r += c.red();
            g += c.green();
            b += c.blue();
        }
    return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor();
}

// The largest per-channel absolute difference, so (100,50,0) against (90,60,5) gives 10; the tests
// compare it with a per-channel tolerance.
int colourDistance(const QColor& a, const QColor& b)
{
    return qMax(qAbs(a.red() - b.red()), qMax(qAbs(a.green() - b.green()), qAbs(a.blue() - b.blue())));
}

// Adds nothing to HomeViewDisplay and only gives these tests their own fixture name.
struct HomeCards : HomeViewDisplay {
};

} // namespace

// Twelve resources are loaded but only eleven get thumbnail colours, so exactly one card must fall
// back to the placeholder surface.
TEST_F(HomeCards, CardsShowTheirOwnThumbnailThePlaceholderAndTheCurrentTag)
{
    auto index = hometest::startedIndex("home-cards");
    ASSERT_TRUE(index);
    seed(index.get());
    const QHash<QString, QColor> colours = hometest::seedThumbnails(index.get(), QStringLiteral("scan_11.ply"));
    ASSERT_EQ(colours.size(), 11);
    Host host(index.get());
    ResourceCenterHomeView* view = host.view;
    // The tall window together with the collapsed drop area keeps every card's media rect inside
    // the screenshot, which the per-card assertion requires.
    host.window.resize(1280, 1400);
    ASSERT_TRUE(loaded(view, 12));
    ASSERT_TRUE(thumbnailsLoaded(view, 11));
    view->setDropAreaExpanded(false);
    // The third card becomes the current one, so its tag must show and no other card's may.
    const QString currentId = view->recentModelsController()->cards().at(2).resourceId;
    view->recentModelsController()->setActiveResourceId(currentId);
    ASSERT_EQ(view->currentContentPage(), view->cardList());

    ResourceCenterCardListView* list = view->cardList();
    ResourceCenterResourceCardDelegate* delegate = view->cardDelegate();
    // Both themes are checked because the accent and the placeholder surface colour are read per
    // mode after switching.
    for (const auto mode : {UxTheme::Light, UxTheme::Dark}) {
        UxTheme::getInstance()->setThemeMode(mode);
        const QImage image = host.shot(mode == UxTheme::Dark ? "home-cards-dark.png" : "home-cards-light.png");
        // visualRect is in viewport coordinates, while the screenshot is of the whole window, so
        // every media rect is shifted by this offset.
        const QPoint origin = list->viewport()->mapTo(&host.window, QPoint(0, 0));
        const QColor accent = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::AccentRestColor);
        int placeholders = 0;
        for (int row = 0; row < view->cardsProxy()->rowCount(); ++row) {
            const QModelIndex idx = view->cardsProxy()->index(row, 0);
            const ResourceCenterCardViewModel card = view->cardAt(idx);
            // The option is built like the one the view hands the delegate, so the computed layout
            // matches where the media was painted.
            QStyleOptionViewItem option;
            option.initFrom(list);
            option.widget = list;
            option.rect = list->visualRect(idx);
            const UxPreviewCardLayout layout = UxPreviewCardPainter::layout(delegate->resolvedCardOption(option, idx));
            const QRect media = layout.mediaRect.translated(origin);
            ASSERT_TRUE(image.rect().contains(media)) << "card " << row << " on screen";
            // The middle of the media, clear of tags and the thumbnail's darker band.
            const QRect middle(media.left() + media.width() / 4, media.top() + media.height() / 3, media.width() / 2,
                               media.height() / 4);
            // The sample covers the middle half of the width and a quarter of the height starting
            // a third down.
            const QColor seen = meanColour(image, middle);
            if (colours.contains(card.resourceId)) {
                // A tolerance of 24 per channel allows for scaling and blending while still
                // telling the seeded colours apart from the surface.
                EXPECT_LE(colourDistance(seen, colours.value(card.resourceId)), 24)
                    << "card " << row << " shows its own thumbnail: " << seen.name().toStdString();
            } else {
                ++placeholders;
                const QColor surface =
                    DefaultPixmapThemeColorCache::existingInstance()->color(DefaultPixmapThemeColorCache::Surface);
                EXPECT_LE(colourDistance(seen, surface), 24) << "placeholder " << seen.name().toStdString();
            }
            // The tag is looked for in a 64×20 box inset 8 px from the media's top-left, and
            // accent must appear there only for the current card.
            const QRect tagArea(media.left() + 8, media.top() + 8, 64, 20);
            EXPECT_EQ(hasColorNear(image, tagArea, accent, 12), card.resourceId == currentId) << "card " << row;
        }
        EXPECT_EQ(placeholders, 1);
    }
}

TEST_F(HomeCards, TableColumnsFollowTheSolverUntilTheUserResizesOne)
{
    Seeded s = seeded("home-columns");
    ASSERT_TRUE(s.view);
    Host& host = *s.host;
    ResourceCenterHomeView* view = s.view;
    // Index 1 of the view-mode control switches the home view to its table page.
    view->viewModeControl()->setCurrentIndex(1);
    UxTableView* table = view->table();
    QHeaderView* header = table->horizontalHeader();
    auto widths = [&] {
        QList<int> w;
        for (int c = 0; c < ResourceCenterHomeView::ColumnCount; ++c)
            w << header->sectionSize(c);
        return w;
    };
    // The solver is rerun against the current viewport width, so the expectation follows each
    // window resize.
    auto solved = [&] {
        return view->solvedColumnWidths(table->viewport()->width()).widths;
    };
    EXPECT_EQ(view->actionsColumnWidth(), 160) << "three 32 px buttons, raised to 160";
    // The header is polled for up to five seconds because its sections only settle after the table
    // page has been laid out.
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return widths() == solved(); }, 5000));
    EXPECT_EQ(header->sectionSize(ResourceCenterHomeView::ActionsColumn), 160);

    // A user resize: later window resizes move only the actions column.
    header->resizeSection(0, 333);
    EXPECT_TRUE(view->columnWidthsUserAdjusted());
    const QList<int> adjusted = widths();
    host.window.resize(1100, 1000);
    QTest::qWait(50);
    // After the 50 ms wait, every section still has to equal the snapshot taken before the window
    // resize.
    EXPECT_EQ(widths(), adjusted);

    // "Reset column widths" from the header's menu solves again.
    emit header->customContextMenuRequested(QPoint(20, 10));
    // The signal opens the menu at once, so it is already the active popup widget.
    auto* menu = qobject_cast<UxMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().at(0)->text(), "Reset column widths");
    menu->actions().at(0)->trigger();
    // Closing the popup keeps it from grabbing input during the later steps.
    menu->close();
    EXPECT_FALSE(view->columnWidthsUserAdjusted());
    EXPECT_EQ(widths(), solved());

    // Without rows the actions column is 280 px.
    view->searchField()->setText(QStringLiteral("no such model"));
    EXPECT_EQ(view->tableProxy()->rowCount(), 0);
    EXPECT_EQ(view->actionsColumnWidth(), 280);
    // The widths are applied explicitly before the header is checked for the wider actions column.
    view->applyTableColumnWidths(true);
    EXPECT_EQ(header->sectionSize(ResourceCenterHomeView::ActionsColumn), 280);

    // A narrow header shows the sort-field button as an icon only; a wide one with its text.
    host.window.resize(760, 1000);
    // The button style changes only after the resize has been laid out, hence the polling in both
    // directions.
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return view->sortFieldButton()->getButtonStyle() == 3; }, 5000));
    host.window.resize(1400, 1000);
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return view->sortFieldButton()->getButtonStyle() == 1; }, 5000));
}

TEST_F(HomeCards, CardGridFillsTheWidthWithTheSolvedGeometry)
{
    Seeded s = seeded("home-grid");
    ASSERT_TRUE(s.view);
    Host& host = *s.host;
    ResourceCenterHomeView* view = s.view;
    ResourceCenterCardListView* list = view->cardList();
    // The grid is recomputed on every call from the list's current card layout width, so it tracks
    // each window size.
    auto expected = [&] {
        return ResourceCenterCardGridLayout::compute({list->cardLayoutWidth(), 0, 12, 16, true});
    };
    // The last size shows every card: no scroll bar, whose room the list's wrapping still keeps free.
    for (const QSize& size : {QSize(1280, 1000), QSize(900, 1000), QSize(1600, 1000), QSize(1280, 1600)}) {
        const int width = size.width();
        // Only the tallest size collapses the drop area; that is the pass in which every card
        // fits.
        if (size.height() > 1000)
            view->setDropAreaExpanded(false);
        host.window.resize(size);
        // The wait lasts until the delegate's card size, the list's left margin and its spacing
        // all match the solved grid.
        ASSERT_TRUE(tarsilon::test::waitUntil([&] {
            const auto grid = expected();
            return view->cardDelegate()->cardSize() == QSize(grid.cardWidth, grid.cardHeight)
                   && list->viewportMargins().left() == grid.leftMargin && list->spacing() == grid.gap;
        }, 5000)) << width;
        const auto grid = expected();
        EXPECT_EQ(view->cardDelegate()->cellSize(), QSize(grid.cellWidth, grid.cellHeight)) << width;
        EXPECT_EQ(list->visualRect(view->cardsProxy()->index(0, 0)).size(), QSize(grid.cellWidth, grid.cellHeight)) << width;
        // The first row holds `columns` cards.
        EXPECT_EQ(list->visualRect(view->cardsProxy()->index(grid.columns - 1, 0)).top(),
                  list->visualRect(view->cardsProxy()->index(0, 0)).top()) << width;
        EXPECT_GT(list->visualRect(view->cardsProxy()->index(grid.columns, 0)).top(),
                  list->visualRect(view->cardsProxy()->index(0, 0)).top()) << width;
    }
}

TEST_F(HomeCards, TheDropAreaSlidesShutAndOpenFromItsToggle)
{
    Seeded s = seeded("home-drop-toggle");
    ASSERT_TRUE(s.view);
    ResourceCenterHomeView* view = s.view;
    QWidget* container = view->dropAreaContainer();
    ASSERT_TRUE(view->isDropAreaExpanded());
    // The expanded height is recorded so that reopening can be checked against it exactly.
    const int open = container->height();
    EXPECT_GT(open, 200);
    // The first click collapses the area and the second expands it again, so each pass expects the
    // state named by `expand`.
    for (const bool expand : {false, true}) {
        view->dropAreaToggle()->click();
        // The animation must already be running right after the click, before any event
        // processing.
        EXPECT_TRUE(view->isDropAreaAnimating()) << expand;
        ASSERT_TRUE(tarsilon::test::waitUntil([&] { return !view->isDropAreaAnimating(); }, 5000)) << expand;
        EXPECT_EQ(view->isDropAreaExpanded(), expand);
        EXPECT_EQ(view->dropArea()->isVisible(), expand);
        EXPECT_EQ(view->dropAreaToggle()->toolTip(), expand ? "Hide file drop area" : "Show file drop area");
        if (expand)
            EXPECT_TRUE(tarsilon::test::waitUntil([&] { return container->height() == open; }, 5000)) << container->height();
        else
            EXPECT_EQ(container->height(), 0);
    }
}
