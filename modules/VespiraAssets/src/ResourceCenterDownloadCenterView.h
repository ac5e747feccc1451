#pragma once

#include "CloudDownloadTypes.h"
#include "CloudMaterializationService.h"
#include "DownloadCenterItems.h"
#include "VespiraRegions.h"

#include <TarsilonRecentRecovery.h>
#include <TarsilonVespiraMaterializationRecovery.h>

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>

class DownloadFilterProxyModel;
class ResourceCenterDownloadItemDelegate;
class QStackedLayout;
class QStandardItemModel;
class QThreadPool;
class QTimer;
class ResourceCenterStateView;
class UxDropDownButton;
class UxHintButton;
class UxLabel;
class UxLineEdit;
class UxListView;
class UxSelectorWidget;
class UxStyleButton;
class UxPushButton;

namespace VespiraDownloadFeedbackPolicy {
// Whether a download's row can be seen: `present` in its list for the account, `visible` on screen now.
struct TargetState
{
    bool present = false;
    bool visible = false;
};
} // namespace VespiraDownloadFeedbackPolicy

// The "Download Center" page: "Completed" and "Downloading" lists over one source model, kept in step with
// the download manager's progress snapshots and the stored download history.
//
// GUI thread only. Background work (history refresh, deletions) runs on the page's one-thread pool; each
// job holds copies and a guarded page pointer and hands its result back as a queued call, applied only while
// the page accepts work (until prepareForShutdown) and, for refreshes, only when it is the latest one.
class ResourceCenterDownloadCenterView : public QWidget
{
    Q_OBJECT
public:
    using DownloadItem = ResourceCenterDownloadItem;

    explicit ResourceCenterDownloadCenterView(QWidget* parent = nullptr);
    ~ResourceCenterDownloadCenterView() override;

    // Stops accepting work: closes its notifications, stops the page's materialisation service and waits
    // (bounded) for running deletions and the page's pool.
    void prepareForShutdown();

    // The page's own materialisation service (the module counts and cancels its work at shutdown).
    CloudMaterializationService* materializationService() const { return m_materialization; }

    // Completed results that are ready to open, one per cloud version.
    QList<TarsilonVespiraMaterializationRecovery::ReadyMaterialization> readyMaterializations() const;
    VespiraDownloadFeedbackPolicy::TargetState
    downloadFeedbackTarget(const ResourceCenterVespira::CloudDownloadProgress& progress) const;

    // Starts a history refresh (no-op without a storage port or after shutdown).
    void refreshCompletedDownloads(bool notifyChanges);
    // Merges stored history records into the completed rows (the GUI-thread half of a refresh).
    void applyCompletedDownloads(const QList<QJsonObject>& records, bool notify);

    // "task:<id>", or "task:<cloud resource key>" without a task id; empty when neither can be built.
    static QString taskItemKey(const QString& taskId, int serviceRegion, const QString& accountScopeId,
                               const QString& entryId);

    // Read access for tests and the module.
    const ResourceCenterDownloadCenter::DownloadItemTable& itemTable() const { return *m_table; }
    QStandardItemModel* sourceModel() const { return m_model; }
    DownloadFilterProxyModel* activeProxy() const { return m_activeProxy; }
    DownloadFilterProxyModel* completedProxy() const { return m_completedProxy; }
    UxListView* activeList() const { return m_activeList; }
    UxListView* completedList() const { return m_completedList; }
    UxSelectorWidget* selector() const { return m_selector; }
    UxLineEdit* searchField() const { return m_search; }
    bool historyLoaded() const { return m_historyLoaded; }
    quint64 refreshGeneration() const { return m_refreshGeneration; }
    int sortField() const { return m_sortField; }
    bool sortDescending() const { return m_sortDescending; }
    // Chooses a sort field (0 completion time, 1 name, 2 size, 3 organization, 4 data set) and its natural
    // direction.
    void chooseSortField(int field);
    void toggleSortDirection();

    ResourceCenterDownloadItemDelegate* activeDelegate() const { return m_activeDelegate; }
    ResourceCenterDownloadItemDelegate* completedDelegate() const { return m_completedDelegate; }
    UxStyleButton* deleteButton() const { return m_delete; }
    UxStyleButton* resumeSelectedButton() const { return m_resumeSelected; }
    UxStyleButton* pauseSelectedButton() const { return m_pauseSelected; }
    UxStyleButton* openFolderButton() const { return m_openFolder; }
    UxStyleButton* refreshButton() const { return m_refresh; }
    UxDropDownButton* actionsDropDown() const { return m_actions; }
    UxLabel* summaryLabel() const { return m_summary; }
    UxLabel* statusLabel() const { return m_statusLabel; }
    QWidget* toolbar() const { return m_toolbar; }

