/*
 * Item delegate that draws rows its own way: a selection or hover background from
 * UxDelegateHelper, then a themed check box, the icon and elided text laid left to right with
 * fixed padding and gaps. paint trims the left/right margin, then realDraw runs drawFluentStyle
 * followed by drawTextAndDecoration. editorEvent toggles the check state on a left click inside
 * the box or on Space/Select, and helpEvent shows the text from itemToolTip as a plain tooltip.
 * sizeHint computes its own size only for checkable items.
 */
#include <UxWidgets/UxDelegateBase.h>

#include <UxWidgets/UxDelegateHelper.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxTheme.h>

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
// Padding at both ends of the cell, the check box side and the gap between check box, icon and
// text, all in pixels.
constexpr int kCellPadding = 6;
constexpr int kCheckSize = 18;
constexpr int kGap = 8;
// Glyph code handed to UxIcon::drawFluentIcon for the check mark.
constexpr int kCheckGlyph = 0xE73E;
} // namespace

UxDelegateBase::UxDelegateBase(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

UxDelegateBase::~UxDelegateBase() = default;

void UxDelegateBase::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!painter)
        return;
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // The margin narrows the rect on both sides before any drawing, so background and content both
    // sit inside it; a margin of 4 on a 200px row draws in 192px.
    opt.rect.adjust(m_leftRightMargin, 0, -m_leftRightMargin, 0);
    realDraw(painter, opt, index, opt.rect);
}

void UxDelegateBase::setLeftRightMargin(int margin)
{
    // Negative margins clamp to 0, so the rect is never widened.
    m_leftRightMargin = qMax(0, margin);
}

QSize UxDelegateBase::applyTreeViewAnimationHeight(const QStyleOptionViewItem&, const QModelIndex&, const QSize& size) const
{
    return size;
}

void UxDelegateBase::realDraw(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                              const QRect& rect) const
{
    QStyleOptionViewItem opt = option;
    // The given rect replaces option.rect, so background and content share the same area.
    opt.rect = rect;
    drawFluentStyle(painter, opt, index);
    drawTextAndDecoration(painter, opt, index);
}

QSize UxDelegateBase::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // Items without a check box are laid out as the style lays them out.
    if (!(opt.features & QStyleOptionViewItem::HasCheckIndicator))
        return QStyledItemDelegate::sizeHint(option, index);
    // For a check box with 40px of text: 12 padding + 18 box + 8 gap + 40 = 78 wide, and the
    // height is at least 32 or the font height plus 12.
    int width = 2 * kCellPadding;
    int height = 32;
    if (opt.features & QStyleOptionViewItem::HasCheckIndicator)
        width += kCheckSize + (opt.text.isEmpty() ? 0 : kGap);
    if (opt.features & QStyleOptionViewItem::HasDecoration) {
        width += opt.decorationSize.width() + kGap;
        height = qMax(height, opt.decorationSize.height() + 8);
    }
    if (!opt.text.isEmpty()) {
        const QFontMetrics fm(opt.font);
        width += fm.horizontalAdvance(opt.text);
        height = qMax(height, fm.height() + 12);
    }
    return {width, height};
}

void UxDelegateBase::drawFluentStyle(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex&) const
{
    UxDelegateHelper::drawItemBackground(painter, option);
}

QRect UxDelegateBase::checkBoxRect(const QStyleOptionViewItem& option)
{
    if (!(option.features & QStyleOptionViewItem::HasCheckIndicator))
        return {};
    const QRect r = option.rect;
    // Box at the left padding, centred vertically: a 32px row at top 0 gives an 18x18 box at y 7.
    return {r.left() + kCellPadding, r.top() + (r.height() - kCheckSize) / 2, kCheckSize, kCheckSize};
}

