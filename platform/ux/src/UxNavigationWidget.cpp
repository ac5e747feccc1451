/*
 * A navigation pane beside a page stack. Top-level rows of a QStandardItemModel form the tree,
 * each with a string id, a type (0 for a caption, 1 for a node), a badge count and an activity
 * flag; a second model holds the footer rows. Pages are bound to ids, and whenever the tree
 * selection changes, the bound page or the placeholder is shown. A custom selection model asks an
 * optional guard before a user change; the m_programmatic and m_removingRows flags let
 * programmatic selection and row removal skip the guard and the treeNodeClicked signal. Footer
 * rows keep their own selected flag and toggle it on click.
 */
#include <UxWidgets/UxFluentDraw.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxNavigationWidget.h>
#include <UxWidgets/UxSeparator.h>
#include <UxWidgets/UxTheme.h>
#include <UxWidgets/UxTypography.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Item data roles shared by both models and the delegate; they start above Qt::UserRole so they
// cannot clash with Qt's own roles.
enum Roles {
    IdRole = Qt::UserRole + 1,
    TypeRole,
    BadgeRole,
    ActivityRole,
    ToggleRole,
    SelectedRole,   // footer nodes keep their selected state here
};

// Height of a node row in px (captions are 32); updateFooterHeight also uses it to size the
// footer.
constexpr int kRowHeight = 40;

class NavDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        // Width 200 is only a hint, since NavTreeView::drawRow paints each row across the whole
        // viewport.
        return QSize(200, index.data(TypeRole).toInt() == 0 ? 32 : kRowHeight);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        UxTheme* t = UxTheme::getInstance();
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect row = option.rect;
        const int type = index.data(TypeRole).toInt();
        // Captions get secondary-coloured text only, never a fill or a marker, elided to the row
        // width less the 14 px and 8 px margins.
        if (type == 0) {
            p->setFont(UxTypography::getFont(1));
            p->setPen(t->getCurrentModeSystemColor(UxTheme::TextNormalSecondaryColor));
            p->drawText(row.adjusted(14, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft,
                        p->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                    row.width() - 22));
            p->restore();
            return;
        }
        // Footer rows are never selected in their own view, so their state comes from
        // SelectedRole.
        const bool selected = (option.state & QStyle::State_Selected) || index.data(SelectedRole).toBool();
        const bool hover = option.state & QStyle::State_MouseOver;
        const QRectF pill = QRectF(row).adjusted(4, 2, -4, -2);
        QColor fill;
        if (selected)
            fill = t->getCurrentModeSystemColor(UxTheme::SubtleFillSelectedColor);
        // Hovering over a selected row blends the hover fill on top of the selected fill.
        if (hover)
            fill = fill.isValid() ? UxTheme::blendColors(fill, t->getCurrentModeSystemColor(UxTheme::SubtleFillHoverColor))
                                  : t->getCurrentModeSystemColor(UxTheme::SubtleFillHoverColor);
        if (fill.isValid()) {
            p->setPen(Qt::NoPen);
            p->setBrush(fill);
            p->drawRoundedRect(pill, 5, 5);
        }
        if (selected) {
            p->setBrush(t->getCurrentModeSystemColor(UxTheme::AccentRestColor));
            p->drawRoundedRect(QRectF(pill.left(), pill.center().y() - 8, 3, 16), 1.5, 1.5);
        }
        // Content runs left to right from 14 px inside the pill; a 16 px icon, when present, moves
        // the text 28 px to the right.
        int x = int(pill.left()) + 14;
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        if (!icon.isNull()) {
            icon.paint(p, QRect(x, row.center().y() - 8, 16, 16));
            x += 28;
        }
        // The badge and the activity dot are laid out right to left from 10 px inside the pill,
        // and each one moves the text's right edge further left.
        int right = int(pill.right()) - 10;
        const int badge = index.data(BadgeRole).toInt();
        p->setFont(UxTypography::getFont(1));
        if (badge > 0) {
            // Counts above 99 show as 99+. The badge is 18 px high and at least 18 px wide, e.g. a
            // count whose text is 7 px wide gets 18 px, and one 20 px wide gets 30 px.
            const QString text = badge > 99 ? QStringLiteral("99+") : QString::number(badge);
            const int w = qMax(18, p->fontMetrics().horizontalAdvance(text) + 10);
            const QRectF b(right - w, row.center().y() - 9, w, 18);
            p->setPen(Qt::NoPen);
            p->setBrush(t->getCurrentModeSystemColor(UxTheme::AccentRestColor));
            p->drawRoundedRect(b, 9, 9);
            p->setPen(t->getCurrentModeSystemColor(UxTheme::TextBackGroundAccentRestColor));
            p->drawText(b, Qt::AlignCenter, text);
            right -= w + 8;
        }
        if (index.data(ActivityRole).toBool()) {
            p->setPen(Qt::NoPen);
            p->setBrush(t->getCurrentModeSystemColor(UxTheme::AccentRestColor));
            p->drawEllipse(QPointF(right - 3, row.center().y()), 3.5, 3.5);
            right -= 14;
        }
        p->setFont(UxTypography::getFont(2));
        p->setPen(t->getCurrentModeSystemColor(UxTheme::TextNormalRestColor));
        // qMax keeps the text width from going negative when the badge and the dot take up the
        // room.
        const QRect textRect(x, row.top(), qMax(0, right - x), row.height());
        p->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                    p->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                textRect.width()));
        p->restore();
    }
};