    // Row actions and the toolbar (row ids "open", "locate", "delete", "pause", "resume", "retry", "stop").
    void handleItemAction(const QString& key, const QString& actionId);
    void showCompletedContextMenu(const QPoint& position);
    void requestDownloadAgain(const QString& key);
    void openDownloadRoot();
    // Prepares (extracts or repairs) a completed row's local data; opens it when ready if asked.
    void prepareCompletedDownload(const QString& key, bool openWhenReady, bool userInitiated);
    void locateCompletedDownload(const QString& key);
    // One location notification at a time; the same reason again renews it.
    void showLocationFailure(const QString& code, const QString& title, const QString& text);
    // Opens `folder` with the desktop's handler; when the handler cannot (told once it has ended), the
    // location failure notice `code` names the folder.
    void openLocationFolder(const QString& code, const QString& folder);
    void confirmDeleteCompletedDownloads(const QStringList& keys);
    int toolbarRequiredWidth(bool compact, bool withSummary) const;
    void updateToolbarButtons();
    int toolbarLevel() const { return m_toolbarLevel; }
    int locationFailureNotificationId() const { return m_locationFailureId; }

    // Record removal with undo, and the retry of a previous copy's cleanup.
    void removeDownloadRecords(const QStringList& keys);
    void showDownloadHistoryUndo(const QStringList& directories, const QString& token, const QString& firstName);
    void retryReplacementCleanup(const QString& key);
    // Notification id -> its Undo button, for tests and retranslation.
    QList<int> undoNotificationIds() const { return m_undoNotifications.keys(); }
    UxPushButton* undoButton(int notificationId) const;

    // Deletion.
    void deleteSelectedDownloads();
    void confirmActiveTaskDeletion(const QStringList& keys);
    void beginDeleteDownload(const QString& key, quint64 batchId);
    void recordDeletionBatchResult(quint64 batchId, bool succeeded, const QString& displayName, bool listAsDeleted);
    void cleanupDeletionEntryInBackground(const ResourceCenterDownloadDeletionJournal::Entry& entry);
    void applyDeletionCleanupResult(const ResourceCenterDownloadDeletionJournal::Entry& entry, bool succeeded,
                                    const QString& message);
    bool markDeletionFailed(const QString& key, const ResourceCenterDownloadDeletionJournal::Entry& entry,
                            const QString& message);
    void showDownloadInUseDialog();
    static bool canDeleteCompletedItem(const DownloadItem& item);
    static bool canDeleteCompletedItemNow(const DownloadItem& item);
    int runningDeletions() const { return m_runningDeletions; }
    int keptNotificationId() const { return m_keptNotificationId; }

    // Finishing deletions and recovery.
    void completeDeletion(const ResourceCenterDownloadDeletionJournal::Entry& entry);
    bool publishDeletionProjection(const ResourceCenterDownloadDeletionJournal::Entry& entry,
                                   const QString& otherCopyPath, bool activeTaskForSameResult);
    QString findOtherCompletedCopy(const ResourceCenterDownloadDeletionJournal::Entry& entry) const;
    bool hasActiveTaskForSameResult(const ResourceCenterDownloadDeletionJournal::Entry& entry) const;
    void removeItemsOfDeletionEntry(const ResourceCenterDownloadDeletionJournal::Entry& entry, bool journalIdOnly);
    void finishDeletedEntries();
    void appendDeletionJournalItems(QSet<QString>* keys);
    const QHash<QString, QString>& unavailableJournalRoots() const { return m_unavailableJournalRoots; }

    // Opening, read state and in-use markers.
    void openItem(const QString& key);
    void markItemRead(const QString& key);
    bool persistDownloadItemRead(const DownloadItem& item);
    void refreshItemUsage(DownloadItem& item) const;
    void applyMaterializationFinished(const CloudMaterializationService::Result& result);
    void forgetActiveDownload(const QString& operationId);
    // Set once by activateRuntimeStateMonitoring; until then the in-use markers are not refreshed.
    bool usageMonitoringActive() const { return m_usageMonitoringActive; }
    QString preparationOperationId(const QString& key) const { return m_preparationOperationIds.value(key); }
    bool opensWhenReady(const QString& operationId) const { return m_openAfterPreparation.contains(operationId); }
    static QString openPreparationFailureText(const ResourceCenterVespira::Error& error);
    static QString itemStateText(const DownloadItem& item);
    static QString itemLocationPath(const DownloadItem& item);

