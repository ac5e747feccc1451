#pragma once

#include <UxWidgets/UxPushButton.h>

#include <QColor>

// A push button with the library's emphasis styles on top of UxPushButton: the primary (accent) fill, a
// special style, and a custom theme colour that replaces the accent.
//
// Special styles: 0 normal (the UxPushButton look), 1 critical (the destructive fill with light text, used for
// irreversible actions such as uninstalling). The second argument of setSpecialStyle is the variant, 0 filled.
class UxStyleButton : public UxPushButton
{
    Q_OBJECT
public:
    explicit UxStyleButton(QWidget* parent = nullptr);
    explicit UxStyleButton(const QString& text, QWidget* parent = nullptr);
    ~UxStyleButton() override;

    void setSpecialStyle(int style, int variant = 0);
    int getSpecialStyle() const;
    int getSpecialStyleVariant() const;

    // The fill used in place of the accent while the button is primary; an invalid or fully transparent
    // colour resets to the theme accent.
    void setCustomThemeColor(const QColor& color);
    QColor getCustomThemeColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_specialStyle = 0;
    int m_variant = 0;
    QColor m_customColor;
};