// A tree view that leaves every row's look to the delegate.
class NavTreeView : public QTreeView
{
public:
    explicit NavTreeView(QWidget* parent)
        : QTreeView(parent)
    {
        setHeaderHidden(true);
        setRootIsDecorated(false);
        setIndentation(0);
        // Captions and nodes have different heights, so row heights cannot be uniform.
        setUniformRowHeights(false);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setFrameShape(QFrame::NoFrame);
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The pane's background is painted by UxNavigationWidget::paintEvent, so the view and its
        // viewport stay transparent.
        setAttribute(Qt::WA_TranslucentBackground);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        QPalette pal = palette();
        pal.setColor(QPalette::Base, Qt::transparent);
        setPalette(pal);
        setItemDelegate(new NavDelegate(this));
    }

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        // The delegate gets the full viewport width, not the column geometry, and is the only
        // thing that draws the row.
        opt.rect = QRect(0, option.rect.y(), viewport()->width(), option.rect.height());
        // The selected state is read straight from the selection model, so the delegate's selected
        // look follows it.
        if (selectionModel() && selectionModel()->isSelected(index))
            opt.state |= QStyle::State_Selected;
        itemDelegate(index)->paint(painter, opt, index);
    }
    // No branch indicators are drawn, since every row is top level.
    void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}
};

} // namespace

// Asks the navigation's guard before the view changes the selection.
class UxNavigationSelectionModel : public QItemSelectionModel
{
public:
    UxNavigationSelectionModel(QAbstractItemModel* model, UxNavigationWidget* nav)
        : QItemSelectionModel(model, nav)
        , m_nav(nav)
    {
    }

