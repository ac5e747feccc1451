/*
 * Image-file helpers that decode only through the header probe. openDecodable opens the file and
 * asks pixkit::guardedReader for a reader bound to the format found in the content; it gets null
 * for unknown formats and for decodes above MaxPanoramaPixelCount pixels. readImage decodes
 * through it, readImageAsRgba8888 repacks that result into tight RGBA rows, and loadThumbnail and
 * saveThumbnail scale while decoding and then crop a fixed-size JPEG preview. readImageBytes only
 * reads raw bytes, and validatePanorama checks suffix, file size, probed size and a 2:1 aspect
 * ratio without decoding.
 */
#include "PixKit.h"

#include "ImageProbe.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStringList>

#include <cmath>
#include <cstring>

namespace {

// The read bound is twice PreviewSize in each direction, so the later smooth scale and centre crop
// start from enough pixels.
const QSize ThumbnailReadBound(640, 320);
const QSize PreviewSize(320, 160);
constexpr int PreviewQuality = 88;

void setError(ImageLoadError* error, ImageLoadError value)
{
    if (error)
        *error = value;
}

// Whether something exists at `path`, taken as given (white space at its ends belongs to a name and only
// makes a blank path); otherwise false, with the error set.
bool pathExists(const QString& path, ImageLoadError* error)
{
    if (path.trimmed().isEmpty()) {
        setError(error, ImageLoadEmptyPath);
        return false;
    }
    if (!QFileInfo::exists(path)) {
        setError(error, ImageLoadFileMissing);
        return false;
    }
    return true;
}

// A reader for the file when its content names a known format and what decoding it costs
// stays within what a panorama may have, so that a crafted or huge file cannot exhaust memory.
// Null otherwise, before anything is decoded.
std::unique_ptr<QImageReader> openDecodable(QFile& file)
{
    // The caller's QFile stays the reader's device, so each caller declares the file before the
    // reader so that it outlives it.
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return pixkit::guardedReader(file, PixKit::MaxPanoramaPixelCount);
}

} // namespace

std::unique_ptr<QImageReader> PixKit::guardedImageReader(QIODevice& device, qint64 maxPixels)
{
    return pixkit::guardedReader(device, maxPixels);
}

QByteArray PixKit::readImageBytes(const QString& path, ImageLoadError* error)
{
    if (!pathExists(path, error))
        return {};
    QFile file(path);
    // pathExists also accepts directories, so they are reported here as an open failure.
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
        setError(error, ImageLoadOpenFailed);
        return {};
    }
    // An empty file and a failed read both give no bytes and are both reported as
    // ImageLoadEmptyFile.
    QByteArray bytes = file.readAll();
    if (bytes.isEmpty()) {
        setError(error, ImageLoadEmptyFile);
        return {};
    }
    setError(error, ImageLoadNoError);
    return bytes;
}

QImage PixKit::readImage(const QString& path, ImageLoadError* error)
{
    if (!pathExists(path, error))
        return {};
    QFile file(path);
    QImage image;
    // A null reader (open failure, unknown format, too many pixels) leaves the image null, so all
    // of these report ImageLoadDecodeFailed.
    if (const auto reader = openDecodable(file))
        image = reader->read();
    if (image.isNull()) {
        setError(error, ImageLoadDecodeFailed);
        return {};
    }
    setError(error, ImageLoadNoError);
    return image;
}

ImageRgba8888Buffer PixKit::readImageAsRgba8888(const QString& path, ImageLoadError* error)
{
    ImageLoadError readError = ImageLoadNoError;
    // A local code is used so that readImage's specific reason (empty path, missing file, decode
    // failure) is passed on unchanged.
    const QImage decoded = readImage(path, &readError);
    if (decoded.isNull()) {
        setError(error, readError);
        return {};
    }
    const QImage image = decoded.convertToFormat(QImage::Format_RGBA8888);
    // Sizes are computed in 64 bits before the int-sized QByteArray is allocated. For example,
    // 1000×500 gives 4000 bytes per row and 2,000,000 in total.
    const qint64 rowBytes = qint64(image.width()) * 4;
    const qint64 total = rowBytes * qint64(image.height());
    if (image.isNull() || image.width() <= 0 || image.height() <= 0 || total <= 0 || total > 2147483647) {
        setError(error, ImageLoadDecodeFailed);
        return {};
    }

    ImageRgba8888Buffer buffer;
    buffer.data.resize(int(total));
    char* out = buffer.data.data();
    // Without row padding one copy suffices. Otherwise each scan line is copied on its own,
    // dropping the padding so rows stay tight.
    if (image.bytesPerLine() == rowBytes) {
        std::memcpy(out, image.constBits(), size_t(total));
    } else {
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(out + rowBytes * y, image.constScanLine(y), size_t(rowBytes));
    }
    buffer.size = image.size();
    setError(error, ImageLoadNoError);
    return buffer;
}

