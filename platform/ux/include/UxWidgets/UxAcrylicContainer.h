#pragma once

#include <QPointer>
#include <QWidget>

// How strongly the panel covers what lies behind it: 0 thin, 1 base, 2 thick.
enum UxAcrylicLevel {
    UxAcrylicLevelThin = 0,
    UxAcrylicLevelBase = 1,
    UxAcrylicLevelThick = 2,
};

// The numeric parameters of the panel material, in this order. The blurred backdrop of the original
// material does not exist here: the panel is a translucent themed fill with a highlight rim.
struct UxAcrylicConfig
{
    double tintOpacity = 0.78;       // share of the theme's layer colour in the fill (before the level)
    double highlightOpacity = 0.2;   // opacity of the rim highlight
    double highlightWidth = 1.0;     // rim highlight width, px
    double backdropSaturation = 1.25; // kept as a value: there is no blurred backdrop to saturate here
    double cornerRadius = 8.0;       // px
    double borderWidth = 1.0;        // px

    bool operator==(const UxAcrylicConfig& o) const
    {
        return tintOpacity == o.tintOpacity && highlightOpacity == o.highlightOpacity
            && highlightWidth == o.highlightWidth && backdropSaturation == o.backdropSaturation
            && cornerRadius == o.cornerRadius && borderWidth == o.borderWidth;
    }
    bool operator!=(const UxAcrylicConfig& o) const { return !(*this == o); }
};

// A frame around overlay content: a translucent rounded panel in the theme's layer colour, dark in dark
// mode and light in light mode, with an optional highlight rim. The content widget fills the contents
// rectangle.
class UxAcrylicContainer : public QWidget
{
    Q_OBJECT
public:
    explicit UxAcrylicContainer(QWidget* parent = nullptr);
    ~UxAcrylicContainer() override;

    // Reparents `widget` into the container (the previous content is taken out, not deleted).
    void setContentWidget(QWidget* widget);
    QWidget* getContentWidget() const;

    void setLevel(int level);
    int getLevel() const;
    UxAcrylicConfig getConfig() const;
    void setConfig(const UxAcrylicConfig& config);
    void setHighlightVisible(bool visible);
    bool getHighlightVisible() const;

    // The colour the panel is filled with in the current theme (before antialiasing at the corners).
    QColor getPanelColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> m_content;
    int m_level = UxAcrylicLevelBase;
    UxAcrylicConfig m_config;
    bool m_highlight = false;
};
