/*
 * Paints opaque backgrounds aligned to device pixels. One routine mixes a base colour towards a
 * spot colour by the summed share of several radial layers and adds ordered dithering. The other
 * fills a rectangle widened outward to whole device pixels. The image here is built again on every
 * call and isn't cached.
 */
#include <UxWidgets/UxFluentDraw.h>

#include <QImage>
#include <QPainter>
#include <QtMath>

#include <cmath>

namespace {

// 4 x 4 ordered-dither thresholds in (-0.5, 0.5).
constexpr float Bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

} // namespace

// Each layer adds strength·(1 − d²) inside its radius, where d is the distance over the radius,
// and the sum is clamped to [0, 1]. At d = 0.5 with strength 0.8 a layer adds 0.6. The format is
// RGB32, so the alpha of base and spot is ignored.
void UxFluentDraw::drawDitheredRadialBlendLayers(QPainter* painter, const QRectF& rect, const QColor& base,
                                                 const QColor& spot, const QVector<RadialBlendLayer>& layers,
                                                 const QWidget* widget)
{
    if (!painter || rect.width() <= 0 || rect.height() <= 0)
        return;
    const qreal dpr = getDevicePixelRatio(painter, widget);
    const QSize size(qMax(1, qCeil(rect.width() * dpr)), qMax(1, qCeil(rect.height() * dpr)));
    QImage image(size, QImage::Format_RGB32);
    const float br = base.redF() * 255, bg = base.greenF() * 255, bb = base.blueF() * 255;
    // dr, dg and db hold the spot minus the base per channel, so one multiply by the share gives
    // the mix.
    const float dr = spot.redF() * 255 - br, dg = spot.greenF() * 255 - bg, db = spot.blueF() * 255 - bb;
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Pixel positions are in the painter's logical coordinates, so layer centres are given in
        // that space and not relative to rect.
        const qreal ly = rect.top() + (y + 0.5) / dpr;
        for (int x = 0; x < size.width(); ++x) {
            const qreal lx = rect.left() + (x + 0.5) / dpr;
            float share = 0;
            for (const RadialBlendLayer& layer : layers) {
                // A layer with no positive radius adds nothing.
                if (layer.radius <= 0)
                    continue;
                const qreal d = std::hypot(lx - layer.centre.x(), ly - layer.centre.y()) / layer.radius;
                if (d < 1.0)
                    share += float(layer.strength * (1.0 - d * d));
            }
            share = qBound(0.0f, share, 1.0f);
            // Gives the same (v + 0.5) / 16 − 0.5 offsets as the single-blend routine.
            const float dither = Bayer[y & 3][x & 3] / 16.0f - 0.5f + 1.0f / 32.0f;
            // Adding 0.5 and then truncating rounds to nearest, and the result is clamped to a
            // byte.
            line[x] = qRgb(qBound(0, int(br + dr * share + dither + 0.5f), 255),
                           qBound(0, int(bg + dg * share + dither + 0.5f), 255),
                           qBound(0, int(bb + db * share + dither + 0.5f), 255));
        }
    }
    image.setDevicePixelRatio(dpr);
    // Drawn into rect itself, so the rounded-up image is fitted to the exact rectangle.
    painter->drawImage(rect, image);
}

void UxFluentDraw::drawPhysicalFillRect(QPainter* painter, const QRectF& rect, const QColor& color, const QWidget* widget)
{
    if (!painter || rect.width() <= 0 || rect.height() <= 0)
        return;
    const qreal dpr = getDevicePixelRatio(painter, widget);
    // Snaps outward, floor for left and top and ceil for right and bottom, so every partly covered
    // device pixel is filled. At dpr 1.5, a left of 10.2 becomes 15 / 1.5 = 10.0 and a right of
    // 20.1 becomes 31 / 1.5 ≈ 20.667.
    const QRectF snapped(QPointF(qFloor(rect.left() * dpr) / dpr, qFloor(rect.top() * dpr) / dpr),
                         QPointF(qCeil(rect.right() * dpr) / dpr, qCeil(rect.bottom() * dpr) / dpr));
    painter->save();
    // Without antialiasing the snapped edges fill whole pixels and leave no half-tone seam.
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->fillRect(snapped, color);
    painter->restore();
}