    // This overload is routed through the range overload, so every selection request meets the
    // same checks.
    void select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override
    {
        select(QItemSelection(index, index), command);
    }

    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override
    {
        // Removing rows never selects another node by itself.
        if (m_nav->m_removingRows && (command & QItemSelectionModel::Select))
            return;
        // Programmatic changes skip the guard because their callers either ask it themselves, as
        // activateNode does, or do not ask it at all, as setNodeSelected does.
        if (!m_nav->m_programmatic && !m_nav->m_removingRows && !allowed(selection, command))
            return;
        QItemSelectionModel::select(selection, command);
    }

private:
    // Vetoes a user change. A selection containing any row that is not a node is refused;
    // otherwise the target is the last selected node's id. Selecting the current node again passes
    // without asking. Otherwise the guard is asked for the target with selecting true. Then, if
    // the command clears, deselects or picks a new target, it is asked for the current node with
    // selecting false. E.g. moving from a to b asks guard(b, true) then guard(a, false), and a
    // refusal from either keeps a selected.
    bool allowed(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command)
    {
        const QString current = m_nav->getSelectedTreeNodeId();
        QString target;
        if (command & QItemSelectionModel::Select) {
            for (const QModelIndex& index : selection.indexes()) {
                if (index.data(TypeRole).toInt() != 1)
                    return false;   // captions are never selected
                target = index.data(IdRole).toString();
            }
        }
        if (target == current)
            return true;
        if (!target.isEmpty() && !m_nav->askGuard(target, true))
            return false;
        const bool clears = (command & QItemSelectionModel::Clear) || (command & QItemSelectionModel::Deselect)
                            || !target.isEmpty();
        if (!current.isEmpty() && clears && !m_nav->askGuard(current, false))
            return false;
        return true;
    }

    UxNavigationWidget* m_nav;
};

UxNavigationWidget::UxNavigationWidget(QWidget* parent)
    : QWidget(parent)
{
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // The pane is held between 240 and 320 px wide until the width setters change it.
    m_pane = new QWidget(this);
    m_pane->setObjectName(QStringLiteral("UxNavigationPane"));
    m_pane->setMinimumWidth(240);
    m_pane->setMaximumWidth(320);
    m_paneLayout = new QVBoxLayout(m_pane);
    m_paneLayout->setContentsMargins(4, 8, 4, 8);
    m_paneLayout->setSpacing(4);
    m_headerHolder = new QWidget(m_pane);
    auto* headerLayout = new QVBoxLayout(m_headerHolder);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    // The header holder and the separator start hidden; setHeaderVisible and
    // setHeaderSeparatorVisible show them.
    m_headerHolder->hide();
    m_paneLayout->addWidget(m_headerHolder);
    m_headerSeparator = new UxSeparator(Qt::Vertical, m_pane);
    m_headerSeparator->setMargin(12);
    m_headerSeparator->hide();
    m_paneLayout->addWidget(m_headerSeparator);

    m_model = new QStandardItemModel(this);
    // Connected before the view's own handlers, so a removal is known before the view moves its selection.
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] { m_removingRows = false; });
    // The flag spans rowsAboutToBeRemoved to rowsRemoved. While it is set, the selection model
    // drops Select commands and onSelectionChanged emits nothing.
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex& parent, int first, int last) {
        m_removingRows = true;
        // Bindings stay: a row taken out and inserted again (reordering) keeps its page.
        for (int row = first; row <= last; ++row) {
            const QString id = m_model->index(row, 0, parent).data(IdRole).toString();
            // If a removed row's page is on screen, the placeholder replaces it, so the page of a
            // vanished node is not left showing.
            if (m_pages.value(id) && m_stack->currentWidget() == m_pages.value(id))
                m_stack->setCurrentWidget(m_placeholder);
        }
    });
    m_tree = new NavTreeView(m_pane);
    m_tree->setObjectName(QStringLiteral("UxNavigationTree"));
    m_tree->setModel(m_model);
    // The custom selection model is installed before anything is selected; its selectionChanged
    // signal drives onSelectionChanged.
    auto* selection = new UxNavigationSelectionModel(m_model, this);
    m_tree->setSelectionModel(selection);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_paneLayout->addWidget(m_tree, 1);

    m_footerModel = new QStandardItemModel(this);
    m_footer = new NavTreeView(m_pane);
    m_footer->setObjectName(QStringLiteral("UxNavigationFooter"));
    m_footer->setModel(m_footerModel);
    // The footer view never selects anything; footer state lives in SelectedRole and changes in
    // onFooterClicked.
    m_footer->setSelectionMode(QAbstractItemView::NoSelection);
    m_footer->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_footer->hide();
    m_paneLayout->addWidget(m_footer, 0);
    root->addWidget(m_pane, 0);

    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("UxNavigationContent"));
    m_contentLayout = new QVBoxLayout(content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(content);
    m_placeholder = new QWidget(m_stack);
    m_placeholder->setObjectName(QStringLiteral("UxNavigationPlaceholderPage"));
    // The placeholder is shown when nothing is selected or the selected node has no page.
    m_stack->addWidget(m_placeholder);
    m_contentLayout->addWidget(m_stack);
    root->addWidget(content, 1);

    connect(selection, &QItemSelectionModel::selectionChanged, this, &UxNavigationWidget::onSelectionChanged);
    connect(m_tree, &QAbstractItemView::clicked, this, &UxNavigationWidget::onTreeClicked);
    connect(m_footer, &QAbstractItemView::clicked, this, &UxNavigationWidget::onFooterClicked);
    // Colours are read at paint time, so a theme change only needs repaints.
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, [this] {
        m_tree->viewport()->update();
        m_footer->viewport()->update();
        update();
    });
}

