/*
 * Paints on a QPainter so that edges and gradients land on whole device pixels at any device pixel
 * ratio. Each routine reads the ratio from the painter's device first and from the widget second.
 * Lines are snapped and drawn without antialiasing when they run along an axis. A radial blend
 * between two colours is rendered once into a device-resolution image with ordered dithering, then
 * reused while its inputs stay the same. A process-wide flag stands in for the Windows 11 check.
 */
#include <UxWidgets/UxFluentDraw.h>

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QWidget>
#include <QtMath>

namespace {
// The only value isWin11 returns; it starts false and only setWin11ForTesting changes it.
bool g_win11ForTesting = false;
}

bool UxFluentDraw::isWin11()
{
    return g_win11ForTesting;
}

void UxFluentDraw::setWin11ForTesting(bool win11)
{
    g_win11ForTesting = win11;
}

qreal UxFluentDraw::getDevicePixelRatio(const QWidget* widget)
{
    // With no widget, a ratio of 1.0 is assumed.
    return widget ? widget->devicePixelRatioF() : 1.0;
}

qreal UxFluentDraw::getDevicePixelRatio(const QPainter* painter, const QWidget* widget)
{
    // The painter's device wins over the widget because it is the surface actually drawn into,
    // such as a QImage with its own ratio.
    if (painter && painter->device())
        return painter->device()->devicePixelRatioF();
    return getDevicePixelRatio(widget);
}

void UxFluentDraw::drawPhysicalLine(QPainter* painter, const QPointF& from, const QPointF& to, const QColor& color,
                                    qreal width, const QWidget* widget)
{
    if (!painter)
        return;
    const qreal dpr = getDevicePixelRatio(painter, widget);
    // The width is counted in whole device pixels and is never below 1, so 0.4 becomes 1 and 2.6
    // becomes 3.
    const qreal devWidth = qMax<qreal>(1.0, qRound(width));
    // Snap to device pixel centres (odd widths) or edges (even widths) so the line stays crisp.
    const qreal offset = (int(devWidth) % 2) ? 0.5 : 0.0;
    // Floors to a device pixel and then adds the offset. For dpr 1.5, v 10.2 and an odd width:
    // floor(15.3) = 15, plus 0.5 is 15.5, and 15.5 / 1.5 ≈ 10.333.
    auto snap = [&](qreal v) { return (qFloor(v * dpr) + offset) / dpr; };
    // Only lines along an axis are snapped; any other line is drawn as given, with antialiasing.
    const bool horizontal = qFuzzyCompare(from.y(), to.y());
    const bool vertical = qFuzzyCompare(from.x(), to.x());
    QPointF a = from;
    QPointF b = to;
    if (horizontal) {
        a.setY(snap(from.y()));
        b.setY(a.y());
    } else if (vertical) {
        a.setX(snap(from.x()));
        b.setX(a.x());
    }
    // Save and restore keep the caller's pen and render hints unchanged.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, !(horizontal || vertical));
    // A logical width of devWidth / dpr spans exactly devWidth device pixels, and the flat cap
    // keeps the line from reaching past its end points.
    QPen pen(color, devWidth / dpr);
    pen.setCapStyle(Qt::FlatCap);
    painter->setPen(pen);
    painter->drawLine(a, b);
    painter->restore();
}

namespace {

// The inputs a dithered blend image depends on; the centre is relative to the rectangle.
struct RadialBlendKey
{
    QSize size;
    // Default zeros make a fresh key differ from any real one; the cache also checks for a null
    // image.
    qreal dpr = 0;
    QPointF centre;
    qreal radius = 0;
    QColor inner;
    QColor outer;
    qreal strength = 0;

    // Exact comparison: any change to any input, even a tiny one, builds a new image.
    bool operator==(const RadialBlendKey& o) const
    {
        return size == o.size && dpr == o.dpr && centre == o.centre && radius == o.radius && inner == o.inner
               && outer == o.outer && strength == o.strength;
    }
};

// Works one device pixel at a time. The pixel centre is taken in logical units relative to the
// blend centre, and its distance divided by the radius is clamped to 1 and smoothstepped. That
// value, scaled by strength, mixes inner into outer per channel. For t = 0.5 the smoothstep gives
// 0.5·0.5·(3 − 1) = 0.5, and with strength 0.5 the mix is 0.25.
QImage radialBlendImage(const RadialBlendKey& key)
{
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    QImage image(key.size, QImage::Format_ARGB32_Premultiplied);
    const qreal s = qBound<qreal>(0.0, key.strength, 1.0);
    // A floor on the radius keeps a zero or negative radius from dividing by zero.
    const qreal r = qMax<qreal>(key.radius, 1e-3);
    const QColor& inner = key.inner;
    const QColor& outer = key.outer;
    const qreal ia[4] = {inner.redF(), inner.greenF(), inner.blueF(), inner.alphaF()};
    const qreal oa[4] = {outer.redF(), outer.greenF(), outer.blueF(), outer.alphaF()};
    for (int y = 0; y < key.size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const qreal py = (y + 0.5) / key.dpr - key.centre.y();
        for (int x = 0; x < key.size.width(); ++x) {
            const qreal px = (x + 0.5) / key.dpr - key.centre.x();
            qreal t = qMin<qreal>(1.0, qSqrt(px * px + py * py) / r);
            t = t * t * (3.0 - 2.0 * t);
            const qreal f = s * t;
            // Maps each matrix entry v to (v + 0.5) / 16 − 0.5, an offset added before rounding so
            // smooth ramps don't show bands.
            const qreal dither = (bayer[y & 3][x & 3] + 0.5) / 16.0 - 0.5;
            int ch[4];
            for (int i = 0; i < 4; ++i)
                ch[i] = qBound(0, int(qFloor((ia[i] + (oa[i] - ia[i]) * f) * 255.0 + 0.5 + dither)), 255);
            // The pixel is premultiplied because the image format is premultiplied.
            line[x] = qPremultiply(qRgba(ch[0], ch[1], ch[2], ch[3]));
        }
    }
    // Tagging the ratio makes the image one device pixel per pixel when it is drawn at logical
    // coordinates.
    image.setDevicePixelRatio(key.dpr);
    return image;
}

} // namespace

void UxFluentDraw::drawDitheredRadialBlend(QPainter* painter, const QRectF& rect, const QPointF& centre, qreal radius,
                                           const QColor& inner, const QColor& outer, qreal strength,
                                           const QWidget* widget)
{
    if (!painter || !rect.isValid())
        return;
    const qreal dpr = getDevicePixelRatio(painter, widget);
    // The size is in device pixels, rounded up and at least 1. The centre is stored relative to
    // the rectangle, so moving the rectangle and the centre together reuses the cached image.
    const RadialBlendKey key{QSize(qMax(1, qCeil(rect.width() * dpr)), qMax(1, qCeil(rect.height() * dpr))),
                             dpr,
                             centre - rect.topLeft(),
                             radius,
                             inner,
                             outer,
                             strength};
    // A window repaints its background often (a splash on every progress step): the last image is kept
    // and computed again only when what it depends on changes.
    thread_local RadialBlendKey lastKey;
    // The cache holds one entry per thread, so drawing two different blends in turn rebuilds the
    // image on every call.
    thread_local QImage lastImage;
    if (lastImage.isNull() || !(lastKey == key)) {
        lastImage = radialBlendImage(key);
        lastKey = key;
    }
    // Drawn at its natural size; the image's ratio maps it back to logical units.
    painter->drawImage(rect.topLeft(), lastImage);
}
