/*
 * Shows canvas-background preview cards in a grid of fixed size that doesn't scroll.
 * configureCardListView puts a list view into a wrapping icon mode with no scroll bars.
 * updateCardGrid chooses the columns and cell size from the available width, hands the card size
 * to the delegate, and fixes the view to exactly fit all rows. applyCardPositions then places each
 * item at its grid slot, and it is reapplied, coalesced through a zero-delay timer, after layout,
 * resize, selection and current-item changes. The delegate builds a card option and a layout from
 * the same card size for painting, clicks, tool tips and editor placement, so hit areas match what
 * is drawn.
 */
#include "CanvasBackgroundListView.h"

#include <UxWidgets/UxDelegateHelper.h>
#include <UxWidgets/UxLineEdit.h>
#include <UxWidgets/UxTheme.h>
#include <UxWidgets/UxTypography.h>

#include <QAbstractItemModel>
#include <QHelpEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

namespace {
// Views narrower than this get 3 columns; wider ones, and a width of 0 or less, get 4.
constexpr int kAutoColumnsBelow = 1032;
// The cell width used when no width is available yet.
constexpr int kDefaultCell = 264;
// A 16:9 picture ratio.
constexpr double kAspect = 1.7777777777777777;
constexpr int kRadius = 6;
constexpr int kTitleHeight = 24;
constexpr int kActionSize = 28;
constexpr int kActionGap = 4;
constexpr int kActionInset = 8;
} // namespace

void configureCardListView(QListView* view)
{
    if (!view)
        return;
    view->setViewMode(QListView::IconMode);
    view->setFlow(QListView::LeftToRight);
    view->setWrapping(true);
    // In Fixed mode the view does not re-lay out on resize. Positions come from applyCardPositions
    // instead.
    view->setResizeMode(QListView::Fixed);
    view->setMovement(QListView::Free);
    view->setDragEnabled(false);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setUniformItemSizes(true);
    if (auto* ux = qobject_cast<UxListView*>(view)) {
        ux->setItemWidthPolicy(1);
        ux->setSubtle(true);
    }
    // Cleared here; updateCardGrid sets the real grid.
    view->setGridSize(QSize(-1, -1));
    view->setSpacing(0);
    // With no scroll bars and a fixed size policy, the view relies on updateCardGrid setting its
    // fixed height to show every row.
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setAutoFillBackground(false);
    view->viewport()->setAutoFillBackground(false);
    view->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Tracking on the view and its viewport delivers moves without a pressed button, so the
    // delegate sees the hover state that shows the action buttons.
    view->setMouseTracking(true);
    view->viewport()->setMouseTracking(true);
}

// ---- CanvasBackgroundListView ---------------------------------------------------------------------------

CanvasBackgroundListView::CanvasBackgroundListView(QWidget* parent)
    : UxListView(parent)
{
    setViewportMargins(0, 0, 0, 0);
}

CanvasBackgroundListView::~CanvasBackgroundListView() = default;

// Worked example with no width (0) and 5 items: 4 columns and a cell width c = 264, giving a card
// of 256 × lround(256 / 1.7778) = 256 × 144. The cell is 264 × 148, and the view is 4 × (264 +
// CardGap) − 8 wide and 2 × 148 + CardGap + 8 high for 2 rows.
void CanvasBackgroundListView::updateCardGrid(int availableWidth, QAbstractItemModel* model,
                                              CanvasBackgroundCardDelegate* delegate)
{
    if (!model || !delegate)
        return;
    const int w = availableWidth;
    const int n = model->rowCount();
    const int columns = (w > 0 && w < kAutoColumnsBelow) ? 3 : 4;
    const int c = w < 1 ? kDefaultCell : qMax(1, (w - CardGap * columns + 8) / columns);
    const int cardWidth = qMax(c - 8, 1);
    const int pictureHeight = qMax(1, int(std::lround(cardWidth / kAspect)));
    // The cell is always the card plus 8 wide and plus 4 high, matching the delegate's sizeHint. A
    // degenerate card of width 1 gets a cell of 9.
    const QSize cell(c - 8 > 1 ? c : 9, pictureHeight + 4);
    const int viewWidth = columns * (cell.width() + CardGap) - 8;
    const int rows = (n + columns - 1) / columns;
    // No items gives a height of 0.
    const int viewHeight = n > 0 ? rows * cell.height() + CardGap * (rows - 1) + 8 : 0;
    // Nothing is reapplied when the grid and the view size are unchanged.
    if (gridSize() == cell && width() == viewWidth && height() == viewHeight)
        return;
    // Set first, since the delegate's sizeHint and card rect come from it.
    delegate->setCardSize(QSize(cardWidth, pictureHeight));
    setUniformItemWidth(cell.width());
    setItemHeight(cell.height());
    setGridSize(cell);
    setFixedWidth(viewWidth);
    setFixedHeight(viewHeight);
    // The override of doItemsLayout also places the cards again.
    if (n > 0)
        doItemsLayout();
    m_cellSize = cell;
    m_columnCount = columns;
    // Positions are set even with no items, which just repaints.
    applyCardPositions();
}

