#pragma once

#include <UxWidgets/UxButtonVisualResolver.h>

#include <QPushButton>
#include <QStringList>

// Button densities: 0 standard, 1 compact, 2 small, 3 tiny.
enum UxButtonDensity {
    UxButtonDensityStandard = 0,
    UxButtonDensityCompact = 1,
    UxButtonDensitySmall = 2,
    UxButtonDensityTiny = 3,
};

// Metrics of a button density, in px.
struct UxButtonMetrics {
    int height = 32;
    int horizontalPadding = 12;
    int spacing = 8;        // between icon and text
    int iconSize = 16;
};

// The metrics of a density; needs no widget and no application object.
UxButtonMetrics getUxButtonMetrics(int density);

// The library's push button: rounded, themed, with a style (what it shows), a density (how large it is) and
// a look (standard, subtle, primary, neutral).
class UxPushButton : public QPushButton
{
    Q_OBJECT
public:
    // What the button shows.
    enum UxPushButtonStyle {
        StandardStyle = 0,     // text, with the icon before it when there is one
        TextAndIconStyle = 1,  // icon and text, the icon always given room
        TextOnlyStyle = 2,     // text only
        IconOnlyStyle = 3,     // icon only (square)
    };
    Q_ENUM(UxPushButtonStyle)

    explicit UxPushButton(QWidget* parent = nullptr);
    explicit UxPushButton(const QString& text, QWidget* parent = nullptr);
    UxPushButton(const QIcon& icon, const QString& text, QWidget* parent = nullptr);

    void setButtonStyle(int style);
    int getButtonStyle() const;
    void setDensity(int density);
    int getDensity() const;
    UxButtonMetrics getButtonMetrics() const;
    // Subtle: no fill or border until hovered.
    void setSubtle(bool subtle);
    bool getSubtle() const;
    // Primary: filled with the accent colour.
    void setPrimary(bool primary);
    bool getPrimary() const;
    // Neutral theme: a checked button is shown with a neutral fill instead of the accent.
    void setNeutralTheme(bool neutral);
    bool getNeutralTheme() const;
    // Destructive: filled with the destructive colour.
    void setDestructive(bool destructive);
    bool getDestructive() const;
    void setCornerRadius(int radius);
    int getCornerRadius() const;
    // Fixes the width to fit the widest of `texts` with the icon, padding and decoration, so the button keeps
    // its width when its text switches; kept in step with later density, style and font changes.
    void setTextWidthByContents(const QStringList& texts);

    QColor getCurrentTextColor() const;
    // The state the button is drawn in now (enabled, hovered, pressed, checked) with its text colour.
    UxButtonVisualResult getCurrentVisualState() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Draws the icon and text into the content rectangle (inside the padding).
    virtual void drawIconAndText(QPainter& painter, const QRect& rect);
    // The size the button asks for.
    virtual QSize calculateSizeHint() const;
    // Room a subclass draws into beside the icon and text (a chevron, a glyph), counted in every width the
    // button asks for or fixes, setTextWidthByContents included; 0 here.
    virtual int decorationWidth() const;
    void drawBackground(QPainter& painter);
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int contentWidthFor(const QString& text) const;

    int m_style = StandardStyle;
    int m_density = UxButtonDensityStandard;
    bool m_subtle = false;
    bool m_primary = false;
    bool m_neutral = false;
    bool m_destructive = false;
    int m_radius = 4;
    QStringList m_widthTexts;
    bool m_keyboardFocus = false;
};
