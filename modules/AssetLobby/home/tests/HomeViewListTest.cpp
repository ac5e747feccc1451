// The home view's recent list driven through the controller's signals, without looking at pixels.
#include "ResourceCenterHomeView.h"
#include "ResourceCenterRecentModelsController.h"

#include <ResourceCenterCardListView.h>
#include <ResourceCenterStateView.h>
#include <UxWidgets/UxApplication.h>
#include <UxWidgets/UxDropDownButton.h>
#include <UxWidgets/UxDropFileArea.h>
#include <UxWidgets/UxIconButtonDelegate.h>
#include <UxWidgets/UxLineEdit.h>
#include <UxWidgets/UxStyleButton.h>
#include <UxWidgets/UxTableView.h>

#include <QAction>
#include <QHeaderView>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <gtest/gtest.h>

#include <functional>

namespace {
// Builds a card with format "ply" and data type "gaussian-splat" fixed. By default it has no path,
// size -1 in state SizeNone, and a time of zero minutes ago. Tests vary only what a case needs.
ResourceCenterCardViewModel card(const QString& id, const QString& name, const QString& path = QString(),
                                 qint64 size = -1, int sizeState = SizeNone, int minutesAgo = 0)
{
    ResourceCenterCardViewModel c;
    c.resourceId = id;
    c.name = name;
    c.localPath = path;
    c.formatText = QStringLiteral("ply");
    c.dataTypeId = QStringLiteral("gaussian-splat");
    c.sizeBytes = size;
    c.sizeState = sizeState;
    // Counting back from one fixed moment makes a larger minutesAgo older. In the sorting test b
    // (10) is newest and d (40) oldest, which gives the default newest-first order b, c, a, d.
    c.lastOpenedTime = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC).addSecs(-60 * minutesAgo);
    return c;
}

// Each test gets a fresh view built with three null arguments. The view's own controller is driven
// by emitting its signals directly, so no index or service takes part.
struct HomeViewFixture : ::testing::Test {
    static void SetUpTestSuite()
    {
        // Initialisation runs once per suite, and only when no earlier suite in the process has
        // already done it.
        if (!UxApplication::isInitialized())
            UxApplication::init();
    }
    // A new view per test keeps sort, search and selection state from leaking between tests.
    void SetUp() override { view = std::make_unique<ResourceCenterHomeView>(nullptr, nullptr, nullptr); }

    ResourceCenterRecentModelsController* controller() const { return view->recentModelsController(); }
    // Emits the whole list as if the controller had loaded it. The tests read rows right after,
    // with no event-loop turn in between.
    void deliver(const QList<ResourceCenterCardViewModel>& cards) { emit controller()->recentModelsChanged(cards); }
    // Reads resource ids from column 0 in the proxy's row order, so the result reflects both the
    // proxy's filter and its sort.
    QStringList order(QSortFilterProxyModel* proxy) const
    {
        QStringList ids;
        for (int row = 0; row < proxy->rowCount(); ++row)
            ids.append(view->resourceIdAt(proxy->index(row, 0)));
        return ids;
    }
    // Finds the row by id in the source model, which the proxies sort and filter, so the text read
    // does not depend on the current sort or search.
    QString cell(const QString& id, int column) const
    {
        return view->sourceModel()->index(view->findSourceRow(id), column).data().toString();
    }
    QString stateText() const { return view->statePanel()->titleText(); }

    std::unique_ptr<ResourceCenterHomeView> view;
};
} // namespace

