/*
 * Sizes and paints small text tags: a rounded or pill-shaped box with an optional border and
 * centred, elided text in a slightly smaller font. Both functions shrink the font through tagFont,
 * so the measured size and the painted text agree.
 */
#include <UxWidgets/UxTag.h>

#include <QFontMetrics>
#include <QPainter>

namespace {
QFont tagFont(const QFont& base)
{
    QFont font = base;
    // Pixel sizes lose 2 px with a floor of 9, so 14 becomes 12 and 10 becomes 9. Point sizes lose
    // 1.5 pt with a floor of 7.
    if (font.pixelSize() > 0)
        font.setPixelSize(qMax(9, font.pixelSize() - 2));
    else if (font.pointSizeF() > 0)
        font.setPointSizeF(qMax(7.0, font.pointSizeF() - 1.5));
    return font;
}
} // namespace

QSize UxTag::getTagSizeHint(const QString& text, const QFont& font, int horizontalPadding, int size)
{
    const QFontMetrics metrics(tagFont(font));
    const int height = size == 0 ? 24 : 20;
    // Width is the text advance plus padding on both sides plus 4: text 30 px wide with padding 6
    // gives 46. Height is 24 for size 0 and 20 otherwise.
    return {metrics.horizontalAdvance(text) + 2 * qMax(0, horizontalPadding) + 4, height};
}

void UxTag::drawTag(QPainter* painter, const QRect& rect, const QString& text, const QFont& font,
                    const QColor& textColor, const QColor& backgroundColor, const QColor& borderColor, int shape,
                    int horizontalPadding, int cornerRadius)
{
    if (!painter || rect.isEmpty())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    // Shape 1 is a pill: a 20 px rect gives a 19 px box and a radius of 9.5.
    const qreal radius = shape == 1 ? box.height() / 2 : qMax(0, cornerRadius);
    painter->setPen(borderColor.alpha() > 0 ? QPen(borderColor, 1) : QPen(Qt::NoPen));
    painter->setBrush(backgroundColor);
    painter->drawRoundedRect(box, radius, radius);
    const QFont f = tagFont(font);
    painter->setFont(f);
    painter->setPen(textColor);
    const QRect textRect = rect.adjusted(qMax(0, horizontalPadding), 0, -qMax(0, horizontalPadding), 0);
    painter->drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine,
                      QFontMetrics(f).elidedText(text, Qt::ElideRight, textRect.width() + 4));
    painter->restore();
}
