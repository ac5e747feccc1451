#pragma once

#include "DataSizeCollectionService.h"
#include "ResourceCenterThumbnailCaptureService.h"
#include "ResourceIndexTypes.h"

#include "TarsilonCanvasOpenRecords.h"
#include "TarsilonDataLoadRecords.h"
#include "TarsilonDataSizePathResolution.h"
#include "TarsilonOpenRequest.h"
#include "TarsilonResourceOpen.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QTimer;
class ResourceIndexService;

// The one road by which a model opens in this window: validation, one data-load transaction polled
// every 100 ms with one monotonic percentage, canvas presentation and page switch, finish; then the
// recent entry, the card thumbnail (cached, or a stable frame 500 ms after the finish), the data size,
// and success reported last. Every outside effect goes through the Ports table; an empty port
// disables its effect. Late answers are matched by id and never act on a newer open.
//
// Threads: GUI thread only (constructor, ports, handlers, timers). After shutdown nothing acts and no
// port is called. A capture the canvas accepted is bounded by the coordinator's own deadline, so an
// open never stays in Finishing.
class ResourceOpenCoordinator : public QObject
{
public:
    enum OpenPhase : int { Idle = 0, Loading = 1, Finishing = 2, Cancelling = 3 };
    enum CancelReason : int { NoCancel = 0, User = 1, Superseded = 2 };
    enum PreviewStage : int { None = 0, AwaitingRecentCommit = 1, NeedsCapture = 2, Capturing = 3, Completed = 4 };
    enum class PreviewPreparationOutcome : int { Captured = 0, Failed = 1, AlreadyCached = 2 };

    // Bound once by the module; members in this order.
    struct Ports
    {
        std::function<DataLoadTransactionResult(const DataLoadTransactionRequest&)> beginDataLoadTransaction;
        std::function<DataLoadTransactionResult(const QString& transactionId)> advanceDataLoadTransaction;
        std::function<DataLoadTransactionResult(const QString& transactionId)> cancelDataLoadTransaction;
        std::function<DataLoadTransactionResult(const QString& transactionId)> finishDataLoadTransaction;
        std::function<bool(const ViewerCanvasOpenPresentationRequest&)> prepareOpenPresentation;
        std::function<bool(const QString& requestId)> finalizeOpenPresentation;
        std::function<bool(const QString& requestId)> rollbackOpenPresentation;
        std::function<QString()> currentPageId;
        std::function<bool(const QString& pageId)> setCurrentPage;
        std::function<void(const TarsilonResourceOpen::OpenTarget&)> openInNewWindow;
        std::function<void(const DataLoadProgress&)> reportProgress;
        std::function<void(const DataLoadResult&)> reportSucceeded;
        std::function<void(const DataLoadFailure&)> reportFailed;
        std::function<void(bool userCanceled)> reportCanceled;
        std::function<void(const DataLoadFailure&)> reportStartRejected;
        std::function<void(const TarsilonOpenRequest::ValidationResult&)> reportNewWindowRejected;
        std::function<void(const QString& resourceId)> setActiveRecentResource;
        std::function<void()> notifyResourceUsageChanged;
        std::function<bool(const DataSizeRequest&)> requestDataSizeCollection;
        std::function<void(const QString& resourceId, const QString& requestId, const QString& contentVersion)>
            notifyDataSizePending;
        std::function<void(const DataSizeCollectionResult&)> publishDataSize;
        std::function<bool(const ViewerCanvasStableFrameCaptureRequest&)> requestStableFrameCapture;
        std::function<void()> notifyModelAlreadyOpen;
    };

    // Durations; tests shorten them. captureDeadlineMs bounds an accepted stable-frame capture only
    // against a lost answer: the canvas answers within its own deadline, 5000 ms stretched on a slow
    // renderer up to 120 s, so this is that limit plus a margin.
    struct Timings
    {
        int pollIntervalMs = 100;
        int readinessTimeoutMs = 5000;
        int stableFrameDelayMs = 500;
        int captureDeadlineMs = 125000;
    };

    // Both services are optional and not owned; without an index no recent entry is written.
    ResourceOpenCoordinator(ResourceIndexService* indexService, ResourceCenterThumbnailCaptureService* thumbnailService,
                            QObject* parent = nullptr);
    ~ResourceOpenCoordinator() override; // shutdown()

    void setPorts(const Ports& ports);
    void setTimings(const Timings& timings);

    // Entry of every open (OpenResource route, the home view's open requests).
    void requestOpen(const TarsilonResourceOpen::OpenTarget& target);
    // The user's cancel: advanceOpenGeneration() then cancelActiveOpen(User). Nothing after shutdown.
    void cancelByUser();
    // Invalidates relocation merges of older requests (wraps past 0 to 1).
    void advanceOpenGeneration();
    // 1 user, 2 superseded. Ignored while idle; only remembered while finishing.
    void cancelActiveOpen(int reason);

