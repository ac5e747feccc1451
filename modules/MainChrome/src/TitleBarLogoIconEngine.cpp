/*
 * Draws an SVG logo into icon rectangles, scaled uniformly to fit and centred in the rectangle.
 * When the painter's device transform is invertible and only translates or scales, each of the
 * four face elements is drawn on its own with its top and bottom edges snapped to device rows.
 * pixmap() renders through paint() onto a transparent pixmap. clone() builds a fresh engine from
 * the stored path, so every copy owns a separate renderer.
 */
#include "TitleBarLogoIconEngine.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <cmath>

namespace {

const char* const FaceIds[] = {"top-left", "bottom-left", "top-right", "bottom-right"};

// Moves the top and bottom edges of a rectangle to whole device pixels (halves away from zero).
QRectF snapRows(const QRectF& target, const QTransform& toDevice)
{
    // The inverse maps the snapped device rectangle back to logical coordinates; paint() only
    // snaps when the transform is invertible. Example: device top 3.4 and height 10.3 give a
    // bottom of 13.7, which snaps to top 3, bottom 14 and height 11.
    const QTransform toLogical = toDevice.inverted();
    QRectF device = toDevice.mapRect(target);
    const qreal top = std::round(device.top());
    const qreal bottom = std::round(device.top() + device.height());
    device.setTop(top);
    device.setHeight(bottom - top);
    return toLogical.mapRect(device);
}

} // namespace

const QString TitleBarLogoIconEngine::ResourcePath = QStringLiteral(":/TarsilonHost/Resources/Icon/tarsilon_titlebar.svg");

TitleBarLogoIconEngine::TitleBarLogoIconEngine()
    : TitleBarLogoIconEngine(ResourcePath)
{
}

TitleBarLogoIconEngine::TitleBarLogoIconEngine(const QString& svgPath)
    : path(svgPath)
    , renderer(new QSvgRenderer(svgPath))
{
}

TitleBarLogoIconEngine::~TitleBarLogoIconEngine()
{
    delete renderer;
}

void TitleBarLogoIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State)
{
    // A QRect with right < left or bottom < top has no area. For example, a zero-width rect has
    // right = left - 1, so nothing is drawn.
    if (!painter || rect.right() < rect.left() || rect.bottom() < rect.top() || !renderer || !renderer->isValid())
        return;
    const QRectF view = renderer->viewBoxF();
    if (view.width() <= 0 || view.height() <= 0)
        return;
    const qreal w = rect.width();
    const qreal h = rect.height();
    // Uniform fit: a 32x16 rect with a 16x16 view box gives s = min(2, 1) = 1, x0 = 0 + 16 - 8 = 8
    // and y0 = 0. The logo is 16 px square and centred horizontally.
    const qreal s = std::min(w / view.width(), h / view.height());
    const qreal x0 = rect.x() + w / 2 - s * view.width() / 2;
    const qreal y0 = rect.y() + h / 2 - s * view.height() / 2;

    const QTransform device = painter->deviceTransform();
    // Snapping applies only without rotation or shear (TxScale and below), where rows stay
    // horizontal and the transform can be inverted in snapRows.
    const bool snap = device.isInvertible() && device.type() <= QTransform::TxScale;

    // save/restore keeps the antialiasing hint and reduced opacity from leaking into the caller's
    // painter.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    if (mode == QIcon::Disabled)
        painter->setOpacity(painter->opacity() * 0.45);

    auto place = [&](const QRectF& bounds) {
        // Maps the element's bounds from view-box coordinates into the rect using the same scale
        // and offset as the whole logo.
        QRectF target((bounds.x() - view.x()) * s + x0, (bounds.y() - view.y()) * s + y0, bounds.width() * s,
                      bounds.height() * s);
        return snap ? snapRows(target, device) : target;
    };

    bool anyFace = false;
    for (const char* id : FaceIds) {
        const QString element = QString::fromLatin1(id);
        if (!renderer->elementExists(element))
            continue;
        anyFace = true;
        const QRectF target = place(renderer->boundsOnElement(element));
        // Faces that collapse to zero size after placement or snapping are skipped, not rendered.
        if (target.width() > 0 && target.height() > 0)
            renderer->render(painter, element, target);
    }
    // Artwork without the four faces is drawn whole rather than not at all.
    if (!anyFace) {
        const QRectF target = place(view);
        if (target.width() > 0 && target.height() > 0)
            renderer->render(painter, target);
    }
    painter->restore();
}

QPixmap TitleBarLogoIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    // Sizes below 1x1 yield a null pixmap instead of painting.
    if (size.width() < 1 || size.height() < 1)
        return QPixmap();
    QPixmap pm(size);
    // The transparent fill keeps the letterbox area outside the fitted logo clear.
    pm.fill(Qt::transparent);
    QPainter painter(&pm);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return pm;
}

QIconEngine* TitleBarLogoIconEngine::clone() const
{
    // The new engine gets its own renderer, which its destructor deletes, so no two engines share
    // one.
    return new TitleBarLogoIconEngine(path);
}

QIcon TitleBarLogoIconEngine::createIcon()
{
    return QIcon(new TitleBarLogoIconEngine());
}
