#pragma once

#include <QHash>
#include <QIcon>
#include <QModelIndex>
#include <QPointer>
#include <QWidget>
#include <functional>

class QStackedWidget;
class QStandardItem;
class QStandardItemModel;
class QTreeView;
class QVBoxLayout;
class UxSeparator;

// A navigation pane with a tree of nodes, each bound to a page of the widget's own page stack, a footer of
// nodes below it, a header slot above it, and badges on nodes.
//
// Node types: 0 a group caption (not selectable), 1 a page node. Footer nodes are toggles when added with
// `toggle` true (a click flips their selected state and reports the new state), plain actions otherwise
// (a click reports true). Selection modes: 0 single selection (the only mode).
//
// Selection: before a tree node becomes selected, by the user or by activateNode, the selection guard is asked
// with (node id, true); a node about to lose the selection is reported with (node id, false). A refused node is
// not selected. treeNodeClicked(id, true) follows every user click on a node and every successful activateNode,
// synchronously, before activateNode returns.
class UxNavigationWidget : public QWidget
{
    Q_OBJECT
public:
    using SelectionGuard = std::function<bool(const QString& nodeId, bool selecting)>;

    explicit UxNavigationWidget(QWidget* parent = nullptr);
    ~UxNavigationWidget() override;

    // Inserts a top-level node at `row` (0..row count). False for a row out of range, an empty or taken id.
    bool insertNodeWithId(int row, const QString& id, const QString& text, int nodeType = 1,
                          const QIcon& icon = QIcon());
    // Shows `page` in the page stack whenever the node is selected. False for an unknown node, a null page or
    // a page bound to another node.
    bool bindNodeToStackPage(const QString& id, QWidget* page);
    bool addFooterNodeWithId(const QString& id, const QString& text, bool toggle = false, int glyph = 0);
    bool hasNode(const QString& id) const;
    void setNodeIcon(const QString& id, const QIcon& icon);
    void setNodeText(const QString& id, const QString& text);
    // Removes badge and activity indicator of a node.
    void clearNodePresentation(const QString& id);

    // Selects the node (asking the guard first), shows its page and emits treeNodeClicked(id, true).
    bool activateNode(const QString& id);
    QString getSelectedTreeNodeId() const;
    bool getNodeSelected(const QString& id) const;
    // Selects or deselects a tree or footer node without asking the guard and without signals.
    void setNodeSelected(const QString& id, bool selected);
    void setNodeSelectionGuard(SelectionGuard guard);

    // A count above 0 shows a badge; 0 or below clears it.
    void setNodeBadgeCount(const QString& id, int count);
    void clearNodeBadge(const QString& id);
    int getNodeBadgeCount(const QString& id) const;
    void setNodeActivityIndicatorVisible(const QString& id, bool visible);

    void setHeaderWidget(QWidget* widget);
    QWidget* getHeaderWidget() const;
    void setHeaderVisible(bool visible);
    void setHeaderSeparatorVisible(bool visible);

    void setNavigationPaneMinimumWidth(int width);
    void setNavigationPaneMaximumWidth(int width);
    // Margins around the page stack and the gap between the pane and the pages.
    void setContentMargins(int left, int top, int right, int bottom);
    void setContentSpacing(int spacing);
    // This pane has no search field; the setter exists for callers that hide it.
    void setSearchVisible(bool visible);
    void setNavigationSelectionMode(int mode);
    void setFooterSelectionMode(int mode);
    void setMaximumVisibleFooterRows(int rows);
    void setSubtle(bool subtle);
    void setNavigationPaneSubtle(bool subtle);
    void setContentSubtle(bool subtle);
    // Shows (true) or collapses the navigation pane.
    void setExpanded(bool expanded, bool animated = false);
    bool isExpanded() const;

signals:
    void treeNodeClicked(const QString& nodeId, bool selected);
    void footerNodeClicked(const QString& nodeId, bool selected);

protected:
    // The model index of a node of the tree, invalid when absent.
    QModelIndex getTreeIndexByNodeId(const QString& id) const;
    QStandardItemModel* getTreeModel() const;
    QTreeView* getTreeView() const;
    QStackedWidget* getPageStack() const;
    // The empty page shown while no node is selected.
    QWidget* getPlaceholderPage() const;

    void paintEvent(QPaintEvent* event) override;

private:
    friend class UxNavigationSelectionModel;
    QStandardItem* itemById(const QString& id) const;
    QStandardItem* footerItemById(const QString& id) const;
    QStandardItem* anyItemById(const QString& id) const;
    bool askGuard(const QString& id, bool selecting);
    void onSelectionChanged();
    void onTreeClicked(const QModelIndex& index);
    void onFooterClicked(const QModelIndex& index);
    void showPageFor(const QString& id);
    void updateFooterHeight();

    QStandardItemModel* m_model;
    QStandardItemModel* m_footerModel;
    QTreeView* m_tree;
    QTreeView* m_footer;
    QWidget* m_pane;
    QVBoxLayout* m_paneLayout;
    QWidget* m_headerHolder;
    QPointer<QWidget> m_header;
    UxSeparator* m_headerSeparator;
    QStackedWidget* m_stack;
    QWidget* m_placeholder;
    QVBoxLayout* m_contentLayout;
    QHash<QString, QPointer<QWidget>> m_pages;
    SelectionGuard m_guard;
    bool m_programmatic = false;
    bool m_removingRows = false;
    QString m_emittedForPress;
    int m_maxFooterRows = 4;
    bool m_expanded = true;
    bool m_subtle = true;
    bool m_paneSubtle = true;
    bool m_contentSubtle = true;
};