// Example with 4 columns: item 5 sits in column 1, row 1, at x = cell width + CardGap + CardMargin
// and y = cell height + CardGap + CardMargin.
void CanvasBackgroundListView::applyCardPositions()
{
    QAbstractItemModel* m = model();
    // Skips work until updateCardGrid has set a column count and cell size.
    if (!m || m_columnCount < 1 || m_cellSize.width() < 0 || m_cellSize.height() < 0)
        return;
    const int n = m->rowCount(rootIndex());
    for (int i = 0; i < n; ++i) {
        const QPoint pos((i % m_columnCount) * (m_cellSize.width() + CardGap) + CardMargin,
                         (i / m_columnCount) * (m_cellSize.height() + CardGap) + CardMargin);
        setPositionForIndex(pos, m->index(i, 0, rootIndex()));
    }
    viewport()->update();
}

// The base layout places items by its own flow, so the grid slots are written again right after.
void CanvasBackgroundListView::doItemsLayout()
{
    UxListView::doItemsLayout();
    applyCardPositions();
}

void CanvasBackgroundListView::resizeEvent(QResizeEvent* event)
{
    UxListView::resizeEvent(event);
    // Resizes and the selection and current-item changes below can move items, so positions are
    // reapplied once control returns to the event loop.
    scheduleCardPositions();
}

void CanvasBackgroundListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    UxListView::selectionChanged(selected, deselected);
    scheduleCardPositions();
}

void CanvasBackgroundListView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    UxListView::currentChanged(current, previous);
    scheduleCardPositions();
}

// Coalesces any number of requests made in one event-loop pass into a single applyCardPositions.
// The flag is cleared inside the callback, and the view as context means the callback doesn't run
// after the view is destroyed.
void CanvasBackgroundListView::scheduleCardPositions()
{
    if (m_layoutPending)
        return;
    m_layoutPending = true;
    QTimer::singleShot(0, this, [this] {
        m_layoutPending = false;
        applyCardPositions();
    });
}

// ---- CanvasBackgroundCardDelegate -----------------------------------------------------------------------

CanvasBackgroundCardDelegate::CanvasBackgroundCardDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
    // Runs before this delegate reads card data from the model, including the action list read
    // through QVariant::value.
    UxPreviewCardPainter::registerMetaTypes();
}

CanvasBackgroundCardDelegate::~CanvasBackgroundCardDelegate() = default;

QSize CanvasBackgroundCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // Matches the cell that updateCardGrid builds: the card plus 8 × 4.
    return m_cardSize + QSize(8, 4);
}

UxPreviewCardStyleOption CanvasBackgroundCardDelegate::createCardOption(const QStyleOptionViewItem& option,
                                                                        const QModelIndex& index) const
{
    // Rebuilt on every call from the model roles and the shared card size.
    UxPreviewCardStyleOption card = UxPreviewCardPainter::defaultStyleOption(option.widget);
    card.title = index.data(CanvasBackgroundDisplayNameRole).toString();
    card.pixmap = index.data(CanvasBackgroundPreviewRole).value<QPixmap>();
    card.actions = index.data(CanvasBackgroundActionsRole).value<QList<UxPreviewCardAction>>();
    card.cardSize = m_cardSize;
    const QSize cell = option.rect.size();
    // The card is centred in the cell. A 264 × 148 cell with a 256 × 144 card is offset by (4, 2),
    // and the offset never goes negative.
    card.rect = QRect(option.rect.left() + qMax(0, (cell.width() - m_cardSize.width()) / 2),
                      option.rect.top() + qMax(0, (cell.height() - m_cardSize.height()) / 2), m_cardSize.width(),
                      m_cardSize.height());
    // Only the title is shown on these cards, so every other text line is emptied.
    for (QString& line : card.secondaryTexts)
        line.clear();
    card.metaLine.clear();
    card.dateLine.clear();
    return card;
}

