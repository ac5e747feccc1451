#pragma once

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

namespace tarsilon::test {

// The canvas as the screen shows it, for probe modules inside the host: the first exposed render window's
// area grabbed from its screen; null when none is shown.
inline QImage grabCanvas()
{
    for (QWindow* window : QGuiApplication::allWindows()) {
        if (!window->inherits("HexarCanvas") || !window->isExposed())
            continue;
        const QPoint origin = window->mapToGlobal(QPoint(0, 0));
        if (QScreen* screen = window->screen())
            return screen->grabWindow(0, origin.x(), origin.y(), window->width(), window->height()).toImage();
    }
    return {};
}

} // namespace tarsilon::test
