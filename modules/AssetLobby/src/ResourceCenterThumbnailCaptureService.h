#pragma once

#include "PreviewCache.h"

#include <QImage>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>

class ResultGate;

// Card thumbnails on a pool of three threads: stores captured frames (scaled to cover the target size
// and cut in the centre), reads stored thumbnails back and deletes released ones, all through a copy of
// a PreviewCache. Requests answer at once with a task id "thumbnail-N" (one counter per process) and the
// outcome follows as one signal on the service's thread; an empty id means nothing was queued.
//
// Threads: requests, loadThumbnailsForStartup and shutdown run on the service's own thread. Tasks hold
// copies and shared batch state only, never a pointer into the service beyond a guarded one, so a
// shutdown that gives up waiting after its bound (logged) leaves nothing dangling.
class ResourceCenterThumbnailCaptureService : public QObject
{
    Q_OBJECT
public:
    enum LoadState : int
    {
        Ready = 0,   // the image is in the result
        Missing = 1, // invalid key, no thumbnails folder, or no file
        Failed = 2,  // the file holds no readable image
    };

    struct CaptureRequest
    {
        QString resourceId;
        QString resourceKind;
        QString contentVersion;
        QString viewId;
        QSize size;
        QString format;
        QImage image;
    };

    struct CaptureResult
    {
        QString taskId;
        QString resourceId;
        QString thumbnailKey; // empty when the resource id was blank
        QString filePath;     // set whenever the key is valid
        QImage image;         // the written image; null unless success
        bool success = false;
        QString errorMessage;
    };

    struct LoadRequest
    {
        QString resourceId;
        QString thumbnailKey;
    };

    struct LoadResult
    {
        QString taskId;
        QString resourceId;
        QString thumbnailKey;
        LoadState state = Missing;
        QString filePath; // only when Ready
        bool imageMissing = true;
        QImage image;
    };

    struct RemoveResult
    {
        QString taskId;
        QString thumbnailKey;
        bool success = false;
        QString errorMessage;
    };

    struct PendingLoad
    {
        QString resourceId;
        QString thumbnailKey;
        QString taskId;
    };

    struct StartupLoadBatchResult
    {
        QList<LoadResult> loaded;
        QList<PendingLoad> pending;
    };

    using LoadRoutine = std::function<LoadResult(const PreviewCache&, const LoadRequest&, const QString& taskId)>;

    explicit ResourceCenterThumbnailCaptureService(QObject* parent = nullptr);
    // With a given cache (tests, benchmarks).
    ResourceCenterThumbnailCaptureService(const PreviewCache& cache, QObject* parent = nullptr);
    ~ResourceCenterThumbnailCaptureService() override; // shutdown()

    // The key of a card thumbnail (512 x 320 jpg, view "resource-card-default"); empty when the
    // trimmed resource id or content version is empty.
    static QString makeResourceCardThumbnailKey(const QString& resourceId, const QString& resourceKind,
                                                const QString& contentVersion);
    // The frame scaled to cover `target` and cut in the centre; unchanged when `target` has a side
    // below 1 or equals the frame's size.
    static QImage scaleAndCrop(const QImage& frame, const QSize& target);
    // One flat colour, or nearly: at most one pixel in a thousand differs noticeably from the first. Such
    // a frame shows no model (a capture taken before its data was drawn); stores refuse it and loads
    // report it as Failed, so a later open captures anew.
    static bool isUniformImage(const QImage& image);

    QString requestStoreThumbnail(const CaptureRequest& request);
    QString requestLoadThumbnail(const LoadRequest& request);
    QString requestRemoveThumbnail(const QString& key);
    // Loads while the caller waits, at most 500 ms in all; what did not finish comes back as pending
    // and arrives later through thumbnailLoadFinished under the listed task id.
    StartupLoadBatchResult loadThumbnailsForStartup(const QList<LoadRequest>& requests);

    // Replaces the file read used by loads (tests).
    void setLoadRoutine(LoadRoutine routine);
    // The default file read.
    static LoadResult loadFromCache(const PreviewCache& cache, const LoadRequest& request, const QString& taskId);

    // One-shot: refuses new requests, waits for the pool (bounded, logged when given up) and drops
    // results still posted. Later requests answer with an empty task id.
    void shutdown();

signals:
    void thumbnailCaptureFinished(const ResourceCenterThumbnailCaptureService::CaptureResult& result);
    void thumbnailLoadFinished(const ResourceCenterThumbnailCaptureService::LoadResult& result);
    void thumbnailRemoveFinished(const ResourceCenterThumbnailCaptureService::RemoveResult& result);

private:
    QString nextTaskId() const;
    void start(std::function<void()> body);
    template <typename Result>
    void deliver(void (ResourceCenterThumbnailCaptureService::*signal)(const Result&), const Result& result);

    PreviewCache m_cache;
    LoadRoutine m_loadRoutine;
    QThreadPool* m_pool; // owned; left to finish alone when a shutdown wait gives up
    std::shared_ptr<ResultGate> m_gate;
    bool m_stopping = false;
};

Q_DECLARE_METATYPE(ResourceCenterThumbnailCaptureService::CaptureResult)
Q_DECLARE_METATYPE(ResourceCenterThumbnailCaptureService::LoadResult)
Q_DECLARE_METATYPE(ResourceCenterThumbnailCaptureService::RemoveResult)
Q_DECLARE_METATYPE(ResourceCenterThumbnailCaptureService::LoadState)
