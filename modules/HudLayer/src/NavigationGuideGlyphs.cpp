/*
 * Paints the input glyphs of the navigation guide (a mouse with highlighted buttons, drag or
 * scroll arrows, a double-click badge, keycaps) and builds the shortcut tiles that pair one glyph
 * with its action and input texts. Every length is written in design units and turned into logical
 * or device pixels by a Scale through navigationGuideLength. The mouse is rendered into a
 * device-pixel image and drawn back at 1/dpr, so its lines land on whole pixels.
 * navigationGuideMouseMetrics supplies the device-pixel sizes drawMouse uses. A tile owns one
 * glyph widget and pushes its scale to it through applySize, which sizes both.
 */
#include "NavigationGuideGlyphs.h"

#include <UxWidgets/UxFluentDraw.h>
#include <UxWidgets/UxHintButton.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxTheme.h>

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QtMath>

#include <cmath>

namespace {

// Colours of one paint, read from the theme on every paint so a theme switch shows on the next
// repaint.
struct GlyphPalette
{
    QColor outline;
    QColor fill;
    QColor accent;
    QColor text;
    QColor highlight;
    QColor badgeText;
};

// Outline and text share the normal text colour, the outline at alpha 112 of 255. The fill is the
// strong icon fill at 56. The highlight is the accent at 176, so pressed parts read as accent
// while the fill still shows through.
GlyphPalette currentPalette()
{
    UxTheme* t = UxTheme::getInstance();
    GlyphPalette p;
    p.outline = t->getCurrentModeSystemColor(UxTheme::TextNormalRestColor);
    p.outline.setAlpha(112);
    p.fill = t->getCurrentModeSystemColor(UxTheme::IconStrongFillColor);
    p.fill.setAlpha(56);
    p.accent = t->getCurrentModeSystemColor(UxTheme::AccentRestColor);
    p.text = t->getCurrentModeSystemColor(UxTheme::TextNormalRestColor);
    p.highlight = p.accent;
    p.highlight.setAlpha(176);
    p.badgeText = t->getCurrentModeSystemColor(UxTheme::TextBackGroundAccentRestColor);
    return p;
}

// Lengths of one paint: p% in logical pixels (n) and in device pixels (dn).
struct Scale
{
    // Design scale, where 100 means lengths as written; dpr is the device pixel ratio.
    double percent;
    double dpr;
    // With percent 150, raw(8) is 8 / 100 * 150 = 12 logical pixels, and rawDevice(8) at dpr 2 is
    // 24.
    double raw(double p) const { return p / 100.0 * percent; }
    // dn applies the ratio before passing through navigationGuideLength, so a device length is
    // settled in device pixels rather than scaled from a settled logical length.
    int n(double p) const { return navigationGuideLength(raw(p)); }
    double rawDevice(double p) const { return raw(p) * dpr; }
    int dn(double p) const { return navigationGuideLength(rawDevice(p)); }
};

// Egg outline made of four cubics, widest at 40% of the height, with its top and bottom points on
// the centre line. The top is narrower than the bottom: its control points sit 0.26w from the
// centre, the bottom's 0.36w.
QPainterPath eggPath(const QRectF& r)
{
    const qreal x = r.x(), y = r.y(), w = r.width(), h = r.height(), cx = x + w / 2.0;
    QPainterPath path;
    path.moveTo(cx, y);
    path.cubicTo(cx + 0.26 * w, y, x + w, y + 0.17 * h, x + w, y + 0.40 * h);
    path.cubicTo(x + w, y + 0.78 * h, cx + 0.36 * w, y + h, cx, y + h);
    path.cubicTo(cx - 0.36 * w, y + h, x, y + 0.78 * h, x, y + 0.40 * h);
    path.cubicTo(x, y + 0.17 * h, cx - 0.26 * w, y, cx, y);
    path.closeSubpath();
    return path;
}

// A pill whose straight middle is repainted without antialiasing, so its long edges stay crisp.
void drawCrispPill(QPainter& painter, const QRectF& rect, const QColor& color, qreal radius)
{
    // An empty rect or a fully transparent colour draws nothing, which also avoids making a
    // zero-sized image.
    if (rect.isEmpty() || color.alpha() == 0)
        return;
    // The image is rounded up to whole pixels, painted from its own origin and placed at
    // rect.topLeft().
    const QSize size(qCeil(rect.width()), qCeil(rect.height()));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        // The radius is held to half the short side so the two rounded ends never overlap.
        const qreal r = qMin(radius, qMin(rect.width(), rect.height()) / 2.0);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(0, 0, rect.width(), rect.height()), r, r);
        p.setRenderHint(QPainter::Antialiasing, false);
        // Source mode replaces the antialiased middle with the plain colour instead of blending
        // over it, which would raise the alpha of a translucent colour.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        // The strip covers the straight middle between the rounded ends along the long axis. For
        // example, width 20, height 3 and radius 1.5 give ri 2 and a strip from x 2 to 18 at full
        // height. qMax keeps its length at zero or more when the pill is shorter than its two
        // ends.
        const int ri = qCeil(r);
        if (rect.width() >= rect.height())
            p.fillRect(QRect(ri, 0, qMax(0, size.width() - 2 * ri), size.height()), color);
        else
            p.fillRect(QRect(0, ri, size.width(), qMax(0, size.height() - 2 * ri)), color);
    }
    painter.drawImage(rect.topLeft(), image);
}

