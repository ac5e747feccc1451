#pragma once
// What an image file will cost to decode, decided from its bytes alone: the format comes from
// the content (never the file name) and the pixel count from the format's own header. For GIF
// and ICO the size a reader reports is not what the decoder allocates (a GIF's logical screen,
// an icon's embedded PNG), so those headers are walked here.

#include <QByteArray>
#include <QSize>

#include <memory>

class QIODevice;
class QImageReader;

namespace pixkit {

struct ImageProbe
{
    QByteArray format;  // Qt's format name ("png", "jpeg", "gif", "bmp", "webp", "ico"); empty when unknown
    QSize size;         // what the image reader reports
    qint64 pixels = -1; // the largest canvas a decoder of this format allocates; -1 when unknown
};

// Reads headers from the start of a random-access device and leaves it at the start. A format it does not know,
// or a header it cannot read, leaves `format` empty or `pixels` at -1: the caller refuses those.
ImageProbe probeImage(QIODevice& device);

// A reader bound to the probed format (no guessing from the name, no fall-back to another
// format), or null when the format or the decode size is unknown or the size exceeds
// `maxPixels`. The device must outlive the reader; `probe` receives the probe when given.
std::unique_ptr<QImageReader> guardedReader(QIODevice& device, qint64 maxPixels, ImageProbe* probe = nullptr);

} // namespace pixkit
