#pragma once

#include "CloudDownloadTypes.h"
#include "CloudMaterializationService.h"
#include "ResourceCenterVespiraController.h"
#include "VespiraAccountViewModels.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class CloudDownloadManager;
class ResourceCenterVespiraSessionAdapter;

// What the user asks of cloud results: download, pause, resume, stop and delete, retry, open, and
// download a recent model again. Owns no widgets: questions, notices and model lookups go through the
// page's callbacks. Defers an action until the user has signed in, queues the download manager's repair
// questions and reports batches of deleted downloads once each batch is complete. GUI thread only.
class ResourceCenterVespiraDownloadActionController : public QObject
{
    Q_OBJECT
public:
    using Entry = ResourceCenterVespira::Entry;
    using Error = ResourceCenterVespira::Error;
    using RecentDownloadRequest = ResourceCenterVespira::RecentDownloadRequest;

    // Every callback may be empty; an empty question counts as "no", an empty notice does nothing.
    struct Callbacks
    {
        std::function<Entry(const QString& entryId)> findEntry;
        std::function<ResourceCenterVespira::SignInRequestResult()> requestSignIn;
        std::function<bool(qint64 requiredBytes)> ensureDownloadFolderReady; // -1: size unknown
        std::function<bool(const Entry& entry, bool hasExistingCopy)> confirmDownload;
        std::function<bool(const CloudMaterializationService::RepairPlan& plan)> confirmRepair;
        std::function<void(const Entry& entry)> openEntry;
        std::function<void()> notifyDownloadBeingSaved;
        std::function<bool(ResourceCenterVespira::CloudDownloadStatus status)> confirmStop;
        std::function<void(const QStringList& displayNames)> notifyDownloadsDeleted;
        std::function<void(const RecentDownloadRequest& request, const Error& error)> reportRecentDownloadFailure;
        std::function<void(const Entry& entry, const QString& taskId)> notifyDownloadStarted;
    };

    ResourceCenterVespiraDownloadActionController(ResourceCenterVespiraController* browsingController,
                                                  ResourceCenterVespiraSessionAdapter* sessionAdapter,
                                                  CloudDownloadManager* downloadManager, Callbacks callbacks,
                                                  QObject* parent = nullptr);
    ~ResourceCenterVespiraDownloadActionController() override;

    // "download", "pause-download", "resume-download", "stop-download", "retry-download",
    // "open-current-window"; any other name does nothing.
    void handleAction(const QString& entryId, const QString& action);

    bool hasPendingRequest() const;

public slots:
    bool pauseDownload(const QString& entryId);
    void resumeDownload(const QString& entryId);
    void resumeDownloads(const QStringList& entryIds);
    void stopDownload(const QString& entryId, ResourceCenterVespira::CloudDownloadStatus knownStatus);
    void requestConfirmedActiveDownloadsDelete(const QStringList& entryIds);
    void retryDownload(const QString& entryId);
    void requestRecentDownload(const ResourceCenterVespira::RecentDownloadRequest& request);
    void resumePendingAfterSignIn();
    void clearPendingRequests();

private:
    struct DeletionBatch
    {
        int remaining = 0;
        QStringList deletedNames;
    };
    struct PendingDeletion
    {
        quint64 batchId = 0;
        QString displayName;
    };
    struct RepairRequest
    {
        QString entryId;
        QString attemptToken;
        QJsonObject plan;
    };

    Entry entryForId(const QString& entryId) const;
    ResourceCenterVespira::SessionSnapshot currentSnapshot() const;
    bool ensureSignedIn(const QString& entryId, const QString& action);
    void askForSignIn();
    void startDownloadAction(const QString& entryId);
    void retryAction(const QString& entryId);
    void resumeNow(const QStringList& entryIds);
    void finishDeletion(quint64 batchId, bool deleted, const QString& name);
    void handleDownloadProgress(const ResourceCenterVespira::CloudDownloadProgress& progress);
    void handleRecentDownloadResolved(const ResourceCenterVespira::RecentDownloadRequest& request,
                                      const ResourceCenterVespira::Entry& entry,
                                      const ResourceCenterVespira::Error& error);
    void enqueueRepairConfirmation(const QString& entryId, const QString& attemptToken, const QJsonObject& plan);
    QStringList normalizedIds(const QStringList& ids) const;

    QPointer<ResourceCenterVespiraController> m_browsingController;
    QPointer<ResourceCenterVespiraSessionAdapter> m_sessionAdapter;
    QPointer<CloudDownloadManager> m_downloadManager;
    Callbacks m_callbacks;
    QString m_pendingActionEntryId;
    QString m_pendingActionName;
    QStringList m_pendingResumeEntryIds;
    RecentDownloadRequest m_pendingRecentRequest;
    bool m_hasPendingRecentRequest = false;
    quint64 m_deletionBatchCounter = 0;
    QHash<quint64, DeletionBatch> m_deletionBatches;
    QHash<QString, PendingDeletion> m_pendingDeletions;
    QList<RepairRequest> m_repairQueue;
    bool m_drainingRepairQueue = false;
    // Cleared by the destructor so that a drain loop parked in a dialog stops without touching members.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
