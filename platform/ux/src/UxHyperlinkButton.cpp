/*
 * Draws a push button by hand as a hyperlink in one of two styles. Inline style is always
 * underlined, has no padding and is one text line tall. Standalone style uses small-button height
 * and padding, gets a subtle fill while hovered or pressed, and is underlined only on hover.
 * Colors come from UxTheme and are repainted on theme change. A focus ring is drawn only when
 * focus arrived from the keyboard, tracked by the focus handlers.
 */
#include <UxWidgets/UxHyperlinkButton.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxTheme.h>
#include <UxWidgets/UxTypography.h>

#include <QFocusEvent>
#include <QPainter>
#include <QtMath>

UxHyperlinkButton::UxHyperlinkButton(QWidget* parent) : UxHyperlinkButton(QString(), parent)
{
}

UxHyperlinkButton::UxHyperlinkButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFont(UxTypography::getFont(UxTextStyleBody));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

void UxHyperlinkButton::setButtonStyle(int style)
{
    // Any value other than StandaloneStyle becomes InlineStyle; updateGeometry is needed because
    // the size hint depends on the style.
    m_style = style == StandaloneStyle ? StandaloneStyle : InlineStyle;
    updateGeometry();
    update();
}

int UxHyperlinkButton::getButtonStyle() const
{
    return m_style;
}

void UxHyperlinkButton::setTextAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

Qt::Alignment UxHyperlinkButton::getTextAlignment() const
{
    return m_alignment;
}

int UxHyperlinkButton::horizontalPadding() const
{
    return m_style == StandaloneStyle ? getUxButtonMetrics(UxButtonDensitySmall).horizontalPadding : 0;
}

QSize UxHyperlinkButton::sizeHint() const
{
    // The text advance is rounded up and 1 px added; for example, 57.3 becomes 59.
    const int textWidth = qCeil(QFontMetricsF(font()).horizontalAdvance(text())) + 1;
    const int height = m_style == StandaloneStyle ? getUxButtonMetrics(UxButtonDensitySmall).height
                                                  : fontMetrics().height() + 2;
    return QSize(textWidth + 2 * horizontalPadding(), height);
}

QSize UxHyperlinkButton::minimumSizeHint() const
{
    // Equal to sizeHint, so together with the Fixed policy layouts never shrink the link below its
    // text.
    return sizeHint();
}

void UxHyperlinkButton::paintEvent(QPaintEvent*)
{
    UxTheme* t = UxTheme::getInstance();
    QPainter painter(this);
    const bool hover = underMouse() && isEnabled();
    // Precedence is disabled, then pressed, then hovered, then the normal link color.
    const QColor color = t->getCurrentModeSystemColor(!isEnabled() ? UxTheme::TextAccentDisabledColor
                                                      : isDown()   ? UxTheme::TextAccentPressColor
                                                      : hover      ? UxTheme::TextAccentHoverColor
                                                                   : UxTheme::TextLinkColor);
    if (m_style == StandaloneStyle && (hover || isDown())) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(t->getCurrentModeSystemColor(isDown() ? UxTheme::SubtleFillPressColor
                                                               : UxTheme::SubtleFillHoverColor));
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    }
    QFont f = font();
    f.setUnderline(m_style == InlineStyle || hover);
    painter.setFont(f);
    painter.setPen(color);
    const QRect content = rect().adjusted(horizontalPadding(), 0, -horizontalPadding(), 0);
    painter.drawText(content, int(m_alignment) | Qt::TextSingleLine,
                     QFontMetrics(f).elidedText(text(), Qt::ElideRight, content.width()));
    if (hasFocus() && m_keyboardFocus) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(t->getCurrentModeSystemColor(UxTheme::FocusStrokeOuterColor), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
    }
}

void UxHyperlinkButton::focusInEvent(QFocusEvent* event)
{
    // Only Tab, Backtab and shortcut focus count as keyboard focus; a mouse click gives focus
    // without the ring.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason
                      || event->reason() == Qt::ShortcutFocusReason;
    QPushButton::focusInEvent(event);
}

void UxHyperlinkButton::focusOutEvent(QFocusEvent* event)
{
    // Cleared so the ring isn't drawn when focus later returns by mouse.
    m_keyboardFocus = false;
    QPushButton::focusOutEvent(event);
}

#include "UxWidgets/moc_UxHyperlinkButton.cpp"