UxNavigationWidget::~UxNavigationWidget() = default;

namespace {

QStandardItem* findTopLevel(const QStandardItemModel* model, const QString& id)
{
    // A linear search over top-level rows only; an empty id never matches.
    if (id.isEmpty())
        return nullptr;
    for (int row = 0; row < model->rowCount(); ++row) {
        QStandardItem* item = model->item(row);
        if (item && item->data(IdRole).toString() == id)
            return item;
    }
    return nullptr;
}

} // namespace

QStandardItem* UxNavigationWidget::itemById(const QString& id) const
{
    return findTopLevel(m_model, id);
}

QStandardItem* UxNavigationWidget::footerItemById(const QString& id) const
{
    return findTopLevel(m_footerModel, id);
}

QStandardItem* UxNavigationWidget::anyItemById(const QString& id) const
{
    QStandardItem* item = itemById(id);
    return item ? item : footerItemById(id);
}

bool UxNavigationWidget::insertNodeWithId(int row, const QString& id, const QString& text, int nodeType,
                                          const QIcon& icon)
{
    // This refuses an empty id, a row outside 0 to rowCount (rowCount appends), and an id already
    // used in either the tree or the footer, so ids are unique across both.
    if (id.isEmpty() || row < 0 || row > m_model->rowCount() || anyItemById(id))
        return false;
    auto* item = new QStandardItem(icon, text);
    item->setData(id, IdRole);
    // Any nodeType other than 0 is stored as 1.
    item->setData(nodeType == 0 ? 0 : 1, TypeRole);
    item->setEditable(false);
    // Captions cannot be selected, which also keeps them out of getSelectedTreeNodeId.
    if (nodeType == 0)
        item->setSelectable(false);
    m_model->insertRow(row, item);
    return true;
}

bool UxNavigationWidget::bindNodeToStackPage(const QString& id, QWidget* page)
{
    // Only tree nodes take pages, so footer ids are refused.
    if (!page || !itemById(id))
        return false;
    // A page already bound to another id that still has a tree node is refused, but a binding left
    // behind by a removed node does not block it. Binding the same id again replaces its page.
    for (auto it = m_pages.cbegin(); it != m_pages.cend(); ++it) {
        if (it.value() == page && it.key() != id && itemById(it.key()))
            return false;
    }
    // The page is added to the stack if it is not there yet.
    if (m_stack->indexOf(page) < 0)
        m_stack->addWidget(page);
    m_pages.insert(id, page);
    // If the node is selected now, its page is shown at once.
    if (getSelectedTreeNodeId() == id)
        showPageFor(id);
    return true;
}