TEST_F(HomeViewFixture, RowTextsFollowSizeStateTypeSourceAndLocation)
{
    struct Case {
        const char* what;
        ResourceCenterCardViewModel card;
        int column;
        QString expected;
    };
    // Delivered with the cases but checked on its own below. Its data type is cleared while its
    // size is known.
    ResourceCenterCardViewModel noType = card("t", "n", "/d/x.ply", 2048, SizeKnown);
    noType.dataTypeId.clear();
    ResourceCenterCardViewModel cloud = card("c", "n");
    // Origin 1 with a locator and no local path: the location column shows the locator and the
    // source column "Vespira".
    cloud.origin = 1;
    cloud.normalizedLocatorKey = QStringLiteral("vespira://scope/res/1");
    // Origin 2 with a local path: the source reads "Vespira Local".
    ResourceCenterCardViewModel copy = card("k", "n", "/home/u/Vespira/a.ply");
    copy.origin = 2;
    ResourceCenterCardViewModel overridden = card("o", "n");
    overridden.sourceTextOverride = QStringLiteral("Shared drive");
    // Tags in the name and path must come back as literal characters.
    ResourceCenterCardViewModel plainMarkup = card("m", "<b>bold</b>", "/d/<i>x</i>.ply");
    // Columns: 0 name, 2 format, 4 size, 5 source, 6 location. For size, the state decides before
    // the bytes. Calculating ignores the bytes, and 0 known bytes or state 9 give "Size
    // unavailable". SizeNone with 10 bytes gives empty text, and 2048 known bytes give 2048/1024 =
    // "2.00 KB".
    const Case cases[] = {
        {"calculating", card("a", "n", "/d/a.ply", -1, SizeCalculating), 4, "Calculating"},
        {"known zero bytes", card("b", "n", "/d/b.ply", 0, SizeKnown), 4, "Size unavailable"},
        {"unknown state", card("u", "n", "/d/u.ply", 10, 9), 4, "Size unavailable"},
        {"nothing to show", card("e", "n", "/d/e.ply", 10, SizeNone), 4, ""},
        {"known", card("s", "n", "/d/s.ply", 2048, SizeKnown), 4, "2.00 KB"},
        {"empty location", card("l", "n"), 6, "-"},
        {"local path", card("p", "n", "/data/scans/p.ply"), 6, "/data/scans/p.ply"},
        {"cloud locator", cloud, 6, "vespira://scope/res/1"},
        {"local source", card("q", "n", "/d/q.ply"), 5, "Local"},
        {"cloud source", cloud, 5, "Vespira"},
        {"copy source", copy, 5, "Vespira Local"},
        {"override source", overridden, 5, "Shared drive"},
        {"format", card("f", "n", "/d/f.ply"), 2, "PLY"},
        {"markup kept as text", plainMarkup, 0, "<b>bold</b>"},
    };
    QList<ResourceCenterCardViewModel> cards;
    for (const Case& c : cases)
        cards.append(c.card);
    cards.append(noType);
    // One delivery carries all fifteen cards, so each case is read from a list holding every other
    // case.
    deliver(cards);
    for (const Case& c : cases)
        EXPECT_EQ(cell(c.card.resourceId, c.column), c.expected) << c.what;

    // With the data type cleared, the summary is expected to start with "Model", then the
    // upper-cased format and the size text.
    const auto summary = view->cardAt(view->sourceModel()->index(view->findSourceRow("t"), 0)).secondaryLine;
    EXPECT_TRUE(summary.startsWith("Model · PLY · 2.00 KB")) << summary.toStdString();
    // The card keeps its own last-opened text when the time gives none.
    ResourceCenterCardViewModel untimed = card("x", "n");
    // A null time yields no computed text, so column 3 falls back to the card's own
    // lastOpenedText.
    untimed.lastOpenedTime = QDateTime();
    untimed.lastOpenedText = QStringLiteral("Long ago");
    emit controller()->recentModelUpserted(untimed);
    EXPECT_EQ(cell("x", 3), "Long ago");
}

// Card 1 is 5000 bytes but only card 3's name holds "5000". The "5000" case therefore shows that
// sizes are not searched.
TEST_F(HomeViewFixture, SearchMatchesNameTypeFormatSourceAndLocationOnly)
{
    deliver({card("1", "Harbour", "/scans/coast/harbour.ply", 5000, SizeKnown),
             card("2", "Castle", "/scans/hills/castle.ply", 777, SizeKnown),
             card("3", "Garden 5000", "/other/garden.ply")});
    struct Case {
        QString search;
        // The ids are kept sorted, and the proxy's ids are sorted before comparing, so the search
        // test does not depend on the current sort.
        QStringList ids; // sorted
    };
    const Case cases[] = {
        {"coa", {"1"}},         // part of a folder name: by location
        {"CASTLE", {"2"}},      // name, ignoring case
        {"ply", {"1", "2", "3"}},
        {"local", {"1", "2", "3"}}, // source text
        {"777", {}},            // sizes are not searched
        {"2026", {}},           // nor dates
        {"5000", {"3"}},        // only the name holds it, not the size of 1
        {"   ", {"1", "2", "3"}},
        {"", {"1", "2", "3"}},
    };
    for (const Case& c : cases) {
        view->searchField()->setText(c.search);
        // Both presentations share one search field, so each case is checked in the card proxy and
        // the table proxy alike.
        for (QSortFilterProxyModel* proxy : {view->cardsProxy(), view->tableProxy()}) {
            QStringList ids = order(proxy);
            ids.sort();
            EXPECT_EQ(ids, c.ids) << c.search.toStdString();
        }
    }
}

