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

class DownloadFilterProxyModel;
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
    void updateEmptyStates();
    void updateUnreadBadge();
    void updateSelectionActions();
    void refreshDisplayedTransferRates();
    void forgetNotification(int id);
    void upsert(const DownloadItem& item);

    void completeRefresh(const HistoryRead& read, quint64 generation, bool notifyChanges);
    void applyCompletedDownloads(const QList<QJsonObject>& records, bool notify);
    void showRefreshResult(const QStringList& added, const QStringList& noLongerAvailable);
    void presentIssueOnce(const QString& title, const QString& text, const QString& detail, bool force);

    void removeCompletedItemsOfVersion(const QString& versionKey, const QString& directory);
    QString findCompletedItemKey(int serviceRegion, const QString& accountScopeId, const QString& cloudResourceId,
                                 const QString& cloudVersion, const QString& localPath) const;
    void markItemRead(const QString& key);
    // Prepares a completed download's local data again (extraction) on the page's own service.
    void prepareCompletedDownload(const QString& key);
    void handleMaterializationProgress(const QString& operationId, const QString& entryId,
                                       const ResourceCenterVespira::MaterializationProgress& progress);
    void handleMaterializationFinished(const CloudMaterializationService::Result& result);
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

    // Deletions (the flows that use them come with the deletion work).
    QThreadPool* m_pool = nullptr;
    int m_runningDeletions = 0;
    QSet<QString> m_failedDeletionIds;

    // Open preparation.
    CloudMaterializationService* m_materialization = nullptr;
    QHash<QString, QString> m_preparationItemKeys;     // operation id -> item key
    QHash<QString, QString> m_preparationOperationIds; // item key -> operation id

    QTimer* m_refreshTimer = nullptr;
    int m_sortField = 0;
    bool m_sortDescending = true;

    bool m_signedIn = false;
    ResourceCenterVespira::ServiceRegion m_serviceRegion = ResourceCenterVespira::None;
    QString m_accountScopeId;
};
