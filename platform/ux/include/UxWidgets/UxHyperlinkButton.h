#pragma once

#include <QPushButton>

// A button that looks like a link: link-coloured text, no fill, the hand cursor. Clicks, keyboard activation
// and focus are QPushButton's.
class UxHyperlinkButton : public QPushButton
{
    Q_OBJECT
public:
    enum UxHyperlinkButtonStyle {
        InlineStyle = 0,      // underlined at rest, for links inside running text
        StandaloneStyle = 1,  // underlined only while hovered, with the padding of a small button
    };
    Q_ENUM(UxHyperlinkButtonStyle)

    explicit UxHyperlinkButton(QWidget* parent = nullptr);
    explicit UxHyperlinkButton(const QString& text, QWidget* parent = nullptr);

    void setButtonStyle(int style);
    int getButtonStyle() const;
    // Where the text sits inside the button when it is wider than its text (default: left, vertically centred).
    void setTextAlignment(Qt::Alignment alignment);
    Qt::Alignment getTextAlignment() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int horizontalPadding() const;

    int m_style = InlineStyle;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool m_keyboardFocus = false;
};
