/*
 * Shows the downloads summary on a push button sized to its text. setStatusText stores the text,
 * fixes the width from calculateSizeHint and reapplies visibility. event also reapplies visibility
 * on each parent change, so the button shows only while it has both a text and a parent.
 * drawIconAndText paints the icon at the left and the elided text after it.
 */
#include "VespiraDownloadStatusButton.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

VespiraDownloadStatusButton::VespiraDownloadStatusButton(QWidget* parent)
    : UxPushButton(parent)
{
}

void VespiraDownloadStatusButton::setStatusText(const QString& text)
{
    if (text == m_statusText)
        return;
    m_statusText = text;
    setText(text);
    setToolTip(QString());
    setFixedWidth(calculateSizeHint().width());
    applyVisibility();
    updateGeometry();
    update();
}

void VespiraDownloadStatusButton::applyVisibility()
{
    setVisible(!m_statusText.isEmpty() && parentWidget() != nullptr);
}

bool VespiraDownloadStatusButton::event(QEvent* event)
{
    const bool handled = UxPushButton::event(event);
    // Checked after the base class has handled the event, so a button built without a parent shows
    // once it is reparented while holding a text.
    if (event->type() == QEvent::ParentChange)
        applyVisibility();
    return handled;
}

QSize VespiraDownloadStatusButton::calculateSizeHint() const
{
    const UxButtonMetrics m = getButtonMetrics();
    if (m_statusText.isEmpty())
        return QSize(0, m.height);
    const int advance = qCeil(QFontMetricsF(font()).horizontalAdvance(m_statusText));
    // Rounded-up text advance plus padding on both sides, the gap and the icon, floored at
    // MinimumTextWidth: a 60-pixel text with padding 8, spacing 4 and icon 16 gives 96, which is
    // raised to 112.
    return QSize(qMax(MinimumTextWidth, advance + 2 * m.horizontalPadding + m.spacing + m.iconSize), m.height);
}

void VespiraDownloadStatusButton::drawIconAndText(QPainter& painter, const QRect& rect)
{
    if (m_statusText.isEmpty())
        return;
    const UxButtonMetrics m = getButtonMetrics();
    const QRect iconRect(rect.left(), rect.top() + (rect.height() - m.iconSize) / 2, m.iconSize, m.iconSize);
    const UxButtonVisualResult visual = getCurrentVisualState();
    if (!icon().isNull())
        icon().paint(&painter, iconRect, Qt::AlignCenter, visual.enabled ? QIcon::Normal : QIcon::Disabled,
                     visual.checked ? QIcon::On : QIcon::Off);
    const QRect textRect(iconRect.right() + 1 + m.spacing, rect.top(), rect.right() - iconRect.right() - m.spacing,
                         rect.height());
    painter.setPen(visual.foreground);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(m_statusText, Qt::ElideRight, textRect.width()));
}

#include "moc_VespiraDownloadStatusButton.cpp"
