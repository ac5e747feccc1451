// The home view on a real resource index, drawn under X: screenshots, pixels, selection and focus across
// presentations, a language switch, and open requests from rows and drops.
#include "HomeDisplaySupport.h"
#include "IndexTestSupport.h"
#include "TableInk.h"
#include "ResourceCenterHomeView.h"
#include "ResourceIndexService.h"
#include "ResourceCenterRecentModelsController.h"
#include "TableTranslator.h"
#include "TestSupport.h"

#include <ResourceCenterCardListView.h>
#include <ResourceCenterStateView.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxApplication.h>
#include <UxWidgets/UxDropDownButton.h>
#include <UxWidgets/UxDropFileArea.h>
#include <UxWidgets/UxLineEdit.h>
#include <UxWidgets/UxSegmentedControl.h>
#include <UxWidgets/UxTableView.h>
#include <UxWidgets/UxTheme.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QPainter>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTest>
#include <QTranslator>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cstdio>

#include <WidgetOnScreen.h>


using namespace homedisplay;
using namespace tableink;

TEST_F(HomeViewDisplay, TablePresentationInBothThemesWithTheCurrentTag)
{
    auto index = hometest::startedIndex("home-view-table");
    ASSERT_TRUE(index);
    const QStringList paths = seed(index.get());
    EXPECT_EQ(hometest::seedThumbnails(index.get()).size(), 12);
    Host host(index.get());
    ResourceCenterHomeView* view = host.view;
    ASSERT_TRUE(loaded(view, 12));
    ASSERT_TRUE(thumbnailsLoaded(view, 12)) << "thumbnails loaded from the preview cache";
    const QString currentId = view->resourceIdAt(view->sourceModel()->index(view->findSourceRow(
        view->recentModelsController()->cards().at(0).resourceId), 0));
    view->recentModelsController()->setActiveResourceId(currentId);
    view->viewModeControl()->setCurrentIndex(1);
    view->setDropAreaExpanded(false);
    ASSERT_EQ(view->currentContentPage(), view->table());
    // Name column first in the sort so the current row's position is known.
    for (QAction* action : view->sortFieldButton()->getMenuActions())
        if (action->data().toInt() == ResourceCenterHomeView::Name)
            action->trigger();

    UxTableView* table = view->table();
    const int currentRow = view->tableProxy()->mapFromSource(view->sourceModel()->index(view->findSourceRow(currentId), 0)).row();
    ASSERT_GE(currentRow, 0);
    for (const auto mode : {UxTheme::Light, UxTheme::Dark}) {
        UxTheme::getInstance()->setThemeMode(mode);
        const bool dark = mode == UxTheme::Dark;
        const QImage image = host.shot(dark ? "home-table-dark.png" : "home-table-light.png");
        const double lum = meanLuminance(image, image.rect());
        if (dark)
            EXPECT_LT(lum, 0.35);
        else
            EXPECT_GT(lum, 0.65);

        // Header row and 12 rows: the last row's text is drawn.
        const QPoint tableOrigin = table->viewport()->mapTo(&host.window, QPoint(0, 0));
        EXPECT_EQ(table->horizontalHeader()->height(), 32);
        EXPECT_EQ(view->tableProxy()->rowCount(), 12);
        const QRect lastRow = table->visualRect(view->tableProxy()->index(11, 0)).translated(tableOrigin);
        ASSERT_TRUE(image.rect().contains(lastRow)) << "all 12 rows are on screen";
        const QColor text = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::TextNormalRestColor);
        EXPECT_TRUE(hasColorNear(image, lastRow, text, 40));
        const QRect headerRect = table->horizontalHeader()->geometry().translated(table->mapTo(&host.window, QPoint(0, 0)));
        EXPECT_TRUE(hasColorNear(image, headerRect,
                                 UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::TextNormalDisabledColor), 40));

        // The "Current" tag at the right of the current row's name cell, in the accent colour.
        const QRect nameCell = table->visualRect(view->tableProxy()->index(currentRow, 0)).translated(tableOrigin);
        const QRect tagArea(nameCell.right() - 90, nameCell.top(), 90, nameCell.height());
        EXPECT_TRUE(hasColorNear(image, tagArea, UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::AccentRestColor), 12));
        const QRect otherCell = table->visualRect(view->tableProxy()->index(currentRow == 0 ? 1 : 0, 0)).translated(tableOrigin);
        EXPECT_FALSE(hasColorNear(image, QRect(otherCell.right() - 90, otherCell.top(), 90, otherCell.height()),
                                  UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::AccentRestColor), 12));
    }
    Q_UNUSED(paths);
}

