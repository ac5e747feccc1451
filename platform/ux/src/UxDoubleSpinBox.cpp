/*
 * Paints a double spin box in the theme's look: a rounded frameless box, an accent underline when
 * focused, and chevron step buttons with a hover highlight. Theme colours are pushed into the
 * palette of both the widget and its line edit at construction, on each theme change and after
 * style changes. paintEvent then draws the box and the step buttons over the style's own
 * step-button areas.
 */
#include <UxWidgets/UxDoubleSpinBox.h>

#include <UxWidgets/UxTheme.h>
#include <UxWidgets/UxTypography.h>

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionSpinBox>

namespace {
// Minimum height in pixels, applied to both size hints.
constexpr int kHeight = 32;

// Draws a caret 7 px wide and 4 px tall centred in box: for up, h is -2, so the ends sit 2 px
// below the centre and the tip 2 px above, giving an upward point.
void drawChevron(QPainter& p, const QRectF& box, bool up)
{
    const QPointF c = box.center();
    const qreal w = 3.5;
    const qreal h = up ? -2.0 : 2.0;
    QPainterPath path;
    path.moveTo(c.x() - w, c.y() - h);
    path.lineTo(c.x(), c.y() + h);
    path.lineTo(c.x() + w, c.y() - h);
    p.drawPath(path);
}
}

UxDoubleSpinBox::UxDoubleSpinBox(QWidget* parent)
    : QDoubleSpinBox(parent)
{
    setFrame(false);
    // Needed so hover events arrive and the step-button highlight can follow the cursor.
    setAttribute(Qt::WA_Hover);
    setFont(UxTypography::getFont(2));
    setMinimumHeight(kHeight);
    lineEdit()->setTextMargins(6, 0, 0, 0);
    applyPalette();
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, [this] { applyPalette(); });
}

UxDoubleSpinBox::~UxDoubleSpinBox() = default;

void UxDoubleSpinBox::applyPalette()
{
    const UxTheme* theme = UxTheme::getInstance();
    QPalette pal = palette();
    // A transparent base lets the box painted in paintEvent show through the line edit.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, theme->getCurrentModeSystemColor(UxTheme::TextNormalRestColor));
    pal.setColor(QPalette::Disabled, QPalette::Text, theme->getCurrentModeSystemColor(UxTheme::TextNormalDisabledColor));
    pal.setColor(QPalette::Highlight, theme->getCurrentModeSystemColor(UxTheme::AccentRestColor));
    pal.setColor(QPalette::HighlightedText, theme->getCurrentModeSystemColor(UxTheme::TextBackGroundAccentRestColor));
    setPalette(pal);
    // The line edit is a child that paints the text itself, so it needs the same colours.
    lineEdit()->setPalette(pal);
    update();
}

bool UxDoubleSpinBox::event(QEvent* event)
{
    // The base handles the event first; the extra work here only refreshes colours or repaints.
    const bool result = QDoubleSpinBox::event(event);
    if (event->type() == QEvent::StyleChange)
        applyPalette();
    else if (event->type() == QEvent::HoverMove || event->type() == QEvent::HoverLeave)
        update();
    return result;
}

QSize UxDoubleSpinBox::sizeHint() const
{
    QSize size = QDoubleSpinBox::sizeHint();
    // Adds 8 px of width and never reports less than kHeight; a base hint of 80x26 becomes 88x32.
    return QSize(size.width() + 8, qMax(size.height(), kHeight));
}

QSize UxDoubleSpinBox::minimumSizeHint() const
{
    QSize size = QDoubleSpinBox::minimumSizeHint();
    return QSize(size.width(), qMax(size.height(), kHeight));
}

void UxDoubleSpinBox::paintEvent(QPaintEvent*)
{
    const UxTheme* theme = UxTheme::getInstance();
    const bool dark = theme->isDarkMode();
    const bool focused = hasFocus();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    // Inset by half a pixel so the 1 px stroke lands on whole pixels.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Alpha is 10 when focused and 15 when not in dark mode, 200 in light mode; a disabled box
    // halves it, so 15 becomes 7.
    QColor fill = dark ? QColor(255, 255, 255, focused ? 10 : 15) : QColor(255, 255, 255, 200);
    if (!isEnabled())
        fill.setAlpha(fill.alpha() / 2);
    p.setPen(QPen(dark ? QColor(255, 255, 255, 24) : QColor(0, 0, 0, 28), 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, 4, 4);
    if (focused) {
        p.setPen(QPen(theme->getCurrentModeSystemColor(UxTheme::AccentRestColor), 2));
        // A 2 px accent line along the bottom, inset 3 px from each end to clear the rounded
        // corners.
        p.drawLine(QPointF(box.left() + 3, box.bottom() - 0.5), QPointF(box.right() - 3, box.bottom() - 0.5));
    }
    if (buttonSymbols() == NoButtons)
        return;

    // The step buttons keep the style's hit areas; only their look is ours.
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    // Paint events carry no cursor position, so it is taken from the global cursor.
    const QPoint cursor = mapFromGlobal(QCursor::pos());
    const StepEnabled steps = stepEnabled();
    for (const bool up : {true, false}) {
        const QRect area =
            style()->subControlRect(QStyle::CC_SpinBox, &option, up ? QStyle::SC_SpinBoxUp : QStyle::SC_SpinBoxDown, this);
        const bool enabled = isEnabled() && (steps & (up ? StepUpEnabled : StepDownEnabled));
        // The hover fill is drawn only for a step that can still change the value, and only while
        // the cursor is inside its area.
        if (enabled && underMouse() && area.contains(cursor)) {
            p.setPen(Qt::NoPen);
            p.setBrush(theme->getCurrentModeSystemColor(UxTheme::SubtleFillHoverColor));
            p.drawRoundedRect(QRectF(area).adjusted(1, 1, -2, -1), 3, 3);
        }
        QPen pen(theme->getCurrentModeSystemColor(enabled ? UxTheme::TextNormalSecondaryColor
                                                          : UxTheme::TextNormalDisabledColor),
                 1.2);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        drawChevron(p, QRectF(area), up);
    }
}

#include "UxWidgets/moc_UxDoubleSpinBox.cpp"