void UxDelegateBase::drawTextAndDecoration(QPainter* painter, const QStyleOptionViewItem& option,
                                           const QModelIndex&) const
{
    if (!painter)
        return;
    const UxTheme* theme = UxTheme::getInstance();
    const bool enabled = option.state & QStyle::State_Enabled;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    int left = option.rect.left() + kCellPadding;
    if (option.features & QStyleOptionViewItem::HasCheckIndicator) {
        // The 1.5px inset puts the 1px outline on pixel centres inside the 18px cell.
        const QRectF box = QRectF(checkBoxRect(option)).adjusted(1.5, 1.5, -1.5, -1.5);
        // Partially checked counts as on: it gets the accent fill, with a bar instead of the check
        // mark.
        const bool on = option.checkState != Qt::Unchecked;
        QPainterPath path;
        path.addRoundedRect(box, 3, 3);
        if (on) {
            const QColor fill = theme->getCurrentModeSystemColor(enabled ? UxTheme::AccentRestColor
                                                                         : UxTheme::AccentDisabledColor);
            painter->fillPath(path, fill);
            painter->setPen(theme->getCurrentModeSystemColor(UxTheme::TextBackGroundAccentRestColor));
            if (option.checkState == Qt::PartiallyChecked) {
                // An 8x2 bar centred in the box.
                const QRectF bar(box.center().x() - 4, box.center().y() - 1, 8, 2);
                painter->fillRect(bar, painter->pen().color());
            } else {
                UxIcon::drawFluentIcon(painter, box, kCheckGlyph, 12, Qt::AlignCenter, 0);
            }
        } else {
            painter->setPen(QPen(theme->getCurrentModeSystemColor(enabled ? UxTheme::ControlStrokeStrongColor
                                                                           : UxTheme::TextNormalDisabledColor),
                                 1.0));
            painter->setBrush(theme->getCurrentModeSystemColor(UxTheme::ControlFillSecondaryColor));
            painter->drawPath(path);
        }
        // Content after the check box starts past it plus one gap.
        left += kCheckSize + kGap;
    }
    // A null icon takes no room here, and the text moves left into its place.
    if ((option.features & QStyleOptionViewItem::HasDecoration) && !option.icon.isNull()) {
        const QSize size = option.decorationSize;
        const QRect iconRect(left, option.rect.top() + (option.rect.height() - size.height()) / 2, size.width(),
                             size.height());
        option.icon.paint(painter, iconRect, Qt::AlignCenter, enabled ? QIcon::Normal : QIcon::Disabled);
        left += size.width() + kGap;
    }
    if (!option.text.isEmpty()) {
        // The text runs from left to the right padding; +1 because QRect::right() is one less than
        // left plus width.
        const QRect textRect(left, option.rect.top(), option.rect.right() - kCellPadding - left + 1,
                             option.rect.height());
        QColor color = theme->getCurrentModeSystemColor(enabled ? UxTheme::TextNormalRestColor
                                                                : UxTheme::TextNormalDisabledColor);
        const QVariant foreground = option.index.data(Qt::ForegroundRole);
        // A ForegroundRole brush overrides the theme colour only while enabled; disabled rows
        // always use the disabled text colour.
        if (enabled && foreground.canConvert<QBrush>() && foreground.value<QBrush>().style() != Qt::NoBrush)
            color = foreground.value<QBrush>().color();
        painter->setPen(color);
        painter->setFont(option.font);
        const QString text = QFontMetrics(option.font).elidedText(option.text, option.textElideMode, textRect.width());
        // A zero displayAlignment falls back to left, vertically centred.
        const Qt::Alignment align = option.displayAlignment ? option.displayAlignment : Qt::AlignLeft | Qt::AlignVCenter;
        painter->drawText(textRect, int(align), text);
    }
    painter->restore();
}

bool UxDelegateBase::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                 const QModelIndex& index)
{
    if (!event || !model || !index.isValid())
        return false;
    const Qt::ItemFlags flags = model->flags(index);
    const QVariant state = index.data(Qt::CheckStateRole);
    // Only enabled, checkable items that already have CheckStateRole data are handled; everything
    // else goes to the view.
    if (!(flags & Qt::ItemIsUserCheckable) || !(flags & Qt::ItemIsEnabled) || !state.isValid())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        // Clicks with other buttons or outside the box return false, so selecting the row stays
        // the view's job.
        if (mouse->button() != Qt::LeftButton || !checkBoxRect(opt).contains(mouse->pos()))
            return false;
        // The toggle itself happens on release, once per click.
        if (event->type() != QEvent::MouseButtonRelease)
            return true; // the press and double click belong to the check box, not to the view
        break;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Space && key != Qt::Key_Select)
            return false;
        break;
    }
    default:
        return false;
    }
    // Any state other than Unchecked, partially checked included, becomes Unchecked, so a partial
    // item is cleared by its first toggle.
    const Qt::CheckState next =
        static_cast<Qt::CheckState>(state.toInt()) == Qt::Unchecked ? Qt::Checked : Qt::Unchecked;
    // The view takes the event as handled only if the model accepted the new state.
    return model->setData(index, next, Qt::CheckStateRole);
}

QString UxDelegateBase::itemToolTip(const QModelIndex& index, const QPoint&, const QStyleOptionViewItem&) const
{
    return index.data(Qt::ToolTipRole).toString();
}

bool UxDelegateBase::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                               const QModelIndex& index)
{
    // Help events other than tooltips, such as What's This, go to the base delegate.
    if (!event || !view || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // Shown on the viewport, with the text from itemToolTip, which here reads ToolTipRole.
    return UxDelegateHelper::showPlainToolTip(event, view->viewport(), itemToolTip(index, event->pos(), option));
}

#include "UxWidgets/moc_UxDelegateBase.cpp"
