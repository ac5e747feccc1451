#include "ScenePaneCanvas/CanvasCaptureJob.h"

#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>

namespace {

class CaptureJobHandle;

// The worker thread. It has no parent: the owner holds only a handle (CaptureJobHandle), so an owner
// that goes away while the routine runs never destroys a running thread. The job deletes itself once
// its thread has finished; without its handle, or cancelled, its result is discarded.
class CaptureJob : public QThread
{
public:
    CaptureJob(const QDeadlineTimer& deadline_, CaptureRoutine routine_, CaptureCallback callback_)
        : deadline(deadline_), routine(std::move(routine_)), callback(std::move(callback_))
    {
        connect(this, &QThread::finished, this, &CaptureJob::complete, Qt::QueuedConnection);
    }

    // Only reached through complete(), after the thread has finished.
    ~CaptureJob() override { wait(); }

    void attach(CaptureJobHandle* handle_) { handle = handle_; }

    // Drops the callback and asks the routine to stop; the thread ends on its own.
    void cancel()
    {
        callback = nullptr;
        cancelRequested = true;
    }

protected:
    void run() override
    {
        CaptureJobResult result = routine ? routine(deadline, cancelRequested) : CaptureJobResult{};
        resultImage = std::move(result.image);
        resultError = std::move(result.error);
    }

private:
    void complete();

    const QDeadlineTimer deadline;
    std::atomic_bool cancelRequested{false};
    CaptureRoutine routine;
    CaptureCallback callback;
    QImage resultImage;
    QString resultError;
    QPointer<CaptureJobHandle> handle;
};

// The job's place under its owner: carries the pending name while the job may still answer. Its
// destruction (with the owner, or when the job finishes) cancels the job without waiting for it.
class CaptureJobHandle : public QObject
{
public:
    CaptureJobHandle(QObject* parent, CaptureJob* job_) : QObject(parent), job(job_)
    {
        setObjectName(QString::fromLatin1(kCaptureJobObjectName));
        job->attach(this);
    }
    ~CaptureJobHandle() override
    {
        if (job)
            job->cancel();
    }

    void cancel()
    {
        setObjectName(QString());
        if (job)
            job->cancel();
    }
    void release() { job = nullptr; }

private:
    CaptureJob* job; // deletes itself after finishing; released before that
};

void CaptureJob::complete()
{
    CaptureCallback done = std::move(callback);
    callback = nullptr;
    if (handle) {
        handle->release();
        delete handle.data();
    }
    deleteLater();
    if (done)
        done(resultImage, resultError);
}

CaptureJobHandle* pendingHandle(QObject* parent)
{
    return dynamic_cast<CaptureJobHandle*>(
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
    auto* job = new CaptureJob(deadline, std::move(routine), std::move(callback));
    new CaptureJobHandle(parent, job);
    job->start(QThread::InheritPriority);
}

void cancelWgcCaptureJob(QObject* parent)
{
    if (!parent)
        return;
    if (CaptureJobHandle* handle = pendingHandle(parent))
        handle->cancel();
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
