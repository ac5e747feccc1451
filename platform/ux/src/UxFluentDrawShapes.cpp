/*
 * Draws text, rounded rectangles with their own radius per corner, capsules and circles with
 * antialiasing, and measures text. The border is filled as a ring between an outer path and an
 * inset inner path, not stroked, so it always lies inside the given rectangle. A null painter or
 * an empty rectangle draws nothing.
 */
#include <UxWidgets/UxFluentDraw.h>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

// Each radius is clamped to [0, half the shorter side]; a 20×10 rectangle allows at most 5. The
// path runs clockwise from the top edge, each corner with a positive radius is a quarter arc, and
// a corner with radius 0 stays sharp.
QPainterPath roundedPath(const QRectF& r, qreal tl, qreal tr, qreal br, qreal bl)
{
    const qreal limit = qMin(r.width(), r.height()) / 2.0;
    tl = qBound<qreal>(0, tl, limit);
    tr = qBound<qreal>(0, tr, limit);
    br = qBound<qreal>(0, br, limit);
    bl = qBound<qreal>(0, bl, limit);
    QPainterPath path;
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    if (tr > 0)
        path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(r.right(), r.bottom() - br);
    if (br > 0)
        path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(r.left() + bl, r.bottom());
    if (bl > 0)
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(r.left(), r.top() + tl);
    if (tl > 0)
        path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

} // namespace

void UxFluentDraw::drawControlText(QPainter* painter, const QRectF& rect, const QString& text, int flags)
{
    if (!painter || text.isEmpty() || rect.isEmpty())
        return;
    QRectF r = rect;
    // Only text that doesn't wrap is snapped: its top-left is rounded to a device pixel so the
    // glyphs sit on the pixel grid.
    if (!(flags & Qt::TextWordWrap)) {
        const qreal dpr = getDevicePixelRatio(painter);
        r.moveTopLeft(QPointF(qRound(r.left() * dpr) / dpr, qRound(r.top() * dpr) / dpr));
    }
    painter->drawText(r, flags, text);
}

void UxFluentDraw::drawRoundedRectWithBorder(QPainter* painter, const QRectF& rect, const QColor& fill,
                                             const QColor& border, qreal borderWidth, qreal topLeftRadius,
                                             qreal topRightRadius, qreal bottomRightRadius, qreal bottomLeftRadius)
{
    if (!painter || rect.isEmpty())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QPainterPath outer = roundedPath(rect, topLeftRadius, topRightRadius, bottomRightRadius, bottomLeftRadius);
    // An invalid or fully transparent border colour, or a zero width, draws no border; the same
    // test gates the fill.
    const bool hasBorder = borderWidth > 0 && border.isValid() && border.alpha() > 0;
    if (hasBorder) {
        // The border width is capped at half the shorter side. A 10×6 rectangle with width 4 gets
        // 3, which leaves the inner rectangle empty, so the whole shape is border.
        const qreal w = qMin(borderWidth, qMin(rect.width(), rect.height()) / 2.0);
        const QRectF innerRect = rect.adjusted(w, w, -w, -w);
        // Inner radii shrink by the border width so the inner curve stays concentric with the
        // outer one.
        const QPainterPath inner = roundedPath(innerRect, qMax<qreal>(0, topLeftRadius - w),
                                               qMax<qreal>(0, topRightRadius - w),
                                               qMax<qreal>(0, bottomRightRadius - w),
                                               qMax<qreal>(0, bottomLeftRadius - w));
        if (fill.isValid() && fill.alpha() > 0)
            painter->fillPath(inner, fill);
        // Subtracting the inner path from the outer leaves exactly the ring, so the fill and the
        // border never overlap.
        painter->fillPath(outer.subtracted(inner), border);
    } else if (fill.isValid() && fill.alpha() > 0) {
        painter->fillPath(outer, fill);
    }
    painter->restore();
}

void UxFluentDraw::drawCapsule(QPainter* painter, qreal x, qreal y, qreal width, qreal height, const QColor& fill,
                               const QColor& border, qreal borderWidth)
{
    // Half the shorter side rounds both ends fully; the called routine handles a null painter and
    // an empty size.
    const qreal radius = qMin(width, height) / 2.0;
    drawRoundedRectWithBorder(painter, QRectF(x, y, width, height), fill, border, borderWidth, radius, radius, radius,
                              radius);
}

void UxFluentDraw::drawFluentCircle(QPainter* painter, const QRectF& rect, const QColor& fill)
{
    if (!painter || rect.isEmpty())
        return;
    // The largest circle that fits, centred in rect.
    const qreal diameter = qMin(rect.width(), rect.height());
    const QRectF circle(rect.center().x() - diameter / 2.0, rect.center().y() - diameter / 2.0, diameter, diameter);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawEllipse(circle);
    painter->restore();
}

qreal UxFluentDraw::getTextWidth(const QFont& font, const QString& text)
{
    // Measured from font metrics alone, with no painter and no device ratio.
    return QFontMetricsF(font).horizontalAdvance(text);
}
