/*
 * Writes small image files for the PixKit tests. One is a PNG assembled chunk by chunk with
 * correct CRCs; another is a real JPEG whose frame header is patched to claim a different size; a
 * third is a real JPEG with an EXIF orientation segment spliced in. The private helpers encode
 * big-endian fields and PNG chunks. A file that cannot be opened for writing is silently skipped.
 */
#include "ImageFixtures.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QtEndian>

#include <array>

namespace pixkit::test {
namespace {

// The CRC-32 that PNG chunks carry. The lookup table is built once on first use and then reused
// for each byte.
quint32 crc32(const QByteArray& bytes)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (char b : bytes)
        c = table[(c ^ quint8(b)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

QByteArray be32(quint32 v)
{
    QByteArray out(4, '\0');
    qToBigEndian(v, out.data());
    return out;
}

QByteArray be16(quint16 v)
{
    QByteArray out(2, '\0');
    qToBigEndian(v, out.data());
    return out;
}

// A chunk is its data length, its type, its data, then the CRC computed over type and data only.
QByteArray pngChunk(const QByteArray& type, const QByteArray& data)
{
    return be32(quint32(data.size())) + type + data + be32(crc32(type + data));
}

} // namespace

void writePngHeaderOnly(const QString& path, quint32 width, quint32 height)
{
    // Bit depth 8, colour type 2 (RGB), default compression, filter and interlace.
    const QByteArray ihdr = be32(width) + be32(height) + QByteArray("\x08\x02\x00\x00\x00", 5);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png += pngChunk("IHDR", ihdr);
    // The data chunk holds no complete compressed stream, so readers learn the size from IHDR but
    // decoding fails.
    png += pngChunk("IDAT", QByteArray("\x78\x9c", 2));
    png += pngChunk("IEND", {});
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(png);
}

void writeJpegClaimingSize(const QString& path, quint16 width, quint16 height)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    filled({16, 16}, Qt::gray).save(&buffer, "JPG", 90);
    // Baseline frame header: FF C0, length (2), precision (1), height (2), width (2).
    const int sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    // The frame header must reach sof+8, since height sits at sof+5 and width at sof+7. Without a
    // baseline marker the JPEG is written unpatched.
    if (sof >= 0 && sof + 9 <= jpeg.size()) {
        jpeg.replace(sof + 5, 2, be16(height));
        jpeg.replace(sof + 7, 2, be16(width));
    }
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(jpeg);
}

void writeJpegWithOrientation(const QString& path, const QImage& image, quint16 orientation)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 95);

    // APP1 "Exif": big-endian TIFF header, one IFD with a single Orientation (0x0112) SHORT entry.
    QByteArray tiff("MM\x00\x2a", 4);
    // The offset to the single IFD points just past the 8-byte TIFF header.
    tiff += be32(8);
    tiff += be16(1);
    // One entry: tag, type 3 (SHORT), count 1, and the value left-aligned in its 4-byte field with
    // 2 zero bytes after it.
    tiff += be16(0x0112) + be16(3) + be32(1) + be16(orientation) + be16(0);
    tiff += be32(0);
    const QByteArray exif = QByteArray("Exif\0\0", 6) + tiff;
    // The segment length counts its own 2 bytes plus the payload, but not the marker.
    const QByteArray app1 = QByteArray("\xFF\xE1", 2) + be16(quint16(exif.size() + 2)) + exif;
    jpeg.insert(2, app1); // right after SOI

    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(jpeg);
}

QImage filled(QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

} // namespace pixkit::test