    // Handlers of the canvas, data-routing and service notices.
    void onOpenPresentationFramePresented(const ViewerCanvasOpenPresentationResult& result);
    void onStableFrameCaptureCompleted(const ViewerCanvasStableFrameCaptureResult& result);
    void onDataSizePathResolved(const DataSizePathResolutionResult& resolution);
    void onDataSizeCollectionCompleted(const DataSizeCollectionResult& result);
    void onResourceIndexOperationFinished(const ResourceIndex::OperationResult& operation);
    void onThumbnailCacheLoadFinished(const ResourceCenterThumbnailCaptureService::LoadResult& load);
    void onThumbnailCaptureFinished(const ResourceCenterThumbnailCaptureService::CaptureResult& capture);

    // Whether a file of the open, opening or queued model lies at or below `path`.
    bool isResourcePathInUse(const QString& path) const;
    // Whether a file of the model on screen lies at or below `path`.
    bool isResourcePathOpen(const QString& path) const;

    // One-shot: cancels a loading open, drops every table and unbinds the ports.
    void shutdown();
    bool isShutDown() const { return m_shutDown; }
    int phase() const { return m_phase; }
    QString activeTransactionId() const { return m_activeId; }

    // The index's key of a path (cleaned; "\" and white space at the ends kept); empty for a blank path.
    static QString normalizePathKey(const QString& path);
    // "size=<bytes, -1 for a folder>;mtime=<UTC ISO 8601 with ms>"; empty when the path does not exist.
    static QString fileFingerprint(const QString& path);

private:
    struct ResourceRuntimeContext;
    struct LocalOpenContext;
    struct OpenedPathSet;
    struct DataSizePreparation;
    struct ThumbnailCaptureContext;
    struct DeferredRecentCommitContext;
    struct State;

    LocalOpenContext makeContext(const TarsilonResourceOpen::OpenTarget& target, const QString& requestedPath,
                                 const QString& openPath) const;
    static bool contextMatches(const OpenedPathSet& set, const LocalOpenContext& context);
    static bool isContextWithinPath(const OpenedPathSet& set, const QString& key);

    // Open road.
    void startLocalOpen(const LocalOpenContext& context);
    void handleTransactionResult(const DataLoadTransactionResult& result);
    void pollActiveTransaction();
    bool tryPresentCandidate(const DataLoadResult& candidate);
    void tryFinishActiveOpen();
    void publishProgress(int percent, const QString& text);
    void publishFailure(const QString& transactionId, const TarsilonUserMessage& message);
    void failActiveOpen(int reason, bool cancelTransaction);
    void endCancelledOpen();
    void rejectStart(const TarsilonOpenRequest::ValidationResult& validation);
    void rejectRequest(const TarsilonOpenRequest::ValidationResult& validation, bool newWindow);
    void rollbackPresentation();
    void resetActiveOpen();
    bool tryHandleAlreadyOpen(const LocalOpenContext& context);
    bool adoptRecentIdentity(const TarsilonResourceOpen::OpenTarget& request, TarsilonResourceOpen::OpenTarget& running);
    bool requestRelocationMerge(const LocalOpenContext& context);
    void openOrQueue(const LocalOpenContext& context);
    void rememberDialogDirectory(const LocalOpenContext& context);
    void notifyUsage();

    // Completion road.
    void afterFinish(DataLoadResult result);
    void prepareRuntimeContext(const DataLoadResult& result);
    quint64 requestActiveRecentCommit(const DataLoadResult& result);
    void completeActiveRecentCommit(const ResourceIndex::OperationResult& operation);
    void completeDeferredRecentCommit(const ResourceIndex::OperationResult& operation,
                                      const DeferredRecentCommitContext& deferred);
    void tryStartFinalStableFrameCapture();
    bool requestActiveStableFrameCapture();
    void onReadinessTimeout();
    void completePreviewPreparation(PreviewPreparationOutcome outcome, const QImage& image = QImage());
    void requestThumbnailStore(const ThumbnailCaptureContext& context, const QImage& image);
    void completeDataSizeRecentPreparation(const LocalOpenContext& context, const QString& requestId,
                                           const ResourceIndexRepository::RecentResource& entry);
    void tryRequestDataSizeCollection(const QString& requestId);
    void releaseDataSizePreparation(const QString& requestId);
    void removeDataSizePreparation(const QString& requestId);
    void schedulePurge();
    void purgeRuntimeContexts();
    void appendUserMessage(const QString& text);

    Ports m_ports;
    Timings m_timings;
    QPointer<ResourceIndexService> m_indexService;
    QPointer<ResourceCenterThumbnailCaptureService> m_thumbnailService;
    QTimer* m_pollTimer = nullptr;
    QTimer* m_readinessTimer = nullptr;
    std::unique_ptr<State> m_state; // tables and the active open's records
    int m_phase = Idle;
    int m_cancelReason = NoCancel;
    int m_previewStage = None;
    QString m_activeId;
    bool m_shutDown = false;
    bool m_purgeScheduled = false;
};
