// Viewers on real native windows, and what the screen shows of them.
#pragma once

#include <hexar/hexar.h>

#include "TestSupport.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWindow>

namespace hexar::test {

// How far a colour read from the screen may be from the one drawn: a screen of fewer than 8 bits a channel
// (16-bit 565) rounds it to its steps.
inline int screenTolerance()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen && screen->depth() < 24 ? 10 : 4;
}

// What the screen shows at a point of the window (read from the root window, so covers count).
inline QColor onRoot(QWindow& win, int x, int y)
{
    const QPoint at = win.mapToGlobal(QPoint(x, y));
    const QImage shot = win.screen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage();
    return shot.isNull() ? QColor() : shot.pixelColor(0, 0);
}

// The whole window as the screen shows it.
inline QImage windowOnRoot(QWindow& win)
{
    const QPoint at = win.mapToGlobal(QPoint(0, 0));
    return win.screen()->grabWindow(0, at.x(), at.y(), win.width(), win.height()).toImage();
}

// An OpenGL window without a frame at a known place of the screen, shown and exposed.
inline bool showFrameless(QWindow& win, QSize size = {96, 72})
{
    win.setSurfaceType(QSurface::OpenGLSurface);
    win.setFlags(Qt::FramelessWindowHint);
    win.setGeometry(QRect(QPoint(40, 40), size));
    win.show();
    return tarsilon::test::waitUntil([&] { return win.isExposed(); });
}

// A viewer drawing into a window, at the window's size in pixels.
struct ViewerOnWindow {
    explicit ViewerOnWindow(QWindow& win)
    {
        const auto w = uint32_t(win.width() * win.devicePixelRatio()), h = uint32_t(win.height() * win.devicePixelRatio());
        HxrSurfaceDesc desc{uintptr_t(win.winId()), w, h};
        surface = hxrCreateSurface(&desc);
        if (!surface)
            return;
        viewer = hxr3dCreateViewer(surface);
        hxr3dResizeViewer(viewer, w, h);
    }
    ~ViewerOnWindow() { destroy(); }
    ViewerOnWindow(const ViewerOnWindow&) = delete;
    ViewerOnWindow& operator=(const ViewerOnWindow&) = delete;
    void destroy()
    {
        if (viewer) {
            hxr3dSetViewerSceneViews(viewer, nullptr, 0);
            hxr3dViewerHandleDestroy(viewer);
            viewer = nullptr;
        }
        if (surface) {
            hxrSurfaceHandleDestroy(surface);
            surface = nullptr;
        }
    }
    HxrSurfaceHandle surface = nullptr;
    Hxr3dViewerHandle viewer = nullptr;
};

} // namespace hexar::test
