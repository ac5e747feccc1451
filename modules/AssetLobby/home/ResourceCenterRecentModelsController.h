#pragma once

#include "DataSizeCollectionService.h"
#include "ResourceCenterRecentStartupData.h"
#include "ResourceCenterThumbnailCaptureService.h"
#include "ResourceIndexTypes.h"

#include <ResourceCenterCardViewModel.h>
#include <TarsilonResourceOpen.h>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <optional>

class QTimer;
class QWidget;
class ResourceIndexService;

// Writes a thumbnail load into a card when the result is for that card's resource and key.
void applyThumbnailLoadResult(ResourceCenterCardViewModel* card,
                              const ResourceCenterThumbnailCaptureService::LoadResult& result);

// The recent-models list of the home page: turns index entries into cards, follows every change the
// index reports (answers matched by operation id, snapshots and deltas by revision), loads and records
// card thumbnails, shows data sizes, and carries out the card actions. Removal has two phases: an entry
// is marked pending and hidden, then restored (undo) or finalized (offer closed, superseded, shutdown).
//
// GUI thread only. The services are not owned and may be null (then nothing is requested, or no
// thumbnail loaded). After shutdown only finalize results are handled.
class ResourceCenterRecentModelsController : public QObject
{
    Q_OBJECT
public:
    ResourceCenterRecentModelsController(ResourceIndexService* indexService,
                                         ResourceCenterThumbnailCaptureService* thumbnailService, QWidget* parent);
    ~ResourceCenterRecentModelsController() override; // shutdown()

    // The snapshot and the start-up thumbnails, read synchronously before the page exists (the load
    // waits at most 500 ms). False with *error when a service or the output is missing or the index
    // cannot be read.
    static bool loadStartupData(ResourceIndexService* indexService,
                                ResourceCenterThumbnailCaptureService* thumbnailService,
                                ResourceCenterRecentStartupData* output, QString* error);
    // False when stopped or when the snapshot did not succeed.
    bool applyStartupData(const ResourceCenterRecentStartupData& data);
    void loadRecentModels();
    void refreshIfExternalChanged();

    const QList<ResourceCenterCardViewModel>& cards() const { return m_cards; }
    std::optional<ResourceCenterCardViewModel> findCard(const QString& resourceId) const;
    bool containsRecentEntry(const ResourceCenterCardViewModel& card, const QString& recentId) const;
    QString activeResourceId() const { return m_activeResourceId; }
    bool isLoading() const { return m_loading; }
    bool isStopped() const { return m_stopped; }
    int watchCount() const { return m_recentEntryWatches.size(); }

    void handleCardAction(const QString& resourceId, const QString& actionId);
    void requestOpen(const ResourceCenterCardViewModel& card, TarsilonResourceOpen::OpenMode mode);
    // Opens the entry's folder with the desktop's handler; a handler that cannot open it (told once it has
    // ended) gives recentModelShowLocalTargetFailed.
    void requestShowLocalTarget(const QString& resourceId);
    // The folder "show in folder" opens for a local path: the path itself for a folder, else its folder.
    static QString localTargetFolder(const QString& localPath);
    void requestRemoveRecentModels(const QStringList& resourceIds);
    void restorePendingRemovals(const QList<ResourceCenterCardViewModel>& cards);
    void finalizePendingRemovals(const QList<ResourceCenterCardViewModel>& cards);
    void watchRecentEntry(const QString& resourceId, const QString& recentId);
    void setActiveResourceId(const QString& resourceId);
    void beginDataSizeCollection(const QString& resourceId, const QString& requestKey, const QString& contentVersion);
    void applyDataSizeCollectionResult(const DataSizeCollectionResult& result);
    // Idempotent: stops, and finalizes every entry hidden for undo or still being marked.
    void shutdown();

    void onResourceIndexOperationFinished(const ResourceIndex::OperationResult& result);
    void onThumbnailLoadFinished(const ResourceCenterThumbnailCaptureService::LoadResult& result);
    void onThumbnailCaptureFinished(const ResourceCenterThumbnailCaptureService::CaptureResult& result);

