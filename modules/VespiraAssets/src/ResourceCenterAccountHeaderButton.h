#pragma once

#include <UxWidgets/UxPushButton.h>

// The account button of the resource-centre header: a round avatar with a person glyph, the account (or the
// sign-in state) on the first line and a detail line below it. The owner sets texts and attention; the base
// button draws background and border. GUI thread only.
class ResourceCenterAccountHeaderButton : public UxPushButton
{
    Q_OBJECT
public:
    explicit ResourceCenterAccountHeaderButton(QWidget* parent = nullptr);

    // Stores both lines; equal texts change nothing (no re-layout, no repaint).
    void setAccountTexts(const QString& primaryText, const QString& secondaryText);
    QString primaryText() const { return m_primaryText; }
    QString secondaryText() const { return m_secondaryText; }
    // 1 when the last automatic sign-in failed: an error ring round the avatar and an error-coloured detail
    // line. Repaints only when the value changes.
    void setAttention(int attention);
    int attention() const { return m_attention; }

    static constexpr int AvatarSize = 48;
    static constexpr int AvatarLeft = 20;
    static constexpr int TextLeft = 80;
    static constexpr int TextRightMargin = 22;

protected:
    QSize calculateSizeHint() const override;
    void drawIconAndText(QPainter& painter, const QRect& rect) override;

private:
    QString m_primaryText;
    QString m_secondaryText;
    int m_attention = 0;
};