bool UxNavigationWidget::addFooterNodeWithId(const QString& id, const QString& text, bool toggle, int glyph)
{
    if (id.isEmpty() || anyItemById(id))
        return false;
    // A glyph of 0 means the row has no icon.
    auto* item = new QStandardItem(glyph ? UxIcon::getFluentIcon(glyph, 16, 16, 16) : QIcon(), text);
    item->setData(id, IdRole);
    item->setData(1, TypeRole);
    item->setData(toggle, ToggleRole);
    item->setData(false, SelectedRole);
    item->setEditable(false);
    m_footerModel->appendRow(item);
    // The footer stays hidden until its first row is added.
    m_footer->show();
    updateFooterHeight();
    return true;
}

bool UxNavigationWidget::hasNode(const QString& id) const
{
    return anyItemById(id) != nullptr;
}

void UxNavigationWidget::updateFooterHeight()
{
    // The visible row count is the row count capped by the maximum, e.g. 5 rows with a maximum of
    // 3 gives 3 × 40 + 2 = 122 px, and the remaining rows scroll.
    const int rows = qMin(m_footerModel->rowCount(), qMax(1, m_maxFooterRows));
    m_footer->setFixedHeight(rows * kRowHeight + 2);
}

void UxNavigationWidget::setNodeIcon(const QString& id, const QIcon& icon)
{
    QStandardItem* item = anyItemById(id);
    if (item)
        item->setIcon(icon);
}

void UxNavigationWidget::setNodeText(const QString& id, const QString& text)
{
    QStandardItem* item = anyItemById(id);
    if (item)
        item->setText(text);
}

void UxNavigationWidget::clearNodePresentation(const QString& id)
{
    clearNodeBadge(id);
    setNodeActivityIndicatorVisible(id, false);
}

bool UxNavigationWidget::askGuard(const QString& id, bool selecting)
{
    // With no guard set, every change is allowed.
    return !m_guard || m_guard(id, selecting);
}

bool UxNavigationWidget::activateNode(const QString& id)
{
    // Only tree nodes of type 1 can be activated; captions and footer ids return false.
    QStandardItem* item = itemById(id);
    if (!item || item->data(TypeRole).toInt() != 1)
        return false;
    const QString current = getSelectedTreeNodeId();
    // Guards are asked only for a real change: first the target with selecting true, then the
    // current node with selecting false. A refusal leaves the selection as it was.
    if (current != id) {
        if (!askGuard(id, true))
            return false;
        if (!current.isEmpty() && !askGuard(current, false))
            return false;
        // The flag makes the selection model skip its own guard check and stops onSelectionChanged
        // from emitting, so the signal below is the only one sent.
        m_programmatic = true;
        m_tree->selectionModel()->setCurrentIndex(item->index(), QItemSelectionModel::ClearAndSelect);
        m_programmatic = false;
    }
    // The page is shown and the signal emitted even when the node was already selected.
    showPageFor(id);
    emit treeNodeClicked(id, true);
    return true;
}

QString UxNavigationWidget::getSelectedTreeNodeId() const
{
    const QModelIndexList selected = m_tree->selectionModel()->selectedIndexes();
    // With single selection there is at most one index, and its id is returned; the result is
    // empty when nothing is selected.
    return selected.isEmpty() ? QString() : selected.constFirst().data(IdRole).toString();
}

bool UxNavigationWidget::getNodeSelected(const QString& id) const
{
    if (QStandardItem* item = itemById(id))
        return m_tree->selectionModel()->isSelected(item->index());
    if (QStandardItem* item = footerItemById(id))
        return item->data(SelectedRole).toBool();
    return false;
}