// Draws the mouse body centred in `box` (logical) and returns the body rect in logical pixels.
QRectF drawMouse(QPainter& painter, const QRectF& box, const Scale& s, const GlyphPalette& pal, bool left, bool right,
                 bool wheel)
{
    // All sizes here are device pixels from the shared metrics.
    const NavigationGuideMouseMetrics m = navigationGuideMouseMetrics(s.percent, s.dpr);
    // The body is centred in device pixels and rounded to a whole pixel so the image lands
    // pixel-aligned. For example, centre x 50 at dpr 2 with body width 105 gives 100 - 52.5 =
    // 47.5, which rounds to 48.
    const int bodyX = qRound(box.center().x() * s.dpr - m.bodyWidth / 2.0);
    const int bodyY = qRound(box.center().y() * s.dpr - m.bodyHeight / 2.0);
    const int margin = m.margin;
    const int d = m.stroke;
    const int e = m.oddStroke;
    const int two = s.dn(2);
    const int four = s.dn(4);

    // The margin around the body leaves room for the outline and its antialiasing at the image
    // edge.
    QImage image(m.bodyWidth + 2 * margin, m.bodyHeight + 2 * margin, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        const QRectF outer(margin, margin, m.bodyWidth, m.bodyHeight);
        // inner is outer shrunk by the stroke on each side; the ring between their eggs becomes
        // the outline.
        const QRectF inner = outer.adjusted(d, d, -d, -d);
        // Buttons are clipped two units inside the inner egg, leaving a strip of fill between them
        // and the outline.
        const QRectF buttonClip = inner.adjusted(two, two, -two, -two);
        const QPainterPath outerEgg = eggPath(outer);
        const QPainterPath innerEgg = eggPath(inner);
        const QPainterPath clipEgg = eggPath(buttonClip);

        // Centre line snapped so that an odd-width line lies on whole pixels.
        const qreal cx = std::floor(inner.center().x()) + 0.5;
        // The wheel centre sits 30% down the inner height plus two units, and its top is rounded
        // to a whole pixel.
        const qreal wheelCentreY = inner.top() + 0.3 * inner.height() + two;
        const QRectF wheelRect(cx - m.wheelWidth / 2.0, std::round(wheelCentreY - m.wheelHeight / 2.0), m.wheelWidth,
                               m.wheelHeight);
        // The split between buttons and palm runs two units below the wheel and is snapped to a
        // pixel centre, like cx.
        const qreal split = std::floor(wheelRect.bottom() + two) + 0.5;

        // Order matters: fill first, then buttons, then the outline, so the outline covers the
        // button edges.
        p.fillPath(innerEgg, pal.fill);

        QPainterPath slot;
        // The slot is the wheel grown by two units on each side. It is cut from both buttons so a
        // gap surrounds the wheel.
        const qreal slotRadius = two + four;
        slot.addRoundedRect(wheelRect.adjusted(-two, -two, two, two), slotRadius, slotRadius);
        const qreal buttonRadius = two + two;
        const qreal top = inner.top() + two;
        // Buttons stop half a line plus two units short of the split, and likewise of cx, leaving
        // a gap along both lines.
        const qreal bottom = split - (e / 2.0 + two);
        if (left) {
            QPainterPath button;
            button.addRoundedRect(QRectF(QPointF(inner.left() + two, top), QPointF(cx - (e / 2.0 + two), bottom)),
                                  buttonRadius, buttonRadius);
            p.fillPath(button.intersected(clipEgg).subtracted(slot), pal.highlight);
        }
        if (right) {
            QPainterPath button;
            button.addRoundedRect(QRectF(QPointF(cx + (e / 2.0 + two), top), QPointF(inner.right() - two, bottom)),
                                  buttonRadius, buttonRadius);
            p.fillPath(button.intersected(clipEgg).subtracted(slot), pal.highlight);
        }

        // The ring outerEgg minus innerEgg is the stroke.
        p.fillPath(outerEgg.subtracted(innerEgg), pal.outline);

        // Centre line above the wheel and the split line on both sides of it.
        drawCrispPill(p, QRectF(cx - e / 2.0, inner.top() + two, e, wheelRect.top() - two - (inner.top() + two)),
                      pal.outline, e / 2.0);
        // Left split segment, from four units inside the egg to two units before the wheel; the
        // next call mirrors it on the right.
        drawCrispPill(p, QRectF(inner.left() + four, split - e / 2.0, wheelRect.left() - two - (inner.left() + four), e),
                      pal.outline, e / 2.0);
        drawCrispPill(p,
                      QRectF(wheelRect.right() + two, split - e / 2.0, inner.right() - four - (wheelRect.right() + two), e),
                      pal.outline, e / 2.0);
        // Drawn last so the wheel sits above the centre line; it takes the highlight colour only
        // when wheel is set.
        drawCrispPill(p, wheelRect, wheel ? pal.highlight : pal.outline, four);
    }
    // Scaling by 1/dpr with smoothing off maps each image pixel onto one device pixel; subtracting
    // margin puts the body itself at bodyX, bodyY.
    painter.save();
    painter.scale(1.0 / s.dpr, 1.0 / s.dpr);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QPoint(bodyX - margin, bodyY - margin), image);
    painter.restore();
    // Returns the body in logical pixels, for the arrows or badge placed around it.
    return QRectF(bodyX / s.dpr, bodyY / s.dpr, m.bodyWidth / s.dpr, m.bodyHeight / s.dpr);
}