// In a table with room to spare, dates and paths show whole: the short columns give up what their texts do
// not need, "Last Opened" holds its longest date and Path grows to its longest path. Read from the screen: a
// cell's ink spans its whole text, not an elided one. The paths are of 110 characters, longer where the
// temporary folder is: the window is widened by what the longest lacks. The picture goes to build/artifacts.
TEST_F(HomeViewDisplay, TableColumnsShowWholeDatesAndPaths)
{
    auto index = hometest::startedIndex("home-view-widths");
    ASSERT_TRUE(index);
    const QString longest = QStringLiteral("/w/site_harbour_0/scan_0.ply");
    seed(index.get(), QString(qMax(1, 110 - int(tarsilon::test::tempRoot().size() + longest.size() - 1)), QLatin1Char('w')));
    Host host(index.get());
    host.window.setGeometry(0, 0, 1700, 900);
    ResourceCenterHomeView* view = host.view;
    ASSERT_TRUE(loaded(view, 12));
    view->viewModeControl()->setCurrentIndex(1);
    view->setDropAreaExpanded(false);
    UxTableView* table = view->table();
    ASSERT_EQ(view->currentContentPage(), table);
    // Dates of some minutes ago, longer than "Just now" (again should the list be reloaded meanwhile).
    const auto datesShown = [&] {
        for (int row = 0; row < view->sourceModel()->rowCount(); ++row)
            if (!view->sourceModel()->item(row, ResourceCenterHomeView::LastOpened)->text().contains("minutes ago"))
                return false;
        return true;
    };
    for (int attempt = 0; attempt < 5 && !datesShown(); ++attempt) {
        tarsilon::test::spin(300);
        for (int row = 0; row < view->sourceModel()->rowCount(); ++row) {
            ResourceCenterCardViewModel card = view->cardAt(view->sourceModel()->index(row, 0));
            card.lastOpenedTime = QDateTime::currentDateTimeUtc().addSecs(-60 * (10 + row));
            view->updateRow(row, card);
        }
        view->refreshLastOpenedTexts();
        tarsilon::test::spin(300);
    }
    ASSERT_TRUE(datesShown());
    const QFontMetrics metrics = table->fontMetrics();
    int longestPath = 0;
    for (int row = 0; row < view->tableProxy()->rowCount(); ++row)
        longestPath = qMax(longestPath, metrics.horizontalAdvance(
                                            view->tableProxy()->index(row, ResourceCenterHomeView::Path).data().toString()));
    const int lacking = longestPath + 40 - table->columnWidth(ResourceCenterHomeView::Path);
    if (lacking > 0) {
        const int viewportWidth = table->viewport()->width();
        host.window.resize(host.window.width() + lacking, host.window.height());
        EXPECT_TRUE(tarsilon::test::waitUntil([&] {
            return table->viewport()->width() >= viewportWidth + lacking
                   && table->horizontalHeader()->length() == table->viewport()->width();
        }, 10000)) << "the columns fit the wider table";
        tarsilon::test::spin(300);
    }

    QImage screen = tarsilon::test::grabScreen();
    const QRect onScreen(host.window.mapToGlobal(QPoint(0, 0)), host.window.size());
    if (!screen.rect().contains(onScreen)) {
        // A window wider than the screen (a long temporary folder): its own picture, where the screen would be.
        QImage whole(onScreen.right() + 1, onScreen.bottom() + 1, QImage::Format_RGB32);
        whole.fill(Qt::black);
        QPainter painter(&whole);
        painter.drawPixmap(onScreen.topLeft(), host.window.grab());
        painter.end();
        screen = whole;
        std::printf("the window, %d px wide, is read from its own picture\n", onScreen.width());
    }
    screen.copy(onScreen).save(tarsilon::test::artifactPath("home-table-whole-dates.png"));
    ASSERT_TRUE(datesShown()) << "the screen shows these dates";
    for (int column : {int(ResourceCenterHomeView::LastOpened), int(ResourceCenterHomeView::Path)}) {
        for (int row = 0; row < view->tableProxy()->rowCount(); ++row) {
            const QModelIndex index = view->tableProxy()->index(row, column);
            const QString shown = index.data().toString();
            SCOPED_TRACE(shown.toStdString());
            EXPECT_GE(inkSpan(table, screen, index), metrics.horizontalAdvance(shown) - 4) << "the whole text is drawn";
        }
    }
}

