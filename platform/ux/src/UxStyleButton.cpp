/*
 * Push button that can switch to a destructive special style and can fill its primary, enabled
 * state with a caller-chosen colour instead of the theme accent. Setters store state and request a
 * repaint. Each paint either defers to the base button or draws its own rounded fill, then reuses
 * the base icon-and-text drawing.
 */
#include <UxWidgets/UxStyleButton.h>
#include <UxWidgets/UxTheme.h>

#include <QPainter>
#include <QPainterPath>

UxStyleButton::UxStyleButton(QWidget* parent) : UxPushButton(parent) {}

UxStyleButton::UxStyleButton(const QString& text, QWidget* parent) : UxPushButton(text, parent) {}

UxStyleButton::~UxStyleButton() = default;

void UxStyleButton::setSpecialStyle(int style, int variant)
{
    // Any style but 1 becomes 0, and only style 1 marks the button destructive.
    m_specialStyle = style == 1 ? 1 : 0;
    m_variant = variant;
    setDestructive(m_specialStyle == 1);
    update();
}

int UxStyleButton::getSpecialStyle() const
{
    return m_specialStyle;
}

int UxStyleButton::getSpecialStyleVariant() const
{
    return m_variant;
}

void UxStyleButton::setCustomThemeColor(const QColor& color)
{
    // Invalid or fully transparent colours are stored as an invalid QColor, which paintEvent reads
    // as no custom colour.
    m_customColor = (color.isValid() && color.alpha() > 0) ? color : QColor();
    update();
}

QColor UxStyleButton::getCustomThemeColor() const
{
    return m_customColor;
}

void UxStyleButton::paintEvent(QPaintEvent* event)
{
    // The custom colour stands in for the accent only; disabled and special-style buttons keep the theme.
    if (!m_customColor.isValid() || !getPrimary() || m_specialStyle != 0 || !isEnabled()) {
        UxPushButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QColor fill = m_customColor;
    // Pressed darkens by 15% and hover lightens by 8%; pressed takes priority when both hold.
    if (isDown())
        fill = fill.darker(115);
    else if (underMouse())
        fill = fill.lighter(108);
    QPainterPath path;
    const qreal r = getCornerRadius();
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    painter.fillPath(path, fill);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const UxButtonMetrics m = getButtonMetrics();
    painter.setFont(font());
    drawIconAndText(painter, rect().adjusted(m.horizontalPadding, 0, -m.horizontalPadding, 0));
}

#include "UxWidgets/moc_UxStyleButton.cpp"