// Four accent arrows pointing away from the body, their tips 24% beyond the middle of each edge.
void drawDragArrows(QPainter& painter, const QRectF& body, const Scale& s, const GlyphPalette& pal)
{
    // Arrows are built in device pixels and drawn at 1/dpr, like the mouse.
    const double dpr = s.dpr;
    const int length = s.dn(12);
    const int headLength = qMin(s.dn(12), s.dn(8));
    const int headHalf = s.dn(4);
    // The stem is two units rounded up to whole device pixels. Its corner is at most half the stem
    // so the rounded rect stays valid.
    const int stem = qCeil(s.rawDevice(2));
    const int corner = qMin(qCeil(s.rawDevice(1)), stem / 2);
    // The arrow pointing up with its tip at the origin.
    QPainterPath arrow;
    arrow.moveTo(0, 0);
    arrow.lineTo(headHalf, headLength);
    arrow.lineTo(-headHalf, headLength);
    arrow.closeSubpath();
    QPainterPath stemPath;
    // The stem starts half a pixel inside the head so the union has no seam between them.
    stemPath.addRoundedRect(QRectF(-stem / 2.0, headLength - 0.5, stem, length - headLength + 0.5), corner, corner);
    arrow = arrow.united(stemPath);

    // reach is twice the logical n(12), in device pixels, so each tip lies 24 units beyond the
    // edge. At scale 100 and dpr 1 with n(12) = 12, that is 24 device pixels.
    const double reach = 2.0 * s.n(12) * dpr;
    struct Placement {
        QPointF tip;
        qreal angle;
    };
    const QPointF c(body.center().x() * dpr, body.center().y() * dpr);
    // Angles rotate the upward arrow: 180 points it down, -90 left and 90 right. The arrow then
    // extends from its tip back toward the body.
    const Placement placements[] = {
        {QPointF(c.x(), body.top() * dpr - reach), 0},
        {QPointF(c.x(), body.bottom() * dpr + reach), 180},
        {QPointF(body.left() * dpr - reach, c.y()), -90},
        {QPointF(body.right() * dpr + reach, c.y()), 90},
    };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.scale(1.0 / dpr, 1.0 / dpr);
    for (const Placement& pl : placements) {
        painter.save();
        // Snap so that the stem lies on whole device pixels.
        const qreal offset = (stem % 2) ? 0.5 : 0.0;
        painter.translate(std::floor(pl.tip.x()) + offset, std::floor(pl.tip.y()) + offset);
        painter.rotate(pl.angle);
        painter.fillPath(arrow, pal.accent);
        painter.restore();
    }
    painter.restore();
}