QImage PixKit::loadThumbnail(const QString& path, const QSize& bound)
{
    if (path.isEmpty() || bound.width() <= 0 || bound.height() <= 0)
        return {};
    QFile file(path);
    const auto reader = openDecodable(file);
    if (!reader)
        return {};
    const QSize size = reader->size();
    // The header size is fitted inside the bound keeping its aspect: 4096×2048 into 640×320 gives
    // 640×320, and 1000×1000 gives 320×320. An unknown size falls back to the bound itself.
    const QSize target = size.isValid() && size.width() > 0 && size.height() > 0
        ? size.scaled(bound, Qt::KeepAspectRatio)
        : bound;
    reader->setScaledSize(target);
    return reader->read();
}

bool PixKit::saveThumbnail(const QString& sourcePath, const QString& targetPath, QString* errorText)
{
    const QImage source = loadThumbnail(sourcePath, ThumbnailReadBound);
    if (source.isNull()) {
        if (errorText)
            *errorText = QStringLiteral("Failed to read panorama image.");
        return false;
    }
    // Expanding covers at least 320×160 and the centre is then cropped. A 320×320 source stays
    // 320×320, y is (320−160)/2 = 80, and rows 80 to 239 are kept.
    const QImage scaled = source.scaled(PreviewSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const int x = qMax(0, (scaled.width() - PreviewSize.width()) / 2);
    const int y = qMax(0, (scaled.height() - PreviewSize.height()) / 2);
    const QImage preview = scaled.copy(x, y, PreviewSize.width(), PreviewSize.height());
    // The preview is written as JPEG whatever suffix targetPath has.
    if (!preview.save(targetPath, "JPG", PreviewQuality)) {
        if (errorText)
            *errorText = QStringLiteral("Failed to save panorama preview image.");
        return false;
    }
    return true;
}

ImageValidationResult PixKit::validatePanorama(const QString& path)
{
    ImageValidationResult result;
    const QFileInfo info(path);
    // The checks run from cheapest to costliest: existence, suffix (case-insensitive), file size
    // up to 24 MiB, header probe, then size and aspect.
    if (!info.exists() || !info.isFile()) {
        result.status = PanoramaFileMissing;
        return result;
    }
    static const QStringList suffixes{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                      QStringLiteral("webp")};
    if (!suffixes.contains(info.suffix().toLower())) {
        result.status = PanoramaUnreadable;
        return result;
    }
    if (info.size() > MaxPanoramaFileBytes) {
        result.status = PanoramaFileTooLarge;
        return result;
    }
    // Only headers are read: the image is never decoded here.
    QFile file(info.absoluteFilePath());
    if (!file.open(QIODevice::ReadOnly)) {
        result.status = PanoramaUnreadable;
        return result;
    }
    const pixkit::ImageProbe probe = pixkit::probeImage(file);
    if (probe.format.isEmpty()) {
        result.status = PanoramaUnreadable;
        return result;
    }
    const QSize size = probe.size;
    // A reader that reports no size, or a pixel count the probe could not work out, gives
    // PanoramaNoSize.
    if (size.width() < 1 || size.height() < 1 || probe.pixels < 1) {
        result.status = PanoramaNoSize;
        return result;
    }
    // From here on the size and absolute path are filled in, even when a later check fails.
    result.size = size;
    result.absolutePath = info.absoluteFilePath();
    // The pixel limit uses the probe's count, not width times height. 8192×4096 (33,554,432)
    // passes; 16384×8192 exceeds 2^26, and anything under 512×256 is too small.
    if (probe.pixels > MaxPanoramaPixelCount || size.width() < MinPanoramaImageWidth || size.height() < MinPanoramaImageHeight) {
        result.status = PanoramaSizeOutOfRange;
        return result;
    }
    // The ratio must be within 0.03 of 2: 4096×2048 gives exactly 2; 1000×512 gives about 1.953
    // and is refused; 1000×496 gives about 2.016 and passes.
    if (std::abs(double(size.width()) / double(size.height()) - 2.0) > 0.03) {
        result.status = PanoramaAspectRatio;
        return result;
    }
    result.status = PanoramaValid;
    return result;
}
