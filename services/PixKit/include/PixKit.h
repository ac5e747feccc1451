#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

class QIODevice;
class QImageReader;

enum ImageLoadError : int {
    ImageLoadNoError = 0,
    ImageLoadEmptyPath = 1,
    ImageLoadFileMissing = 2,
    ImageLoadOpenFailed = 3,
    ImageLoadEmptyFile = 4,
    ImageLoadDecodeFailed = 5,
};

// Tightly packed RGBA rows (not premultiplied), top row first.
struct ImageRgba8888Buffer
{
    QByteArray data;
    QSize size{-1, -1};
};

struct ImageValidationResult
{
    int status = 0;
    QSize size{-1, -1};
    QString absolutePath;
};

// Image-file helpers shared by the canvas, the settings panel and the appearance settings.
// Stateless; every function may run on any thread.
class PixKit
{
public:
    PixKit() = default;
    PixKit(const PixKit&) = default;
    PixKit& operator=(const PixKit&) { return *this; }
    PixKit& operator=(PixKit&&) noexcept { return *this; }

    static constexpr int MinPanoramaImageWidth = 512;
    static constexpr int MinPanoramaImageHeight = 256;
    static constexpr qint64 MaxPanoramaPixelCount = qint64(1) << 26;
    static constexpr qint64 MaxPanoramaFileBytes = qint64(24) * 1024 * 1024;

    enum PanoramaStatus : int {
        PanoramaValid = 0,
        PanoramaFileMissing = 1,
        PanoramaFileTooLarge = 2,
        PanoramaUnreadable = 3,
        PanoramaNoSize = 4,
        PanoramaSizeOutOfRange = 5,
        PanoramaAspectRatio = 6,
    };

    static QByteArray readImageBytes(const QString& path, ImageLoadError* error);
    static QImage readImage(const QString& path, ImageLoadError* error);
    static ImageRgba8888Buffer readImageAsRgba8888(const QString& path, ImageLoadError* error);
    static QImage loadThumbnail(const QString& path, const QSize& bound);
    static bool saveThumbnail(const QString& sourcePath, const QString& targetPath, QString* errorText);
    static ImageValidationResult validatePanorama(const QString& path);
    // The header check of the file readers for any random-access device (in-memory bytes through a
    // QBuffer): a reader bound to the format found in the content, or null when the format is unknown
    // or decoding would allocate more than `maxPixels` pixels. The device must outlive the reader.
    static std::unique_ptr<QImageReader> guardedImageReader(QIODevice& device,
                                                            qint64 maxPixels = MaxPanoramaPixelCount);
};