void UxNavigationWidget::setNodeSelected(const QString& id, bool selected)
{
    if (QStandardItem* item = itemById(id)) {
        if (item->data(TypeRole).toInt() != 1)
            return;
        // This is programmatic: no guard is asked and no treeNodeClicked is emitted, though the
        // page still follows the selection through onSelectionChanged.
        m_programmatic = true;
        if (selected)
            m_tree->selectionModel()->setCurrentIndex(item->index(), QItemSelectionModel::ClearAndSelect);
        else
            m_tree->selectionModel()->select(item->index(), QItemSelectionModel::Deselect);
        m_programmatic = false;
        return;
    }
    // Footer rows only change their flag, and no signal is emitted.
    if (QStandardItem* item = footerItemById(id))
        item->setData(selected, SelectedRole);
}

void UxNavigationWidget::setNodeSelectionGuard(SelectionGuard guard)
{
    m_guard = std::move(guard);
}

void UxNavigationWidget::setNodeBadgeCount(const QString& id, int count)
{
    QStandardItem* item = anyItemById(id);
    // Negative counts are stored as 0, which hides the badge.
    if (item)
        item->setData(qMax(0, count), BadgeRole);
}

void UxNavigationWidget::clearNodeBadge(const QString& id)
{
    setNodeBadgeCount(id, 0);
}

int UxNavigationWidget::getNodeBadgeCount(const QString& id) const
{
    QStandardItem* item = anyItemById(id);
    return item ? item->data(BadgeRole).toInt() : 0;
}

void UxNavigationWidget::setNodeActivityIndicatorVisible(const QString& id, bool visible)
{
    QStandardItem* item = anyItemById(id);
    if (item)
        item->setData(visible, ActivityRole);
}

void UxNavigationWidget::setHeaderWidget(QWidget* widget)
{
    // Setting the same widget again does nothing.
    if (m_header == widget)
        return;
    // The previous header is hidden and reparented to this widget rather than deleted.
    if (m_header) {
        m_headerHolder->layout()->removeWidget(m_header);
        m_header->hide();
        m_header->setParent(this);
    }
    m_header = widget;
    // The header appears only once setHeaderVisible(true) shows the holder.
    if (widget)
        m_headerHolder->layout()->addWidget(widget);
}

QWidget* UxNavigationWidget::getHeaderWidget() const
{
    return m_header;
}

void UxNavigationWidget::setHeaderVisible(bool visible)
{
    m_headerHolder->setVisible(visible);
}

void UxNavigationWidget::setHeaderSeparatorVisible(bool visible)
{
    m_headerSeparator->setVisible(visible);
}

void UxNavigationWidget::setNavigationPaneMinimumWidth(int width)
{
    m_pane->setMinimumWidth(width);
}

void UxNavigationWidget::setNavigationPaneMaximumWidth(int width)
{
    m_pane->setMaximumWidth(width);
}

void UxNavigationWidget::setContentMargins(int left, int top, int right, int bottom)
{
    m_contentLayout->setContentsMargins(left, top, right, bottom);
}

void UxNavigationWidget::setContentSpacing(int spacing)
{
    // This is the root layout's spacing, i.e. the gap between the pane and the content.
    layout()->setSpacing(spacing);
}

void UxNavigationWidget::setSearchVisible(bool visible)
{
    Q_UNUSED(visible);
}

void UxNavigationWidget::setNavigationSelectionMode(int mode)
{
    Q_UNUSED(mode);
}

void UxNavigationWidget::setFooterSelectionMode(int mode)
{
    Q_UNUSED(mode);
}

void UxNavigationWidget::setMaximumVisibleFooterRows(int rows)
{
    // At least one footer row always stays visible.
    m_maxFooterRows = qMax(1, rows);
    updateFooterHeight();
}

void UxNavigationWidget::setSubtle(bool subtle)
{
    m_subtle = subtle;
    // paintEvent reads the subtle flags, so a repaint is enough after changing one.
    update();
}

void UxNavigationWidget::setNavigationPaneSubtle(bool subtle)
{
    m_paneSubtle = subtle;
    update();
}

void UxNavigationWidget::setContentSubtle(bool subtle)
{
    m_contentSubtle = subtle;
    update();
}

