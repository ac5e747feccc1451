#pragma once

#include <QColor>
#include <QLabel>

// A label with a text style (UxTextStyle, 1..6) and the theme's text colour. Unlike QLabel it shows its text
// as plain text unless setTextFormat asks for rich text. Without a text colour of its own it follows the
// theme (system colour 0).
class UxLabel : public QLabel
{
    Q_OBJECT
public:
    explicit UxLabel(QWidget* parent = nullptr);
    explicit UxLabel(const QString& text, QWidget* parent = nullptr);

    void setTextStyle(int textStyle);
    int getTextStyle() const;
    // A fixed text colour; an invalid colour goes back to the theme colour.
    void setTextColor(const QColor& color);
    QColor getTextColor() const;

private:
    void applyStyle();

    int m_textStyle = 2;
    QColor m_color;
    bool m_applying = false;
};
