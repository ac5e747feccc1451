#pragma once

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QTextDocument>
#include <QStringList>
#include <QWidget>

#include "TestSupport.h"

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

// The first visible word-wrapped label in `widget` that cannot show its text whole: its text needs more height
// than it is given, or a run of it that the label cannot break (its least width) is wider than the label, so
// part of it runs past its edge. Null when every one shows whole.
inline QLabel* clippedLabel(QWidget* widget)
{
    for (QLabel* label : widget->findChildren<QLabel*>())
        if (label->isVisible() && label->wordWrap()
            && (label->heightForWidth(label->width()) > label->height()
                || label->minimumSizeHint().width() > label->width()))
            return label;
    return nullptr;
}

// Pixels inside `rect` of `image` that differ clearly from the colour at its top-left corner.
inline int inkPixels(const QImage& image, const QRect& rect)
{
    const QRect area = rect.intersected(image.rect());
    if (area.isEmpty())
        return 0;
    const QColor background = image.pixelColor(area.topLeft());
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green())
                    + std::abs(c.blue() - background.blue())
                > 96)
                ++ink;
        }
    }
    return ink;
}

// How much of the ink of `text`, the plain text the shown `label` should show, the `screen` shows inside the
// label: the text's ink is that of each of its lines drawn unbroken in the label's font and text colour over the
// colour the screen shows at the label's top-left corner. Near 1 when every character shows, however the label
// wraps; less by the characters that run past its edge or below its last line.
inline double inkShownShare(QLabel* label, const QImage& screen, const QString& text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    const QFontMetrics metrics(label->font());
    int width = 1;
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    const qreal ratio = label->devicePixelRatioF();
    const QPoint at = label->mapToGlobal(QPoint(0, 0));
    const QRect area(QPoint(qRound(at.x() * ratio), qRound(at.y() * ratio)),
                     QSize(qRound(label->width() * ratio), qRound(label->height() * ratio)));
    QImage whole(QSize(width + 8, int(lines.size()) * metrics.lineSpacing() + 8) * ratio, QImage::Format_RGB32);
    whole.setDevicePixelRatio(ratio);
    whole.fill(screen.pixel(area.topLeft()));
    {
        QPainter painter(&whole);
        painter.setFont(label->font());
        painter.setPen(label->palette().color(QPalette::Active, label->foregroundRole()));
        for (int i = 0; i < lines.size(); ++i)
            painter.drawText(QPointF(4, 4 + metrics.ascent() + i * metrics.lineSpacing()), lines.at(i));
    }
    const int ink = inkPixels(whole, whole.rect());
    return ink > 0 ? double(inkPixels(screen, area)) / ink : 1.0;
}

// Why the user does not see `part` of the shown top-level `window` whole on `screen` (grabScreen()); empty
// when they do: it is visible, lies inside the window, is as high as it needs (a word-wrapped label: every
// line of its text at its width; anything else: its size hint), looks on screen as it draws itself and, a
// label with text, puts ink there.
inline QString notSeenWhole(QWidget* window, QWidget* part, const QImage& screen)
{
    const QString name = part->objectName().isEmpty() ? QString::fromLatin1(part->metaObject()->className())
                                                       : part->objectName();
    if (!part->isVisible())
        return name + QStringLiteral(" is hidden");
    const QRect inWindow(part->mapTo(window, QPoint(0, 0)), part->size());
    if (!window->rect().contains(inWindow))
        return QStringLiteral("%1 at (%2,%3) %4x%5 leaves the %6x%7 window")
            .arg(name)
            .arg(inWindow.x())
            .arg(inWindow.y())
            .arg(inWindow.width())
            .arg(inWindow.height())
            .arg(window->width())
            .arg(window->height());
    const int needed = part->hasHeightForWidth() ? part->heightForWidth(part->width()) : part->sizeHint().height();
    if (part->height() < needed)
        return QStringLiteral("%1 is %2 px high of the %3 it needs").arg(name).arg(part->height()).arg(needed);
    auto* label = qobject_cast<QLabel*>(part);
    const double share = shareOnScreen(part, screen, 6, label != nullptr);
    if (share < 0.9)
        return QStringLiteral("%1 matches the screen in %2 % of its pixels").arg(name).arg(qRound(share * 100));
    if (label && !label->text().isEmpty()) {
        const qreal ratio = part->devicePixelRatioF();
        const QPoint at = part->mapToGlobal(QPoint(0, 0));
        const QRect area(QPoint(qRound(at.x() * ratio), qRound(at.y() * ratio)),
                         QSize(qRound(part->width() * ratio), qRound(part->height() * ratio)));
        if (inkPixels(screen, area) < 20)
            return name + QStringLiteral(" shows no text on screen");
    }
    return {};
}

// Why the user does not see the text of the word-wrapped `label` of the shown top-level `window` whole on
// `screen` (grabScreen()); empty when they do: the label is seen whole in the window (notSeenWhole), no run of
// its text is wider than it (its least width), and the screen shows the ink of every character of a plain text
// (inkShownShare).
inline QString labelNotSeenWhole(QWidget* window, QLabel* label, const QImage& screen)
{
    const QString fault = notSeenWhole(window, label, screen);
    if (!fault.isEmpty())
        return fault;
    if (label->minimumSizeHint().width() > label->width())
        return QStringLiteral("the label \"%1\" is %2 px wide; its longest unbroken run needs %3 px")
            .arg(label->text())
            .arg(label->width())
            .arg(label->minimumSizeHint().width());
    if (label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
        return {};
    const double ink = inkShownShare(label, screen, label->text());
    if (ink < 0.97)
        return QStringLiteral("the label \"%1\" shows %2 % of its text's ink").arg(label->text()).arg(qRound(ink * 100));
    return {};
}

// Why the user does not see every text of the word-wrapped labels of the shown top-level `window` whole on
// `screen`; empty when they do: labelNotSeenWhole of each visible one with text.
inline QString textsNotSeenWhole(QWidget* window, const QImage& screen)
{
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->isVisible() || !label->wordWrap() || label->text().isEmpty())
            continue;
        const QString fault = labelNotSeenWhole(window, label, screen);
        if (!fault.isEmpty())
            return fault;
    }
    return {};
}

// Waits up to `timeoutMs` for the user to see every such text of `window` whole; empty when they do, else why not.
inline QString textsNotSeenWholeWithin(QWidget* window, int timeoutMs = 10000)
{
    QString fault;
    waitUntil([&] {
        fault = textsNotSeenWhole(window, grabScreen());
        return fault.isEmpty();
    }, timeoutMs);
    return fault;
}

} // namespace tarsilon::test