    static constexpr int WatchTicks = 300;

signals:
    void recentModelsLoadingChanged(bool loading);
    void recentModelsChanged(const QList<ResourceCenterCardViewModel>& cards);
    void recentModelUpserted(const ResourceCenterCardViewModel& card);
    void recentModelRowsRemoved(const QStringList& resourceIds);
    void recentModelDataSizeChanged(const QString& resourceId, ResourceCenterCardSizeState sizeState,
                                    qint64 displaySizeBytes);
    void recentModelsLoadFailed(const QString& errorMessage);
    void recentModelRemoved(const ResourceCenterCardViewModel& card);
    void recentModelsRemoved(const QList<ResourceCenterCardViewModel>& cards);
    void recentModelRemoveFailed(const QString& errorMessage);
    void recentModelRestoreFailed(const QString& errorMessage);
    void recentModelRemovalSuperseded(const QString& resourceId, const QString& recentId);
    void recentModelOpenTargetMissing(const ResourceCenterCardViewModel& card,
                                      TarsilonResourceOpen::OpenMode requestedMode);
    void recentModelShowLocalTargetFailed(const ResourceCenterCardViewModel& card);
    void openTargetRequested(const TarsilonResourceOpen::OpenTarget& target);

private:
    // Whether the card's entry, written while the index kept names as text, cannot say which file it meant;
    // `folder` gets the folder of the name it lost. An entry written since names its file.
    static bool lostAsText(const ResourceCenterCardViewModel& card, QString* folder = nullptr);

    struct RemovalRecord
    {
        ResourceCenterCardViewModel card;
        bool restoreInFlight = false;
        bool finalizeRequested = false;
    };
    struct RemovalBatch
    {
        int remaining = 0;
        QList<ResourceCenterCardViewModel> removedCards;
        QString error;
    };
    struct PendingMark
    {
        ResourceCenterCardViewModel card;
        quint64 batchId = 0;
    };
    struct Watch
    {
        QString resourceId;
        QString recentId;
        int remainingTicks = WatchTicks;
    };

    ResourceCenterCardViewModel buildCard(const ResourceIndexRepository::RecentResource& entry) const;
    void prepareCard(ResourceCenterCardViewModel& card) const;
    void resolveDisplayedSize(ResourceCenterCardViewModel& card) const;
    int indexOfCard(const QString& resourceId) const;
    bool setLoading(bool loading);

    void applySnapshot(const ResourceIndex::OperationResult& result,
                       const QList<ResourceCenterThumbnailCaptureService::LoadResult>& finishedLoads);
    void applyDelta(const ResourceIndex::RecentProjectionDelta& delta);
    void onListLoaded(const ResourceIndex::OperationResult& result);
    void onMarked(const ResourceIndex::OperationResult& result);
    void onRestored(const ResourceIndex::OperationResult& result);
    void onThumbnailMetadataCommitted(const ResourceIndex::OperationResult& result);
    void onThumbnailMetadataInvalidated(const ResourceIndex::OperationResult& result);

    void recordRemoval(const ResourceCenterCardViewModel& card);
    bool dropRemoval(const QString& resourceId, const QString& recentId);
    void finalizeRemoval(const QString& resourceId, const QString& recentId);

    void requestThumbnailLoad(const QString& resourceId);
    void syncThumbnailMetadata(const ResourceCenterThumbnailCaptureService::LoadResult& result,
                               const ResourceCenterCardViewModel& card);
    void watchTick();

    ResourceIndexService* m_indexService;                          // not owned
    ResourceCenterThumbnailCaptureService* m_thumbnailService;     // not owned
    QString m_activeResourceId;
    QList<ResourceCenterCardViewModel> m_cards;
    QHash<QString, QString> m_committedThumbnailKeys;   // resource id -> key stored by the index
    QHash<QString, QString> m_pendingThumbnailLoads;    // resource id "\n" key -> task id
    QSet<QString> m_pendingThumbnailMetadata;           // resource id "\n" key
    QHash<QString, DataSizeCollectionResult> m_sizeResults;
    QHash<QString, DataSizeRequest> m_pendingSizeRequests;
    QHash<QString, RemovalRecord> m_removalRecords;
    QHash<quint64, PendingMark> m_pendingMarkOperations;
    QHash<quint64, RemovalBatch> m_removalBatches;
    QHash<quint64, ResourceCenterCardViewModel> m_pendingRestoreOperations;
    QTimer* m_watchTimer;
    QHash<QString, Watch> m_recentEntryWatches;
    bool m_stopped = false;
    quint64 m_pendingLoadOperationId = 0;
    quint64 m_lastRevision = 0;
    quint64 m_batchCounter = 0;
    bool m_loading = false;
};
