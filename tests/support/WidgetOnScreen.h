#pragma once

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

namespace tarsilon::test {

// The whole primary screen as it is shown now (every window, tool windows over others included).
inline QImage grabScreen()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

// Share of the pixels of `widget` (its inner part, `inset` px in from each edge) where `screen` shows the widget
// as it draws itself over what lies behind it, best over a pixel of shift either way. Near 1 when the user sees
// it whole; a widget covered by another window, or showing other text than it holds, leaves many pixels apart.
// A widget without a background of its own (a label) is drawn over the plain colour the screen shows at its
// top-left corner (`plainBackdrop`), since text drawn again over itself would darken its smoothed edges.
// In a window scaled by a device pixel ratio the screen's pixels are compared with the widget drawn at
// that ratio.
inline double shareOnScreen(QWidget* widget, const QImage& screen, int inset = 6, bool plainBackdrop = false)
{
    const qreal ratio = widget->devicePixelRatioF();
    const QPoint at = widget->mapToGlobal(QPoint(0, 0));
    const QRect area(QPoint(qRound(at.x() * ratio), qRound(at.y() * ratio)),
                     QSize(qRound(widget->width() * ratio), qRound(widget->height() * ratio)));
    QImage expected = screen.copy(area);
    if (plainBackdrop)
        expected.fill(screen.pixel(area.topLeft()));
    expected.setDevicePixelRatio(ratio);
    {
        QPainter painter(&expected);
        widget->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    expected.setDevicePixelRatio(1.0);
    inset = qRound(inset * ratio);
    const QRect inner = expected.rect().adjusted(inset, inset, -inset, -inset);
    double best = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            qint64 compared = 0, matching = 0;
            for (int y = inner.top(); y <= inner.bottom(); ++y)
                for (int x = inner.left(); x <= inner.right(); ++x) {
                    const QPoint p = area.topLeft() + QPoint(x + dx, y + dy);
                    if (!screen.rect().contains(p))
                        continue;
                    const QRgb a = expected.pixel(x, y), b = screen.pixel(p);
                    ++compared;
                    matching += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b))
                                    + std::abs(qBlue(a) - qBlue(b))
                                <= 24;
                }
            if (compared)
                best = std::max(best, double(matching) / double(compared));
        }
    return best;
}

// The first visible word-wrapped label in `widget` whose text needs more height than it is given (so part of
// it is cut off), or null when every one shows whole.
inline QLabel* clippedLabel(QWidget* widget)
{
    for (QLabel* label : widget->findChildren<QLabel*>())
        if (label->isVisible() && label->wordWrap() && label->heightForWidth(label->width()) > label->height())
            return label;
    return nullptr;
}

} // namespace tarsilon::test
