/*
 * Draws a glyph icon centred in a rect, using the visual's foreground colour or, when that is
 * invalid, the theme's normal text colour. The icon is dimmed to 40% opacity when the visual is
 * disabled.
 */
#include <UxWidgets/UxButtonVisualResolver.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxTheme.h>

#include <QPainter>

void UxButtonVisualResolver::paintIcon(QPainter* painter, const QRect& rect, int glyph, int glyphPixelSize,
                                       int iconWidth, int iconHeight, const UxButtonVisualResult& visual)
{
    if (!painter || rect.isEmpty() || glyphPixelSize <= 0)
        return;
    const QColor color = visual.foreground.isValid()
                             ? visual.foreground
                             : UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::TextNormalRestColor);
    // Non-positive icon sizes fall back to the glyph size. Example: a 32×32 rect with a 16 px
    // glyph gives an icon rect starting at (8, 8).
    const int w = iconWidth > 0 ? iconWidth : glyphPixelSize;
    const int h = iconHeight > 0 ? iconHeight : glyphPixelSize;
    const QRectF iconRect(rect.left() + (rect.width() - w) / 2.0, rect.top() + (rect.height() - h) / 2.0, w, h);
    // Saved and restored so the pen and opacity changes don't leak into the caller's painter.
    painter->save();
    painter->setPen(color);
    if (!visual.enabled)
        painter->setOpacity(painter->opacity() * 0.4);
    UxIcon::drawFluentIcon(painter, iconRect, glyph, glyphPixelSize, Qt::AlignCenter);
    painter->restore();
}
