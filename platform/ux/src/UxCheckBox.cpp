/*
 * A QCheckBox that paints itself. A rounded box, uxindicator::Indicator pixels square, is
 * vertically centred at the left. When checked it is filled with the accent colour and shows a
 * tick, or a dash for partially checked; when unchecked it is outlined. The text is drawn by
 * uxindicator::drawText, and a focus ring surrounds the box. Sizing comes from
 * uxindicator::sizeHint, and theme changes trigger a repaint.
 */
#include <UxWidgets/UxCheckBox.h>
#include "UxIndicatorButton.h"

#include <UxWidgets/UxTheme.h>
#include <UxWidgets/UxTypography.h>

#include <QPainter>
#include <QPainterPath>

UxCheckBox::UxCheckBox(QWidget* parent)
    : UxCheckBox(QString(), parent)
{
}

UxCheckBox::UxCheckBox(const QString& text, QWidget* parent)
    : QCheckBox(text, parent)
{
    setAttribute(Qt::WA_Hover);
    setFont(UxTypography::getFont(2));
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

UxCheckBox::~UxCheckBox() = default;

QSize UxCheckBox::sizeHint() const
{
    return uxindicator::sizeHint(*this);
}

QSize UxCheckBox::minimumSizeHint() const
{
    // The minimum equals the hint, so layouts never squeeze the box and text below their natural
    // size.
    return sizeHint();
}

bool UxCheckBox::hitButton(const QPoint& pos) const
{
    // The whole widget rect counts as the button, text and gaps included.
    return rect().contains(pos);
}

void UxCheckBox::paintEvent(QPaintEvent*)
{
    UxTheme* t = UxTheme::getInstance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Partially checked counts as on, so it gets the accent fill, with a dash instead of a tick.
    const bool on = checkState() != Qt::Unchecked;
    const bool hover = underMouse() && isEnabled();
    constexpr int side = uxindicator::Indicator;
    // The half-pixel offset and side - 1 keep the 1 px outline on whole pixels; the top is (height
    // - side) / 2.
    const QRectF box(0.5, (height() - side) / 2.0 + 0.5, side - 1, side - 1);
    if (on) {
        // Precedence: disabled, then pressed, then hover, then rest.
        const auto fill = !isEnabled() ? UxTheme::AccentDisabledColor
                        : isDown()     ? UxTheme::AccentPressColor
                        : hover        ? UxTheme::AccentHoverColor
                                       : UxTheme::AccentRestColor;
        p.setPen(Qt::NoPen);
        p.setBrush(t->getCurrentModeSystemColor(fill));
        p.drawRoundedRect(box, 4, 4);
        QPen pen(t->getCurrentModeSystemColor(isEnabled() ? UxTheme::TextBackGroundAccentRestColor
                                                          : UxTheme::TextBackGroundAccentDisabledColor),
                 1.6);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        if (checkState() == Qt::PartiallyChecked) {
            // The dash runs along the box's vertical centre, 5 px in from each side.
            p.drawLine(QPointF(box.left() + 5, box.center().y()), QPointF(box.right() - 5, box.center().y()));
        } else {
            // The tick is a short stroke down and right, then a long one up to near the top right
            // corner.
            QPainterPath mark;
            mark.moveTo(box.left() + 4.5, box.center().y() + 0.5);
            mark.lineTo(box.left() + 7.5, box.center().y() + 3.5);
            mark.lineTo(box.right() - 4, box.top() + 5.5);
            p.drawPath(mark);
        }
    } else {
        p.setPen(t->getCurrentModeSystemColor(isEnabled() ? UxTheme::ControlStrokeStrongColor
                                                          : UxTheme::TextNormalDisabledColor));
        p.setBrush(t->getCurrentModeSystemColor(hover ? UxTheme::ControlFillHoverColor : UxTheme::ControlAltFillColor));
        p.drawRoundedRect(box, 4, 4);
    }
    uxindicator::drawText(p, *this);
    // The ring sits 2 px outside the box and is drawn only while the box has focus and can take
    // it.
    if (hasFocus() && focusPolicy() != Qt::NoFocus) {
        p.setPen(QPen(t->getCurrentModeSystemColor(UxTheme::FocusRingColor), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(-2, -2, 2, 2), 5, 5);
    }
}

#include "UxWidgets/moc_UxCheckBox.cpp"
