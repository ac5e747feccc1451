// The home view on a real resource index, drawn under X: screenshots, pixels, selection and focus across
// presentations, a language switch, and open requests from rows and drops.
#include "HomeTestSupport.h"
#include "ResourceCenterHomeView.h"
#include "ResourceCenterRecentModelsController.h"
#include "TableTranslator.h"
#include "TestSupport.h"

#include <ResourceCenterCardListView.h>
#include <ResourceCenterStateView.h>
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
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {
double luminance(const QColor& c)
{
    return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF();
}

double meanLuminance(const QImage& image, const QRect& rect)
{
    double sum = 0;
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); y += 3)
        for (int x = rect.left(); x <= rect.right(); x += 3, ++n)
            sum += luminance(image.pixelColor(x, y));
    return n ? sum / n : 0;
}

bool hasColorNear(const QImage& image, const QRect& rect, const QColor& color, int tolerance = 24)
{
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - color.red()) <= tolerance && qAbs(c.green() - color.green()) <= tolerance
                && qAbs(c.blue() - color.blue()) <= tolerance)
                return true;
        }
    return false;
}

// The page on a window background in the theme's colour, as the main window hosts it.
struct Host {
    explicit Host(ResourceIndexService* index)
    {
        window.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(24, 0, 24, 24);
        view = new ResourceCenterHomeView(index, nullptr, nullptr, &window);
        layout->addWidget(view);
        repaletted();
        QObject::connect(UxTheme::getInstance(), &UxTheme::themeChanged, &window, [this] { repaletted(); });
        window.resize(1280, 1000);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void repaletted()
    {
        QPalette pal = window.palette();
        pal.setColor(QPalette::Window, UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::LayerBackGroundColor));
        window.setPalette(pal);
    }
    QImage shot(const QString& name)
    {
        QCoreApplication::processEvents();
        QTest::qWait(50);
        const QImage image = window.grab().toImage();
        image.save(tarsilon::test::artifactPath(name));
        return image;
    }
    QWidget window;
    ResourceCenterHomeView* view = nullptr;
};

struct HomeViewDisplay : ::testing::Test {
    static void SetUpTestSuite()
    {
        if (!UxApplication::isInitialized())
            UxApplication::init();
    }
    void TearDown() override { UxTheme::getInstance()->setThemeMode(UxTheme::Light); }

    // 12 local entries in folders of their own; the files exist so they can be opened.
    QStringList seed(ResourceIndexService* index)
    {
        QStringList paths;
        const QString root = tarsilon::test::tempRoot() + QStringLiteral("/home-display-scans");
        for (int i = 0; i < 12; ++i) {
            const QString folder = root + QStringLiteral("/site_%1%2").arg(i < 3 ? "harbour_" : "field_").arg(i);
            QDir().mkpath(folder);
            const QString path = folder + QStringLiteral("/scan_%1.ply").arg(i);
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("ply\n");
            file.close();
            EXPECT_EQ(hometest::upsertLocal(index, path, QStringLiteral("size=%1;mtime=1").arg(i), 1000 * (i + 1)).status, 0);
            paths.append(path);
        }
        return paths;
    }
    static bool loaded(ResourceCenterHomeView* view, int rows)
    {
        return tarsilon::test::waitUntil(
            [&] { return view->sourceModel()->rowCount() == rows && !view->isLoadingIndicatorShown(); }, 20000);
    }
};
} // namespace

TEST_F(HomeViewDisplay, TablePresentationInBothThemesWithTheCurrentTag)
{
    auto index = hometest::startedIndex("home-view-table");
    ASSERT_TRUE(index);
    const QStringList paths = seed(index.get());
    Host host(index.get());
    ResourceCenterHomeView* view = host.view;
    ASSERT_TRUE(loaded(view, 12));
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
