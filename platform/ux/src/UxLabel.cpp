/*
 * A plain-text QLabel that takes its font from a numeric text style and its palette from the
 * theme. Each setter stores its value and calls applyStyle, and a themeChanged connection calls it
 * again so the colours follow the current mode.
 */
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxTheme.h>
#include <UxWidgets/UxTypography.h>

#include <QEvent>

UxLabel::UxLabel(QWidget* parent)
    : UxLabel(QString(), parent)
{
}

UxLabel::UxLabel(const QString& text, QWidget* parent)
    : QLabel(parent)
{
    // Plain text shows any markup in the string as it is, instead of interpreting it.
    setTextFormat(Qt::PlainText);
    setText(text);
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, &UxLabel::applyStyle);
    applyStyle();
}

void UxLabel::setTextStyle(int textStyle)
{
    m_textStyle = textStyle;
    applyStyle();
}

int UxLabel::getTextStyle() const
{
    return m_textStyle;
}

void UxLabel::setTextColor(const QColor& color)
{
    m_color = color;
    applyStyle();
}

QColor UxLabel::getTextColor() const
{
    // An invalid colour, such as a default-constructed QColor, means there is no override and the
    // theme's normal text colour is returned, so setTextColor(QColor()) goes back to following the
    // theme.
    return m_color.isValid() ? m_color : UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::TextNormalRestColor);
}

void UxLabel::applyStyle()
{
    // The flag makes a call that arrives while the font and palette are being set return at once
    // instead of recursing.
    if (m_applying)
        return;
    m_applying = true;
    setFont(UxTypography::getFont(m_textStyle));
    UxTheme* theme = UxTheme::getInstance();
    QPalette pal = palette();
    pal.setColor(QPalette::Active, QPalette::WindowText, getTextColor());
    pal.setColor(QPalette::Inactive, QPalette::WindowText, getTextColor());
    pal.setColor(QPalette::Disabled, QPalette::WindowText,
                 theme->getCurrentModeSystemColor(UxTheme::TextNormalDisabledColor));
    pal.setColor(QPalette::Link, theme->getCurrentModeSystemColor(UxTheme::TextLinkColor));
    setPalette(pal);
    m_applying = false;
}

#include "UxWidgets/moc_UxLabel.cpp"
