#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

class QPainter;

// A small rounded label ("Current", "New") drawn straight onto a painter, for delegates and cards.
//
// Sizes: 0 regular (24 px high), any other value compact (20 px high). Shapes (`shape` of drawTag):
// 0 rounded rectangle, 1 pill. `horizontalPadding` is the space left and right of the text.
class UxTag
{
public:
    static QSize getTagSizeHint(const QString& text, const QFont& font, int horizontalPadding, int size = 1);
    static void drawTag(QPainter* painter, const QRect& rect, const QString& text, const QFont& font,
                        const QColor& textColor, const QColor& backgroundColor, const QColor& borderColor,
                        int shape, int horizontalPadding, int cornerRadius);
};
