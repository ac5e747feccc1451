/*
 * Runs thumbnail store, load and remove jobs on the service's own thread pool and reports each
 * through a ResultGate shared with the tasks. Each request method copies the PreviewCache, the
 * load routine and the gate into a task and returns a fresh task id. The task later hands the gate
 * a callback that calls deliver, which emits the matching signal unless shutdown has begun.
 * loadThumbnailsForStartup blocks its caller on a StartupBatch until every load ends or 500 ms
 * pass; after that, each late task posts like an ordinary load. m_stopping, set once by shutdown,
 * turns every request away and silences deliver.
 */
#include "ResourceCenterThumbnailCaptureService.h"

#include "ResultGate.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QRunnable>
#include <QVector>
#include <QWaitCondition>

#include <atomic>
#include <cstdlib>

namespace {

// Process-wide, so ids stay unique across service instances; the pre-increment in nextTaskId makes
// the first id "thumbnail-1".
std::atomic<quint64> g_taskCounter{0};

constexpr int kStartupWaitMs = 500;

class ResourceCenterThumbnailRunnable : public QRunnable
{
public:
    explicit ResourceCenterThumbnailRunnable(std::function<void()> body)
        : m_body(std::move(body))
    {
        // The pool deletes the runnable after run() returns, so start() hands it over and keeps no
        // pointer.
        setAutoDelete(true);
    }
    void run() override { m_body(); }

private:
    std::function<void()> m_body;
};

// Shared by a waiting start-up caller and its tasks; every field under `mutex`.
struct StartupBatch
{
    QMutex mutex;
    QWaitCondition done;
    QVector<ResourceCenterThumbnailCaptureService::LoadResult> results;
    // finished[i] marks which slot of results holds a real result; both vectors follow the order
    // of the kept requests.
    QVector<bool> finished;
    int finishedCount = 0;
    // Cleared by the waiting caller when it stops waiting; a task that finds it false posts its
    // result through the gate instead, so each result reaches exactly one of the two.
    bool accepting = true;
};

// Registers the result types under these names so they can travel through queued signal
// connections between threads.
void registerMetaTypes()
{
    qRegisterMetaType<ResourceCenterThumbnailCaptureService::CaptureResult>(
        "ResourceCenterThumbnailCaptureService::CaptureResult");
    qRegisterMetaType<ResourceCenterThumbnailCaptureService::LoadResult>(
        "ResourceCenterThumbnailCaptureService::LoadResult");
    qRegisterMetaType<ResourceCenterThumbnailCaptureService::RemoveResult>(
        "ResourceCenterThumbnailCaptureService::RemoveResult");
    qRegisterMetaType<ResourceCenterThumbnailCaptureService::LoadState>(
        "ResourceCenterThumbnailCaptureService::LoadState");
}

} // namespace

ResourceCenterThumbnailCaptureService::ResourceCenterThumbnailCaptureService(QObject* parent)
    : ResourceCenterThumbnailCaptureService(PreviewCache(), parent)
{
}

ResourceCenterThumbnailCaptureService::ResourceCenterThumbnailCaptureService(const PreviewCache& cache, QObject* parent)
    : QObject(parent)
    , m_cache(cache)
    , m_loadRoutine(&ResourceCenterThumbnailCaptureService::loadFromCache)
    , m_pool(new QThreadPool)
    , m_gate(std::make_shared<ResultGate>(this))
{
    // Three workers at most; further tasks wait in the pool's queue.
    m_pool->setMaxThreadCount(3);
    registerMetaTypes();
}

ResourceCenterThumbnailCaptureService::~ResourceCenterThumbnailCaptureService()
{
    shutdown();
}

QString ResourceCenterThumbnailCaptureService::makeResourceCardThumbnailKey(const QString& resourceId,
                                                                           const QString& resourceKind,
                                                                           const QString& contentVersion)
{
    // Unlike thumbnailKey, this refuses a blank content version instead of replacing it with
    // "default". The fixed view, size and format must match what the capture request used, or the
    // stored file gets another key.
    if (resourceId.trimmed().isEmpty() || contentVersion.trimmed().isEmpty())
        return QString();
    PreviewCache::ThumbnailIdentity identity;
    identity.resourceId = resourceId;
    identity.resourceKind = resourceKind;
    identity.contentVersion = contentVersion;
    identity.viewId = QStringLiteral("resource-card-default");
    identity.size = QSize(512, 320);
    identity.format = QStringLiteral("jpg");
    return PreviewCache::thumbnailKey(identity);
}

