/*
 * Lays out, paints and tracks the mouse for a strip of inline action buttons drawn inside an
 * item-view cell. buttonWidth sizes each button from its density metrics, its icon and its widest
 * label. buttonLayouts fits the buttons into a column, then aligns or mirrors the strip.
 * buttonIndexAt, updateInteraction and the getters turn pointer events into hover, press and
 * activation state, which the caller keeps in a ButtonInteractionState, and paintButton draws each
 * layout with that state. Each layout carries its button's index in the input list, so hidden or
 * dropped buttons leave gaps in the numbering rather than shifting it.
 */
#include <UxWidgets/UxInlineActionButtonHelper.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxTheme.h>
#include <UxWidgets/UxTypography.h>

#include <QFontMetricsF>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QtMath>

namespace {

QFont buttonFont(int density)
{
    // Caption text from small density upward, body text below it.
    return UxTypography::getFont(density >= UxButtonDensitySmall ? UxTextStyleCaption : UxTextStyleBody);
}

int labelWidth(const QFont& font, const UxDelegateIconButtonData& button)
{
    const QFontMetricsF metrics(font);
    qreal widest = metrics.horizontalAdvance(button.text);
    // The width covers the widest of the text and the widthLabels, so a button whose text switches
    // among those labels keeps one width.
    for (const QString& label : button.widthLabels)
        widest = qMax(widest, metrics.horizontalAdvance(label));
    return qCeil(widest);
}

} // namespace

int UxInlineActionButtonHelper::buttonWidth(const QStyleOptionViewItem&, const UxDelegateIconButtonData& button,
                                            const QSize& iconSize, int density)
{
    if (!button.visible)
        return 0;
    const UxButtonMetrics metrics = getUxButtonMetrics(density);
    const int text = labelWidth(buttonFont(density), button);
    const int icon = button.icon.isNull() ? 0 : iconSize.width();
    const int gap = icon > 0 && text > 0 ? metrics.spacing : 0;
    // For example, padding 8, a 16 px icon, spacing 4 and 30 px of text give 16+16+4+30 = 66.
    return 2 * metrics.horizontalPadding + icon + gap + text;
}

QList<UxInlineActionButtonHelper::ButtonLayout> UxInlineActionButtonHelper::buttonLayouts(
    const QRect& column, const QList<UxDelegateIconButtonData>& buttons, const QStyleOptionViewItem& option,
    const QSize& squareIconSize, int density, Qt::Alignment alignment)
{
    QList<ButtonLayout> layouts;
    // An invalid column yields no buttons.
    if (!column.isValid())
        return layouts;
    const UxButtonMetrics metrics = getUxButtonMetrics(density);
    // Buttons are never taller than the column.
    const int height = qMin(metrics.height, column.height());
    int total = 0;
    for (int i = 0; i < buttons.size(); ++i) {
        const int w = buttonWidth(option, buttons.at(i), squareIconSize, density);
        if (w <= 0)
            continue;
        const int next = total + (layouts.isEmpty() ? 0 : metrics.spacing) + w;
        // Fills greedily in list order: the first button that would overflow ends the strip, so
        // any later, narrower buttons are dropped too.
        if (next > column.width())
            break;
        // Placed at the origin for now and positioned below, once the total width is known.
        layouts.append({i, QRect(0, 0, w, height)});
        total = next;
    }
    int x = column.left();
    // Horizontally: centred, right-aligned, or left by default. The vertical offset below works
    // the same way, with top as the default.
    if (alignment & Qt::AlignHCenter)
        x += (column.width() - total) / 2;
    else if (alignment & Qt::AlignRight)
        x = column.right() + 1 - total;
    int y = column.top();
    if (alignment & Qt::AlignVCenter)
        y += (column.height() - height) / 2;
    else if (alignment & Qt::AlignBottom)
        y = column.bottom() + 1 - height;
    const bool rtl = option.direction == Qt::RightToLeft;
    for (ButtonLayout& layout : layouts) {
        layout.rect.moveTo(x, y);
        x += layout.rect.width() + metrics.spacing;
    }
    if (rtl) {
        // Mirror the strip inside the column so the first button sits at the right.
        for (ButtonLayout& layout : layouts)
            layout.rect.moveLeft(column.left() + column.right() - layout.rect.right());
    }
    return layouts;
}

int UxInlineActionButtonHelper::buttonIndexAt(const QList<ButtonLayout>& layouts, const QPoint& point)
{
    for (const ButtonLayout& layout : layouts) {
        if (layout.rect.contains(point))
            return layout.buttonIndex;
    }
    return -1;
}

UxInlineActionButtonHelper::InteractionResult UxInlineActionButtonHelper::updateInteraction(
    ButtonInteractionState& state, PointerEvent event, const QModelIndex& index, int button, const QPoint&)
{
    InteractionResult result;
    // The event counts as consumed whenever the pointer is over a button, whatever the event type.
    result.consumed = button >= 0;
    // Any change of hovered item or button, including leaving all buttons (-1), asks for a
    // repaint.
    const bool hoverChanged = state.hoveredIndex != QPersistentModelIndex(index) || state.hoveredButton != button;
    if (hoverChanged) {
        state.hoveredIndex = index;
        state.hoveredButton = button;
        result.repaint = true;
    }
    switch (event) {
    case MouseMove:
        break;
    case MousePress:
    case MouseDoubleClick:
        // A press that misses every button leaves the press state untouched.
        if (button >= 0) {
            state.pressedIndex = index;
            state.pressedButton = button;
            state.pressActive = true;
            result.repaint = true;
        }
        break;
    case MouseRelease:
        if (state.pressActive) {
            // Activates only when released on the same button of the same item that was pressed. A
            // release anywhere else just cancels the press.
            if (button >= 0 && state.pressedButton == button && state.pressedIndex == QPersistentModelIndex(index))
                result.activatedButton = button;
            state.pressedIndex = QPersistentModelIndex();
            state.pressedButton = -1;
            state.pressActive = false;
            result.repaint = true;
        }
        break;
    }
    return result;
}

