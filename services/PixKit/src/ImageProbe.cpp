#include "ImageProbe.h"

#include <QIODevice>
#include <QImageReader>

#include <algorithm>
#include <limits>

namespace pixkit {

namespace {

constexpr qint64 kUnknown = -1;

quint32 le16(const QByteArray& b, int at)
{
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8;
}

quint32 le32(const QByteArray& b, int at)
{
    return le16(b, at) | le16(b, at + 2) << 16;
}

quint32 be32(const QByteArray& b, int at)
{
    return quint32(quint8(b[at])) << 24 | quint32(quint8(b[at + 1])) << 16 | quint32(quint8(b[at + 2])) << 8
        | quint32(quint8(b[at + 3]));
}

// Width × height, saturating: header fields go up to 2^32 each.
qint64 area(qint64 w, qint64 h)
{
    constexpr qint64 side = qint64(1) << 31;
    return (w >= side || h >= side) ? std::numeric_limits<qint64>::max() : w * h;
}

// Reads `n` bytes at `offset` of the device; empty when the device is shorter.
QByteArray readAt(QIODevice& device, qint64 offset, int n)
{
    if (offset < 0 || !device.seek(offset))
        return {};
    QByteArray bytes = device.read(n);
    return bytes.size() == n ? bytes : QByteArray();
}

QByteArray formatOf(const QByteArray& head)
{
    if (head.startsWith("\x89PNG\r\n\x1a\n"))
        return "png";
    if (head.startsWith("\xFF\xD8\xFF"))
        return "jpeg";
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return "gif";
    if (head.startsWith("BM"))
        return "bmp";
    if (head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return "webp";
    // Icon or cursor directory: reserved zero, type 1 or 2, at least one entry.
    if (head.size() >= 6 && head[0] == 0 && head[1] == 0 && (head[2] == 1 || head[2] == 2) && head[3] == 0
        && le16(head, 4) > 0)
        return "ico";
    return {};
}

// Skips a chain of GIF data sub-blocks starting at `pos`; the position after its terminator,
// or -1 when the file ends first.
qint64 skipSubBlocks(QIODevice& device, qint64 pos)
{
    for (;;) {
        const QByteArray len = readAt(device, pos, 1);
        if (len.isEmpty())
            return kUnknown;
        pos += 1;
        if (len[0] == 0)
            return pos;
        pos += quint8(len[0]);
    }
}

// The decoder draws every frame on one canvas as large as the logical screen, grown to the
// farthest frame edge.
qint64 gifPixels(QIODevice& device)
{
    const QByteArray header = readAt(device, 0, 13);
    if (header.isEmpty())
        return kUnknown;
    qint64 width = le16(header, 6), height = le16(header, 8);
    qint64 pos = 13;
    if (quint8(header[10]) & 0x80)
        pos += 3 * (qint64(2) << (quint8(header[10]) & 7));
    for (;;) {
        const QByteArray tag = readAt(device, pos, 1);
        if (tag.isEmpty() || tag[0] == 0x3B)
            break; // the trailer, or data that simply ends: decoders stop there too
        if (tag[0] == 0x21) {
            pos = skipSubBlocks(device, pos + 2);
        } else if (tag[0] == 0x2C) {
            const QByteArray d = readAt(device, pos + 1, 9);
            if (d.isEmpty())
                break;
            width = std::max<qint64>(width, qint64(le16(d, 0)) + le16(d, 4));
            height = std::max<qint64>(height, qint64(le16(d, 2)) + le16(d, 6));
            pos += 10;
            if (quint8(d[8]) & 0x80)
                pos += 3 * (qint64(2) << (quint8(d[8]) & 7));
            pos = skipSubBlocks(device, pos + 1);
        } else {
            break;
        }
        if (pos < 0)
            break;
    }
    return area(width, height);
}

// Every entry counts with the larger of its directory size and the size its embedded PNG or
// bitmap header gives; an entry whose image cannot be read makes the whole file unknown.
qint64 icoPixels(QIODevice& device)
{
    const QByteArray head = readAt(device, 0, 6);
    if (head.isEmpty())
        return kUnknown;
    const quint32 count = le16(head, 4);
    qint64 largest = 0;
    for (quint32 i = 0; i < count; ++i) {
        const QByteArray entry = readAt(device, 6 + 16 * qint64(i), 16);
        if (entry.isEmpty())
            return kUnknown;
        qint64 w = quint8(entry[0]) ? quint8(entry[0]) : 256;
        qint64 h = quint8(entry[1]) ? quint8(entry[1]) : 256;
        const QByteArray image = readAt(device, le32(entry, 12), 24);
        if (image.isEmpty())
            return kUnknown;
        if (image.startsWith("\x89PNG\r\n\x1a\n")) {
            w = std::max<qint64>(w, be32(image, 16));
            h = std::max<qint64>(h, be32(image, 20));
        } else {
            // BITMAPINFOHEADER: the height covers the colour and mask rows together.
            const qint64 bw = qint32(le32(image, 4)), bh = qint32(le32(image, 8));
            w = std::max<qint64>(w, bw < 0 ? -bw : bw);
            h = std::max<qint64>(h, (bh < 0 ? -bh : bh) / 2);
        }
        largest = std::max(largest, area(w, h));
    }
    return largest;
}

} // namespace

ImageProbe probeImage(QIODevice& device)
{
    ImageProbe probe;
    if (!device.seek(0))
        return probe;
    probe.format = formatOf(device.peek(16));
    if (probe.format.isEmpty())
        return probe;
    {
        QImageReader reader(&device, probe.format);
        reader.setAutoDetectImageFormat(false);
        reader.setAutoTransform(true);
        probe.size = reader.size();
    }
    device.seek(0);
    if (probe.format == "gif")
        probe.pixels = gifPixels(device);
    else if (probe.format == "ico")
        probe.pixels = icoPixels(device);
    else if (probe.size.isValid())
        probe.pixels = area(probe.size.width(), probe.size.height());
    device.seek(0);
    return probe;
}

std::unique_ptr<QImageReader> guardedReader(QIODevice& device, qint64 maxPixels, ImageProbe* probe)
{
    const ImageProbe found = probeImage(device);
    if (probe)
        *probe = found;
    if (found.format.isEmpty() || found.pixels <= 0 || found.pixels > maxPixels)
        return nullptr;
    auto reader = std::make_unique<QImageReader>(&device, found.format);
    reader->setAutoDetectImageFormat(false);
    reader->setAutoTransform(true);
    return reader;
}

} // namespace pixkit