TEST_F(HomeViewFixture, SortingFromMenuAndHeaderKeepsBothPresentationsInStep)
{
    // Sizes: a 300, b 100, c 300, d still calculating. Minutes ago: a 30, b 10, c 20, d 40.
    deliver({card("a", "beta", "/d/a", 300, SizeKnown, 30), card("b", "Alpha", "/d/b", 100, SizeKnown, 10),
             card("c", "gamma", "/d/c", 300, SizeKnown, 20), card("d", "alpha", "/d/d", -1, SizeCalculating, 40)});
    // Default: newest first.
    EXPECT_EQ(order(view->cardsProxy()), (QStringList{"b", "c", "a", "d"}));

    struct Step {
        const char* what;
        std::function<void()> act;
        ResourceCenterHomeView::RecentSortField field;
        Qt::SortOrder sortOrder;
        QStringList ids;
    };
    // Returns an action that triggers the menu entry whose data equals the field, as a user
    // choosing it would.
    auto menu = [this](int field) {
        return [this, field] {
            for (QAction* action : view->sortFieldButton()->getMenuActions())
                if (action->data().toInt() == field)
                    action->trigger();
        };
    };
    // Size descending gives a, c (both 300, in delivered order), then b 100, then d without a
    // size, which is last. The order button flips to ascending: d, b, a, c. Choosing Size again
    // returns to descending. Name ascending puts Alpha (b) before alpha (d), then beta, gamma. The
    // last step sets the sort through the header indicator instead of the controls.
    const Step steps[] = {
        // Equal sizes keep the delivered order; no size sorts below every size.
        {"menu size", menu(ResourceCenterHomeView::Size), ResourceCenterHomeView::Size, Qt::DescendingOrder, {"a", "c", "b", "d"}},
        {"order button", [this] { view->sortOrderButton()->click(); }, ResourceCenterHomeView::Size, Qt::AscendingOrder, {"d", "b", "a", "c"}},
        {"size again resets", menu(ResourceCenterHomeView::Size), ResourceCenterHomeView::Size, Qt::DescendingOrder, {"a", "c", "b", "d"}},
        {"menu name", menu(ResourceCenterHomeView::Name), ResourceCenterHomeView::Name, Qt::AscendingOrder, {"b", "d", "a", "c"}},
        {"menu last opened", menu(ResourceCenterHomeView::LastOpened), ResourceCenterHomeView::LastOpened, Qt::DescendingOrder, {"b", "c", "a", "d"}},
        {"header size", [this] { view->table()->horizontalHeader()->setSortIndicator(ResourceCenterHomeView::Size, Qt::DescendingOrder); },
         ResourceCenterHomeView::Size, Qt::DescendingOrder, {"a", "c", "b", "d"}},
    };
    // After each step, the field, order, both proxies, header indicator, button text and order
    // tooltip must all agree, whichever control made the change.
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(view->sortField(), s.field) << s.what;
        EXPECT_EQ(view->sortOrder(), s.sortOrder) << s.what;
        EXPECT_EQ(order(view->cardsProxy()), s.ids) << s.what;
        EXPECT_EQ(order(view->tableProxy()), s.ids) << s.what;
        EXPECT_EQ(view->table()->horizontalHeader()->sortIndicatorSection(), int(s.field)) << s.what;
        EXPECT_EQ(view->sortFieldButton()->text(), ResourceCenterHomeView::sortFieldName(s.field)) << s.what;
        EXPECT_EQ(view->sortOrderButton()->toolTip(), ResourceCenterHomeView::sortOrderText(s.field, s.sortOrder)) << s.what;
    }
    // A first header click on Size and Last Opened sorts descending.
    EXPECT_EQ(view->sourceModel()->headerData(ResourceCenterHomeView::Size, Qt::Horizontal, Qt::InitialSortOrderRole).toInt(),
              int(Qt::DescendingOrder));
    // Name's first header click sorts ascending, while Size's sorts descending.
    EXPECT_EQ(view->sourceModel()->headerData(ResourceCenterHomeView::Name, Qt::Horizontal, Qt::InitialSortOrderRole).toInt(),
              int(Qt::AscendingOrder));
    EXPECT_EQ(ResourceCenterHomeView::sortOrderText(ResourceCenterHomeView::LastOpened, Qt::AscendingOrder), "Oldest first");
    // Field 7 is the row-actions column, which has no order text.
    EXPECT_EQ(ResourceCenterHomeView::sortOrderText(7, Qt::AscendingOrder), "");
}