// In a window of 1499x937 no short column's text is cut, Size included; Path takes the rest, its text
// whole or cut to fill its cell, and the columns together fill the table. The picture goes to
// build/artifacts.
TEST_F(HomeViewDisplay, TableColumnsShareTheWidthSoNoTextThatFitsIsCut)
{
    auto index = hometest::startedIndex("home-view-shared-widths");
    ASSERT_TRUE(index);
    seed(index.get());
    Host host(index.get());
    host.window.setGeometry(0, 0, 1499, 937);
    ResourceCenterHomeView* view = host.view;
    ASSERT_TRUE(loaded(view, 12));
    view->viewModeControl()->setCurrentIndex(1);
    view->setDropAreaExpanded(false);
    UxTableView* table = view->table();
    ASSERT_EQ(view->currentContentPage(), table);
    // The header settles at its wide density (the sort button with its text) before the picture.
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return view->sortFieldButton()->getButtonStyle() == 1; }, 5000));
    // The columns follow the viewport's last resize on a later turn: then they fill it, no more, no less.
    EXPECT_TRUE(tarsilon::test::waitUntil([&] {
        return table->horizontalHeader()->length() == table->viewport()->width();
    }, 10000)) << "no horizontal scrolling, no width left free";
    tarsilon::test::spin(300);

    const QImage screen = tarsilon::test::grabScreen();
    screen.copy(QRect(host.window.mapToGlobal(QPoint(0, 0)), host.window.size()))
        .save(tarsilon::test::artifactPath("home-table-1499x937.png"));
    EXPECT_EQ(table->horizontalHeader()->length(), table->viewport()->width());
    QStringList columnWidths;
    for (int column = 0; column < ResourceCenterHomeView::ColumnCount; ++column)
        columnWidths << QString::number(table->columnWidth(column));
    SCOPED_TRACE(QStringLiteral("viewport %1, columns %2").arg(table->viewport()->width()).arg(columnWidths.join(' ')).toStdString());
    for (int column = ResourceCenterHomeView::Type; column <= ResourceCenterHomeView::Path; ++column) {
        for (int row = 0; row < view->tableProxy()->rowCount(); ++row) {
            const QModelIndex index = view->tableProxy()->index(row, column);
            const QString shown = index.data().toString();
            SCOPED_TRACE(QStringLiteral("column %1: %2").arg(column).arg(shown).toStdString());
            // An elided text ends before the whole text's ink would.
            const int whole = wholeInkSpan(table, shown);
            if (column == ResourceCenterHomeView::Path)
                EXPECT_GE(inkSpan(table, screen, index), qMin(whole - 3, table->columnWidth(column) - 60))
                    << "the whole path, or as much as its cell holds";
            else
                EXPECT_GE(inkSpan(table, screen, index), whole - 3) << "the whole text is drawn";
        }
    }
}

TEST_F(HomeViewDisplay, EmptyDatabaseShowsTheEmptyStateInBothThemes)
{
    auto index = hometest::startedIndex("home-view-empty");
    ASSERT_TRUE(index);
    Host host(index.get());
    ASSERT_TRUE(loaded(host.view, 0));
    EXPECT_EQ(host.view->currentContentPage(), host.view->statePanel());
    EXPECT_EQ(host.view->statePanel()->titleText(), "Local and Vespira models will appear here once loaded successfully.");
    for (const auto mode : {UxTheme::Light, UxTheme::Dark}) {
        UxTheme::getInstance()->setThemeMode(mode);
        const QImage image = host.shot(mode == UxTheme::Dark ? "home-empty-dark.png" : "home-empty-light.png");
        const double lum = meanLuminance(image, image.rect());
        if (mode == UxTheme::Dark)
            EXPECT_LT(lum, 0.35);
        else
            EXPECT_GT(lum, 0.65);
    }
}