// Two vertical arrows right of the body, around its middle height: the first points up, the second
// down. They are drawn in logical pixels.
void drawScrollArrows(QPainter& painter, const QRectF& body, const Scale& s, const GlyphPalette& pal)
{
    const qreal x1 = body.right() + s.n(18);
    const qreal x2 = x1 + s.n(12);
    const qreal cy = body.center().y();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    auto arrow = [&](qreal x, qreal from, qreal to) {
        // The shaft ends a head length before the tip, so its round cap stays inside the filled
        // head.
        const qreal dir = to > from ? 1.0 : -1.0;
        painter.setPen(QPen(pal.accent, s.n(2), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawLine(QPointF(x, from), QPointF(x, to - dir * s.n(8)));
        QPainterPath head;
        head.moveTo(x, to);
        head.lineTo(x - s.n(4), to - dir * s.n(8));
        head.lineTo(x + s.n(4), to - dir * s.n(8));
        head.closeSubpath();
        painter.fillPath(head, pal.accent);
    };
    arrow(x1, cy + s.n(12), cy - s.n(20));
    arrow(x2, cy - s.n(12), cy + s.n(20));
    painter.restore();
}

void drawDoubleClickBadge(QPainter& painter, const QRectF& body, const Scale& s, const GlyphPalette& pal)
{
    // The badge overlaps the body's top-right corner. Its radius is half its 20-unit height, so
    // its ends are fully rounded.
    const QRectF badge(body.right() - s.n(12), body.top() - s.n(4), s.n(28), s.n(20));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(pal.accent);
    painter.drawRoundedRect(badge, s.n(10), s.n(10));
    QFont font = painter.font();
    font.setPixelSize(s.n(10));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(pal.badgeText);
    painter.drawText(badge, Qt::AlignCenter, QStringLiteral("2x"));
    painter.restore();
}

// Shared by keycaps and the "+" sign so both use the same bold 14-unit face.
QFont keycapFont(const QPainter& painter, const Scale& s)
{
    QFont font = painter.font();
    font.setPixelSize(s.n(14));
    font.setBold(true);
    return font;
}

void drawKeycap(QPainter& painter, const QRectF& rect, const QString& label, const Scale& s, const GlyphPalette& pal)
{
    const int radius = s.n(8);
    UxFluentDraw::drawRoundedRectWithBorder(&painter, rect, pal.fill, pal.outline, s.n(1), radius, radius, radius,
                                            radius);
    painter.save();
    painter.setFont(keycapFont(painter, s));
    painter.setPen(pal.text);
    painter.drawText(rect, Qt::AlignCenter, label);
    painter.restore();
}

void drawKeycapRow(QPainter& painter, const QRectF& area, const QStringList& labels, const Scale& s,
                   const GlyphPalette& pal)
{
    const int height = s.n(32);
    // Only a single label of more than one character, such as "Shift" or "Space", gets a 48-unit
    // cap; every other cap is 32 wide.
    const int width = labels.size() == 1 && labels.first().size() > 1 ? s.n(48) : s.n(32);
    const int gap = s.n(8);
    // The row is centred in area. With caps 32 wide and a gap of 8, two labels give total 72 and
    // start 36 left of the centre.
    const int total = labels.size() * width + (labels.size() - 1) * gap;
    qreal x = area.center().x() - total / 2.0;
    const qreal y = area.center().y() - height / 2.0;
    for (const QString& label : labels) {
        drawKeycap(painter, QRectF(x, y, width, height), label, s, pal);
        x += width + gap;
    }
}

void drawMoveKeys(QPainter& painter, const QRectF& area, const Scale& s, const GlyphPalette& pal)
{
    const int k = s.n(32);
    const int g = s.n(8);
    // A 3-by-2 block of caps is centred in area, with W over S in the middle column and A S D
    // below.
    const qreal left = area.center().x() - (3 * k + 2 * g) / 2.0;
    const qreal top = area.center().y() - (2 * k + g) / 2.0;
    drawKeycap(painter, QRectF(left + k + g, top, k, k), QStringLiteral("W"), s, pal);
    const QStringList bottom{QStringLiteral("A"), QStringLiteral("S"), QStringLiteral("D")};
    for (int i = 0; i < 3; ++i)
        drawKeycap(painter, QRectF(left + i * (k + g), top + k + g, k, k), bottom.at(i), s, pal);
}

void drawModifierWheel(QPainter& painter, const QRectF& area, const QString& modifier, const Scale& s,
                       const GlyphPalette& pal)
{
    // The modifier cap sits at the area's left edge, followed by a "+" and a mouse with a
    // highlighted wheel and scroll arrows.
    const int capWidth = s.n(48);
    const int capHeight = s.n(32);
    const QRectF cap(area.left(), area.center().y() - capHeight / 2.0, capWidth, capHeight);
    drawKeycap(painter, cap, modifier, s, pal);
    const QRectF plus(cap.right() + s.n(4), cap.top(), s.n(16), capHeight);
    painter.save();
    painter.setFont(keycapFont(painter, s));
    painter.setPen(QPen(pal.text, s.n(1), Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawText(plus, Qt::AlignCenter, QStringLiteral("+"));
    painter.restore();
    // The box starts 22 units left of plus.right() + 4 and is 96 wide, so the mouse centres about
    // 26 units right of that point.
    const QRectF mouseBox(plus.right() + s.n(4) - s.n(44) / 2.0, area.top(), s.n(44) + s.n(52), area.height());
    const QRectF body = drawMouse(painter, mouseBox, s, pal, false, false, true);
    drawScrollArrows(painter, body, s, pal);
}

} // namespace

// Nearest odd integer to x, at least 1. An even rounding is replaced by its lower or upper odd
// neighbour, whichever is closer to x, the lower one on a tie. For example, 8.3 rounds to 8; 7 is
// 1.3 away and 9 is 0.7 away, giving 9. 0.2 rounds to 0 and gives 1.
int navigationGuideOddLength(double x)
{
    const long r = std::lround(x);
    if (r % 2 != 0)
        return int(qMax(1L, r));
    const long below = r - 1;
    const long above = r + 1;
    const long pick = std::abs(x - below) <= std::abs(above - x) ? below : above;
    return int(qMax(1L, pick));
}

NavigationGuideMouseMetrics navigationGuideMouseMetrics(double scalePercent, double devicePixelRatio)
{
    const Scale s{scalePercent, devicePixelRatio};
    NavigationGuideMouseMetrics m;
    // Body and wheel widths are odd, so each has a middle pixel column for the centre line at
    // floor(centre) + 0.5.
    m.bodyWidth = navigationGuideOddLength(s.rawDevice(52));
    m.bodyHeight = s.dn(64);
    m.wheelWidth = navigationGuideOddLength(s.rawDevice(8));
    m.wheelHeight = s.dn(16);
    // The stroke is at least one device pixel. The odd stroke, used for the centre and split lines
    // on pixel centres, is it rounded up to odd.
    m.stroke = qMax(1, qCeil(s.rawDevice(1)));
    m.oddStroke = m.stroke % 2 ? m.stroke : m.stroke + 1;
    // The margin is at least twice the wider stroke and at least two units.
    m.margin = qMax(qMax(2 * m.stroke, 2 * m.oddStroke), s.dn(2));
    return m;
}

NavigationGuideInputGlyphWidget::NavigationGuideInputGlyphWidget(const NavigationGuideShortcut& shortcut,
                                                                 double scalePercent, QWidget* parent)
    : QWidget(parent)
    , m_glyph(shortcut.glyph)
    , m_scale(scalePercent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // 184 by 132 units, the same size applySize gives the glyph.
    setFixedSize(navigationGuideLength(184.0 * m_scale / 100.0), navigationGuideLength(132.0 * m_scale / 100.0));
    // Repaints on a theme change because the palette is read during each paint.
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

void NavigationGuideInputGlyphWidget::setScale(double scalePercent)
{
    // Only repaints; the fixed size is reset by the tile's applySize.
    m_scale = scalePercent;
    update();
}

void NavigationGuideInputGlyphWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The scale from logical to device pixels as this paint really lands: a widget rendered into an image
    // of another pixel ratio reports its own ratio as the device's, the transform tells the truth.
    const qreal transformScale = qAbs(painter.deviceTransform().m11());
    // Falls back to the painter's device ratio when the transform reports a zero horizontal scale.
    const Scale s{m_scale, transformScale > 0 ? transformScale : UxFluentDraw::getDevicePixelRatio(&painter, this)};
    const int inset = s.n(4);
    const QRectF area = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const GlyphPalette pal = currentPalette();
    // Each case picks which mouse parts are highlighted and what goes around the body.
    // RightOrMiddleDrag lights both the right button and the wheel. Any glyph not listed draws the
    // Space keycap.
    switch (m_glyph) {
    case LeftDrag:
        drawDragArrows(painter, drawMouse(painter, area, s, pal, true, false, false), s, pal);
        break;
    case RightOrMiddleDrag:
        drawDragArrows(painter, drawMouse(painter, area, s, pal, false, true, true), s, pal);
        break;
    case RightDrag:
        drawDragArrows(painter, drawMouse(painter, area, s, pal, false, true, false), s, pal);
        break;
    case Wheel:
        drawScrollArrows(painter, drawMouse(painter, area, s, pal, false, false, true), s, pal);
        break;
    case AltWheel:
        drawModifierWheel(painter, area, QStringLiteral("Alt"), s, pal);
        break;
    case CtrlWheel:
        drawModifierWheel(painter, area, QStringLiteral("Ctrl"), s, pal);
        break;
    case LeftDoubleClick:
        drawDoubleClickBadge(painter, drawMouse(painter, area, s, pal, true, false, false), s, pal);
        break;
    case MoveKeys:
        drawMoveKeys(painter, area, s, pal);
        break;
    case RaiseLowerKeys:
        drawKeycapRow(painter, area, {QStringLiteral("Q"), QStringLiteral("E")}, s, pal);
        break;
    case ShiftKey:
        drawKeycapRow(painter, area, {QStringLiteral("Shift")}, s, pal);
        break;
    case RollKeys:
        drawKeycapRow(painter, area, {QStringLiteral("Z"), QStringLiteral("C")}, s, pal);
        break;
    case RKey:
        drawKeycapRow(painter, area, {QStringLiteral("R")}, s, pal);
        break;
    case LKey:
        drawKeycapRow(painter, area, {QStringLiteral("L")}, s, pal);
        break;
    case SpaceKey:
    default:
        drawKeycapRow(painter, area, {QStringLiteral("Space")}, s, pal);
        break;
    }
}

NavigationShortcutTile::NavigationShortcutTile(const NavigationGuideShortcut& shortcut, double scalePercent,
                                               QWidget* parent)
    : QWidget(parent)
    , m_shortcut(shortcut)
    , m_scale(scalePercent)
{
    // The tile spreads across the guide's width, while applySize fixes its height.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_StyledBackground, false);
    setAutoFillBackground(false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(8);
    m_glyph = new NavigationGuideInputGlyphWidget(shortcut, scalePercent, this);
    row->addWidget(m_glyph, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addStretch(1);
    auto* title = new QHBoxLayout;
    title->setContentsMargins(0, 0, 0, 0);
    title->setSpacing(4);
    // Action and input texts are translated once, at construction, under the
    // "NavigationGuideAction" context.
    const auto tr = [](const char* text) { return QCoreApplication::translate("NavigationGuideAction", text); };
    m_actionLabel = new UxLabel(tr(shortcut.actionText), this);
    m_actionLabel->setTextStyle(3);
    m_actionLabel->setWordWrap(true);
    m_actionLabel->setTextColor(UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::TextNormalDisabledColor));
    title->addWidget(m_actionLabel, 1);
    // Only the AdvanceToPointer action gets a hint button, showing its hint as a tooltip.
    if (shortcut.action == AdvanceToPointer) {
        m_hint = new UxHintButton(this);
        m_hint->setDisplayMode(UxHintButton::ToolTipMode);
        m_hint->setSubtle(true);
        m_hint->setNeutralTheme(true);
        m_hint->setToolTip(tr(advanceToPointerHint()));
        title->addWidget(m_hint, 0, Qt::AlignTop);
    }
    column->addLayout(title);
    // With no inputTexts, the single inputText becomes one wrapping label. Otherwise the texts
    // fill a two-column grid row by row: items 0 and 1 on row 0, item 2 at row 1, left.
    if (shortcut.inputTexts.isEmpty()) {
        auto* label = new UxLabel(tr(shortcut.inputText), this);
        label->setWordWrap(true);
        m_inputLabels << label;
        column->addWidget(label);
    } else {
        auto* grid = new QGridLayout;
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(4);
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);
        for (int i = 0; i < shortcut.inputTexts.size(); ++i) {
            auto* label = new UxLabel(tr(shortcut.inputTexts.at(i)), this);
            m_inputLabels << label;
            grid->addWidget(label, i / 2, i % 2);
        }
        column->addLayout(grid);
    }
    // With the stretch above, this centres the text column vertically beside the glyph.
    column->addStretch(1);
    row->addLayout(column, 1);
    applySize();
}

void NavigationShortcutTile::applySize()
{
    // Tile and glyph share the 132-unit height; the glyph is 184 units wide.
    setFixedHeight(navigationGuideLength(132.0 * m_scale / 100.0));
    m_glyph->setFixedSize(navigationGuideLength(184.0 * m_scale / 100.0), navigationGuideLength(132.0 * m_scale / 100.0));
    m_glyph->setScale(m_scale);
    m_glyph->updateGeometry();
    m_glyph->update();
    updateGeometry();
}

void NavigationShortcutTile::setScale(double scalePercent)
{
    // A fuzzy comparison skips the re-layout when the scale has not changed.
    if (qFuzzyCompare(scalePercent, m_scale))
        return;
    m_scale = scalePercent;
    applySize();
}

#include "moc_NavigationGuideGlyphs.cpp"
