#include "X11Put.h"

#include <QWindow>
#include <QX11Info>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace hexar {

bool putOnX11Window(QWindow* win, uint32_t width, uint32_t height, const std::function<void(uint8_t* rgba)>& read)
{
    if (!QX11Info::isPlatformX11())
        return false;
    Display* display = QX11Info::display();
    const qreal dpr = win->devicePixelRatio();
    const int ww = int(std::lround(win->width() * dpr));
    const int wh = int(std::lround(win->height() * dpr));
    if (!display || ww < 1 || wh < 1 || !width || !height)
        return false;
    const auto id = ::Window(win->winId());
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, id, &attributes) || (attributes.depth != 24 && attributes.depth != 32)
        || !attributes.visual || attributes.visual->red_mask != 0xFF0000 || attributes.visual->green_mask != 0xFF00
        || attributes.visual->blue_mask != 0xFF)
        return false;
    std::vector<uint32_t> pixels(size_t(width) * height);
    read(reinterpret_cast<uint8_t*>(pixels.data()));

    // Nearest samples, opaque (a 32-bit visual takes the top byte as alpha), in strips of rows, top row first.
    const bool scaled = ww != int(width) || wh != int(height);
    const int w = scaled ? std::max(1, int(std::lround(double(width) * double(wh) / double(height)))) : ww;
    const int x0 = (ww - w) / 2;
    std::vector<int> column(size_t(ww), -1);
    for (int x = std::max(x0, 0); x < std::min(x0 + w, ww); ++x)
        column[size_t(x)] = std::min(int(width) - 1, int(int64_t(x - x0) * width / uint32_t(w)));
    constexpr int kStripRows = 64;
    std::vector<uint32_t> strip(size_t(ww) * kStripRows);
    GC gc = XCreateGC(display, id, 0, nullptr);
    for (int top = 0; top < wh; top += kStripRows) {
        const int rows = std::min(kStripRows, wh - top);
        for (int r = 0; r < rows; ++r) {
            const int y = top + r;
            const int sy = scaled ? std::min(int(height) - 1, int(int64_t(y) * height / uint32_t(wh))) : y;
            const uint32_t* in = pixels.data() + size_t(height - 1 - uint32_t(sy)) * width;
            uint32_t* out = strip.data() + size_t(r) * size_t(ww);
            for (int x = 0; x < ww; ++x) {
                const int sx = column[size_t(x)];
                const auto* p = reinterpret_cast<const uint8_t*>(in + std::max(sx, 0));
                out[x] = sx < 0 ? 0xFF000000u : 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[2]);
            }
        }
        XImage* image = XCreateImage(display, attributes.visual, unsigned(attributes.depth), ZPixmap, 0,
                                     reinterpret_cast<char*>(strip.data()), unsigned(ww), unsigned(rows), 32, ww * 4);
        if (!image)
            break;
        image->byte_order = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? LSBFirst : MSBFirst;
        XPutImage(display, id, gc, image, 0, 0, 0, top, unsigned(ww), unsigned(rows));
        image->data = nullptr; // the strip's own memory
        XDestroyImage(image);
    }
    XFreeGC(display, gc);
    XFlush(display);
    return true;
}

} // namespace hexar