TEST_F(HomeViewDisplay, AnIndexThatCannotBeOpenedSaysTheListIsKeptNotEmpty)
{
    // The index refuses a file it must not change (here one of a newer version) as it refuses one that
    // could not be read: the service does not start, and the page says why no models are listed.
    const QString folder = QDir(tarsilon::test::tempRoot()).filePath("home-view-unreadable");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString path = folder + "/resource-index.db";
    indextest::RawDb(path).exec({"PRAGMA user_version = 7"});
    ResourceIndexService index(path, nullptr);
    ASSERT_FALSE(index.start(nullptr, nullptr));
    Host host(&index);
    ResourceCenterHomeView* view = host.view;
    ASSERT_TRUE(loaded(view, 0));
    const QString text = "Recent models could not be read. They are kept, and are read again when the viewer next starts.";
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return view->statePanel()->titleText() == text; }));
    EXPECT_EQ(view->currentContentPage(), view->statePanel());
    const QImage image = host.shot("home-index-unreadable.png");
    const QRect title = view->statePanel()->titleLabel()->rect().translated(
        view->statePanel()->titleLabel()->mapTo(&host.window, QPoint(0, 0)));
    EXPECT_TRUE(view->statePanel()->titleLabel()->isVisible());
    EXPECT_TRUE(hasColorNear(image, title, view->statePanel()->titleLabel()->palette().color(QPalette::WindowText), 60))
        << "the title's words are drawn";
}

TEST_F(HomeViewDisplay, SwitchingPresentationsKeepsSelectionCurrentItemAndFocus)
{
    auto index = hometest::startedIndex("home-view-switch");
    ASSERT_TRUE(index);
    seed(index.get());
    Host host(index.get());
    ResourceCenterHomeView* view = host.view;
    ASSERT_TRUE(loaded(view, 12));
    ResourceCenterCardListView* cards = view->cardList();
    cards->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return cards->hasFocus(); }, 30000));
    const QModelIndex second = view->cardsProxy()->index(2, 0);
    cards->selectionModel()->select(QItemSelection(view->cardsProxy()->index(1, 0), second), QItemSelectionModel::ClearAndSelect);
    cards->selectionModel()->setCurrentIndex(second, QItemSelectionModel::NoUpdate);
    const QString currentId = view->resourceIdAt(second);

    view->viewModeControl()->setCurrentIndex(1);
    EXPECT_EQ(view->selectedCards().size(), 2);
    EXPECT_EQ(view->resourceIdAt(view->table()->currentIndex()), currentId);
    EXPECT_TRUE(view->table()->hasFocus());

    view->viewModeControl()->setCurrentIndex(0);
    EXPECT_EQ(view->selectedCards().size(), 2);
    EXPECT_EQ(view->resourceIdAt(cards->currentIndex()), currentId);
    EXPECT_TRUE(cards->hasFocus());

    // The Home node's activation: the search field when the drop area is collapsed, else the drop area.
    view->setDropAreaExpanded(false);
    view->focusDefaultControl();
    EXPECT_TRUE(view->searchField()->hasFocus());
    view->setDropAreaExpanded(true);
    view->focusDefaultControl();
    EXPECT_TRUE(view->dropArea()->isAncestorOf(QApplication::focusWidget()));

    // A search for part of a folder name finds the rows by their location.
    view->searchField()->setText("harbour_");
    EXPECT_EQ(view->cardsProxy()->rowCount(), 3);
}