QImage ResourceCenterThumbnailCaptureService::scaleAndCrop(const QImage& frame, const QSize& target)
{
    // A non-null QImage has both sides above zero, so the divisions below never divide by zero.
    if (frame.isNull() || target.width() <= 0 || target.height() <= 0 || frame.size() == target)
        return frame;
    const qint64 w = target.width();
    const qint64 h = target.height();
    // Picks the scale that covers the target. Frame 1000x500 to 512x320 gives candidate width 640
    // >= 512, so the scaled size is 640x320 with x = 64; frame 500x1000 gives 160 < 512, so
    // 512x1024 with y = 352. qint64 keeps the products from overflowing int.
    const qint64 candidateWidth = h * frame.width() / frame.height();
    const QSize scaledSize = candidateWidth >= w ? QSize(int(candidateWidth), int(h))
                                                 : QSize(int(w), int(w * frame.height() / frame.width()));
    const QImage scaled = frame.scaled(scaledSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const int x = std::max(0, (scaled.width() - int(w)) / 2);
    const int y = std::max(0, (scaled.height() - int(h)) / 2);
    return scaled.copy(x, y, int(w), int(h));
}

QString ResourceCenterThumbnailCaptureService::nextTaskId() const
{
    return QStringLiteral("thumbnail-%1").arg(++g_taskCounter);
}

void ResourceCenterThumbnailCaptureService::start(std::function<void()> body)
{
    m_pool->start(new ResourceCenterThumbnailRunnable(std::move(body)), 0);
}

template <typename Result>
void ResourceCenterThumbnailCaptureService::deliver(void (ResourceCenterThumbnailCaptureService::*signal)(const Result&),
                                                    const Result& result)
{
    // Runs when the gate calls back; checking m_stopping here drops results that arrive after
    // shutdown has started.
    if (!m_stopping)
        emit(this->*signal)(result);
}

QString ResourceCenterThumbnailCaptureService::requestStoreThumbnail(const CaptureRequest& request)
{
    if (m_stopping)
        return QString();
    const QString taskId = nextTaskId();
    // Copies are taken on the calling thread; the task body touches only these, and `this` is used
    // only inside the callback handed to the gate.
    const PreviewCache cache = m_cache;
    const std::shared_ptr<ResultGate> gate = m_gate;
    start([this, taskId, request, cache, gate] {
        CaptureResult result;
        result.taskId = taskId;
        result.resourceId = request.resourceId;
        // This lowered word picks the encoder; the key is built from the raw request.format, which
        // thumbnailKey maps through formatWord.
        QString format = request.format.trimmed().toLower();
        if (format.isEmpty())
            format = QStringLiteral("jpg");
        PreviewCache::ThumbnailIdentity identity{request.resourceId, request.resourceKind, request.contentVersion,
                                                 request.viewId,     request.size,         request.format};
        result.thumbnailKey = PreviewCache::thumbnailKey(identity);
        // filePath is set before any check, so a failed capture still reports where the file would
        // go.
        result.filePath = cache.thumbnailFilePath(result.thumbnailKey);
        // The image declared in the else-if stays in scope in the final else. With a blank
        // resource id the key is empty, the flat-colour test is skipped, and storeThumbnail later
        // reports the invalid key.
        if (request.image.isNull()) {
            result.errorMessage = QStringLiteral("Thumbnail capture image is empty.");
        } else if (const QImage image = scaleAndCrop(request.image, request.size);
                   PreviewCache::isValidThumbnailKey(result.thumbnailKey) && isUniformImage(image)) {
            result.errorMessage = QStringLiteral("Thumbnail capture image is one flat colour.");
        } else {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            // QImage::save picks the encoder from the format word and fails, e.g., when no image
            // plugin handles it.
            if (!image.save(&buffer, format.toLatin1().constData())) {
                result.errorMessage = QStringLiteral("Failed to encode thumbnail image.");
            } else {
                // On success the message is cleared, so a successful result always carries an
                // empty errorMessage.
                result.success = cache.storeThumbnail(result.thumbnailKey, bytes, &result.errorMessage);
                if (result.success) {
                    result.errorMessage.clear();
                    result.image = image;
                }
            }
        }
        // The result is copied into the callback; the signal is emitted only when the gate runs it
        // and deliver finds the service still running.
        gate->post([this, result] { deliver(&ResourceCenterThumbnailCaptureService::thumbnailCaptureFinished, result); });
    });
    return taskId;
}

bool ResourceCenterThumbnailCaptureService::isUniformImage(const QImage& image)
{
    if (image.isNull())
        return false;
    constexpr int kTolerance = 8; // per channel: beyond dithering and compression noise
    // RGB32 ignores alpha and gives one 32-bit QRgb per pixel, which the scanline casts rely on.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    // One in a thousand, rounded down: a 512x320 image allows 163 differing pixels, and an image
    // under 1000 pixels allows none.
    const qint64 allowed = qint64(rgb.width()) * rgb.height() / 1000;
    const QRgb first = reinterpret_cast<const QRgb*>(rgb.constScanLine(0))[0];
    qint64 differing = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb c = row[x];
            // A channel difference of 8 still counts as the same colour and 9 differs; the scan
            // returns as soon as the count passes the allowance.
            if (std::abs(qRed(c) - qRed(first)) > kTolerance || std::abs(qGreen(c) - qGreen(first)) > kTolerance
                || std::abs(qBlue(c) - qBlue(first)) > kTolerance) {
                if (++differing > allowed)
                    return false;
            }
        }
    }
    return true;
}

