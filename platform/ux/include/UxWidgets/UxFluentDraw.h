#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVector>

class QFont;

class QPainter;
class QWidget;

// Drawing helpers shared by the widgets and their callers.
class UxFluentDraw
{
public:
    // Windows 11 materials are not available here: false, unless a test switched the stand-in over.
    static bool isWin11();
    // Stand-in test switch (not part of the library's surface): lets a test run the Windows 11 branch.
    static void setWin11ForTesting(bool win11);

    static qreal getDevicePixelRatio(const QWidget* widget);
    static qreal getDevicePixelRatio(const QPainter* painter, const QWidget* widget = nullptr);

    // A line exactly `width` device pixels wide, snapped to the device pixel grid.
    static void drawPhysicalLine(QPainter* painter, const QPointF& from, const QPointF& to, const QColor& color,
                                 qreal width = 1.0, const QWidget* widget = nullptr);

    // Fills `rect` with `inner` at `centre`, turning towards `outer` with the distance (fully outer at
    // `radius` and beyond), `strength` (0..1) the share of `outer` at most. Ordered dithering keeps the soft
    // gradient free of banding.
    static void drawDitheredRadialBlend(QPainter* painter, const QRectF& rect, const QPointF& centre, qreal radius,
                                        const QColor& inner, const QColor& outer, qreal strength,
                                        const QWidget* widget = nullptr);

    // Draws `text` into `rect` with the painter's font and pen; `flags` are Qt alignment and text flags.
    // Single-line text is placed on whole device pixels so it stays sharp at fractional scales.
    static void drawControlText(QPainter* painter, const QRectF& rect, const QString& text, int flags);

    // A rounded rectangle with corner radii top-left, top-right, bottom-right, bottom-left, filled with
    // `fill` and outlined inside its rect with a border `borderWidth` wide (none when 0 or transparent).
    static void drawRoundedRectWithBorder(QPainter* painter, const QRectF& rect, const QColor& fill,
                                          const QColor& border, qreal borderWidth, qreal topLeftRadius,
                                          qreal topRightRadius, qreal bottomRightRadius, qreal bottomLeftRadius);

    // A capsule (fully rounded ends along the longer side) with an inside border.
    static void drawCapsule(QPainter* painter, qreal x, qreal y, qreal width, qreal height, const QColor& fill,
                            const QColor& border, qreal borderWidth);

    // A filled circle inscribed in `rect` (centred, diameter = the shorter side), antialiased, no outline.
    static void drawFluentCircle(QPainter* painter, const QRectF& rect, const QColor& fill);
    // One soft spot of drawDitheredRadialBlendLayers: `strength` (0..1) of the spot colour at `centre`,
    // fading to none at `radius`.
    struct RadialBlendLayer
    {
        QPointF centre;
        qreal radius = 0.0;
        qreal strength = 0.0;
    };
    // Fills `rect` with `base` and lays the spots of `spot` over it, dithered against banding.
    static void drawDitheredRadialBlendLayers(QPainter* painter, const QRectF& rect, const QColor& base,
                                              const QColor& spot, const QVector<RadialBlendLayer>& layers,
                                              const QWidget* widget = nullptr);
    // Fills `rect` snapped outwards to whole device pixels, without antialiasing.
    static void drawPhysicalFillRect(QPainter* painter, const QRectF& rect, const QColor& color,
                                     const QWidget* widget = nullptr);

    // The horizontal advance of `text` in `font`, in logical pixels.
    static qreal getTextWidth(const QFont& font, const QString& text);
};