// The picture fills the card. The title strip is 24 px high and inset 12 px from each side, ending
// 5 px above the bottom. Action buttons are 28 px squares, 8 px in from the top-right corner with
// 4 px between them, and are laid out right to left but prepended so index i matches action i.
// With a right edge of 255, two actions sit at x 188 and 220.
CanvasBackgroundCardDelegate::CardLayout CanvasBackgroundCardDelegate::layout(const UxPreviewCardStyleOption& card)
{
    CardLayout l;
    l.card = card.rect;
    l.media = card.rect;
    l.title = QRect(card.rect.left() + 12, card.rect.bottom() - kTitleHeight - 5, card.rect.width() - 24, kTitleHeight);
    int right = card.rect.right() - kActionInset;
    for (int i = card.actions.size() - 1; i >= 0; --i) {
        l.actions.prepend(QRect(right - kActionSize + 1, card.rect.top() + kActionInset, kActionSize, kActionSize));
        right -= kActionSize + kActionGap;
    }
    return l;
}

void CanvasBackgroundCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const
{
    const UxTheme* t = UxTheme::getInstance();
    const UxPreviewCardStyleOption card = createCardOption(option, index);
    const CardLayout l = layout(card);
    const bool selected = option.state & QStyle::State_Selected;
    const bool hovered = option.state & QStyle::State_MouseOver;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(l.media), kRadius, kRadius);
    // The inner save scopes the rounded clip to the picture and the fade; the title, buttons and
    // border are drawn unclipped after the restore.
    painter->save();
    painter->setClipPath(clip);
    if (!card.pixmap.isNull()) {
        // The picture is scaled to cover the whole card and centred, and the clip trims what
        // overflows.
        const QSize scaled = card.pixmap.size().scaled(l.media.size(), Qt::KeepAspectRatioByExpanding);
        const QRect target(l.media.center().x() - scaled.width() / 2 + 1, l.media.center().y() - scaled.height() / 2 + 1,
                           scaled.width(), scaled.height());
        painter->drawPixmap(target, card.pixmap);
    } else {
        painter->fillRect(l.media, t->getCurrentModeSystemColor(UxTheme::ControlFillSecondaryColor));
    }
    // The title sits on a dark fade along the lower edge, readable on any picture.
    const QRect fade(l.media.left(), l.title.top() - 10, l.media.width(), l.media.bottom() - l.title.top() + 11);
    QLinearGradient gradient(fade.topLeft(), fade.bottomLeft());
    gradient.setColorAt(0, QColor(0, 0, 0, 0));
    gradient.setColorAt(1, QColor(0, 0, 0, 150));
    painter->fillRect(fade, gradient);
    painter->restore();
    painter->setFont(UxTypography::getFont(2));
    painter->setPen(Qt::white);
    // A single line, cut with an ellipsis to the strip's width.
    painter->drawText(l.title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      painter->fontMetrics().elidedText(card.title, Qt::ElideRight, l.title.width()));
    if (hovered && card.actionsEnabled) {
        // Bounded by both lists, so a layout and an action list of different lengths cannot index
        // out of range.
        for (int i = 0; i < card.actions.size() && i < l.actions.size(); ++i) {
            const QRect r = l.actions.at(i);
            painter->setPen(t->getCurrentModeSystemColor(UxTheme::ControlStrokeRestColor));
            painter->setBrush(t->getCurrentModeSystemColor(UxTheme::ControlSolidFillColor));
            painter->drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
            QPixmap glyph = card.actions.at(i).icon.pixmap(16, 16);
            if (!glyph.isNull()) {
                QPainter tint(&glyph);
                // SourceIn keeps the fill colour only where the glyph has alpha, recolouring the
                // icon. Style 1 uses the destructive colour.
                tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
                tint.fillRect(glyph.rect(), t->getCurrentModeSystemColor(card.actions.at(i).style == 1
                                                                             ? UxTheme::DestructiveActionForegroundColor
                                                                             : UxTheme::TextNormalRestColor));
                tint.end();
                painter->drawPixmap(r.center().x() - 7, r.center().y() - 7, glyph);
            }
        }
    }
    painter->setBrush(Qt::NoBrush);
    // The 2 px selection ring is inset by 1 and the 1 px hover ring by 0.5, so each stroke lies
    // fully inside the card. Selection takes precedence over hover.
    if (selected) {
        painter->setPen(QPen(t->getCurrentModeSystemColor(UxTheme::AccentRestColor), 2));
        painter->drawRoundedRect(QRectF(l.card).adjusted(1, 1, -1, -1), kRadius, kRadius);
    } else if (hovered) {
        painter->setPen(QPen(t->getCurrentModeSystemColor(UxTheme::ControlStrokeStrongColor), 1));
        painter->drawRoundedRect(QRectF(l.card).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    }
    painter->restore();
}

