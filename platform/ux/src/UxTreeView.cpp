/*
 * A tree view that paints over its parent with a transparent palette, takes its text colours from
 * the shared UxTheme and applies them again on each themeChanged signal. A private delegate keeps
 * every row at least the view's default row height. It reads that height through a pointer to the
 * view's field, so setDefaultRowHeight only stores the value and schedules a relayout.
 * drawBranches gives the indentation the same hover or selection fill as the row, then draws a
 * right or down chevron for items with children.
 */
#include <UxWidgets/UxTreeView.h>

#include <UxWidgets/UxDelegateBase.h>
#include <UxWidgets/UxDelegateHelper.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxTheme.h>

#include <QHeaderView>
#include <QPainter>

namespace {
// Glyph codes passed to UxIcon::drawFluentIcon for collapsed and expanded branches.
constexpr int kChevronRight = 0xE76C;
constexpr int kChevronDown = 0xE70D;

// Rows take the default height unless an item asks for more.
class UxTreeItemDelegate : public UxDelegateBase
{
public:
    // Keeps a pointer to the view's height, not a copy, so a new default height takes effect at
    // the next layout without replacing the delegate; the int must stay valid for as long as the
    // delegate is used.
    UxTreeItemDelegate(const int* rowHeight, QObject* parent) : UxDelegateBase(parent), m_rowHeight(rowHeight) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QSize hint = UxDelegateBase::sizeHint(option, index);
        // Room for the text as drawTextAndDecoration lays it out, so fitted columns never elide.
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        // Width is 12 of padding, plus the text advance and 2 more when there is text, plus the
        // icon and 8 when there is one; e.g. 80 px of text with a 16 px icon gives 12 + 82 + 24 =
        // 118, and empty text with no icon gives 12.
        int width = 12 + (opt.text.isEmpty() ? 0 : QFontMetrics(opt.font).horizontalAdvance(opt.text) + 2);
        if (opt.features & QStyleOptionViewItem::HasDecoration)
            width += opt.decorationSize.width() + 8;
        // Each side takes the larger of the base hint and its own value, so no row is shorter than
        // the default height; e.g. a base height of 24 with a default of 32 gives 32.
        return {qMax(hint.width(), width), qMax(hint.height(), *m_rowHeight)};
    }

private:
    const int* m_rowHeight;
};
} // namespace

UxTreeView::UxTreeView(QWidget* parent)
    : QTreeView(parent)
{
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    viewport()->setAttribute(Qt::WA_Hover);
    setAnimated(false);
    setIndentation(20);
    setAllColumnsShowFocus(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Receives the address of m_rowHeight, which the delegate reads on every sizeHint call.
    m_defaultDelegate = new UxTreeItemDelegate(&m_rowHeight, this);
    setItemDelegate(m_defaultDelegate);
    applyTheme();
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, &UxTreeView::applyTheme);
}

UxTreeView::~UxTreeView() = default;

void UxTreeView::setDefaultRowHeight(int height)
{
    // Values below 1 become 1; the delayed layout makes the view ask the delegate for row sizes
    // again.
    m_rowHeight = qMax(1, height);
    scheduleDelayedItemsLayout();
}

int UxTreeView::getDefaultRowHeight() const
{
    return m_rowHeight;
}

void UxTreeView::applyTheme()
{
    const UxTheme* theme = UxTheme::getInstance();
    QPalette pal = palette();
    // Transparent base, window and highlight leave the parent showing through, with no palette
    // fill behind selected rows; highlighted text keeps the normal text colour.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Window, Qt::transparent);
    pal.setColor(QPalette::Text, theme->getCurrentModeSystemColor(UxTheme::TextNormalRestColor));
    pal.setColor(QPalette::Disabled, QPalette::Text, theme->getCurrentModeSystemColor(UxTheme::TextNormalDisabledColor));
    pal.setColor(QPalette::Highlight, Qt::transparent);
    pal.setColor(QPalette::HighlightedText, theme->getCurrentModeSystemColor(UxTheme::TextNormalRestColor));
    setPalette(pal);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    viewport()->update();
}

void UxTreeView::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const
{
    QStyleOptionViewItem opt;
    opt.initFrom(this);
    opt.rect = rect;
    // Drops the hover and selection flags copied from the widget, so only this row's own state is
    // set below.
    opt.state &= ~(QStyle::State_MouseOver | QStyle::State_Selected);
    // The indentation carries the row's hover and selection fill, so the whole row reads as one.
    if (selectionModel() && selectionModel()->isRowSelected(index.row(), index.parent()))
        opt.state |= QStyle::State_Selected;
    // Compares the item under the cursor right now with this row's index, because the branch area
    // gets no hover state of its own.
    if (index == indexAt(viewport()->mapFromGlobal(QCursor::pos())))
        opt.state |= QStyle::State_MouseOver;
    UxDelegateHelper::drawItemBackground(painter, opt);
    // Leaves and views without a model get the background only, with no chevron.
    if (!model() || !model()->hasChildren(index))
        return;
    // The rightmost indentation-wide slice of the branch area, next to the item; e.g. a rect
    // spanning x 0 to 59 with indentation 20 gives a box from x 40 to 59.
    const QRect box(rect.right() - indentation() + 1, rect.top(), indentation(), rect.height());
    painter->save();
    painter->setPen(UxTheme::getInstance()->getCurrentModeSystemColor(
        isEnabled() ? UxTheme::TextNormalRestColor : UxTheme::TextNormalDisabledColor));
    UxIcon::drawFluentIcon(painter, box, isExpanded(index) ? kChevronDown : kChevronRight, 12, Qt::AlignCenter, 0);
    painter->restore();
}

#include "UxWidgets/moc_UxTreeView.cpp"
