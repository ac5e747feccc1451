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
    return w && h && w <= kMaxImageSide && h <= kMaxImageSide && w * h <= kMaxImagePixels;
}

} // namespace

Ref<Sampler> decodeImage(const uint8_t* data, uint64_t size, uint16_t flags)
{
    if (!data || !size || size > uint64_t(INT_MAX))
        return {};
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    // The header's size decides before any pixel is decoded.
    const QSize declared = reader.size();
    if (!declared.isValid() || !withinLimits(uint64_t(declared.width()), uint64_t(declared.height())))
        return {};
    QImage image;
    if (!reader.read(&image) || image.isNull() || image.size() != declared)
        return {};
    image = image.convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull())
        return {};
    auto s = make<Sampler>();
    s->width = uint32_t(image.width());
    s->height = uint32_t(image.height());
    s->flags = flags;
    const size_t row = size_t(s->width) * 4;
    s->rgba.resize(row * s->height);
    for (uint32_t y = 0; y < s->height; ++y)
        std::memcpy(s->rgba.data() + row * y, image.constScanLine(int(y)), row);
    return s;
}

Ref<Sampler> rawPixels(const uint8_t* rgba, uint64_t size, uint32_t width, uint32_t height, uint16_t flags)
{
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