bool CanvasBackgroundCardDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                               const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const auto type = event->type();
    // Only mouse presses, releases and double clicks are handled here; other events go to the base
    // class.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Other buttons are left to the view.
    if (mouse->button() != Qt::LeftButton)
        return false;
    const UxPreviewCardStyleOption card = createCardOption(option, index);
    const CardLayout l = layout(card);
    int action = -1;
    // Hit-tests the action buttons against the same layout that paint uses.
    for (int i = 0; i < l.actions.size() && i < card.actions.size(); ++i)
        if (l.actions.at(i).contains(mouse->pos()))
            action = i;
    // The press is only recorded and not consumed, so the view still selects the item.
    if (type == QEvent::MouseButtonPress) {
        m_pressed = index;
        return false;
    }
    // A double click on the card but not on an action emits cardDoubleClicked. Every left double
    // click is consumed, so the view's own double-click handling doesn't run.
    if (type == QEvent::MouseButtonDblClick) {
        if (action < 0 && l.card.contains(mouse->pos()))
            emit cardDoubleClicked(index);
        return true;
    }
    // A release counts only on the item that was pressed and inside the card rect. The recorded
    // press is cleared in every case.
    const bool same = m_pressed == index;
    m_pressed = QPersistentModelIndex();
    if (!same || !l.card.contains(mouse->pos()))
        return false;
    // A release on an action while actions are disabled falls through to cardReleased.
    if (action >= 0 && card.actionsEnabled)
        emit actionTriggered(index, card.actions.at(action).id);
    else
        emit cardReleased(index);
    return true;
}

bool CanvasBackgroundCardDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                             const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (!event || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const UxPreviewCardStyleOption card = createCardOption(option, index);
    const CardLayout l = layout(card);
    // The tool tip is the card title, or the action's text when the pointer is over an action
    // button.
    QString text = card.title;
    for (int i = 0; i < l.actions.size() && i < card.actions.size(); ++i)
        if (l.actions.at(i).contains(event->pos()))
            text = card.actions.at(i).text;
    return UxDelegateHelper::showPlainToolTip(event, view, text);
}

QWidget* CanvasBackgroundCardDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                                    const QModelIndex& index) const
{
    // Items without the editable flag get no editor.
    if (!(index.flags() & Qt::ItemIsEditable))
        return nullptr;
    auto* editor = new UxLineEdit(parent);
    UxDelegateHelper::setIsEditDelegateMode(editor, true);
    editor->setClearButtonEnabled(true);
    editor->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return editor;
}

void CanvasBackgroundCardDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        line->setText(index.data(CanvasBackgroundDisplayNameRole).toString());
        line->selectAll();
    }
}

void CanvasBackgroundCardDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                                const QModelIndex& index) const
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line || !model || !index.isValid())
        return;
    // A blank or whitespace-only entry falls back to the current name, so the model is never given
    // an empty title.
    QString title = line->text().trimmed();
    if (title.isEmpty())
        title = index.data(CanvasBackgroundDisplayNameRole).toString();
    model->setData(index, title, Qt::EditRole);
}

void CanvasBackgroundCardDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                        const QModelIndex& index) const
{
    if (!editor)
        return;
    const UxPreviewCardStyleOption card = createCardOption(option, index);
    // The editor covers the title strip grown 4 px up and down, or the whole card if that strip is
    // empty.
    const QRect title = layout(card).title.adjusted(0, -4, 0, 4);
    editor->setGeometry(title.isEmpty() ? card.rect : title);
}

#include "moc_CanvasBackgroundListView.cpp"
