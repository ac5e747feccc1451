#pragma once

#include <QColor>
#include <QObject>
#include <QRectF>

class QPainter;
class QWidget;

// The drawn placeholders of cards without a thumbnail: 1 wave pattern, 2 orbit pattern, 3 grid with a
// framed glyph. Their seven colours come from the current theme, kept in one process-wide instance that
// is made on the first paint (thread-safe) and recomputed when the theme changes. Paint on the GUI thread.
class DefaultPixmapThemeColorCache : public QObject
{
    Q_OBJECT
public:
    enum ColorRole { BackgroundBase, Surface, PatternSpot, PatternLine, GridLine, BoxFill, Glyph, ColorCount };

    // Paints the placeholder of `kind` into `rect`; nothing for an empty rect or another kind.
    static void paintDefaultPixmap(QPainter* painter, int kind, const QRectF& rect, const QWidget* widget);
    // The instance when a paint has made it, else null (tests).
    static DefaultPixmapThemeColorCache* existingInstance();

    void refreshColors();
    QColor color(ColorRole role) const { return m_colors[role]; }

private:
    DefaultPixmapThemeColorCache();
    static DefaultPixmapThemeColorCache* instance();

    QColor m_colors[ColorCount];
};

// The placeholder of a card kind (the shared name callers use).
inline void paintDefaultCardPlaceholder(QPainter* painter, int kind, const QRectF& rect, const QWidget* widget)
{
    DefaultPixmapThemeColorCache::paintDefaultPixmap(painter, kind, rect, widget);
}
