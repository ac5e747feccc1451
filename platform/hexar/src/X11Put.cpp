#include "X11Put.h"

#include <QWindow>
#include <QX11Info>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace hexar {

namespace {

// The pixel values of the 256 levels of an 8-bit channel in a visual's channel of `mask`: the level scaled to
// the channel's bits and shifted into place. False for a mask that is empty or not one run of bits.
bool channelValues(unsigned long mask, uint32_t (&values)[256])
{
    if (!mask || mask > 0xFFFFFFFFul)
        return false;
    const int shift = __builtin_ctzl(mask);
    const uint64_t top = mask >> shift;
    if (top & (top + 1))
        return false;
    for (uint32_t level = 0; level < 256; ++level)
        values[level] = uint32_t((level * top + 127) / 255) << shift;
    return true;
}

} // namespace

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
    if (!XGetWindowAttributes(display, id, &attributes) || !attributes.visual || attributes.visual->c_class != TrueColor
        || attributes.depth < 1 || attributes.depth > 32)
        return false;
    // Any TrueColor visual by its masks (32/24-bit 888, 16-bit 565, 15-bit 555, 30-bit ...); the bits of the
    // depth outside them (a 32-bit visual's alpha) set, so that the frame is opaque.
    const Visual& visual = *attributes.visual;
    uint32_t red[256], green[256], blue[256];
    if (!channelValues(visual.red_mask, red) || !channelValues(visual.green_mask, green)
        || !channelValues(visual.blue_mask, blue))
        return false;
    const uint32_t depthBits = attributes.depth == 32 ? 0xFFFFFFFFu : (1u << attributes.depth) - 1;
    const uint32_t opaque = depthBits & ~uint32_t(visual.red_mask | visual.green_mask | visual.blue_mask);

    // One image of a strip of rows in the server's pixel format for the depth, put strip by strip.
    constexpr int kStripRows = 64;
    XImage* image = XCreateImage(display, attributes.visual, unsigned(attributes.depth), ZPixmap, 0, nullptr,
                                 unsigned(ww), unsigned(kStripRows), 32, 0);
    if (!image)
        return false;
    std::vector<uint32_t> strip((size_t(image->bytes_per_line) * kStripRows + 3) / 4);
    image->data = reinterpret_cast<char*>(strip.data());
    image->byte_order = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? LSBFirst : MSBFirst; // values written as this host's
    const int bpp = image->bits_per_pixel;

    std::vector<uint32_t> pixels(size_t(width) * height);
    read(reinterpret_cast<uint8_t*>(pixels.data()));

    // Nearest samples, in strips of rows, top row first.
    const bool scaled = ww != int(width) || wh != int(height);
    const int w = scaled ? std::max(1, int(std::lround(double(width) * double(wh) / double(height)))) : ww;
    const int x0 = (ww - w) / 2;
    std::vector<int> column(size_t(ww), -1);
    for (int x = std::max(x0, 0); x < std::min(x0 + w, ww); ++x)
        column[size_t(x)] = std::min(int(width) - 1, int(int64_t(x - x0) * width / uint32_t(w)));
    GC gc = XCreateGC(display, id, 0, nullptr);
    for (int top = 0; top < wh; top += kStripRows) {
        const int rows = std::min(kStripRows, wh - top);
        for (int r = 0; r < rows; ++r) {
            const int y = top + r;
            const int sy = scaled ? std::min(int(height) - 1, int(int64_t(y) * height / uint32_t(wh))) : y;
            const uint32_t* in = pixels.data() + size_t(height - 1 - uint32_t(sy)) * width;
            char* row = image->data + size_t(r) * size_t(image->bytes_per_line);
            const auto pixel = [&](int x) {
                const int sx = column[size_t(x)];
                if (sx < 0)
                    return opaque;
                const auto* p = reinterpret_cast<const uint8_t*>(in + sx);
                return opaque | red[p[0]] | green[p[1]] | blue[p[2]];
            };
            if (bpp == 32) {
                auto* out = reinterpret_cast<uint32_t*>(row);
                for (int x = 0; x < ww; ++x)
                    out[x] = pixel(x);
            } else if (bpp == 16) {
                auto* out = reinterpret_cast<uint16_t*>(row);
                for (int x = 0; x < ww; ++x)
                    out[x] = uint16_t(pixel(x));
            } else {
                for (int x = 0; x < ww; ++x)
                    XPutPixel(image, x, r, pixel(x));
            }
        }
        XPutImage(display, id, gc, image, 0, 0, 0, top, unsigned(ww), unsigned(rows));
    }
    image->data = nullptr; // the strip's own memory
    XDestroyImage(image);
    XFreeGC(display, gc);
    XFlush(display);
    return true;
}

} // namespace hexar
