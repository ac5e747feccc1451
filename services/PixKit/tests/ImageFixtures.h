#pragma once

#include <QImage>
#include <QString>

namespace pixkit::test {

// A PNG that holds only a valid header (and a token data chunk) for a width × height image:
// readers learn its size, but it cannot be decoded. Lets size limits be tested without
// allocating the pixels.
void writePngHeaderOnly(const QString& path, quint32 width, quint32 height);

// A small real JPEG whose frame header claims width × height: decoders that trust the header
// allocate the full size and fill what the data does not cover.
void writeJpegClaimingSize(const QString& path, quint16 width, quint16 height);

// Saves `image` as a JPEG carrying the EXIF orientation tag (1 to 8).
void writeJpegWithOrientation(const QString& path, const QImage& image, quint16 orientation);

// An image of `size` filled with `color`.
QImage filled(QSize size, QColor color);

} // namespace pixkit::test
