/*
 * Item delegate that draws a row of clickable buttons inside a cell and reports clicks on them. A
 * cell holds either plain icon actions or labelled buttons, stored in separate roles by
 * setIconDataToItem, and every method checks the labelled list first and uses it when it is
 * non-empty. paint, buttonAt, the tooltip and editorEvent all take their geometry from buttonRects
 * or labelledLayouts, so hit testing matches what is drawn. A press stores the index and button in
 * m_pressed/m_pressedButton, and a release on that same button emits iconButtonClicked. The reveal
 * policy can hide the buttons until the row is hovered, selected or current.
 */
#include <UxWidgets/UxIconButtonDelegate.h>

#include <UxWidgets/UxDelegateHelper.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxTheme.h>

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItem>

namespace {
// Gap in pixels between icon buttons and between the buttons and the cell edges.
constexpr int ButtonSpacing = 4;
}

UxIconButtonDelegate::UxIconButtonDelegate(QObject* parent)
    : UxDelegateBase(parent)
{
    // Registering the value types lets these lists be stored in QVariant item data and passed
    // through the metatype system.
    qRegisterMetaType<UxIconButtonAction>();
    qRegisterMetaType<QList<UxIconButtonAction>>();
    qRegisterMetaType<UxDelegateIconButtonData>();
    qRegisterMetaType<QList<UxDelegateIconButtonData>>();
}

UxIconButtonDelegate::~UxIconButtonDelegate() = default;

void UxIconButtonDelegate::setIconDataToItem(QStandardItem* item, const QList<UxIconButtonAction>& actions,
                                             Qt::Alignment alignment)
{
    if (!item)
        return;
    // Storing one kind clears the other, so the labelled branch, which every method tries first,
    // cannot shadow newly set actions.
    item->setData(QVariant::fromValue(actions), ActionsRole);
    item->setData(QVariant(), LabelledButtonsRole);
    // The alignment lives in TextAlignmentRole and is read back by both layout paths.
    item->setData(int(alignment), Qt::TextAlignmentRole);
}

void UxIconButtonDelegate::setIconDataToItem(QStandardItem* item, const QList<UxDelegateIconButtonData>& buttons,
                                             Qt::Alignment alignment)
{
    if (!item)
        return;
    item->setData(QVariant(), ActionsRole);
    item->setData(QVariant::fromValue(buttons), LabelledButtonsRole);
    item->setData(int(alignment), Qt::TextAlignmentRole);
}

QList<UxDelegateIconButtonData> UxIconButtonDelegate::labelledDataOf(const QModelIndex& index)
{
    return index.data(LabelledButtonsRole).value<QList<UxDelegateIconButtonData>>();
}

// The whole strip takes its density from the first visible button. With no visible button it falls
// back to the tiny density.
int UxIconButtonDelegate::labelledDensity(const QList<UxDelegateIconButtonData>& buttons)
{
    for (const UxDelegateIconButtonData& button : buttons) {
        if (button.visible)
            return button.mode;
    }
    return UxButtonDensityTiny;
}

