// The image readers on arbitrary bytes: probe, then decode what the guard lets through. Seeds (one
// small image per format the probe knows) are in fuzz/PixKitFuzz/.
#include "../src/ImageProbe.h"
#include "PixKit.h"

#include <QBuffer>
#include <QImageReader>
#include <QtGlobal>

#include <cstdint>

namespace {

// Qt's warnings about damaged input ("QBuffer::seek: …", decoder complaints) come once per input and
// would fill the log; the fuzzer reports what matters (crashes, leaks, timeouts) itself.
void dropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(dropMessage);
    return 0;
}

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