    // Selection, counts and the status line.
    static QString itemKeyFromIndex(const QModelIndex& index);
    QStringList selectedItemKeys() const;
    void resumeSelectedDownloads();
    void pauseSelectedDownloads();
    void updateSelectionActions();
    void updateUnreadBadge();
    void updateEmptyStates();
    void updateStatusSummary();

signals:
    void downloadStorageRefreshed();
    void downloadAgainRequested(const TarsilonRecentRecovery::Request& request);
    void localMaterializationRestored(const TarsilonVespiraMaterializationRecovery::ReadyMaterialization& materialization);
    void signInRequested();
    void pauseDownloadRequested(const QString& entryId);
    void resumeDownloadRequested(const QString& entryId);
    void resumeDownloadsRequested(const QStringList& entryIds);
    void stopDownloadRequested(const QString& entryId, ResourceCenterVespira::CloudDownloadStatus status);
    void confirmedActiveDownloadsDeleteRequested(const QStringList& entryIds);
    void retryDownloadRequested(const QString& entryId);
    void unreadCompletedCountChanged(int count);
    void deletionOperationsDrained();

public slots:
    void refreshCurrentResourceUsageState();
    void activateRuntimeStateMonitoring();
    void startPendingDeletionCleanup(bool notifyChanges);
    void startPendingDeletionCleanup() { startPendingDeletionCleanup(false); }
    // Acknowledgement of a removed local copy (the resource index forgot it): drops the journal entry.
    static void finalizeDeletionProjectionSync(
        const TarsilonVespiraMaterializationRecovery::DeletionJournalAcknowledgement& acknowledgement);
    void applyDownloadProgress(const ResourceCenterVespira::CloudDownloadProgress& progress);
    void preparePendingMaterializations();
    void setAccountContext(bool signedIn, ResourceCenterVespira::ServiceRegion serviceRegion,
                           const QString& accountScopeId);
    void showDownloadingPage();
    void showFailedDownloads(const QList<ResourceCenterVespira::CloudDownloadProgress>& failures);
    void requestOpenCompletedDownload(ResourceCenterVespira::ServiceRegion serviceRegion, const QString& accountScopeId,
                                      const QString& cloudResourceId, const QString& cloudVersion,
                                      const QString& localPath);
    void markCompletedDownloadRead(ResourceCenterVespira::ServiceRegion serviceRegion, const QString& accountScopeId,
                                   const QString& cloudResourceId, const QString& cloudVersion,
                                   const QString& localPath);
    void showCompletedDownload(ResourceCenterVespira::ServiceRegion serviceRegion, const QString& accountScopeId,
                               const QString& cloudResourceId, const QString& cloudVersion, const QString& localPath);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct HistoryRead
    {
        QList<QJsonObject> records;
        QString readFailure;
        QString migrationFailure;
    };

    void setupUi();
    QWidget* createListPage(UxListView** list, ResourceCenterStateView** empty, QStackedLayout** stack);
    QWidget* createToolbarSeparator(const QString& name);
    void retranslateUi();
    void updateSearchPlaceholder();
    void rebuildActionsMenu();
    void rebuildSortMenu();
    void refreshDisplayedTransferRates();
    void wireRowActions();
    void markItemDeleting(const QString& key, const ResourceCenterDownloadDeletionJournal::Entry& entry);
    void dropDeletingHold(const QString& journalId);
    void setFailedDeletion(const ResourceCenterDownloadDeletionJournal::Entry& entry);
    void forgetFailedDeletion(const QString& journalId);
    void showKeptNotification();
    void showDeletionBatchReport(int total, const QStringList& failedNames, const QStringList& succeededNames);
    void showFailureDialog(const QString& title, const QString& text, const QString& secondText);
    // After a history job on the pool: refreshes the completed rows, then `report`, on the page's thread.
    static void finishHistoryJob(const QPointer<ResourceCenterDownloadCenterView>& guard,
                                 std::function<void(ResourceCenterDownloadCenterView&)> report);
    void runUndo(const QStringList& directories, const QString& token);
    bool isPathInUse(const QString& path) const;
    QString resultDirectoryOf(const DownloadItem& item) const;
    bool completedPageVisible() const;
    void forgetNotification(int id);
    void upsert(const DownloadItem& item);

    void completeRefresh(const HistoryRead& read, quint64 generation, bool notifyChanges);
    void showRefreshResult(const QStringList& added, const QStringList& noLongerAvailable);
    void presentIssueOnce(const QString& title, const QString& text, const QString& detail, bool force);