void UxNavigationWidget::setExpanded(bool expanded, bool animated)
{
    Q_UNUSED(animated);
    m_expanded = expanded;
    // Collapsing hides the pane entirely.
    m_pane->setVisible(expanded);
}

bool UxNavigationWidget::isExpanded() const
{
    return m_expanded;
}

QModelIndex UxNavigationWidget::getTreeIndexByNodeId(const QString& id) const
{
    QStandardItem* item = itemById(id);
    return item ? item->index() : QModelIndex();
}

QStandardItemModel* UxNavigationWidget::getTreeModel() const
{
    return m_model;
}

QTreeView* UxNavigationWidget::getTreeView() const
{
    return m_tree;
}

QStackedWidget* UxNavigationWidget::getPageStack() const
{
    return m_stack;
}

QWidget* UxNavigationWidget::getPlaceholderPage() const
{
    return m_placeholder;
}

void UxNavigationWidget::showPageFor(const QString& id)
{
    QWidget* page = m_pages.value(id);
    // An id with no page, or whose page is no longer in the stack, falls back to the placeholder.
    if (page && m_stack->indexOf(page) >= 0)
        m_stack->setCurrentWidget(page);
    else
        m_stack->setCurrentWidget(m_placeholder);
}

void UxNavigationWidget::onSelectionChanged()
{
    // The page follows every selection change, programmatic or not, while the signal below is
    // emitted only for changes made by the user.
    const QString id = getSelectedTreeNodeId();
    showPageFor(id);
    if (m_programmatic || m_removingRows || id.isEmpty())
        return;
    // With the left button held, the change came from a press; the click that follows on the same
    // node must not emit again, so its id is remembered for onTreeClicked.
    if (QApplication::mouseButtons() & Qt::LeftButton)
        m_emittedForPress = id;
    emit treeNodeClicked(id, true);
}

void UxNavigationWidget::onTreeClicked(const QModelIndex& index)
{
    const QString id = index.data(IdRole).toString();
    // The remembered id is cleared on every click, so it suppresses at most one signal.
    const bool alreadyEmitted = id == m_emittedForPress;
    m_emittedForPress.clear();
    // A click on a caption, or on a node the guard kept unselected, emits nothing.
    if (alreadyEmitted || id.isEmpty() || !m_tree->selectionModel()->isSelected(index))
        return;
    emit treeNodeClicked(id, true);   // a click on the node that was already selected
}

void UxNavigationWidget::onFooterClicked(const QModelIndex& index)
{
    QStandardItem* item = m_footerModel->itemFromIndex(index);
    if (!item)
        return;
    const QString id = item->data(IdRole).toString();
    bool selected = true;
    // Toggle rows flip their flag and report the new state; other rows report true on each click
    // and keep their flag as it is.
    if (item->data(ToggleRole).toBool()) {
        selected = !item->data(SelectedRole).toBool();
        item->setData(selected, SelectedRole);
    }
    emit footerNodeClicked(id, selected);
}

void UxNavigationWidget::paintEvent(QPaintEvent*)
{
    UxTheme* t = UxTheme::getInstance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pane gets the layer background unless it is hidden or subtle.
    if (m_pane->isVisible() && !m_paneSubtle)
        p.fillRect(m_pane->geometry(), t->getCurrentModeSystemColor(UxTheme::LayerBackGroundColor));
    QWidget* content = m_stack->parentWidget();
    // The content gets a rounded card with a stroke unless either subtle flag is set.
    if (!m_subtle && !m_contentSubtle) {
        p.setPen(QPen(t->getCurrentModeSystemColor(UxTheme::CardStrokeColor), 1.0));
        p.setBrush(t->getCurrentModeSystemColor(UxTheme::LayerBackGroundColor));
        p.drawRoundedRect(QRectF(content->geometry()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
}

#include "UxWidgets/moc_UxNavigationWidget.cpp"