TEST_F(HomeViewFixture, SizeUpdatesIgnoreKnownZeroAndUnknownIds)
{
    // Starts in the calculating state, so any change in the size cell comes only from the updates
    // that follow.
    deliver({card("a", "n", "/d/a.ply", -1, SizeCalculating)});
    EXPECT_EQ(cell("a", 4), "Calculating");
    // A known size of 0 bytes is not applied, so the cell keeps "Calculating".
    emit controller()->recentModelDataSizeChanged("a", SizeKnown, 0);
    EXPECT_EQ(cell("a", 4), "Calculating");
    // An id not in the list changes no row.
    emit controller()->recentModelDataSizeChanged("missing", SizeKnown, 10);
    // 3 * 1024 * 1024 = 3145728 bytes, shown as "3.00 MB".
    emit controller()->recentModelDataSizeChanged("a", SizeKnown, 3 * 1024 * 1024);
    EXPECT_EQ(cell("a", 4), "3.00 MB");
    // Row 0 is valid only because a single card was delivered.
    const QModelIndex sizeIndex = view->sourceModel()->index(0, ResourceCenterHomeView::Size);
    // The sort role holds the raw byte count, not the text.
    EXPECT_EQ(sizeIndex.data(ResourceCenterHomeView::SortValueRole).toLongLong(), 3 * 1024 * 1024);
    EXPECT_TRUE(view->cardAt(sizeIndex).secondaryLine.endsWith("3.00 MB"));
    // State 5 gives "Size unavailable", and its sort value becomes -1, the same as a missing size.
    emit controller()->recentModelDataSizeChanged("a", ResourceCenterCardSizeState(5), 10);
    EXPECT_EQ(cell("a", 4), "Size unavailable");
    EXPECT_EQ(sizeIndex.data(ResourceCenterHomeView::SortValueRole).toLongLong(), -1);
}

TEST_F(HomeViewFixture, ContentStateMessages)
{
    const QString empty = "Local and Vespira models will appear here once loaded successfully.";
    const QString noMatch = "No recent models match the current search. Clear the search to show all recent models.";
    EXPECT_EQ(view->currentContentPage(), view->statePanel());
    EXPECT_EQ(stateText(), empty);

    // Loading without rows: the animated text.
    emit controller()->recentModelsLoadingChanged(true);
    // Loading with no rows shows the animated loading text in the state panel.
    EXPECT_TRUE(view->isLoadingIndicatorShown());
    EXPECT_TRUE(stateText().startsWith("Loading recent models"));
    deliver({card("a", "Harbour", "/d/a.ply")});
    // Rows delivered during loading stay hidden until loading ends.
    EXPECT_EQ(view->currentContentPage(), view->statePanel()); // still loading
    emit controller()->recentModelsLoadingChanged(false);
    EXPECT_EQ(view->currentContentPage(), view->cardList());

    // Loading with rows keeps them visible.
    emit controller()->recentModelsLoadingChanged(true);
    // Once rows exist, a new load keeps them visible and shows no indicator.
    EXPECT_FALSE(view->isLoadingIndicatorShown());
    EXPECT_EQ(view->currentContentPage(), view->cardList());
    emit controller()->recentModelsLoadingChanged(false);

    // A search that hides every row gets its own message, distinct from the empty one.
    view->searchField()->setText("zzz");
    EXPECT_EQ(view->currentContentPage(), view->statePanel());
    EXPECT_EQ(stateText(), noMatch);
    // A search of spaces counts as no search.
    view->searchField()->setText("  ");
    EXPECT_EQ(view->currentContentPage(), view->cardList());

    // The unknown id is skipped and "a" is removed. With the search blank again, the empty message
    // shows, not the no-match one.
    emit controller()->recentModelRowsRemoved({"nope", "a"});
    EXPECT_EQ(view->sourceModel()->rowCount(), 0);
    EXPECT_EQ(stateText(), empty);
    // Cards with an empty id are not upserted.
    ResourceCenterCardViewModel blankId = card("  ", "n");
    emit controller()->recentModelUpserted(blankId);
    EXPECT_EQ(view->sourceModel()->rowCount(), 0);
}

