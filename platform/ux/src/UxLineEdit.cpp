/*
 * A frameless QLineEdit that paints its own rounded box and focus underline beneath the text the
 * base class draws. applyPalette sets the text, placeholder and selection colours from the theme;
 * it runs at construction, on themeChanged and after each style change.
 */
#include <UxWidgets/UxLineEdit.h>

#include <UxWidgets/UxTheme.h>

#include <QEvent>
#include <QPainter>
#include <QStyle>

UxLineEdit::UxLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
    setFrame(false);
    setTextMargins(8, 0, 4, 0);
    setMinimumHeight(32);
    setAttribute(Qt::WA_Hover);
    applyPalette();
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, [this] { applyPalette(); });
}

UxLineEdit::~UxLineEdit() = default;

void UxLineEdit::setClearButtonVisible(bool visible)
{
    setClearButtonEnabled(visible);
}

bool UxLineEdit::getClearButtonVisible() const
{
    return isClearButtonEnabled();
}

void UxLineEdit::applyPalette()
{
    const UxTheme* theme = UxTheme::getInstance();
    QPalette pal = palette();
    // Base is transparent so the box painted in paintEvent shows through the base class's drawing.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, theme->getCurrentModeSystemColor(UxTheme::TextNormalRestColor));
    QColor placeholder = theme->getCurrentModeSystemColor(UxTheme::TextNormalDisabledColor);
    pal.setColor(QPalette::PlaceholderText, placeholder);
    pal.setColor(QPalette::Highlight, theme->getCurrentModeSystemColor(UxTheme::AccentRestColor));
    pal.setColor(QPalette::HighlightedText, theme->getCurrentModeSystemColor(UxTheme::TextBackGroundAccentRestColor));
    setPalette(pal);
    update();
}

bool UxLineEdit::event(QEvent* event)
{
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) {
        const bool result = QLineEdit::event(event);
        // This runs after the base class has handled the style change, so the theme colours are
        // the last ones set.
        if (event->type() == QEvent::StyleChange)
            applyPalette();
        return result;
    }
    return QLineEdit::event(event);
}

void UxLineEdit::paintEvent(QPaintEvent* event)
{
    {
        const UxTheme* theme = UxTheme::getInstance();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Insetting by half a pixel centres the 1 px outline on whole pixels, so it is not smeared
        // across two.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // Fill alpha is 10 with focus and 15 without in dark mode, and 200 in light mode; a
        // disabled field halves it with integer division, e.g. 15 becomes 7 and 200 becomes 100.
        QColor fill = theme->isDarkMode() ? QColor(255, 255, 255, hasFocus() ? 10 : 15) : QColor(255, 255, 255, 200);
        if (!isEnabled())
            fill.setAlpha(fill.alpha() / 2);
        painter.setPen(QPen(theme->isDarkMode() ? QColor(255, 255, 255, 24) : QColor(0, 0, 0, 28), 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 4, 4);
        if (hasFocus()) {
            painter.setPen(QPen(theme->getCurrentModeSystemColor(UxTheme::AccentRestColor), 2));
            // The 2 px accent underline is inset 3 px from each side and runs along the bottom
            // edge of the box.
            painter.drawLine(QPointF(box.left() + 3, box.bottom() - 0.5), QPointF(box.right() - 3, box.bottom() - 0.5));
        }
    }
    QLineEdit::paintEvent(event);
}

#include "UxWidgets/moc_UxLineEdit.cpp"