ResourceCenterThumbnailCaptureService::LoadResult
ResourceCenterThumbnailCaptureService::loadFromCache(const PreviewCache& cache, const LoadRequest& request,
                                                     const QString& taskId)
{
    LoadResult result;
    result.taskId = taskId;
    result.resourceId = request.resourceId;
    result.thumbnailKey = request.thumbnailKey;
    const QString path = cache.thumbnailFilePath(request.thumbnailKey);
    // No path or no file leaves the default state Missing, with imageMissing true.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return result;
    // An existing file in no recognised image format is Failed, not Missing.
    if (!QImageReader(path).canRead()) {
        result.state = Failed;
        return result;
    }
    QImageReader reader(path);
    // Applies the orientation stored in the file's metadata, so the image comes back upright.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    // A flat stored image is Failed, just like an unreadable one.
    if (image.isNull() || isUniformImage(image)) {
        result.state = Failed;
        return result;
    }
    result.state = Ready;
    result.filePath = path;
    result.imageMissing = false;
    result.image = image;
    return result;
}

void ResourceCenterThumbnailCaptureService::setLoadRoutine(LoadRoutine routine)
{
    // An empty function restores the default, so m_loadRoutine is never empty when a task calls
    // it.
    m_loadRoutine = routine ? std::move(routine) : LoadRoutine(&ResourceCenterThumbnailCaptureService::loadFromCache);
}

QString ResourceCenterThumbnailCaptureService::requestLoadThumbnail(const LoadRequest& request)
{
    if (m_stopping || request.resourceId.trimmed().isEmpty() || request.thumbnailKey.trimmed().isEmpty())
        return QString();
    const QString taskId = nextTaskId();
    const PreviewCache cache = m_cache;
    // The routine is copied per request, so setLoadRoutine affects only later requests.
    const LoadRoutine routine = m_loadRoutine;
    const std::shared_ptr<ResultGate> gate = m_gate;
    start([this, taskId, request, cache, routine, gate] {
        const LoadResult result = routine(cache, request, taskId);
        gate->post([this, result] { deliver(&ResourceCenterThumbnailCaptureService::thumbnailLoadFinished, result); });
    });
    return taskId;
}

