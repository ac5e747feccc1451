#include <UxWidgets/UxRadioButton.h>
#include <UxWidgets/UxTheme.h>
#include <UxWidgets/UxTypography.h>

#include <QPainter>
#include <QtMath>

namespace {
constexpr int kRing = 18;
constexpr int kGap = 8;
}

UxRadioButton::UxRadioButton(QWidget* parent)
    : UxRadioButton(QString(), parent)
{
}

UxRadioButton::UxRadioButton(const QString& text, QWidget* parent)
    : QRadioButton(text, parent)
{
    setAttribute(Qt::WA_Hover);
    setFont(UxTypography::getFont(2));
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

UxRadioButton::~UxRadioButton() = default;

QSize UxRadioButton::sizeHint() const
{
    const QFontMetrics fm(font());
    // Two pixels of slack: eliding measures in fractions and would cut a text that fits exactly.
    const int textWidth = text().isEmpty() ? 0 : kGap + qCeil(fm.horizontalAdvance(text())) + 2;
    return QSize(kRing + textWidth, qMax(28, fm.height()));
}

QSize UxRadioButton::minimumSizeHint() const
{
    return sizeHint();
}

bool UxRadioButton::hitButton(const QPoint& pos) const
{
    return rect().contains(pos);
}

void UxRadioButton::paintEvent(QPaintEvent*)
{
    const UxTheme* t = UxTheme::getInstance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool hover = underMouse() && isEnabled();
    const QRectF ring(0.5, (height() - kRing) / 2.0 + 0.5, kRing - 1, kRing - 1);
    if (isChecked()) {
        const auto fill = !isEnabled() ? UxTheme::AccentDisabledColor
                        : isDown()     ? UxTheme::AccentPressColor
                        : hover        ? UxTheme::AccentHoverColor
                                       : UxTheme::AccentRestColor;
        p.setPen(Qt::NoPen);
        p.setBrush(t->getCurrentModeSystemColor(fill));
        p.drawEllipse(ring);
        const qreal dot = isDown() ? 3.0 : hover ? 5.0 : 4.0;
        p.setBrush(t->getCurrentModeSystemColor(UxTheme::TextBackGroundAccentRestColor));
        p.drawEllipse(ring.center(), dot, dot);
    } else {
        p.setPen(t->getCurrentModeSystemColor(isEnabled() ? UxTheme::ControlStrokeStrongColor
                                                          : UxTheme::TextNormalDisabledColor));
        p.setBrush(t->getCurrentModeSystemColor(hover ? UxTheme::ControlFillHoverColor : UxTheme::ControlAltFillColor));
        p.drawEllipse(ring);
    }
    if (!text().isEmpty()) {
        p.setPen(t->getCurrentModeSystemColor(isEnabled() ? UxTheme::TextNormalRestColor
                                                          : UxTheme::TextNormalDisabledColor));
        p.setFont(font());
        const QRect textRect(kRing + kGap, 0, width() - kRing - kGap, height());
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
    }
    if (hasFocus() && focusPolicy() != Qt::NoFocus) {
        p.setPen(QPen(t->getCurrentModeSystemColor(UxTheme::FocusRingColor), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(ring.adjusted(-2, -2, 2, 2));
    }
}