    void removeCompletedItemsOfVersion(const QString& versionKey, const QString& directory);
    QString findCompletedItemKey(int serviceRegion, const QString& accountScopeId, const QString& cloudResourceId,
                                 const QString& cloudVersion, const QString& localPath) const;
    void handleMaterializationProgress(const QString& operationId, const QString& entryId,
                                       const ResourceCenterVespira::MaterializationProgress& progress);
    QModelIndex proxyIndexOf(DownloadFilterProxyModel* proxy, const QString& key) const;

    // Interface.
    UxLabel* m_title = nullptr;
    UxLabel* m_statusLabel = nullptr;
    UxSelectorWidget* m_selector = nullptr;
    UxListView* m_activeList = nullptr;
    UxListView* m_completedList = nullptr;
    ResourceCenterStateView* m_activeEmpty = nullptr;
    ResourceCenterStateView* m_completedEmpty = nullptr;
    QStackedLayout* m_activeStack = nullptr;
    QStackedLayout* m_completedStack = nullptr;
    UxLineEdit* m_search = nullptr;
    UxHintButton* m_searchHint = nullptr;
    UxDropDownButton* m_sortButton = nullptr;
    UxStyleButton* m_sortDirection = nullptr;
    UxStyleButton* m_openFolder = nullptr;
    UxStyleButton* m_refresh = nullptr;
    UxStyleButton* m_resumeSelected = nullptr;
    UxStyleButton* m_pauseSelected = nullptr;
    UxStyleButton* m_delete = nullptr;
    UxDropDownButton* m_actions = nullptr;
    UxLabel* m_summary = nullptr;

    // Models.
    QStandardItemModel* m_model = nullptr;
    ResourceCenterDownloadCenter::DownloadItemTable* m_table = nullptr;
    DownloadFilterProxyModel* m_activeProxy = nullptr;
    DownloadFilterProxyModel* m_completedProxy = nullptr;

    // History refresh.
    quint64 m_refreshGeneration = 0;
    bool m_historyLoaded = false;
    QString m_lastMigrationFailure;
    QSet<QString> m_presentedReadFailures; // read failures already shown since the last user refresh
    int m_refreshNotificationId = -1;
    bool m_accepting = true;

    // Deletions: batches of one confirmation, holds of the "Deleting" look, failed entries by journal id.
    struct DeletionBatch
    {
        int total = 0;
        int remaining = 0;
        QStringList succeededNames;
        QStringList failedNames;
    };
    QThreadPool* m_pool = nullptr;
    int m_runningDeletions = 0;
    QSet<QString> m_failedDeletionIds;
    QHash<QString, ResourceCenterDownloadDeletionJournal::Entry> m_failedDeletions;
    quint64 m_nextDeletionBatchId = 0;
    QHash<quint64, DeletionBatch> m_deletionBatches;
    QHash<QString, quint64> m_deletionBatchByJournalId;
    QHash<QString, QTimer*> m_deletingHoldTimers;
    QSet<QString> m_finishedDeletionJournalIds;
    QHash<QString, QString> m_unavailableJournalRoots;
    int m_keptNotificationId = -1;

    // Record removal notifications by id, with what a language change needs to write them again.
    struct UndoNotification
    {
        QPointer<UxPushButton> button;
        int recordCount = 0;
        QString firstName;
    };
    QHash<int, UndoNotification> m_undoNotifications;
    void retranslateUndoNotifications();

    // Toolbar and location failures.
    QWidget* m_toolbar = nullptr;
    QWidget* m_sortGroup = nullptr;
    QWidget* m_actionGroup = nullptr;
    QWidget* m_summaryGroup = nullptr;
    int m_toolbarLevel = 0;
    int m_sortFieldWidth = 0;
    int m_locationFailureId = -1;
    QString m_locationFailureCode;

    // Rows.
    ResourceCenterDownloadItemDelegate* m_activeDelegate = nullptr;
    ResourceCenterDownloadItemDelegate* m_completedDelegate = nullptr;
    bool m_usageMonitoringActive = false;
    QString m_lastReadStateError;

    // Open preparation.
    CloudMaterializationService* m_materialization = nullptr;
    QHash<QString, QString> m_preparationItemKeys;     // operation id -> item key
    QHash<QString, QString> m_preparationOperationIds; // item key -> operation id
    QSet<QString> m_openAfterPreparation;               // operation ids to open when ready

    QTimer* m_refreshTimer = nullptr;
    int m_sortField = 0;
    bool m_sortDescending = true;

    bool m_signedIn = false;
    ResourceCenterVespira::ServiceRegion m_serviceRegion = ResourceCenterVespira::None;
    QString m_accountScopeId;
};
