/*
 * Implements a themed push button that paints its own background, icon and text instead of using
 * the widget style. Density picks a metrics set through getUxButtonMetrics and a font, and the
 * button style decides whether icon, text or both are laid out. The primary, checked, destructive,
 * neutral and subtle flags choose colours in drawBackground and getCurrentTextColor.
 * setTextWidthByContents fixes the width to the widest of a list of labels and remembers that
 * list, so style, density and font changes recompute it. A focus ring appears only after keyboard
 * focus.
 */
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxTheme.h>
#include <UxWidgets/UxTypography.h>

#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

// Any density outside the three named values falls back to the default set.
UxButtonMetrics getUxButtonMetrics(int density)
{
    switch (density) {
    case UxButtonDensityCompact: return {28, 10, 6, 16};
    case UxButtonDensitySmall: return {24, 8, 4, 12};
    case UxButtonDensityTiny: return {20, 4, 4, 12};
    default: return {32, 12, 8, 16};
    }
}

UxPushButton::UxPushButton(QWidget* parent)
    : UxPushButton(QIcon(), QString(), parent)
{
}

UxPushButton::UxPushButton(const QString& text, QWidget* parent)
    : UxPushButton(QIcon(), text, parent)
{
}

UxPushButton::UxPushButton(const QIcon& icon, const QString& text, QWidget* parent)
    : QPushButton(icon, text, parent)
{
    setAttribute(Qt::WA_Hover);
    setIconSize(QSize(16, 16));
    setFont(UxTypography::getFont(2));
    setCursor(Qt::ArrowCursor);
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

void UxPushButton::setButtonStyle(int style)
{
    m_style = style;
    if (!m_widthTexts.isEmpty())
        setTextWidthByContents(m_widthTexts);
    updateGeometry();
    update();
}

int UxPushButton::getButtonStyle() const
{
    return m_style;
}

void UxPushButton::setDensity(int density)
{
    m_density = density;
    // Densities at or after Small in enum order get the smaller font.
    setFont(UxTypography::getFont(density >= UxButtonDensitySmall ? 1 : 2));
    if (!m_widthTexts.isEmpty())
        setTextWidthByContents(m_widthTexts);
    updateGeometry();
    update();
}

int UxPushButton::getDensity() const
{
    return m_density;
}

UxButtonMetrics UxPushButton::getButtonMetrics() const
{
    return getUxButtonMetrics(m_density);
}

void UxPushButton::setSubtle(bool subtle)
{
    m_subtle = subtle;
    update();
}

bool UxPushButton::getSubtle() const
{
    return m_subtle;
}

void UxPushButton::setPrimary(bool primary)
{
    m_primary = primary;
    update();
}

bool UxPushButton::getPrimary() const
{
    return m_primary;
}

void UxPushButton::setNeutralTheme(bool neutral)
{
    m_neutral = neutral;
    update();
}

bool UxPushButton::getNeutralTheme() const
{
    return m_neutral;
}

void UxPushButton::setDestructive(bool destructive)
{
    m_destructive = destructive;
    update();
}

bool UxPushButton::getDestructive() const
{
    return m_destructive;
}

void UxPushButton::setCornerRadius(int radius)
{
    m_radius = qMax(0, radius);
    update();
}

int UxPushButton::getCornerRadius() const
{
    return m_radius;
}

int UxPushButton::contentWidthFor(const QString& text) const
{
    const UxButtonMetrics m = getButtonMetrics();
    // TextAndIconStyle reserves room for an icon even when none is set.
    const bool hasIcon = !icon().isNull() || m_style == TextAndIconStyle;
    if (m_style == IconOnlyStyle)
        return m.height + decorationWidth();
    // Text width is rounded up, plus 1 px of slack. With padding 12, spacing 8, a 16 px icon and
    // text 40.3 px wide, this gives 24 + 41 + 1 = 66, then 66 + 16 + 8 = 90.
    int w = 2 * m.horizontalPadding + qCeil(QFontMetricsF(font()).horizontalAdvance(text)) + 1;
    if (hasIcon && m_style != TextOnlyStyle)
        w += iconSize().width() + (text.isEmpty() ? 0 : m.spacing);
    return w + decorationWidth();
}

int UxPushButton::decorationWidth() const
{
    return 0;
}

// Fixing the width to the widest label keeps the button from resizing as its text switches among
// them. An empty list leaves the width unchanged but is still stored, which stops later
// recomputation.
void UxPushButton::setTextWidthByContents(const QStringList& texts)
{
    m_widthTexts = texts;
    int w = 0;
    for (const QString& t : texts)
        w = qMax(w, contentWidthFor(t));
    if (w > 0)
        setFixedWidth(w);
}

QSize UxPushButton::calculateSizeHint() const
{
    const UxButtonMetrics m = getButtonMetrics();
    if (m_style == IconOnlyStyle)
        return QSize(contentWidthFor(text()), m.height);
    // Text buttons are never narrower than they are tall.
    return QSize(qMax(m.height, contentWidthFor(text())), m.height);
}

QSize UxPushButton::sizeHint() const
{
    return calculateSizeHint();
}

QSize UxPushButton::minimumSizeHint() const
{
    return calculateSizeHint();
}

QColor UxPushButton::getCurrentTextColor() const
{
    UxTheme* t = UxTheme::getInstance();
    // Accent fill comes from primary, or from checked unless neutral. Checks run disabled,
    // destructive, accent, pressed, then rest, so a disabled destructive button uses the disabled
    // colours.
    const bool accentFill = m_primary || (isCheckable() && isChecked() && !m_neutral);
    if (!isEnabled())
        return t->getCurrentModeSystemColor(accentFill ? UxTheme::TextBackGroundAccentDisabledColor
                                                       : UxTheme::TextNormalDisabledColor);
    if (m_destructive)
        return t->getCurrentModeSystemColor(UxTheme::TitleBarCloseForegroundColor);
    if (accentFill)
        return t->getCurrentModeSystemColor(UxTheme::TextBackGroundAccentRestColor);
    if (isDown())
        return t->getCurrentModeSystemColor(UxTheme::TextNormalPressColor);
    return t->getCurrentModeSystemColor(UxTheme::TextNormalRestColor);
}

UxButtonVisualResult UxPushButton::getCurrentVisualState() const
{
    UxButtonVisualResult v;
    v.enabled = isEnabled();
    v.hovered = underMouse() && isEnabled();
    v.pressed = isDown();
    v.checked = isCheckable() && isChecked();
    v.foreground = getCurrentTextColor();
    return v;
}

void UxPushButton::drawBackground(QPainter& painter)
{
    UxTheme* t = UxTheme::getInstance();
    const bool hover = underMouse() && isEnabled();
    const bool down = isDown();
    const bool checked = isCheckable() && isChecked();
    QColor fill;
    QColor border;
    // Fill priority is destructive, then accent (primary, or checked and not neutral), then
    // neutral checked, then subtle, then the standard control. Only the standard control gets a
    // border, and a subtle button at rest leaves fill invalid, so nothing is drawn.
    if (m_destructive) {
        fill = t->getCurrentModeSystemColor(!isEnabled() ? UxTheme::AccentDisabledColor
                                            : down       ? UxTheme::DestructiveActionPressColor
                                            : hover      ? UxTheme::DestructiveActionHoverColor
                                                         : UxTheme::DestructiveActionBackgroundColor);
    } else if (m_primary || (checked && !m_neutral)) {
        fill = t->getCurrentModeSystemColor(!isEnabled() ? UxTheme::AccentDisabledColor
                                            : down       ? UxTheme::AccentPressColor
                                            : hover      ? UxTheme::AccentHoverColor
                                                         : UxTheme::AccentRestColor);
    } else if (checked) {
        fill = t->getCurrentModeSystemColor(down ? UxTheme::SubtleFillPressColor : UxTheme::SubtleFillSelectedColor);
        // Hovering a checked neutral button blends the hover fill over the selected fill.
        if (hover && !down)
            fill = UxTheme::blendColors(fill, t->getCurrentModeSystemColor(UxTheme::SubtleFillHoverColor));
    } else if (m_subtle) {
        if (down)
            fill = t->getCurrentModeSystemColor(UxTheme::SubtleFillPressColor);
        else if (hover)
            fill = t->getCurrentModeSystemColor(UxTheme::SubtleFillHoverColor);
    } else {
        fill = t->getCurrentModeSystemColor(!isEnabled() ? UxTheme::ControlFillDisabledColor
                                            : down       ? UxTheme::ControlFillPressColor
                                            : hover      ? UxTheme::ControlFillHoverColor
                                                         : UxTheme::ControlFillRestColor);
        border = t->getCurrentModeSystemColor(UxTheme::ControlStrokeRestColor);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1 px border on pixel rows.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (fill.isValid() && fill.alpha() > 0) {
        painter.setPen(border.isValid() ? QPen(border, 1.0) : Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(r, m_radius, m_radius);
    } else if (border.isValid()) {
        painter.setPen(QPen(border, 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(r, m_radius, m_radius);
    }
    // The ring needs m_keyboardFocus, which focusInEvent sets only for keyboard-originated focus.
    if (hasFocus() && focusPolicy() != Qt::NoFocus && m_keyboardFocus) {
        painter.setPen(QPen(t->getCurrentModeSystemColor(UxTheme::FocusStrokeOuterColor), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), m_radius, m_radius);
    }
}

void UxPushButton::drawIconAndText(QPainter& painter, const QRect& rect)
{
    const UxButtonMetrics m = getButtonMetrics();
    const QColor fg = getCurrentTextColor();
    const bool showIcon = !icon().isNull() && m_style != TextOnlyStyle;
    const bool showText = m_style != IconOnlyStyle && !text().isEmpty();
    const QSize is = iconSize();
    const int textWidth = showText ? qCeil(QFontMetricsF(painter.font()).horizontalAdvance(text())) : 0;
    const int total = (showIcon ? is.width() : 0) + (showIcon && showText ? m.spacing : 0) + textWidth;
    // Icon, spacing and text are centred as one group; a group wider than the rect starts at its
    // left edge.
    int x = rect.left() + qMax(0, (rect.width() - total) / 2);
    if (showIcon) {
        const QRect iconRect(x, rect.top() + (rect.height() - is.height()) / 2, is.width(), is.height());
        QPixmap pm = icon().pixmap(is, isEnabled() ? QIcon::Normal : QIcon::Disabled, isChecked() ? QIcon::On : QIcon::Off);
        // On accent or destructive fills the icon is recoloured: SourceIn keeps each pixel's alpha
        // and replaces its colour with the foreground, so the glyph matches the text.
        const bool onFill = m_primary || m_destructive || (isCheckable() && isChecked() && !m_neutral);
        if (onFill && !pm.isNull()) {
            QPainter tint(&pm);
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(pm.rect(), fg);
        }
        painter.drawPixmap(iconRect, pm);
        x += is.width() + (showText ? m.spacing : 0);
    }
    if (showText) {
        painter.setPen(fg);
        const int available = rect.right() - x + 1;
        // Text that does not fit is elided to the available width, while the draw rect stays at
        // least as wide as the full text.
        const QRect textRect(x, rect.top(), qMax(textWidth, available), rect.height());
        const QString shown = textWidth <= available ? text()
                                                     : painter.fontMetrics().elidedText(text(), Qt::ElideRight, available);
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
    }
}

void UxPushButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawBackground(painter);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const UxButtonMetrics m = getButtonMetrics();
    // Padding applies only to text styles; icon-only content uses the whole rect.
    const QRect content = m_style == IconOnlyStyle ? rect() : rect().adjusted(m.horizontalPadding, 0, -m.horizontalPadding, 0);
    painter.setFont(font());
    drawIconAndText(painter, content);
}

void UxPushButton::focusInEvent(QFocusEvent* event)
{
    // Tab, backtab and shortcut focus count as keyboard focus; a mouse click leaves the flag
    // false, so no ring is painted.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason
                      || event->reason() == Qt::ShortcutFocusReason;
    QPushButton::focusInEvent(event);
}

void UxPushButton::focusOutEvent(QFocusEvent* event)
{
    m_keyboardFocus = false;
    QPushButton::focusOutEvent(event);
}

void UxPushButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    // The base handler runs first, so font() already holds the new font when the fixed width is
    // recomputed.
    if (event->type() == QEvent::FontChange && !m_widthTexts.isEmpty())
        setTextWidthByContents(m_widthTexts);
}

#include "UxWidgets/moc_UxPushButton.cpp"