QString ResourceCenterThumbnailCaptureService::requestRemoveThumbnail(const QString& key)
{
    // The trimmed key is both passed on and reported; a malformed key is still queued and fails in
    // removeThumbnail with its message.
    const QString trimmed = key.trimmed();
    if (m_stopping || trimmed.isEmpty())
        return QString();
    const QString taskId = nextTaskId();
    const PreviewCache cache = m_cache;
    const std::shared_ptr<ResultGate> gate = m_gate;
    start([this, taskId, trimmed, cache, gate] {
        RemoveResult result;
        result.taskId = taskId;
        result.thumbnailKey = trimmed;
        result.success = cache.removeThumbnail(trimmed, &result.errorMessage);
        if (result.success)
            result.errorMessage.clear();
        gate->post([this, result] { deliver(&ResourceCenterThumbnailCaptureService::thumbnailRemoveFinished, result); });
    });
    return taskId;
}

ResourceCenterThumbnailCaptureService::StartupLoadBatchResult
ResourceCenterThumbnailCaptureService::loadThumbnailsForStartup(const QList<LoadRequest>& requests)
{
    StartupLoadBatchResult out;
    if (m_stopping)
        return out;
    // Requests with a blank resource id or key are dropped silently; they appear in neither loaded
    // nor pending, and the indexes below refer to kept.
    QList<LoadRequest> kept;
    for (const LoadRequest& request : requests) {
        if (!request.resourceId.trimmed().isEmpty() && !request.thumbnailKey.trimmed().isEmpty())
            kept.append(request);
    }
    if (kept.isEmpty())
        return out;

    auto batch = std::make_shared<StartupBatch>();
    batch->results.resize(kept.size());
    batch->finished.fill(false, kept.size());
    QElapsedTimer clock;
    clock.start();
    QStringList taskIds;
    const PreviewCache cache = m_cache;
    const LoadRoutine routine = m_loadRoutine;
    const std::shared_ptr<ResultGate> gate = m_gate;
    for (int i = 0; i < kept.size(); ++i) {
        const QString taskId = nextTaskId();
        taskIds.append(taskId);
        const LoadRequest request = kept.at(i);
        // The batch lock makes each task's choice final: either it records into the batch while
        // the caller still waits, or it posts through the gate afterwards, never both.
        start([this, i, taskId, request, cache, routine, gate, batch] {
            const LoadResult result = routine(cache, request, taskId);
            {
                QMutexLocker lock(&batch->mutex);
                if (batch->accepting) {
                    batch->results[i] = result;
                    batch->finished[i] = true;
                    ++batch->finishedCount;
                    batch->done.wakeAll();
                    // Returning here skips the gate post, since the caller returns this result
                    // itself.
                    return;
                }
            }
            gate->post([this, result] { deliver(&ResourceCenterThumbnailCaptureService::thumbnailLoadFinished, result); });
        });
    }

    QMutexLocker lock(&batch->mutex);
    // Waits against one deadline counted from clock start, recomputing the remaining time after
    // each wake, so early or spurious wakeups never stretch the total beyond 500 ms. The caller's
    // thread is blocked the whole time.
    while (batch->finishedCount < kept.size()) {
        const qint64 remaining = kStartupWaitMs - clock.elapsed();
        if (remaining <= 0)
            break;
        batch->done.wait(&batch->mutex, quint64(remaining));
    }
    // Set under the lock the tasks take, so no task records after the results are read. Example:
    // of three requests, two finished in time come back in loaded, in request order; the third
    // comes back in pending with its task id, and its result later arrives through
    // thumbnailLoadFinished.
    batch->accepting = false;
    for (int i = 0; i < kept.size(); ++i) {
        if (batch->finished.at(i))
            out.loaded.append(batch->results.at(i));
        else
            out.pending.append(PendingLoad{kept.at(i).resourceId, kept.at(i).thumbnailKey, taskIds.at(i)});
    }
    return out;
}

void ResourceCenterThumbnailCaptureService::shutdown()
{
    if (m_stopping)
        return;
    // Set before the gate is closed, so request methods return empty ids and deliver drops late
    // results from here on.
    m_stopping = true;
    closeGateAndReleasePool(m_gate, m_pool, this, kPoolShutdownBoundMs, lcResourceCenter(),
                            "[ResourceCenter] thumbnail service");
}

#include "moc_ResourceCenterThumbnailCaptureService.cpp"