QList<UxInlineActionButtonHelper::ButtonLayout> UxIconButtonDelegate::labelledLayouts(
    const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QList<UxDelegateIconButtonData> buttons = labelledDataOf(index);
    if (buttons.isEmpty())
        return {};
    const int density = labelledDensity(buttons);
    const int icon = getUxButtonMetrics(density).iconSize;
    // The horizontal part comes from the item's alignment and defaults to centre; the vertical
    // part is always forced to centre.
    Qt::Alignment align = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
    if (!(align & Qt::AlignHorizontal_Mask))
        align |= Qt::AlignHCenter;
    align = (align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
    // Labelled buttons are laid out in the cell minus ButtonSpacing on the left and right.
    const QRect column = option.rect.adjusted(ButtonSpacing, 0, -ButtonSpacing, 0);
    return UxInlineActionButtonHelper::buttonLayouts(column, buttons, option, QSize(icon, icon), density, align);
}

QList<UxIconButtonAction> UxIconButtonDelegate::iconDataOf(const QModelIndex& index)
{
    return index.data(ActionsRole).value<QList<UxIconButtonAction>>();
}

// Any non-zero value is stored as 1.
void UxIconButtonDelegate::setDensity(int density) { m_density = density == 0 ? 0 : 1; }
int UxIconButtonDelegate::getDensity() const { return m_density; }
// Only 1 turns on hover reveal; any other value is stored as 0.
void UxIconButtonDelegate::setRevealPolicy(int policy) { m_revealPolicy = policy == 1 ? 1 : 0; }
int UxIconButtonDelegate::getRevealPolicy() const { return m_revealPolicy; }

int UxIconButtonDelegate::getActionGroupRequiredWidth(const QModelIndex& index) const
{
    const QList<UxDelegateIconButtonData> labelled = labelledDataOf(index);
    if (!labelled.isEmpty()) {
        const int density = labelledDensity(labelled);
        const UxButtonMetrics metrics = getUxButtonMetrics(density);
        // A default option is enough here, because buttonWidth ignores the option and measures
        // only fonts and metrics.
        QStyleOptionViewItem option;
        int total = 0;
        int shown = 0;
        for (const UxDelegateIconButtonData& button : labelled) {
            const int w = UxInlineActionButtonHelper::buttonWidth(option, button,
                                                                  QSize(metrics.iconSize, metrics.iconSize), density);
            if (w > 0) {
                // Spacing is added only between shown buttons; hidden ones (width 0) add nothing.
                total += w + (shown > 0 ? metrics.spacing : 0);
                ++shown;
            }
        }
        // For example, widths 40 and 60 with spacing 4 give 104, plus 8 for the two outer gaps, so
        // 112.
        return shown == 0 ? 0 : total + 2 * ButtonSpacing;
    }
    const int count = iconDataOf(index).size();
    // Icons plus a gap before, between and after them. If buttonSize() were 24, three icons would
    // need 3*24 + 4*4 = 88.
    return count == 0 ? 0 : count * buttonSize() + (count + 1) * ButtonSpacing;
}

QList<QRect> UxIconButtonDelegate::buttonRects(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QList<QRect> rects;
    const QList<UxDelegateIconButtonData> labelled = labelledDataOf(index);
    if (!labelled.isEmpty()) {
        // One rectangle per button of the list; an empty one for a hidden button or one that does not fit.
        for (int i = 0; i < labelled.size(); ++i)
            rects.append(QRect());
        // Layouts leave out buttons that do not fit, so their slots stay empty rectangles that
        // buttonAt can never hit.
        for (const auto& layout : labelledLayouts(option, index))
            rects[layout.buttonIndex] = layout.rect;
        return rects;
    }
    const int count = iconDataOf(index).size();
    if (count == 0)
        return rects;
    // Square buttons shrink to the row height when the row is shorter.
    const int size = qMin(buttonSize(), option.rect.height());
    const int total = count * size + (count - 1) * ButtonSpacing;
    const Qt::Alignment align = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt()) & Qt::AlignHorizontal_Mask;
    // Centred by default. For example, a 100 px cell at x 0 with two 24 px buttons (total 52)
    // starts at 24.
    int x = option.rect.left() + (option.rect.width() - total) / 2;
    if (align & Qt::AlignLeft)
        x = option.rect.left() + ButtonSpacing;
    else if (align & Qt::AlignRight)
        x = option.rect.right() - total - ButtonSpacing + 1;
    const int y = option.rect.top() + (option.rect.height() - size) / 2;
    for (int i = 0; i < count; ++i)
        rects.append(QRect(x + i * (size + ButtonSpacing), y, size, size));
    return rects;
}

int UxIconButtonDelegate::buttonAt(const QStyleOptionViewItem& option, const QModelIndex& index, const QPoint& pos) const
{
    // Returns the first rectangle containing pos as an index into the button list, or -1. Empty
    // rectangles never match.
    const QList<QRect> rects = buttonRects(option, index);
    for (int i = 0; i < rects.size(); ++i) {
        if (rects.at(i).contains(pos))
            return i;
    }
    return -1;
}

bool UxIconButtonDelegate::revealed(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Policy 0 shows the buttons at all times.
    if (m_revealPolicy == 0)
        return true;
    if (option.state & (QStyle::State_MouseOver | QStyle::State_Selected | QStyle::State_HasFocus))
        return true;
    const QAbstractItemView* view = UxDelegateHelper::viewOf(option);
    if (!view)
        return false;
    // Any cell of the current row counts, matched by row and parent.
    if (view->currentIndex().row() == index.row() && view->currentIndex().parent() == index.parent())
        return true;
    // Falls back to the live cursor: true when the viewport is under the mouse and the cursor is
    // over an index with the same row number.
    const QPoint cursor = view->viewport()->mapFromGlobal(QCursor::pos());
    const QModelIndex hovered = view->indexAt(cursor);
    return view->viewport()->underMouse() && hovered.row() == index.row();
}

void UxIconButtonDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!painter)
        return;
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // The background is painted even when the buttons stay hidden.
    UxDelegateHelper::drawItemBackground(painter, opt);
    if (!revealed(opt, index))
        return;
    // Cursor in widget coordinates for the hover test; without a widget it falls back to (-1,-1).
    const QPoint cursor = opt.widget ? opt.widget->mapFromGlobal(QCursor::pos()) : QPoint(-1, -1);
    const QList<UxDelegateIconButtonData> labelled = labelledDataOf(index);
    if (!labelled.isEmpty()) {
        for (const auto& layout : labelledLayouts(opt, index)) {
            UxInlineActionButtonHelper::PaintState state;
            state.enabled = opt.state & QStyle::State_Enabled;
            state.hovered = layout.rect.contains(cursor);
            // The pressed look shows only while the pointer is over the button that editorEvent
            // recorded as pressed, in the same item.
            state.pressed = state.hovered && m_pressed == index && m_pressedButton == layout.buttonIndex;
            UxInlineActionButtonHelper::paintButton(painter, opt, labelled.at(layout.buttonIndex), layout, state);
        }
        return;
    }
    const QList<UxIconButtonAction> actions = iconDataOf(index);
    const QList<QRect> rects = buttonRects(opt, index);
    const bool dark = UxTheme::getInstance()->isDarkMode();
    // The icon size depends on density: 16 px at density 0, 14 px otherwise.
    const int iconSize = m_density == 0 ? 16 : 14;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < rects.size(); ++i) {
        const UxIconButtonAction& action = actions.at(i);
        const QRect r = rects.at(i);
        // Only enabled buttons get a hover highlight: a faint white overlay in dark mode, a faint
        // black one in light mode.
        if (action.enabled && r.contains(cursor)) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(dark ? QColor(255, 255, 255, 20) : QColor(0, 0, 0, 14));
            painter->drawRoundedRect(QRectF(r), 4, 4);
        }
        // Centres the icon in the button square.
        const QRect iconRect(r.center().x() - iconSize / 2 + 1, r.center().y() - iconSize / 2 + 1, iconSize, iconSize);
        action.icon.paint(painter, iconRect, Qt::AlignCenter, action.enabled ? QIcon::Normal : QIcon::Disabled);
    }
    painter->restore();
}

QSize UxIconButtonDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QList<UxDelegateIconButtonData> labelled = labelledDataOf(index);
    // Labelled buttons take their width from getActionGroupRequiredWidth and are at least as tall
    // as the density's button height.
    if (!labelled.isEmpty())
        return {getActionGroupRequiredWidth(index),
                qMax(getUxButtonMetrics(labelledDensity(labelled)).height,
                     UxDelegateBase::sizeHint(option, index).height())};
    const int count = iconDataOf(index).size();
    const int size = buttonSize();
    // For one or more icons this equals the required width. With no icons it still reserves
    // 2*ButtonSpacing.
    return {count * size + qMax(0, count - 1) * ButtonSpacing + 2 * ButtonSpacing,
            qMax(size, UxDelegateBase::sizeHint(option, index).height())};
}

QString UxIconButtonDelegate::itemToolTip(const QModelIndex& index, const QPoint& pos, const QStyleOptionViewItem& option) const
{
    const int button = buttonAt(option, index, pos);
    // Outside every button the base class tooltip applies.
    if (button < 0)
        return UxDelegateBase::itemToolTip(index, pos, option);
    const QList<UxDelegateIconButtonData> labelled = labelledDataOf(index);
    if (!labelled.isEmpty()) {
        const UxDelegateIconButtonData data = labelled.value(button);
        // The explicit tooltip wins; otherwise the button's text is shown.
        return data.toolTip.isEmpty() ? data.text : data.toolTip;
    }
    const UxIconButtonAction action = iconDataOf(index).value(button);
    return action.toolTip.isEmpty() ? action.text : action.toolTip;
}

bool UxIconButtonDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                       const QModelIndex& index)
{
    const auto type = event->type();
    // Only mouse presses, releases and double-clicks are handled here; every other event goes to
    // the base class.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return UxDelegateBase::editorEvent(event, model, option, index);
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Non-left clicks, and clicks while the buttons are hidden, behave like ordinary cell clicks.
    if (mouse->button() != Qt::LeftButton || !revealed(option, index))
        return UxDelegateBase::editorEvent(event, model, option, index);
    const int button = buttonAt(option, index, mouse->pos());
    const QList<UxDelegateIconButtonData> labelled = labelledDataOf(index);
    const QList<UxIconButtonAction> actions = iconDataOf(index);
    // Takes the enabled flag from whichever list is in use. For -1, value() yields a
    // default-constructed entry, and the button < 0 test below decides the outcome.
    const bool enabled = labelled.isEmpty() ? actions.value(button).enabled : labelled.value(button).enabled;
    if (button < 0 || !enabled) {
        // Clearing the press here means a press that started elsewhere can no longer complete as a
        // click.
        m_pressed = QPersistentModelIndex();
        m_pressedButton = -1;
        return button >= 0; // a disabled button swallows the click
    }
    // A double-click arms the press just like a single press, so its release can emit again.
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        m_pressed = index;
        m_pressedButton = button;
        return true;
    }
    // The click fires only when the release lands on the button pressed in the same item; moving
    // off the button before releasing cancels it.
    const bool same = m_pressed == index && m_pressedButton == button;
    m_pressed = QPersistentModelIndex();
    m_pressedButton = -1;
    if (same)
        emit iconButtonClicked(index, button, labelled.isEmpty() ? actions.at(button).data : labelled.at(button).data);
    return true;
}

#include "UxWidgets/moc_UxIconButtonDelegate.cpp"
