/*
 * Exercises the navigation widget: tree nodes each bound to a page in a stack, and a selection
 * guard asked before a node is entered and told when one is left. It also covers a separate footer
 * list of nodes, badge counts, and a command bar whose order follows its box layout. A subclass
 * lifts the protected accessors so tests can read the tree, the model and the page stack. A
 * fixture builds three nodes with pages and records every guard call. The tests check the order of
 * the guard call, the page switch and the click signal, and how rows removed or moved in the model
 * keep their pages.
 */
#include "UxTestFixture.h"

#include <TestSupport.h>
#include <UxWidgets/UxCommandBar.h>
#include <UxWidgets/UxNavigationWidget.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxSeparator.h>

#include <QBoxLayout>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

namespace {

// Reaches the protected parts the way subclasses do.
class Navigation : public UxNavigationWidget
{
public:
    using UxNavigationWidget::getPageStack;
    using UxNavigationWidget::getPlaceholderPage;
    using UxNavigationWidget::getTreeIndexByNodeId;
    using UxNavigationWidget::getTreeModel;
    using UxNavigationWidget::getTreeView;
};

// Nodes a, b and c are inserted at rows 0 to 2, each bound to its own page. guardCalls logs each
// guard call as id:selecting, with the bool written as 0 or 1. Ids in refused are denied when
// being selected.
struct Fixture {
    Navigation nav;
    QWidget* pageA = new QWidget;
    QWidget* pageB = new QWidget;
    QWidget* pageC = new QWidget;
    QStringList guardCalls;
    QStringList refused;

    Fixture()
    {
        nav.resize(800, 500);
        EXPECT_TRUE(nav.insertNodeWithId(0, QStringLiteral("a"), QStringLiteral("Home"), 1));
        EXPECT_TRUE(nav.insertNodeWithId(1, QStringLiteral("b"), QStringLiteral("Vespira"), 1));
        EXPECT_TRUE(nav.insertNodeWithId(2, QStringLiteral("c"), QStringLiteral("Downloads"), 1));
        EXPECT_TRUE(nav.bindNodeToStackPage(QStringLiteral("a"), pageA));
        EXPECT_TRUE(nav.bindNodeToStackPage(QStringLiteral("b"), pageB));
        EXPECT_TRUE(nav.bindNodeToStackPage(QStringLiteral("c"), pageC));
        // The guard returns false only for a refused id being entered, so leaving a node is never
        // blocked.
        nav.setNodeSelectionGuard([this](const QString& id, bool selecting) {
            guardCalls << QStringLiteral("%1:%2").arg(id).arg(selecting);
            return !(selecting && refused.contains(id));
        });
    }

    void click(const QString& id)
    {
        QTreeView* tree = nav.getTreeView();
        // Clicks land at the centre of the node's visual rectangle in viewport coordinates, so
        // they take the view's normal mouse path rather than activateNode.
        const QRect r = tree->visualRect(nav.getTreeIndexByNodeId(id));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    }
};

} // namespace

using UxNavigationTest = UxTest;

TEST_F(UxNavigationTest, ActivateNodeAsksTheGuardAndReportsBeforeReturning)
{
    Fixture f;
    QStringList seenInsideSignal;
    // The slot runs during emission, so it records selection and page exactly as they are when the
    // signal is sent.
    QObject::connect(&f.nav, &UxNavigationWidget::treeNodeClicked, [&](const QString& id, bool flag) {
        // At emission the node is selected and its page is showing.
        seenInsideSignal << QStringLiteral("%1:%2:%3").arg(id).arg(flag).arg(f.nav.getSelectedTreeNodeId());
        EXPECT_EQ(f.nav.getPageStack()->currentWidget(), id == "a" ? f.pageA : id == "b" ? f.pageB : f.pageC);
    });
    EXPECT_EQ(f.nav.getPageStack()->currentWidget(), f.nav.getPlaceholderPage());

    ASSERT_TRUE(f.nav.activateNode(QStringLiteral("a")));
    EXPECT_EQ(seenInsideSignal, QStringList{"a:1:a"});
    // The first activation has no previous node, so the guard is asked only about entering a.
    EXPECT_EQ(f.guardCalls, QStringList{"a:1"});

    f.guardCalls.clear();
    ASSERT_TRUE(f.nav.activateNode(QStringLiteral("b")));
    EXPECT_EQ(f.guardCalls, (QStringList{"b:1", "a:0"}));   // asked before the switch, the old node told
    EXPECT_EQ(seenInsideSignal.last(), QStringLiteral("b:1:b"));

    f.refused << QStringLiteral("c");
    f.guardCalls.clear();
    // A refused node leaves the selection, the page and the signal count unchanged, and the guard
    // is asked only once.
    EXPECT_FALSE(f.nav.activateNode(QStringLiteral("c")));
    EXPECT_EQ(f.guardCalls, QStringList{"c:1"});
    EXPECT_EQ(f.nav.getSelectedTreeNodeId(), QStringLiteral("b"));
    EXPECT_EQ(f.nav.getPageStack()->currentWidget(), f.pageB);
    EXPECT_EQ(seenInsideSignal.size(), 2);

    // Activating the current node again reports it without asking the guard.
    f.guardCalls.clear();
    EXPECT_TRUE(f.nav.activateNode(QStringLiteral("b")));
    EXPECT_TRUE(f.guardCalls.isEmpty());
    EXPECT_EQ(seenInsideSignal.size(), 3);
    // An id that was never inserted cannot be activated.
    EXPECT_FALSE(f.nav.activateNode(QStringLiteral("unknown")));
}

