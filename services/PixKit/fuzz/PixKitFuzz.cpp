// The image readers on arbitrary bytes: probe, then decode what the guard lets through.
#include "../src/ImageProbe.h"
#include "PixKit.h"

#include <QBuffer>
#include <QImageReader>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // A small bound keeps each run fast; the guard logic is the same as for panoramas.
    if (const auto reader = pixkit::guardedReader(buffer, qint64(1) << 20))
        reader->read();
    return 0;
}