bool UxInlineActionButtonHelper::clearInteraction(ButtonInteractionState& state)
{
    // Reports whether any hover or press was set, so the caller can repaint only when the reset
    // changed something.
    const bool changed = state.hoveredIndex.isValid() || state.hoveredButton >= 0 || state.pressedIndex.isValid()
                         || state.pressedButton >= 0 || state.pressActive;
    state = ButtonInteractionState();
    return changed;
}

bool UxInlineActionButtonHelper::getHovered(const ButtonInteractionState& state, const QModelIndex& index,
                                            int buttonIndex)
{
    return buttonIndex >= 0 && state.hoveredButton == buttonIndex && state.hoveredIndex == QPersistentModelIndex(index);
}

bool UxInlineActionButtonHelper::getPressed(const ButtonInteractionState& state, const QModelIndex& index,
                                            int buttonIndex, const QRect& layoutRect)
{
    // A button with an invalid layout rect is never reported as pressed.
    return state.pressActive && buttonIndex >= 0 && state.pressedButton == buttonIndex
           && state.pressedIndex == QPersistentModelIndex(index) && layoutRect.isValid();
}

void UxInlineActionButtonHelper::paintButton(QPainter* painter, const QStyleOptionViewItem& option,
                                             const UxDelegateIconButtonData& button, const ButtonLayout& layout,
                                             const PaintState& state)
{
    if (!painter || !button.visible || !layout.rect.isValid())
        return;
    UxTheme* theme = UxTheme::getInstance();
    // The button counts as disabled if either the cell or the button itself is disabled.
    const bool enabled = state.enabled && button.enabled;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (enabled && (state.hovered || state.pressed)) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme->getCurrentModeSystemColor(state.pressed ? UxTheme::SubtleFillPressColor
                                                                         : UxTheme::SubtleFillHoverColor));
        painter->drawRoundedRect(QRectF(layout.rect), 4, 4);
    }
    QColor color = button.color;
    // An explicit colour wins; otherwise the destructive or normal text colour is used. The
    // disabled colour overrides both.
    if (!color.isValid())
        color = theme->getCurrentModeSystemColor(button.destructive ? UxTheme::DestructiveActionForegroundColor
                                                                    : UxTheme::TextNormalRestColor);
    if (!enabled)
        color = theme->getCurrentModeSystemColor(UxTheme::TextNormalDisabledColor);
    // Modes from small upward paint with compact metrics; lower modes use their own metrics.
    const int density = button.mode >= UxButtonDensitySmall ? UxButtonDensityCompact : button.mode;
    const UxButtonMetrics metrics = getUxButtonMetrics(density);
    // Text is measured and drawn in the compact-density font, whatever the mode.
    const QFont font = buttonFont(UxButtonDensityCompact);
    // Only the current text is measured here, not widthLabels, so the content is centred on what
    // is actually shown.
    const int textWidth = qCeil(QFontMetricsF(font).horizontalAdvance(button.text));
    const int iconSize = button.icon.isNull() ? 0 : metrics.iconSize;
    const int content = iconSize + (iconSize > 0 && textWidth > 0 ? metrics.spacing : 0) + textWidth;
    // Content is centred in the button. If it is wider than the button, it starts at the left edge
    // and the text is elided.
    int x = layout.rect.left() + qMax(0, (layout.rect.width() - content) / 2);
    if (iconSize > 0) {
        const QRect iconRect(x, layout.rect.top() + (layout.rect.height() - iconSize) / 2, iconSize, iconSize);
        const QPixmap pixmap = button.icon.pixmap(QSize(iconSize, iconSize), enabled ? QIcon::Normal : QIcon::Disabled);
        // Makes a tinted copy: SourceIn keeps the pixmap's alpha and replaces its colour. The
        // device pixel ratio is carried over so a high-DPI pixmap keeps its logical size.
        QPixmap tinted(pixmap.size());
        tinted.setDevicePixelRatio(pixmap.devicePixelRatio());
        tinted.fill(Qt::transparent);
        {
            QPainter tint(&tinted);
            tint.drawPixmap(0, 0, pixmap);
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(tinted.rect(), color);
        }
        painter->drawPixmap(iconRect, tinted);
        x += iconSize + (textWidth > 0 ? metrics.spacing : 0);
    }
    if (textWidth > 0) {
        painter->setFont(font);
        painter->setPen(color);
        // The text gets all the width from x to the inclusive right edge.
        const QRect textRect(x, layout.rect.top(), layout.rect.right() + 1 - x, layout.rect.height());
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          QFontMetrics(font).elidedText(button.text, Qt::ElideRight, textRect.width()));
    }
    Q_UNUSED(option);
    painter->restore();
}

QString UxInlineActionButtonHelper::getButtonToolTipText(const UxDelegateIconButtonData& button,
                                                         const ButtonLayout& layout, const QRect& visibleArea)
{
    // The button counts as clipped when a visible area is given and does not fully contain the
    // button.
    const bool clipped = visibleArea.isValid() && !visibleArea.contains(layout.rect);
    if (clipped && !button.text.isEmpty() && button.text != button.toolTip)
        return button.toolTip.isEmpty() ? button.text : button.text + QLatin1Char('\n') + button.toolTip;
    return button.toolTip.isEmpty() ? button.text : button.toolTip;
}
