/*
 * Turns SVG files into QIcons and painted images tinted to a single colour. rendererFor parses
 * each path once and caches the renderer. renderSvg draws it centred, at a chosen share of a
 * device-pixel image, and recolours it. TintedSvgIconEngine wraps renderSvg as a QIcon engine: it
 * picks the tint and a disabled fade for each request and caches the finished pixmaps in
 * QPixmapCache. The UxIcon factories map glyph numbers to SVG paths through the icon-font lookups
 * and build engines from them, while drawFluentIcon paints a glyph directly in the painter's pen
 * colour.
 */
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxIconFont.h>
#include <UxWidgets/UxTheme.h>

#include "UxIconEngine.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QSet>
#include <QHash>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace ux {

namespace {

// Parsed SVG files, kept for the application's lifetime (the renderers are children of the application).
QSvgRenderer* rendererFor(const QString& path)
{
    // Guarded pointers: if a renderer is destroyed along with the application, value() yields null
    // and the path is parsed again instead of handing back a dangling pointer.
    static QHash<QString, QPointer<QSvgRenderer>> cache;
    // Paths that failed to parse, remembered so a bad file is not reread on every paint.
    static QSet<QString> invalid;
    if (invalid.contains(path))
        return nullptr;
    if (QSvgRenderer* cached = cache.value(path))
        return cached;
    // The application object is the parent and owns the renderer; the cache only observes it.
    auto* renderer = new QSvgRenderer(path, QCoreApplication::instance());
    if (!renderer->isValid()) {
        delete renderer;
        invalid.insert(path);
        return nullptr;
    }
    cache.insert(path, renderer);
    return renderer;
}

} // namespace

QImage renderSvg(const QString& path, const QSize& deviceSize, qreal contentScale, const QColor& color)
{
    // Never smaller than 1x1, so QPainter always gets a usable device. A failed load still returns
    // this transparent image rather than a null one.
    QImage image(deviceSize.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer* renderer = rendererFor(path);
    if (!renderer)
        return image;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The drawing keeps its own aspect ratio inside deviceSize*contentScale. For example, a 24x24
    // SVG drawn into 32x32 at 0.5 becomes 16x16, and the target below places it at (8,8).
    QSizeF content = QSizeF(renderer->defaultSize()).scaled(QSizeF(deviceSize) * contentScale, Qt::KeepAspectRatio);
    const QRectF target((deviceSize.width() - content.width()) / 2.0, (deviceSize.height() - content.height()) / 2.0,
                        content.width(), content.height());
    renderer->render(&p, target);
    if (color.isValid()) {
        // SourceIn keeps each pixel's alpha from the drawing but replaces its colour, so the whole
        // shape takes one flat tint.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
    }
    return image;
}

TintedSvgIconEngine::TintedSvgIconEngine(const QString& path, const QSize& iconSize, qreal contentScale,
                                         int colorMode, int stateMode, const QColor& color)
    : m_path(path)
    , m_iconSize(iconSize)
    , m_contentScale(contentScale)
    , m_colorMode(colorMode)
    , m_stateMode(stateMode)
    , m_color(color)
{
}

QPixmap TintedSvgIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    Q_UNUSED(state);
    // Colour mode 0 tints with the fixed colour, or with theme colour 0 when none was given. Any
    // other mode leaves tint invalid, so the SVG keeps its own colours.
    QColor tint;
    if (m_colorMode == 0)
        tint = m_color.isValid() ? m_color : UxTheme::getInstance()->getCurrentModeSystemColor(0);
    // Only stateMode 0 fades disabled icons; the icon's on/off state plays no part.
    const bool dim = mode == QIcon::Disabled && m_stateMode == 0;
    // The key holds the resolved tint, so a theme change that alters the colour misses the cache
    // and renders afresh instead of reusing a pixmap in the old colour.
    const QString key = QStringLiteral("uxicon:%1:%2x%3:%4:%5:%6")
                            .arg(m_path, QString::number(size.width()), QString::number(size.height()),
                                 QString::number(m_contentScale), QString::number(tint.isValid() ? tint.rgba() : 0u),
                                 QString::number(dim ? 1 : 0));
    QPixmap pm;
    if (QPixmapCache::find(key, &pm))
        return pm;
    QImage image = renderSvg(m_path, size, m_contentScale, tint);
    // Redraws the image at 40 % opacity into a fresh transparent image.
    if (dim) {
        QImage faded(image.size(), QImage::Format_ARGB32_Premultiplied);
        faded.fill(Qt::transparent);
        QPainter p(&faded);
        p.setOpacity(0.4);
        p.drawImage(0, 0, image);
        p.end();
        image = faded;
    }
    pm = QPixmap::fromImage(image);
    QPixmapCache::insert(key, pm);
    return pm;
}

void TintedSvgIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state)
{
    // Renders in device pixels and tags the pixmap with the same ratio, so it draws at rect's
    // logical size. A 16x16 rect at ratio 1.5 asks for a 24x24 pixmap.
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QPixmap pm = pixmap((QSizeF(rect.size()) * dpr).toSize(), mode, state);
    pm.setDevicePixelRatio(dpr);
    painter->drawPixmap(rect, pm);
}

QSize TintedSvgIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State)
{
    // Any requested size can be rendered exactly, since the source is vector.
    return size;
}

QList<QSize> TintedSvgIconEngine::availableSizes(QIcon::Mode, QIcon::State) const
{
    // Only the nominal box given at construction is reported.
    return {m_iconSize};
}

QIconEngine* TintedSvgIconEngine::clone() const
{
    return new TintedSvgIconEngine(m_path, m_iconSize, m_contentScale, m_colorMode, m_stateMode, m_color);
}

QString TintedSvgIconEngine::key() const
{
    return QStringLiteral("UxTintedSvg");
}

} // namespace ux

namespace {

QIcon glyphIcon(const QString& path, int glyphPixelSize, int iconWidth, int iconHeight)
{
    // Zero or negative dimensions become 1, so the division below never divides by zero.
    const QSize box(qMax(1, iconWidth), qMax(1, iconHeight));
    // The fraction of the icon's smaller side that the glyph fills, clamped to 0.05..1. A 16 px
    // glyph in a 24x20 box gives 16/20 = 0.8.
    const qreal scale = qBound(0.05, qreal(qMax(1, glyphPixelSize)) / qMin(box.width(), box.height()), 1.0);
    // Colour mode 0 with an invalid colour, so the engine tints with the theme colour each time it
    // renders.
    return QIcon(new ux::TintedSvgIconEngine(path, box, scale, 0, 0, QColor()));
}

} // namespace

QIcon UxIcon::getFluentIcon(int glyph, int glyphPixelSize, int iconWidth, int iconHeight)
{
    return glyphIcon(UxFluentIconFont::getGlyphPath(glyph), glyphPixelSize, iconWidth, iconHeight);
}

QIcon UxIcon::getUxIcon(int glyph, int glyphPixelSize, int iconWidth, int iconHeight)
{
    return glyphIcon(UxIconFont::getGlyphPath(glyph), glyphPixelSize, iconWidth, iconHeight);
}

QIcon UxIcon::getSvgIcon(const QString& path, const QSize& size, int colorMode, int stateMode, const QColor& color)
{
    // An invalid size falls back to 16x16. The drawing fills the whole box (scale 1).
    return QIcon(new ux::TintedSvgIconEngine(path, size.isValid() ? size : QSize(16, 16), 1.0, colorMode, stateMode,
                                             color));
}

void UxIcon::drawFluentIcon(QPainter* painter, const QRectF& rect, int glyph, int pixelSize, Qt::Alignment alignment,
                            int colorMode)
{
    // Nothing is drawn without a painter or for a non-positive size.
    if (!painter || pixelSize <= 0)
        return;
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // A square image in device pixels. With pixelSize 16 at ratio 2 this is 32x32, and it is
    // tagged below so it paints at 16 logical pixels.
    const QSize device = QSize(qRound(pixelSize * dpr), qRound(pixelSize * dpr));
    // Mode 0 follows the painter's current pen colour; other modes keep the SVG's own colours.
    const QColor tint = colorMode == 0 ? painter->pen().color() : QColor();
    QImage image = ux::renderSvg(UxFluentIconFont::getGlyphPath(glyph), device, 1.0, tint);
    image.setDevicePixelRatio(dpr);
    // Centred by default. Each axis is overridden only by an explicit edge flag, with left and top
    // checked before right and bottom.
    qreal x = rect.left() + (rect.width() - pixelSize) / 2.0;
    qreal y = rect.top() + (rect.height() - pixelSize) / 2.0;
    if (alignment & Qt::AlignLeft)
        x = rect.left();
    else if (alignment & Qt::AlignRight)
        x = rect.right() - pixelSize;
    if (alignment & Qt::AlignTop)
        y = rect.top();
    else if (alignment & Qt::AlignBottom)
        y = rect.bottom() - pixelSize;
    painter->drawImage(QPointF(x, y), image);
}