TEST_F(HomeViewDisplay, ReturnAndDoubleClickOpenTheRowAndALanguageSwitchRetextsThePage)
{
    auto index = hometest::startedIndex("home-view-open");
    ASSERT_TRUE(index);
    const QStringList paths = seed(index.get());
    Host host(index.get());
    ResourceCenterHomeView* view = host.view;
    ASSERT_TRUE(loaded(view, 12));
    QSignalSpy opened(view, &ResourceCenterHomeView::openTargetRequested);

    view->viewModeControl()->setCurrentIndex(1);
    UxTableView* table = view->table();
    table->setFocus();
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return table->hasFocus(); }));
    // Return with no current item opens nothing.
    table->selectionModel()->clearCurrentIndex();
    QTest::keyClick(table, Qt::Key_Return);
    EXPECT_EQ(opened.count(), 0);
    const QModelIndex row = view->tableProxy()->index(0, 1);
    table->setCurrentIndex(row);
    QTest::keyClick(table, Qt::Key_Return);
    ASSERT_EQ(opened.count(), 1);
    const auto target = opened.at(0).at(0).value<TarsilonResourceOpen::OpenTarget>();
    EXPECT_EQ(target.paths, QStringList{view->cardAt(row).localPath});
    EXPECT_EQ(target.openMode, 0);
    // A double-click in the actions column opens nothing; elsewhere it opens.
    const QRect actions = table->visualRect(view->tableProxy()->index(1, 7));
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, QPoint(actions.left() + 2, actions.center().y()));
    EXPECT_EQ(opened.count(), 1);
    QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, QPoint(actions.left() + 2, actions.center().y()));
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    const QPoint cell = table->visualRect(view->tableProxy()->index(1, 2)).center();
    QSignalSpy doubleClicks(table, &QAbstractItemView::doubleClicked);
    QTest::mousePress(table->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, cell);
    EXPECT_EQ(doubleClicks.count(), 1);
    EXPECT_EQ(opened.count(), 2);

    const QString someName = view->cardAt(row).name;
    tarsilon::test::TableTranslator translator({{"Name", "Nom"}, {"Recent Models", "Modèles récents"},
                                                {"Last Opened", "Dernière ouverture"}, {"Local", "Locale"},
                                                {"Search recent models", "Rechercher"}});
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(view, &change);
    EXPECT_EQ(view->sourceModel()->headerData(0, Qt::Horizontal).toString(), "Nom");
    EXPECT_EQ(view->searchField()->placeholderText(), "Rechercher");
    EXPECT_EQ(view->sortFieldButton()->getMenuActions().value(0)->text(), "Dernière ouverture");
    EXPECT_EQ(view->sortFieldButton()->getMenuActions().value(1)->text(), "Nom");
    EXPECT_EQ(view->sourceModel()->rowCount(), 12);
    const int sourceRow = view->findSourceRow(view->cardAt(row).resourceId);
    EXPECT_EQ(view->sourceModel()->index(sourceRow, ResourceCenterHomeView::Source).data().toString(), "Locale");
    EXPECT_EQ(view->sourceModel()->index(sourceRow, 0).data().toString(), someName);
    Q_UNUSED(paths);
}

// The sort drop-down is wide enough for each of its entries, shown whole beside its icon and chevron, with
// the host's English and Chinese catalogues.
TEST_F(HomeViewDisplay, SortDropDownHoldsEveryEntryWholeInBothLanguages)
{
    auto index = hometest::startedIndex("home-view-sort-width");
    ASSERT_TRUE(index);
    Host host(index.get());
    ResourceCenterHomeView* view = host.view;
    UxDropDownButton* button = view->sortFieldButton();
    for (const char* language : {"zh_CN", "en_US"}) {
        SCOPED_TRACE(language);
        QTranslator catalogue;
        ASSERT_TRUE(catalogue.load(QString("Tarsilon_%1.qm").arg(language), HOST_CATALOGUE_DIR));
        QCoreApplication::installTranslator(&catalogue);
        QCoreApplication::processEvents();
        ASSERT_EQ(button->getButtonStyle(), 1) << "the header is wide enough for the full drop-down";
        const QList<QAction*> actions = button->getMenuActions();
        ASSERT_EQ(actions.size(), 7);
        if (QString(language) == "zh_CN")
            EXPECT_NE(actions.value(0)->text(), "Last Opened");
        for (QAction* action : actions) {
            SCOPED_TRACE(action->text().toStdString());
            action->trigger();
            QCoreApplication::processEvents();
            EXPECT_EQ(button->text(), action->text());
            // The button elides its text exactly when it is narrower than it asks to be.
            EXPECT_GE(button->width(), button->sizeHint().width());
        }
        QCoreApplication::removeTranslator(&catalogue);
        QCoreApplication::processEvents();
    }
}
