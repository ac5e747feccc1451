#pragma once

// The ink of a table's cells as the screen shows it: how wide a cell's text is drawn, and how wide the
// same text is drawn whole, so that a cut (elided) text shows as a shorter ink span.
#include <UxWidgets/UxTableView.h>
#include <UxWidgets/UxTheme.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <cstdlib>

namespace tableink {

// The width of the text-coloured ink in `area` of `image`, from its leftmost to its rightmost column.
inline int inkSpanIn(const QImage& image, const QRect& area)
{
    const QColor text = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::TextNormalRestColor);
    int left = -1, right = -1;
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - text.red()) + std::abs(c.green() - text.green()) + std::abs(c.blue() - text.blue()) < 120) {
                left = left < 0 ? x : left;
                right = x;
                break;
            }
        }
    return right >= left && left >= 0 ? right - left + 1 : 0;
}

// The width of the cell's dark ink on the screen.
inline int inkSpan(const UxTableView* table, const QImage& screen, const QModelIndex& index)
{
    const QRect cell = table->visualRect(index).translated(table->viewport()->mapToGlobal(QPoint(0, 0)));
    return inkSpanIn(screen, cell.adjusted(0, 4, 0, -4));
}

// The ink width of `text` drawn whole in the table's font and text colour on a plain background.
inline int wholeInkSpan(const UxTableView* table, const QString& text)
{
    const QFontMetrics metrics = table->fontMetrics();
    QImage image(metrics.horizontalAdvance(text) + 20, metrics.height() + 8, QImage::Format_RGB32);
    // The screen's resolution, so that the font's points come out in the same pixels.
    image.setDotsPerMeterX(qRound(table->logicalDpiX() / 0.0254));
    image.setDotsPerMeterY(qRound(table->logicalDpiY() / 0.0254));
    const QColor ink = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::TextNormalRestColor);
    image.fill(ink.lightness() < 128 ? Qt::white : Qt::black);
    QPainter painter(&image);
    painter.setFont(table->font());
    painter.setPen(ink);
    painter.drawText(QPoint(10, 4 + metrics.ascent()), text);
    painter.end();
    return inkSpanIn(image, image.rect());
}

} // namespace tableink
