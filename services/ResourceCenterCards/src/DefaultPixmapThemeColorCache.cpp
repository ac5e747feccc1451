/*
 * Paints the three themed card placeholders from one lazily created, process-wide colour cache.
 * The first paint creates the cache under std::call_once, connects it to the theme's change signal
 * so refreshColors recomputes all seven colours, and arranges for it to be deleted when the
 * application object is destroyed; existingInstance only reads the atomic pointer.
 * paintDefaultPixmap clips to the rect and gives kinds 1 and 2 a shared radial blend background.
 * It then adds waves and dots (kind 1), tilted ellipses and dots (kind 2), or a physical-pixel
 * grid with a rounded box and a glyph (kind 3), and restores the painter state at the end.
 */
#include "DefaultPixmapThemeColorCache.h"

#include <UxWidgets/UxFluentDraw.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxTheme.h>

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>

namespace {

// Null until the first paint, and null again once the application object's destruction has
// exchanged it out and deleted the cache.
std::atomic<DefaultPixmapThemeColorCache*> g_instance{nullptr};

// Works on a copy, so a colour held in the cache is never changed; alpha outside 0..1 is clamped.
QColor withAlpha(QColor c, qreal alpha)
{
    c.setAlphaF(qBound<qreal>(0.0, alpha, 1.0));
    return c;
}

// Cosmetic, so the line stays one device pixel wide whatever the painter's transform, including
// kind 2's rotation.
QPen patternPen(const QColor& color)
{
    QPen pen(color, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    pen.setCosmetic(true);
    return pen;
}

// Fills one outline-free circle per index; the callback sets the centre, radius and alpha, and
// radius and alpha stay 1 if it leaves them.
void paintDots(QPainter* p, int count, const std::function<void(int, QPointF&, qreal&, qreal&)>& dot, const QColor& color)
{
    p->setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        QPointF centre;
        qreal radius = 1, alpha = 1;
        dot(i, centre, radius, alpha);
        p->setBrush(withAlpha(color, alpha));
        p->drawEllipse(centre, radius, radius);
    }
}

} // namespace

// Colours are filled before instance() connects the theme signal, so the first paint already has
// them.
DefaultPixmapThemeColorCache::DefaultPixmapThemeColorCache()
{
    refreshColors();
}

DefaultPixmapThemeColorCache* DefaultPixmapThemeColorCache::existingInstance()
{
    return g_instance.load();
}

DefaultPixmapThemeColorCache* DefaultPixmapThemeColorCache::instance()
{
    static std::once_flag once;
    // call_once lets concurrent first paints create exactly one cache; the pointer is published
    // only after its connections are made.
    std::call_once(once, [] {
        auto* cache = new DefaultPixmapThemeColorCache;
        QObject::connect(UxTheme::getInstance(), &UxTheme::themeChanged, cache,
                         &DefaultPixmapThemeColorCache::refreshColors);
        // Without an application object, nothing deletes the cache.
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QObject::destroyed, [] { delete g_instance.exchange(nullptr); });
        g_instance.store(cache);
    });
    // Loads the atomic rather than using a local, so after shutdown has deleted the cache this
    // returns null and the paint is skipped.
    return g_instance.load();
}

void DefaultPixmapThemeColorCache::refreshColors()
{
    const UxTheme* t = UxTheme::getInstance();
    auto sys = [t](int id) { return t->getCurrentModeSystemColor(UxTheme::UxSystemColor(id)); };
    m_colors[BackgroundBase] = sys(73);
    m_colors[Surface] = sys(46);
    m_colors[PatternSpot] = sys(21);
    m_colors[PatternLine] = sys(4);
    // The theme's glyph fill is opaque: a faint share of it keeps the grid in the background.
    m_colors[GridLine] = UxTheme::blendColors(m_colors[Surface], UxTheme::adjustTransparency(sys(15), 18));
    m_colors[BoxFill] = UxTheme::blendColors(m_colors[Surface], sys(40));
    m_colors[Glyph] = sys(4);
}

