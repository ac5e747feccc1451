/*
 * A frameless, single-selection QListView whose rows are painted by a private delegate: rounded
 * hover and selection fills, an accent bar on the selected row, and one elided line of display
 * text. Row height, and optionally a uniform row width, come from the view's own setters, which
 * re-run the item layout; the delegate reads them back for each size hint. Unless the view is
 * subtle, paintEvent draws a card behind the items, and a pointer mode can make a left press
 * select at once.
 */
#include <UxWidgets/UxListView.h>
#include <UxWidgets/UxTheme.h>
#include <UxWidgets/UxTypography.h>

#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

class UxListDelegate : public QStyledItemDelegate
{
public:
    explicit UxListDelegate(UxListView* view)
        : QStyledItemDelegate(view)
        , m_view(view)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Width policy 1 with a uniform width above 0 gives every item that width; otherwise the
        // default hint's width is kept, e.g. policy 1 with width 0 falls back to the text-based
        // width. The height is always the view's item height.
        const int width = m_view->getItemWidthPolicy() == 1 && m_view->getUniformItemWidth() > 0
            ? m_view->getUniformItemWidth()
            : QStyledItemDelegate::sizeHint(option, index).width();
        return QSize(width, m_view->getItemHeight());
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        UxTheme* t = UxTheme::getInstance();
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const bool selected = option.state & QStyle::State_Selected;
        const bool hover = option.state & QStyle::State_MouseOver;
        // The 2 px inset leaves a gap between the fills of neighbouring rows.
        const QRectF cell = QRectF(option.rect).adjusted(2, 2, -2, -2);
        if (selected || hover) {
            p->setPen(Qt::NoPen);
            p->setBrush(t->getCurrentModeSystemColor(selected ? UxTheme::SubtleFillSelectedColor
                                                              : UxTheme::SubtleFillHoverColor));
            p->drawRoundedRect(cell, 4, 4);
        }
        if (selected) {
            // The accent bar is at most 16 px tall and 8 px shorter than the cell, e.g. an item
            // height of 32 gives a 28 px cell and a 16 px bar, and an item height of 20 gives a 16
            // px cell and an 8 px bar.
            const qreal h = qMin<qreal>(16, cell.height() - 8);
            p->setBrush(t->getCurrentModeSystemColor(UxTheme::AccentRestColor));
            p->drawRoundedRect(QRectF(cell.left(), cell.center().y() - h / 2, 3, h), 1.5, 1.5);
        }
        const QString text = index.data(Qt::DisplayRole).toString();
        p->setPen(t->getCurrentModeSystemColor((option.state & QStyle::State_Enabled) ? UxTheme::TextNormalRestColor
                                                                                     : UxTheme::TextNormalDisabledColor));
        p->setFont(UxTypography::getFont(2));
        // The 14 px left margin keeps the text clear of the 3 px accent bar.
        const QRectF textRect = cell.adjusted(14, 0, -8, 0);
        p->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                    p->fontMetrics().elidedText(text, Qt::ElideRight, int(textRect.width())));
        p->restore();
    }

private:
    UxListView* m_view;
};

} // namespace

UxListView::UxListView(QWidget* parent)
    : QListView(parent)
{
    setItemDelegate(new UxListDelegate(this));
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Uniform sizes let the view measure one item for all of them, which matches the delegate
    // giving every item the same height.
    setUniformItemSizes(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // Colours are read at paint time, so a theme change only needs a viewport repaint.
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, viewport(), qOverload<>(&QWidget::update));
}

UxListView::~UxListView() = default;

void UxListView::setSubtle(bool subtle)
{
    m_subtle = subtle;
    viewport()->update();
}

bool UxListView::getSubtle() const
{
    return m_subtle;
}

void UxListView::setPointerSelectionMode(int mode)
{
    m_pointerMode = mode;
}

int UxListView::getPointerSelectionMode() const
{
    return m_pointerMode;
}

void UxListView::setItemHeight(int height)
{
    // The value is clamped to at least 1, so 0 or a negative height becomes 1 px.
    m_itemHeight = qMax(1, height);
    doItemsLayout();
}

int UxListView::getItemHeight() const
{
    return m_itemHeight;
}

void UxListView::paintEvent(QPaintEvent* event)
{
    if (!m_subtle) {
        QPainter p(viewport());
        p.setRenderHint(QPainter::Antialiasing);
        UxTheme* t = UxTheme::getInstance();
        p.setPen(t->getCurrentModeSystemColor(UxTheme::CardStrokeColor));
        p.setBrush(t->getCurrentModeSystemColor(UxTheme::CardBackGroundRestColor));
        p.drawRoundedRect(QRectF(viewport()->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    QListView::paintEvent(event);
}

void UxListView::mousePressEvent(QMouseEvent* event)
{
    // In single pointer mode, a left press on an item makes it current and the only selection, and
    // the event is consumed; presses on empty space or with other buttons go to QListView.
    if (m_pointerMode == UxPointerSelectionSingle && event->button() == Qt::LeftButton) {
        const QModelIndex index = indexAt(event->pos());
        if (index.isValid() && selectionModel()) {
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
            event->accept();
            return;
        }
    }
    QListView::mousePressEvent(event);
}

void UxListView::setItemWidthPolicy(int policy)
{
    // Any value other than 1 is stored as 0, so the getter only ever returns 0 or 1.
    m_itemWidthPolicy = policy == 1 ? 1 : 0;
    doItemsLayout();
}

int UxListView::getItemWidthPolicy() const
{
    return m_itemWidthPolicy;
}

void UxListView::setUniformItemWidth(int width)
{
    // Negative widths become 0, which the delegate treats as having no uniform width.
    m_uniformItemWidth = qMax(0, width);
    doItemsLayout();
}

int UxListView::getUniformItemWidth() const
{
    return m_uniformItemWidth;
}

#include "UxWidgets/moc_UxListView.cpp"
