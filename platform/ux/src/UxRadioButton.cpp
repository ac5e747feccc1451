/*
 * Draws a radio button in the library's theme. When checked it shows an accent-filled disc with a
 * centre dot; otherwise it shows an outlined ring. The label and an optional focus ring follow.
 * Sizing and label drawing are handed to the uxindicator helpers. Colours are looked up from
 * UxTheme on every paint, so a theme change only needs a repaint.
 */
#include <UxWidgets/UxRadioButton.h>
#include "UxIndicatorButton.h"

#include <UxWidgets/UxTheme.h>
#include <UxWidgets/UxTypography.h>

#include <QPainter>

UxRadioButton::UxRadioButton(QWidget* parent)
    : UxRadioButton(QString(), parent)
{
}

UxRadioButton::UxRadioButton(const QString& text, QWidget* parent)
    : QRadioButton(text, parent)
{
    // WA_Hover makes Qt repaint on enter and leave, which the hover colours and the larger dot in
    // paintEvent rely on.
    setAttribute(Qt::WA_Hover);
    setFont(UxTypography::getFont(2));
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

UxRadioButton::~UxRadioButton() = default;

QSize UxRadioButton::sizeHint() const
{
    return uxindicator::sizeHint(*this);
}

QSize UxRadioButton::minimumSizeHint() const
{
    return sizeHint();
}

bool UxRadioButton::hitButton(const QPoint& pos) const
{
    // The whole widget rectangle counts as the button, so a click on the label toggles it as well
    // as a click on the ring.
    return rect().contains(pos);
}

void UxRadioButton::paintEvent(QPaintEvent*)
{
    const UxTheme* t = UxTheme::getInstance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool hover = underMouse() && isEnabled();
    constexpr int side = uxindicator::Indicator;
    // A square of side-1, offset by half a pixel and centred vertically, so the 1px outline of the
    // unchecked ring falls on pixel centres.
    const QRectF ring(0.5, (height() - side) / 2.0 + 0.5, side - 1, side - 1);
    if (isChecked()) {
        const auto fill = !isEnabled() ? UxTheme::AccentDisabledColor
                        : isDown()     ? UxTheme::AccentPressColor
                        : hover        ? UxTheme::AccentHoverColor
                                       : UxTheme::AccentRestColor;
        p.setPen(Qt::NoPen);
        p.setBrush(t->getCurrentModeSystemColor(fill));
        p.drawEllipse(ring);
        // Dot radius is 3 when pressed, 5 on hover and 4 at rest; a press is tested first, so it
        // wins over hover.
        const qreal dot = isDown() ? 3.0 : hover ? 5.0 : 4.0;
        p.setBrush(t->getCurrentModeSystemColor(UxTheme::TextBackGroundAccentRestColor));
        p.drawEllipse(ring.center(), dot, dot);
    } else {
        p.setPen(t->getCurrentModeSystemColor(isEnabled() ? UxTheme::ControlStrokeStrongColor
                                                          : UxTheme::TextNormalDisabledColor));
        p.setBrush(t->getCurrentModeSystemColor(hover ? UxTheme::ControlFillHoverColor : UxTheme::ControlAltFillColor));
        p.drawEllipse(ring);
    }
    uxindicator::drawText(p, *this);
    if (hasFocus() && focusPolicy() != Qt::NoFocus) {
        p.setPen(QPen(t->getCurrentModeSystemColor(UxTheme::FocusRingColor), 1.5));
        p.setBrush(Qt::NoBrush);
        // The focus ring sits 2px outside the indicator ring on every side.
        p.drawEllipse(ring.adjusted(-2, -2, 2, 2));
    }
}

#include "UxWidgets/moc_UxRadioButton.cpp"
