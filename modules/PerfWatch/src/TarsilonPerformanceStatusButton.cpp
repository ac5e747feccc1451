/*
 * Draws the frame-rate capsule: a compact checkable button with the rate text on the left and
 * three bars on the right. The number of lit bars and their colour follow the level given to
 * setLevel. setFrameRate changes the text only when the rate really changes. sizeHint reserves
 * room for the widest of N/A, "FPS 999.9" and the current text, so the capsule keeps its width as
 * the rate moves. barRects snaps the bars to whole device pixels at the current scale.
 */
#include "TarsilonPerformanceStatusButton.h"

#include <UxWidgets/UxFluentDraw.h>
#include <UxWidgets/UxTheme.h>

#include <QPainter>

#include <cmath>

namespace {
const QString kNotAvailable = QStringLiteral("FPS N/A");

// Rounded to the nearest integer, halves up.
int roundHalfUp(qreal x)
{
    // Halves go up even for negatives: 2.5 gives 3, -2.5 gives -2.
    return static_cast<int>(std::floor(x + 0.5));
}

bool fuzzyEqual(double a, double b)
{
    // Relative comparison. 60 and 60 + 1e-11 are equal, since 1e-11 × 1e12 = 10 ≤ 60. Zero equals
    // only zero, and NaN never compares equal.
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}
} // namespace

TarsilonPerformanceStatusButton::TarsilonPerformanceStatusButton()
    : UxPushButton(nullptr)
{
    setButtonStyle(StandardStyle);
    setSubtle(true);
    setNeutralTheme(true);
    setCheckable(true);
    setText(kNotAvailable);
    // Reserves text width for the unknown text and for "FPS 999.9" as the widest expected rate.
    setTextWidthByContents({kNotAvailable, QStringLiteral("FPS 999.9")});
    setDensity(UxButtonDensityCompact);
    setCornerRadius(4);
}

void TarsilonPerformanceStatusButton::setFrameRate(double fps)
{
    if (fuzzyEqual(fps, m_frameRate))
        return;
    m_frameRate = fps;
    // One decimal is shown, e.g. 59.96 gives "FPS 60.0".
    setText(fps < 0 ? kNotAvailable : QStringLiteral("FPS %1").arg(fps, 0, 'f', 1));
}

void TarsilonPerformanceStatusButton::setLevel(int level)
{
    m_level = level;
    update();
}

int TarsilonPerformanceStatusButton::litCount(int level)
{
    switch (level) {
    case 0: return 3;
    case 1: return 2;
    case 2: return 1;
    default: return 0;
    }
}

QSize TarsilonPerformanceStatusButton::sizeHint() const
{
    const UxButtonMetrics m = getUxButtonMetrics(getDensity());
    qreal textWidth = 0;
    for (const QString& t : {kNotAvailable, QStringLiteral("FPS 999.9"), text()})
        textWidth = std::max(textWidth, UxFluentDraw::getTextWidth(font(), t));
    // Width is padding on both sides + the rounded-up widest text + spacing + icon size.
    return {2 * m.horizontalPadding + static_cast<int>(std::ceil(textWidth)) + m.spacing + m.iconSize, m.height};
}

int TarsilonPerformanceStatusButton::decorationWidth() const
{
    const UxButtonMetrics m = getUxButtonMetrics(getDensity());
    return m.spacing + m.iconSize;
}

std::array<QRectF, 3> TarsilonPerformanceStatusButton::barRects(int glyphLeft, int glyphTop, int s, qreal r)
{
    // With s = 16 and r = 1: w = 4, g = 1, S = 16, W = 4, G = 1. The bars then span 14 pixels, so
    // x starts at X + 1, and the heights are 16/3 = 5, 32/3 = 10 and 48/3 = 16.
    const int w = std::max(1, s / 3 - 1);
    const int g = std::max(1, (s - 3 * w) / 4);
    const int X = roundHalfUp(glyphLeft * r);
    const int S = std::max(3, roundHalfUp(s * r));
    int W = std::max(1, roundHalfUp(w * r));
    int G = std::max(1, roundHalfUp(g * r));
    // When the scaled bars and gaps exceed the scaled glyph, the gaps drop to one device pixel and
    // the bars narrow to fit.
    if (3 * W + 2 * G > S) {
        G = 1;
        W = std::max(1, (S - 2) / 3);
    }
    int x = X + (S - (3 * W + 2 * G)) / 2;
    const int glyphBottom = glyphTop + s - 1;
    // The bars share one bottom edge, one logical pixel above the glyph's bottom row, scaled to
    // device pixels.
    const int B = roundHalfUp((glyphBottom - 1) * r);
    std::array<QRectF, 3> bars;
    for (int i = 0; i < 3; ++i) {
        const int H = std::max(1, roundHalfUp(((i + 1) * s / 3) * r));
        // Device-pixel values are divided back by r, so the painter works in logical units yet
        // lands on whole device pixels.
        bars[i] = QRectF(x / r, (B - H) / r, W / r, H / r);
        x += W + G;
    }
    return bars;
}

void TarsilonPerformanceStatusButton::drawIconAndText(QPainter& painter, const QRect& rect)
{
    painter.save();
    const UxButtonMetrics m = getUxButtonMetrics(getDensity());
    // `rect` is already inside the side padding.
    const QRect content = rect;
    const int s = m.iconSize;
    // The bar glyph is right-aligned in the content rect; the text gets what lies to its left,
    // minus the spacing.
    const int glyphLeft = content.right() - s + 1;
    const int glyphTop = content.top() + (content.height() - s) / 2;
    const QRect textRect(content.left(), content.top(), glyphLeft - m.spacing - content.left(), content.height());
    painter.setPen(getCurrentTextColor());
    painter.setFont(font());
    UxFluentDraw::drawControlText(&painter, textRect, text(), Qt::AlignLeft | Qt::AlignVCenter);

    UxTheme* theme = UxTheme::getInstance();
    // Levels 0, 1 and 2 pick colour ids 65, 67 and 69; any other level picks 71 and lights no bar,
    // since litCount returns 0 for it.
    const int litColorId = m_level == 0 ? 65 : m_level == 1 ? 67 : m_level == 2 ? 69 : 71;
    const QColor lit = theme->getCurrentModeSystemColor(litColorId);
    const QColor unlit = theme->getCurrentModeSystemColor(34);
    const int count = litCount(m_level);
    const auto bars = barRects(glyphLeft, glyphTop, s, devicePixelRatioF());
    for (int i = 0; i < 3; ++i) {
        UxFluentDraw::drawCapsule(&painter, bars[i].x(), bars[i].y(), bars[i].width(), bars[i].height(),
                                  i < count ? lit : unlit, Qt::transparent, 0);
    }
    painter.restore();
}

#include "moc_TarsilonPerformanceStatusButton.cpp"