void DefaultPixmapThemeColorCache::paintDefaultPixmap(QPainter* painter, int kind, const QRectF& rect,
                                                      const QWidget* widget)
{
    // Draws nothing for a null painter, an empty or inverted rect, or a kind outside 1..3.
    if (!painter || rect.width() <= 0 || rect.height() <= 0 || kind < 1 || kind > 3)
        return;
    const DefaultPixmapThemeColorCache* cache = instance();
    if (!cache)
        return;
    const QColor* c = cache->m_colors;
    const qreal x = rect.left(), y = rect.top(), w = rect.width(), h = rect.height();
    painter->save();
    // Intersects with any clip already set, so dots and wave ends near the edges stay inside the
    // card.
    painter->setClipRect(rect, Qt::IntersectClip);

    if (kind == 1 || kind == 2) {
        painter->setRenderHint(QPainter::Antialiasing);
        // Two radial layers placed as fractions of the rect: for w = h = 256, the first is centred
        // at about (174, 87) with radius about 164.
        UxFluentDraw::drawDitheredRadialBlendLayers(
            painter, rect, c[BackgroundBase], c[PatternSpot],
            {{QPointF(x + 0.68 * w, y + 0.34 * h), 0.64 * w, 0.04}, {QPointF(x + 0.73 * w, y + 0.39 * h), 0.37 * w, 0.06}},
            widget);
    }
    if (kind == 1) {
        painter->setPen(patternPen(withAlpha(c[PatternLine], 0.12)));
        painter->setBrush(Qt::NoBrush);
        // Four waves 0.055 h apart, starting at 0.12 h, each running from 4% to 96% of the width.
        for (int i = 0; i < 4; ++i) {
            const qreal a = y + (0.12 + 0.055 * i) * h;
            QPainterPath path(QPointF(x + 0.04 * w, a));
            path.cubicTo(QPointF(x + 0.3 * w, a - 0.08 * h), QPointF(x + 0.64 * w, a + 0.1 * h),
                         QPointF(x + w - 0.04 * w, a - 0.01 * h));
            painter->drawPath(path);
        }
        // 24 dots on a rising, slightly wavy diagonal; t runs from 0 to 1, so dot 0 sits at 7% and
        // dot 23 at 93% of the width; every fifth dot is larger, and alpha grows from about 0.30
        // to 0.55.
        paintDots(painter, 24, [&](int i, QPointF& centre, qreal& radius, qreal& alpha) {
            const qreal t = i / 23.0;
            centre = QPointF(x + (0.07 + 0.86 * t) * w, y + (0.3 + 0.31 * t + 0.035 * std::sin(8.4 * t)) * h);
            radius = i % 5 == 0 ? 1.75 : 1.05;
            alpha = (0.55 + 0.45 * t) * 0.55;
        }, c[PatternSpot]);
    } else if (kind == 2) {
        const QPointF centre(x + 0.56 * w, y + 0.43 * h);
        // This nested save confines the rotation to the ellipses; the dots below use unrotated
        // coordinates around the same centre.
        painter->save();
        painter->translate(centre);
        painter->rotate(-12);
        painter->setPen(patternPen(withAlpha(c[PatternLine], 0.13)));
        painter->setBrush(Qt::NoBrush);
        // Ellipses grow from 0.32 w × 0.15 h for i = 0 to 0.71 w × 0.375 h for i = 3.
        for (int i = 0; i < 4; ++i) {
            const qreal ew = (0.32 + 0.13 * i) * w, eh = (0.15 + 0.075 * i) * h;
            painter->drawEllipse(QRectF(-ew / 2, -eh / 2, ew, eh));
        }
        painter->restore();
        // The angle advances 0.72 rad per dot, the reach factor k cycles through 11 values from
        // 0.1 to 0.36, and the vertical reach is 0.56 of the horizontal.
        paintDots(painter, 28, [&](int i, QPointF& dot, qreal& radius, qreal& alpha) {
            const qreal angle = 0.72 * i, k = 0.1 + 0.026 * (i % 11);
            dot = QPointF(centre.x() + std::cos(angle) * w * k, centre.y() + std::sin(angle) * h * k * 0.56);
            radius = i % 7 == 0 ? 1.8 : 1.0;
            alpha = (0.62 + 0.1 * (i % 4)) * 0.58;
        }, c[PatternSpot]);
    } else {
        UxFluentDraw::drawPhysicalFillRect(painter, rect, c[Surface], widget);
        const qreal dpr = UxFluentDraw::getDevicePixelRatio(painter, widget);
        // Rounded up from the device pixel ratio and at least 1: a ratio of 1.5 gives 2.
        const qreal lineWidth = qMax(1, qCeil(dpr));
        painter->setRenderHint(QPainter::Antialiasing, false);
        // The grid step is one eighth of the width, so there are at most seven vertical lines;
        // horizontal lines reuse the step. Lines stop g short of the edges, where g is 12 or a
        // quarter of the shorter side, whichever is less: a 40 px tall rect gives g = 10.
        const qreal step = 0.125 * w;
        const qreal g = qMin<qreal>(12.0, 0.25 * qMin(w, h));
        if (step > 0) {
            for (int k = 1; x + k * step < x + w; ++k)
                UxFluentDraw::drawPhysicalLine(painter, QPointF(x + k * step, y + g), QPointF(x + k * step, y + h - g),
                                               c[GridLine], lineWidth, widget);
            for (int k = 1; y + k * step < y + h; ++k)
                UxFluentDraw::drawPhysicalLine(painter, QPointF(x + g, y + k * step), QPointF(x + w - g, y + k * step),
                                               c[GridLine], lineWidth, widget);
        }
        // Box side is the shorter side less both insets, kept between 1 and 48: a 256 square gives
        // 232, capped to 48.
        const qreal a = qMin<qreal>(48.0, qMax<qreal>(1.0, qMin(w, h) - 2 * g));
        qreal boxCentreY = y + h / 2;
        // Moves the box centre to the middle of the grid row it falls in, unless that is the first
        // row or no full row fits below it. For y = 0, h = 256 and step 32: r = 4 and 5 × 32 = 160
        // < 256, so the centre moves from 128 to 144.
        if (step > 0) {
            const int r = int(std::floor((boxCentreY - y) / step));
            if (r >= 1 && y + (r + 1) * step < y + h)
                boxCentreY = y + (r + 0.5) * step;
        }
        const QRectF box(x + (w - a) / 2, boxCentreY - a / 2, a, a);
        painter->setRenderHint(QPainter::Antialiasing);
        // Half the box side, at most 12: a 48 box gives 12.
        const qreal radius = qMin<qreal>(12.0, qRound(a / 2));
        UxFluentDraw::drawRoundedRectWithBorder(painter, box, c[BoxFill], Qt::transparent, 0, radius, radius, radius,
                                                radius);
        painter->setPen(c[Glyph]);
        // Glyph size is the box side less 8, kept between 1 and 28: a 48 box gives 28, a 20 box
        // gives 12.
        UxIcon::drawFluentIcon(painter, box, 0xE91B, qMin(28, qMax(1, qRound(a) - 8)));
    }
    // Matches the save before the clip, undoing the clip, pen, brush and render hints.
    painter->restore();
}

#include "moc_DefaultPixmapThemeColorCache.cpp"
