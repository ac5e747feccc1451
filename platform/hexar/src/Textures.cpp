/*
 * Makes RGBA samplers from encoded image bytes or raw pixels, rejecting sizes before paying for
 * them. withinLimits is the shared size check. decodeImageBytes reads the header's size before
 * decoding and copies the pixels out as tightly packed RGBA8888. decodeImage and rawPixels wrap
 * the pixels in a Sampler carrying the caller's flags.
 */
#include "Textures.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <climits>
#include <cstring>

namespace hexar {

namespace {

bool withinLimits(uint64_t w, uint64_t h)
{
    // Zero sides fail; the product cannot overflow since each side is at most 32768, yet 32768 by
    // 32768 passes the side test and fails the pixel limit.
    return w && h && w <= kMaxImageSide && h <= kMaxImageSide && w * h <= kMaxImagePixels;
}

} // namespace

bool decodeImageBytes(const uint8_t* data, uint64_t size, DecodedImage& out)
{
    // QByteArray sizes are int, so larger inputs are refused; fromRawData does not copy, so data
    // must stay alive through the decode.
    if (!data || !size || size > uint64_t(INT_MAX))
        return false;
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    QImageReader reader(&buffer);
    // The header's size decides before any pixel is decoded.
    const QSize declared = reader.size();
    if (!declared.isValid() || !withinLimits(uint64_t(declared.width()), uint64_t(declared.height())))
        return false;
    QImage image;
    // A decoded size differing from the header's would escape the earlier check, so it fails.
    if (!reader.read(&image) || image.isNull() || image.size() != declared)
        return false;
    // Every source format ends as four bytes per pixel, so a row is width * 4 bytes.
    image = image.convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull())
        return false;
    out.width = uint32_t(image.width());
    out.height = uint32_t(image.height());
    const size_t row = size_t(out.width) * 4;
    out.rgba.resize(row * out.height);
    // Copied row by row through constScanLine, leaving out.rgba packed with the top row first.
    for (uint32_t y = 0; y < out.height; ++y)
        std::memcpy(out.rgba.data() + row * y, image.constScanLine(int(y)), row);
    return true;
}

Ref<Sampler> decodeImage(const uint8_t* data, uint64_t size, uint16_t flags)
{
    DecodedImage image;
    if (!decodeImageBytes(data, size, image))
        return {};
    auto s = make<Sampler>();
    s->width = image.width;
    s->height = image.height;
    s->flags = flags;
    s->rgba = std::move(image.rgba);
    return s;
}

Ref<Sampler> rawPixels(const uint8_t* rgba, uint64_t size, uint32_t width, uint32_t height, uint16_t flags)
{
    // E.g. 2 by 3 pixels need exactly 24 bytes; any other size is refused.
    if (!rgba || !withinLimits(width, height) || size != uint64_t(width) * height * 4)
        return {};
    auto s = make<Sampler>();
    s->width = width;
    s->height = height;
    s->flags = flags;
    s->rgba.assign(rgba, rgba + size);
    return s;
}

} // namespace hexar