TEST_F(UxNavigationTest, UserClicksGoThroughTheGuard)
{
    Fixture f;
    f.nav.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.nav));
    QSignalSpy clicked(&f.nav, &UxNavigationWidget::treeNodeClicked);

    f.click(QStringLiteral("b"));
    ASSERT_EQ(clicked.count(), 1);   // one report per click, not one per selection change plus one per click
    EXPECT_EQ(clicked.last().at(0).toString(), QStringLiteral("b"));
    EXPECT_TRUE(clicked.last().at(1).toBool());
    EXPECT_EQ(f.nav.getPageStack()->currentWidget(), f.pageB);

    f.refused << QStringLiteral("c");
    f.click(QStringLiteral("c"));
    // The refused click emits nothing, and the selection stays on b.
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(f.nav.getSelectedTreeNodeId(), QStringLiteral("b"));
    EXPECT_TRUE(f.guardCalls.contains(QStringLiteral("c:1")));

    f.click(QStringLiteral("b"));   // the current node clicked again is reported again
    EXPECT_EQ(clicked.count(), 2);
}

TEST_F(UxNavigationTest, NodesFooterAndBadges)
{
    Fixture f;
    // Insertion fails for a duplicate id, a row past the end (three rows exist, so 9 is out of
    // range), a negative row or an empty id. Binding fails for a page already bound to another
    // node, an unknown node or a null page.
    EXPECT_FALSE(f.nav.insertNodeWithId(0, QStringLiteral("a"), QStringLiteral("again")));
    EXPECT_FALSE(f.nav.insertNodeWithId(9, QStringLiteral("d"), QStringLiteral("row out of range")));
    EXPECT_FALSE(f.nav.insertNodeWithId(-1, QStringLiteral("d"), QStringLiteral("negative row")));
    EXPECT_FALSE(f.nav.insertNodeWithId(0, QString(), QStringLiteral("no id")));
    EXPECT_FALSE(f.nav.bindNodeToStackPage(QStringLiteral("c"), f.pageA));   // page of another node
    EXPECT_FALSE(f.nav.bindNodeToStackPage(QStringLiteral("missing"), new QWidget(&f.nav)));
    EXPECT_FALSE(f.nav.bindNodeToStackPage(QStringLiteral("a"), nullptr));

    ASSERT_TRUE(f.nav.addFooterNodeWithId(QStringLiteral("settings"), QStringLiteral("Settings"), true));
    // A footer id may not reuse an id already taken by a tree node.
    EXPECT_FALSE(f.nav.addFooterNodeWithId(QStringLiteral("a"), QStringLiteral("clash")));
    f.nav.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.nav));
    QSignalSpy footer(&f.nav, &UxNavigationWidget::footerNodeClicked);
    auto* footerView = f.nav.findChild<QTreeView*>(QStringLiteral("UxNavigationFooter"));
    ASSERT_NE(footerView, nullptr);
    const QPoint at = footerView->visualRect(footerView->model()->index(0, 0)).center();
    QTest::mouseClick(footerView->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseClick(footerView->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_EQ(footer.count(), 2);
    EXPECT_TRUE(footer.at(0).at(1).toBool());
    // Two clicks on the same footer node report its flag as true and then false, so the flag flips
    // on each click.
    EXPECT_FALSE(footer.at(1).at(1).toBool());
    {
        // The blocker keeps the programmatic selection from emitting; afterwards the footer node
        // reads as selected while the tree's selected id stays empty.
        const QSignalBlocker block(&f.nav);
        f.nav.setNodeSelected(QStringLiteral("settings"), true);
    }
    EXPECT_TRUE(f.nav.getNodeSelected(QStringLiteral("settings")));
    EXPECT_TRUE(f.nav.getSelectedTreeNodeId().isEmpty());   // footer nodes are not tree nodes

    // Each pair is the count set and the count expected back: counts are kept as given, including
    // 120, and a negative count reads back as 0.
    for (const auto& c : QList<QPair<int, int>>{{3, 3}, {0, 0}, {120, 120}, {-4, 0}}) {
        f.nav.setNodeBadgeCount(QStringLiteral("c"), c.first);
        EXPECT_EQ(f.nav.getNodeBadgeCount(QStringLiteral("c")), c.second);
    }
    f.nav.setNodeBadgeCount(QStringLiteral("c"), 5);
    // Clearing the node's presentation resets its badge count to 0.
    f.nav.clearNodePresentation(QStringLiteral("c"));
    EXPECT_EQ(f.nav.getNodeBadgeCount(QStringLiteral("c")), 0);
}

TEST_F(UxNavigationTest, RemovingTheSelectedRowShowsThePlaceholder)
{
    Fixture f;
    ASSERT_TRUE(f.nav.activateNode(QStringLiteral("b")));
    QSignalSpy clicked(&f.nav, &UxNavigationWidget::treeNodeClicked);
    // The row is removed straight from the model, yet the widget still returns to the placeholder
    // page and clears the selection, without emitting a click.
    f.nav.getTreeModel()->removeRow(f.nav.getTreeIndexByNodeId(QStringLiteral("b")).row());
    EXPECT_EQ(f.nav.getPageStack()->currentWidget(), f.nav.getPlaceholderPage());
    EXPECT_TRUE(f.nav.getSelectedTreeNodeId().isEmpty());
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_FALSE(f.nav.hasNode(QStringLiteral("b")));
    // The page is the caller's: it stays alive and can be bound again under a new node.
    ASSERT_TRUE(f.nav.insertNodeWithId(0, QStringLiteral("b2"), QStringLiteral("Again")));
    EXPECT_TRUE(f.nav.bindNodeToStackPage(QStringLiteral("b2"), f.pageB));
}

TEST_F(UxNavigationTest, ReorderedRowsKeepTheirPages)
{
    Fixture f;
    ASSERT_TRUE(f.nav.activateNode(QStringLiteral("a")));
    // Callers reorder top-level rows directly in the model.
    QStandardItemModel* model = f.nav.getTreeModel();
    // takeRow detaches the row's items without deleting them, so inserting them at row 0 moves c
    // to the top.
    const QList<QStandardItem*> row = model->takeRow(f.nav.getTreeIndexByNodeId(QStringLiteral("c")).row());
    ASSERT_FALSE(row.isEmpty());
    model->insertRow(0, row);
    EXPECT_EQ(f.nav.getTreeIndexByNodeId(QStringLiteral("c")).row(), 0);
    ASSERT_TRUE(f.nav.activateNode(QStringLiteral("c")));
    EXPECT_EQ(f.nav.getPageStack()->currentWidget(), f.pageC);
    // After the move c still owns its page, so that page cannot be bound to a as well.
    EXPECT_FALSE(f.nav.bindNodeToStackPage(QStringLiteral("a"), f.pageC));
}

TEST_F(UxNavigationTest, CommandBarKeepsItemsInItsOwnBoxLayout)
{
    UxCommandBar bar(Qt::Horizontal);
    auto* first = new UxPushButton(QStringLiteral("One"));
    auto* second = new UxPushButton(QStringLiteral("Two"));
    bar.addButton(first);
    UxSeparator* separator = bar.addSeparator();
    bar.addButton(second);
    // The separator counts as a widget, so the indexes run button 0, separator 1, button 2; an
    // index past the end gives nullptr and null gives -1.
    EXPECT_EQ(bar.getWidgetCount(), 3);
    EXPECT_EQ(bar.getWidgetIndex(first), 0);
    EXPECT_EQ(bar.getWidgetIndex(separator), 1);
    EXPECT_EQ(bar.getWidget(2), second);
    EXPECT_EQ(bar.getWidget(3), nullptr);
    EXPECT_EQ(bar.getWidgetIndex(nullptr), -1);

    // Moving a button to the end the way callers do: through the parent's box layout.
    auto* box = qobject_cast<QBoxLayout*>(first->parentWidget()->layout());
    ASSERT_NE(box, nullptr);
    box->removeWidget(first);
    box->addWidget(first);
    EXPECT_EQ(bar.getWidgetIndex(first), 2);
    EXPECT_EQ(bar.getWidgetIndex(second), 1);

    // Taking a widget removes it from the indexes but leaves it parented to the bar; inserting it
    // at 0 puts it back first.
    bar.takeWidget(second);
    EXPECT_EQ(bar.getWidgetIndex(second), -1);
    EXPECT_EQ(second->parentWidget(), &bar);   // taken out, not deleted
    bar.insertWidget(0, second);
    EXPECT_EQ(bar.getWidgetIndex(second), 0);
}
