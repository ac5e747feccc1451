#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

// An attention badge attached to a widget: a small round mark at one of the widget's corners, a dot when
// the count is 0, else the count (99+ above 99). The badge is a child of the widget and follows its size;
// it ignores the mouse. All helpers are no-ops for a null widget; the setters other than setInfoBadge
// attach a hidden badge first when none exists.
class UxInfoBadge
{
public:
    // Corners.
    enum Position {
        TopLeft = 0,
        TopRight = 1,
        BottomRight = 2,
        BottomLeft = 3,
    };

    // Attaches (or reconfigures) the badge of `widget`: count and corner. A new badge is visible.
    static void setInfoBadge(QWidget* widget, int count, int position = TopRight);
    // Theme mode: the fill follows the theme's badge colour (light or dark); off: a fixed red.
    static void setBadgeThemeMode(QWidget* widget, bool themeMode);
    // Moves the badge from its corner; negative values move it inwards.
    static void setBadgeOffset(QWidget* widget, const QPoint& offset);
    static void setInfoBadgeVisible(QWidget* widget, bool visible);

    static bool hasInfoBadge(const QWidget* widget);
    static bool isInfoBadgeVisible(const QWidget* widget);
    // The badge's geometry in `widget`'s coordinates; empty without a badge.
    static QRect getInfoBadgeGeometry(const QWidget* widget);
};
