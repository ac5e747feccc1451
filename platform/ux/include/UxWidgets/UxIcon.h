#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QSize>

class QPainter;

// Icons of the library: glyphs of the two icon fonts and tinted SVG files.
//
// Glyph icons and SVG icons tinted without an explicit colour draw in the theme's text colour (system
// colour 0) of the moment they are painted, so they follow theme changes; disabled icons are drawn at 40 %
// opacity.
class UxIcon
{
public:
    // A glyph of UxFluentIconFont drawn `glyphPixelSize` px large, centred in an icon of the given size.
    static QIcon getFluentIcon(int glyph, int glyphPixelSize = 16, int iconWidth = 16, int iconHeight = 16);
    // A glyph of the library's own font, UxIconFont.
    static QIcon getUxIcon(int glyph, int glyphPixelSize = 16, int iconWidth = 16, int iconHeight = 16);
    // The SVG at `path` rendered at `size`.
    //   colorMode 0: monochrome, every opaque pixel takes `color` (invalid: the theme text colour);
    //   colorMode 1: the file's own colours.
    //   stateMode 0: disabled state drawn at 40 % opacity; stateMode 1: one look for every state.
    static QIcon getSvgIcon(const QString& path, const QSize& size, int colorMode = 0, int stateMode = 0,
                            const QColor& color = QColor());
    // Paints a Fluent glyph into `rect` with the painter's pen colour.
    static void drawFluentIcon(QPainter* painter, const QRectF& rect, int glyph, int pixelSize,
                               Qt::Alignment alignment = Qt::AlignCenter, int colorMode = 0);
};
