#include "ScenePaneCanvas/CanvasCaptureJob.h"

#include <QDebug>
#include <QThread>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>

namespace {

// Shutdown waits are bounded; a routine that overruns is left to finish on its own.
constexpr int kJobShutdownWaitMs = 2000;

class CaptureJob : public QThread
{
public:
    CaptureJob(QObject* parent, const QDeadlineTimer& deadline_, CaptureRoutine routine_, CaptureCallback callback_)
        : QThread(parent), deadline(deadline_), routine(std::move(routine_)), callback(std::move(callback_))
    {
        setObjectName(QString::fromLatin1(kCaptureJobObjectName));
        connect(this, &QThread::finished, this, &CaptureJob::complete, Qt::QueuedConnection);
        start(QThread::InheritPriority);
    }

    ~CaptureJob() override
    {
        cancelRequested = true;
        if (!wait(QDeadlineTimer(kJobShutdownWaitMs)))
            qWarning().noquote() << "[HexarCanvas] Capture job did not stop in time; detaching it.";
    }

    void cancel()
    {
        callback = nullptr;
        cancelRequested = true;
        setObjectName(QString());
    }

protected:
    void run() override
    {
        CaptureJobResult result = routine ? routine(deadline, cancelRequested) : CaptureJobResult{};
        resultImage = std::move(result.image);
        resultError = std::move(result.error);
    }

private:
    void complete()
    {
        setObjectName(QString());
        deleteLater();
        const CaptureCallback done = std::move(callback);
        callback = nullptr;
        if (done)
            done(resultImage, resultError);
    }

    const QDeadlineTimer deadline;
    std::atomic_bool cancelRequested{false};
    CaptureRoutine routine;
    CaptureCallback callback;
    QImage resultImage;
    QString resultError;
};

CaptureJob* pendingJob(QObject* parent)
{
    return dynamic_cast<CaptureJob*>(
        parent->findChild<QObject*>(QString::fromLatin1(kCaptureJobObjectName), Qt::FindDirectChildrenOnly));
}

} // namespace

void startWgcCaptureJob(QObject* parent, const QDeadlineTimer& deadline, CaptureRoutine routine, CaptureCallback callback)
{
    if (!parent || !callback)
        return;
    if (deadline.isForever() || deadline.hasExpired()) {
        callback(QImage(), QStringLiteral("InvalidOrExpiredCaptureDeadline"));
        return;
    }
    if (parent->findChild<QObject*>(QString::fromLatin1(kCaptureJobObjectName), Qt::FindDirectChildrenOnly)) {
        callback(QImage(), QStringLiteral("CaptureAlreadyPending"));
        return;
    }
    new CaptureJob(parent, deadline, std::move(routine), std::move(callback));
}

void cancelWgcCaptureJob(QObject* parent)
{
    if (!parent)
        return;
    if (CaptureJob* job = pendingJob(parent))
        job->cancel();
}

bool captureContinues(const char* stage, const QDeadlineTimer& deadline, const std::atomic_bool& cancel, QString& error)
{
    if (cancel) {
        error = QString::fromLatin1(stage) + QStringLiteral(": cancelled");
        return false;
    }
    if (deadline.hasExpired()) {
        error = QString::fromLatin1(stage) + QStringLiteral(": timed out");
        return false;
    }
    return true;
}

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

struct PixelMapping
{
    void* start;
    std::size_t length;
};

void unmapPixels(void* info)
{
    auto* mapping = static_cast<PixelMapping*>(info);
    ::munmap(mapping->start, mapping->length);
    delete mapping;
}

} // namespace

QImage frameSizedImage(const QSize& size, QImage::Format format)
{
    const qsizetype bytesPerLine = qsizetype(size.width()) * 4;
    const std::size_t bytes = std::size_t(bytesPerLine) * std::size_t(std::max(size.height(), 0));
    if (size.isEmpty() || bytes < kHugePage || QImage::toPixelFormat(format).bitsPerPixel() != 32)
        return QImage(size, format);
    // Whole huge pages from a 2 MiB boundary: one spare huge page of address space to align within.
    const std::size_t length = ((bytes + kHugePage - 1) & ~(kHugePage - 1)) + kHugePage;
    void* start = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED)
        return QImage(size, format);
    const std::uintptr_t aligned = (reinterpret_cast<std::uintptr_t>(start) + kHugePage - 1) & ~(kHugePage - 1);
    uchar* pixels = reinterpret_cast<uchar*>(aligned);
#ifdef MADV_HUGEPAGE
    ::madvise(pixels, length - kHugePage, MADV_HUGEPAGE); // refused: small pages, as for any buffer
#endif
    auto* mapping = new PixelMapping{start, length};
    QImage image(pixels, size.width(), size.height(), bytesPerLine, format, unmapPixels, mapping);
    if (image.isNull())
        unmapPixels(mapping);
    return image;
}

QImage opaqueRgb32FromRgba(const QImage& rgba)
{
    if (rgba.isNull())
        return {};
    const QImage source = rgba.format() == QImage::Format_RGBA8888 ? rgba : rgba.convertToFormat(QImage::Format_RGBA8888);
    QImage out = frameSizedImage(source.size(), QImage::Format_RGB32);
    if (out.isNull())
        return {};
    const int w = source.width();
    for (int y = 0; y < source.height(); ++y) {
        const uchar* in = source.constScanLine(y);
        auto* px = reinterpret_cast<quint32*>(out.scanLine(y));
        for (int x = 0; x < w; ++x, in += 4)
            px[x] = 0xFF000000u | (quint32(in[0]) << 16) | (quint32(in[1]) << 8) | quint32(in[2]);
    }
    return out;
}
