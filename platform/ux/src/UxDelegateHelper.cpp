/*
 * Painting and tooltip helpers for item delegates: a background for selected or hovered rows,
 * plain-text tooltips and the view behind a style option.
 */
#include <UxWidgets/UxDelegateHelper.h>

#include <UxWidgets/UxTheme.h>

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTextDocument>
#include <QToolTip>

void UxDelegateHelper::drawItemBackground(QPainter* painter, const QStyleOptionViewItem& option)
{
    if (!painter)
        return;
    const UxTheme* theme = UxTheme::getInstance();
    const bool dark = theme->isDarkMode();
    QColor fill;
    // Selected takes precedence over hover; the accent is passed to adjustTransparency with 30 in
    // dark mode and 16 in light mode.
    if (option.state & QStyle::State_Selected)
        fill = UxTheme::adjustTransparency(theme->getCurrentModeSystemColor(UxTheme::AccentRestColor), dark ? 30 : 16);
    else if (option.state & QStyle::State_MouseOver)
        fill = dark ? QColor(255, 255, 255, 15) : QColor(0, 0, 0, 10);
    // Rows that are neither selected nor hovered draw nothing and leave the view's background.
    if (!fill.isValid())
        return;
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRect(option.rect);
    painter->restore();
}

bool UxDelegateHelper::showPlainToolTip(QHelpEvent* event, QWidget* widget, const QString& text)
{
    if (!event || !widget)
        return false;
    // Empty text hides any open tooltip but still reports the event as handled, so no default
    // tooltip appears.
    if (text.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    // convertFromPlainText escapes the text, so item text is never read as rich text.
    QToolTip::showText(event->globalPos(), Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal), widget);
    return true;
}

QAbstractItemView* UxDelegateHelper::viewOf(const QStyleOptionViewItem& option)
{
    // Null when the option has no widget or that widget is not an item view.
    return qobject_cast<QAbstractItemView*>(const_cast<QWidget*>(option.widget));
}
