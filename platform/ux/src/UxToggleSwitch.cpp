/*
 * Draws a checkable on/off switch: a 40 by 20 pill track with a round knob and, when text is made
 * visible, a label to its right. sizeHint fixes the size to the track plus a 2 px focus margin
 * and, with text, the gap plus the widest label. paintEvent takes every colour from the current
 * theme according to the checked, hovered, pressed and enabled state. When no text is set, the
 * label is a translated On or Off.
 */
#include <UxWidgets/UxToggleSwitch.h>

#include <UxWidgets/UxFocusIndicatorHelper.h>
#include <UxWidgets/UxTheme.h>
#include <UxWidgets/UxTypography.h>

#include <QEvent>
#include <QPainter>
#include <QtMath>

namespace {
constexpr int kTrackWidth = 40;
constexpr int kTrackHeight = 20;
constexpr int kGap = 12;
constexpr int kMargin = 2; // room for the focus ring
}

UxToggleSwitch::UxToggleSwitch(QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    // WA_Hover makes entering and leaving the widget repaint it, so the hover colours follow the
    // mouse.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setFont(UxTypography::getFont(2));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

UxToggleSwitch::~UxToggleSwitch() = default;

void UxToggleSwitch::setTextVisible(bool visible)
{
    if (m_textVisible == visible)
        return;
    m_textVisible = visible;
    // Showing or hiding the text changes the width, so the layout must ask for sizeHint again.
    updateGeometry();
    update();
}

bool UxToggleSwitch::getTextVisible() const
{
    return m_textVisible;
}

QString UxToggleSwitch::displayText() const
{
    if (!text().isEmpty())
        return text();
    return isChecked() ? tr("On") : tr("Off");
}

QSize UxToggleSwitch::sizeHint() const
{
    int width = kTrackWidth + 2 * kMargin;
    if (m_textVisible) {
        // Wide enough for either state text, so the switch keeps its width when toggled.
        const QFontMetrics fm(font());
        // With text hidden the hint is 44 by 24. If On and Off measure 14 and 20 px, the width is
        // 44 + 12 + 20 = 76, and the height is the larger of 24 and the font height.
        const int textWidth = text().isEmpty()
                                  ? qMax(fm.horizontalAdvance(tr("On")), fm.horizontalAdvance(tr("Off")))
                                  : fm.horizontalAdvance(text());
        width += kGap + textWidth;
    }
    return QSize(width, qMax(kTrackHeight + 2 * kMargin, m_textVisible ? fontMetrics().height() : 0));
}

QSize UxToggleSwitch::minimumSizeHint() const
{
    // Minimum equals the hint, so layouts never shrink the switch below it.
    return sizeHint();
}

bool UxToggleSwitch::hitButton(const QPoint& pos) const
{
    // Any point in the widget, text included, toggles it.
    return rect().contains(pos);
}

void UxToggleSwitch::changeEvent(QEvent* event)
{
    // A new language can change the On and Off widths, and a new font changes the metrics, so the
    // hint is recomputed.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::FontChange)
        updateGeometry();
    QAbstractButton::changeEvent(event);
}

void UxToggleSwitch::paintEvent(QPaintEvent*)
{
    const UxTheme* theme = UxTheme::getInstance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    const bool hover = isEnabled() && underMouse();
    // The half-pixel offset and the one-pixel-smaller size put the 1 px stroke on pixel centres.
    // At height 24 the track is (2.5, 2.5, 39, 19) with radius 9.5.
    const QRectF track(kMargin + 0.5, (height() - kTrackHeight) / 2.0 + 0.5, kTrackWidth - 1, kTrackHeight - 1);
    const qreal radius = track.height() / 2.0;

    QColor knob;
    if (on) {
        const auto fill = !isEnabled() ? UxTheme::AccentDisabledColor
                        : isDown()     ? UxTheme::AccentPressColor
                        : hover        ? UxTheme::AccentHoverColor
                                       : UxTheme::AccentRestColor;
        p.setPen(Qt::NoPen);
        p.setBrush(theme->getCurrentModeSystemColor(fill));
        p.drawRoundedRect(track, radius, radius);
        knob = theme->getCurrentModeSystemColor(isEnabled() ? UxTheme::TextBackGroundAccentRestColor
                                                            : UxTheme::TextBackGroundAccentDisabledColor);
    } else {
        const QColor stroke = theme->getCurrentModeSystemColor(isEnabled() ? UxTheme::ControlStrokeStrongColor
                                                                           : UxTheme::TextNormalDisabledColor);
        p.setPen(QPen(stroke, 1));
        p.setBrush(theme->getCurrentModeSystemColor(hover ? UxTheme::ControlFillHoverColor
                                                          : UxTheme::ControlAltFillColor));
        p.drawRoundedRect(track, radius, radius);
        knob = theme->getCurrentModeSystemColor(isEnabled() ? UxTheme::TextNormalSecondaryColor
                                                            : UxTheme::TextNormalDisabledColor);
    }
    // The knob grows from 6 to 6.5 on hover and to 7 while pressed.
    const qreal knobRadius = isDown() ? 7.0 : hover ? 6.5 : 6.0;
    // The knob centre sits one radius in from an end: x = 32 when on and 12 when off, in the
    // example above.
    const qreal knobX = on ? track.right() - radius : track.left() + radius;
    p.setPen(Qt::NoPen);
    p.setBrush(knob);
    p.drawEllipse(QPointF(knobX, track.center().y()), knobRadius, knobRadius);

    if (m_textVisible) {
        p.setPen(theme->getCurrentModeSystemColor(isEnabled() ? UxTheme::TextNormalRestColor
                                                              : UxTheme::TextNormalDisabledColor));
        p.setFont(font());
        // Text starts at 2 + 40 + 12 = 54 and is elided to fit the remaining width.
        const int left = kMargin + kTrackWidth + kGap;
        const QRect textRect(left, 0, width() - left, height());
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   fontMetrics().elidedText(displayText(), Qt::ElideRight, textRect.width()));
    }
    // The ring sits 2 px outside the track, within the 2 px margin, and is drawn only when the
    // helper reports focus indicators as visible.
    if (hasFocus() && UxFocusIndicatorHelper::getFocusIndicatorVisible()) {
        p.setPen(QPen(theme->getCurrentModeSystemColor(UxTheme::FocusRingColor), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track.adjusted(-2, -2, 2, 2), radius + 2, radius + 2);
    }
}

#include "UxWidgets/moc_UxToggleSwitch.cpp"
