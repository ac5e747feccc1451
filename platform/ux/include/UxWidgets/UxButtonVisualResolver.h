#pragma once

#include <QColor>
#include <QRect>

class QPainter;

// The look of a button at one moment: its interaction state and the foreground colour that state gives.
// UxPushButton::getCurrentVisualState answers it; subclasses pass it on to paint their own icons.
struct UxButtonVisualResult
{
    bool enabled = true;
    bool hovered = false;
    bool pressed = false;
    bool checked = false;
    QColor foreground;

    bool operator==(const UxButtonVisualResult& o) const
    {
        return enabled == o.enabled && hovered == o.hovered && pressed == o.pressed && checked == o.checked
               && foreground == o.foreground;
    }
    bool operator!=(const UxButtonVisualResult& o) const { return !(*this == o); }
};

// Paints button parts the way UxPushButton paints its own. GUI thread only; the painter's state is kept.
class UxButtonVisualResolver
{
public:
    // Paints Fluent glyph `glyph` (`glyphPixelSize` px, in an icon of iconWidth x iconHeight) centred in
    // `rect`, in the visual's foreground colour (the theme text colour when that is invalid); a disabled
    // visual is painted at 40 % opacity, as the library's icons are.
    static void paintIcon(QPainter* painter, const QRect& rect, int glyph, int glyphPixelSize, int iconWidth,
                          int iconHeight, const UxButtonVisualResult& visual);
};