TEST_F(HomeViewFixture, RemoveButtonAndRowButtonsExplainWhyTheyAreDisabled)
{
    ResourceCenterCardViewModel open = card("cur", "Open one", "/d/cur.ply");
    open.current = true;
    deliver({open, card("a", "A", "/d/a.ply"), card("b", "B", "/d/b.ply"), card("cloud", "C")});
    // With no selection the button is disabled and its tooltip says what to do.
    EXPECT_FALSE(view->removeButton()->isEnabled());
    EXPECT_EQ(view->removeButton()->toolTip(), "Select recent models to remove");

    // Maps each id's source row into the card proxy and replaces the whole selection with those
    // rows.
    auto select = [this](const QStringList& ids) {
        QItemSelection selection;
        for (const QString& id : ids) {
            const QModelIndex index = view->cardsProxy()->mapFromSource(view->sourceModel()->index(view->findSourceRow(id), 0));
            selection.select(index, index);
        }
        view->cardList()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    };
    select({"cur"});
    EXPECT_FALSE(view->removeButton()->isEnabled());
    EXPECT_EQ(view->removeButton()->toolTip(),
              "This model is currently open. Open another model before removing it from recent.");
    // Any open model in the selection keeps removal disabled, with a tooltip worded for a mixed
    // selection.
    select({"cur", "a"});
    EXPECT_EQ(view->removeButton()->toolTip(),
              "A selected model is currently open. Open another model before removing it from recent.");
    // Two removable models: the count appears in the tooltip, with the singular wording for one.
    select({"a", "b"});
    EXPECT_TRUE(view->removeButton()->isEnabled());
    EXPECT_EQ(view->removeButton()->toolTip(), "Remove 2 selected models from recent");
    select({"a"});
    EXPECT_EQ(view->removeButton()->toolTip(), "Remove selected model from recent");

    // Reads the icon data stored for the row's column 7: three buttons, the third being remove.
    auto actions = [this](const QString& id) {
        return UxIconButtonDelegate::iconDataOf(view->sourceModel()->index(view->findSourceRow(id), 7));
    };
    ASSERT_EQ(actions("cur").size(), 3);
    EXPECT_FALSE(actions("cur")[2].enabled);
    EXPECT_EQ(actions("cur")[2].toolTip, "This model is currently open. Open another model before removing it from recent.");
    // A cloud card with no local path has its first two buttons disabled, and the second says why.
    EXPECT_FALSE(actions("cloud")[0].enabled);
    EXPECT_FALSE(actions("cloud")[1].enabled);
    EXPECT_EQ(actions("cloud")[1].toolTip, "No local folder is available for this item.");
    EXPECT_TRUE(actions("a")[1].enabled);
}

TEST_F(HomeViewFixture, DropAreaFilesBecomeDefaultOpenTargets)
{
    QSignalSpy opened(view.get(), &ResourceCenterHomeView::openTargetRequested);
    // Each submitted file becomes its own open request, in submitted order. The text file is
    // emitted too, not filtered out by the view.
    view->dropArea()->submitFiles({"/d/scan.ply", "/d/readme.txt"});
    ASSERT_EQ(opened.count(), 2);
    const auto accepted = opened.at(0).at(0).value<TarsilonResourceOpen::OpenTarget>();
    const auto rejected = opened.at(1).at(0).value<TarsilonResourceOpen::OpenTarget>();
    EXPECT_EQ(accepted.paths, QStringList{"/d/scan.ply"});
    EXPECT_EQ(rejected.paths, QStringList{"/d/readme.txt"});
    // Both targets carry only a path: every other field is zero and the display name is empty.
    for (const auto& t : {accepted, rejected}) {
        EXPECT_EQ(t.kind, 0);
        EXPECT_EQ(t.origin, 0);
        EXPECT_EQ(t.openMode, 0);
        EXPECT_EQ(t.source, 0);
        EXPECT_TRUE(t.displayName.isEmpty());
    }
}
