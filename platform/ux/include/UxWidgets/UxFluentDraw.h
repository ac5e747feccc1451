#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

class QPainter;
class QWidget;

// Drawing helpers shared by the widgets and their callers.
class UxFluentDraw
{
public:
    // Windows 11 materials are not available here: always false.
    static bool isWin11();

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
};
