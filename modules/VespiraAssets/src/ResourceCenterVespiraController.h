#pragma once

#include "AccountSessionPort.h"
#include "CloudDownloadTypes.h"
#include "VespiraGateway.h"
#include "VespiraRecords.h"

#include <QCache>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class CloudDownloadManager;

namespace ResourceCenterVespira {

// A recent model to download again, as the home page knows it.
struct RecentDownloadRequest
{
    QString localPath;
    QString accountScopeId;
    QString cloudResourceId;
    QString cloudVersion;
    QString displayName;

    bool operator==(const RecentDownloadRequest& o) const
    {
        return localPath == o.localPath && accountScopeId == o.accountScopeId && cloudResourceId == o.cloudResourceId
               && cloudVersion == o.cloudVersion && displayName == o.displayName;
    }
};

} // namespace ResourceCenterVespira

Q_DECLARE_METATYPE(ResourceCenterVespira::RecentDownloadRequest)

// The non-visual side of the cloud page: session, organisations, the folder stack, the current folder's
// entries with their download states, a listing cache and the resolution of recent-model downloads.
// Turns the session's, the gateway's and the download manager's answers into a few signals.
// GUI thread only.
class ResourceCenterVespiraController : public QObject
{
    Q_OBJECT
public:
    using Entry = ResourceCenterVespira::Entry;
    using Organization = ResourceCenterVespira::Organization;
    using Error = ResourceCenterVespira::Error;
    using RecentDownloadRequest = ResourceCenterVespira::RecentDownloadRequest;
    using Clock = std::function<QDateTime()>; // current UTC time

    static constexpr int EntriesCacheMaxCost = 50;
    static constexpr qint64 EntriesCacheLifetimeSeconds = 600;
    static constexpr int EntriesPageSize = 50;

    explicit ResourceCenterVespiraController(QObject* parent = nullptr);
    ~ResourceCenterVespiraController() override;

    void setServices(AccountSessionPort* session, VespiraGateway* gateway);
    void setDownloadManager(CloudDownloadManager* manager);
    CloudDownloadManager* downloadManager() const;
    bool hasSessionSnapshot() const { return m_hasSessionSnapshot; }
    ResourceCenterVespira::SessionSnapshot sessionSnapshot() const { return m_sessionSnapshot; }

    QString requestPasswordLogin(const QString& userName, const QString& password);
    void refreshOrganizations();
    void selectOrganization(const QString& orgCode);
    void enterFolder(const QString& entryId);
    void navigateToParentEntryStack(const QStringList& parentEntryStack);
    void loadEntries(bool forceReload);

    void refreshEntryDownloadStates();
    void handleLocalCopyRemoved(int region, const QString& accountScopeId, const QString& cloudResourceId,
                                const QString& cloudVersion);
    void resolveRecentDownload(const RecentDownloadRequest& request);

    // The deletion of an active download; `discardRequestId` receives the id of a discard that finishes
    // later (empty when done at once).
    bool removeActiveDownload(const QString& entryId, QString* discardRequestId);
    void retryFailedDownload(const QString& entryId);

    Entry knownEntry(const QString& entryId) const;
    QList<Organization> organizations() const { return m_organizations; }
    Organization selectedOrganization() const { return m_selectedOrganization; }
    QStringList parentEntryStack() const { return m_parentEntryStack; }
    QList<Entry> entries() const { return m_entries; }

    QString nextOperationId();

    // The time source of the listing cache; the current UTC time when empty.
    void setClock(const Clock& clock);

    // The cache key of a listing query: every field that shapes the request but the operation id.
    static QString entriesCacheKey(const ResourceCenterVespira::EntryQuery& query);

public slots:
    void setSessionSnapshot(const ResourceCenterVespira::SessionSnapshot& snapshot);

signals:
    void loginRequired();
    void organizationsChanged(const QList<ResourceCenterVespira::Organization>& organizations,
                              const ResourceCenterVespira::Organization& selectedOrganization);
    void entriesChanged(const QList<ResourceCenterVespira::Entry>& entries);
    void entryThumbnailChanged(const ResourceCenterVespira::Entry& entry);
    void navigationStackChanged(const QStringList& parentEntryStack);
    void operationStatusChanged(const QString& operationId, int status);
    void queryFailed(const QString& operationId, const ResourceCenterVespira::Error& error);
    void downloadProgressChanged(const ResourceCenterVespira::CloudDownloadProgress& progress);
    void recentDownloadResolved(const ResourceCenterVespira::RecentDownloadRequest& request,
                                const ResourceCenterVespira::Entry& entry, const ResourceCenterVespira::Error& error);

private:
    struct CachedListing
    {
        QList<Entry> entries;
        QDateTime fetchedAtUtc;
    };

    void handleLoginFinished(const ResourceCenterVespira::LoginResult& result);
    void handleOrganizationsQueryFinished(const ResourceCenterVespira::OrganizationQueryResult& result);
    void handleEntriesQueryFinished(const ResourceCenterVespira::EntryQueryResult& result);
    void handleEntryThumbnailReady(const ResourceCenterVespira::EntryThumbnailResult& result);
    void handleDataSet3dgsResolved(const ResourceCenterVespira::DataSet3dgsResolution& resolution);
    void handleDownloadProgressChanged(const ResourceCenterVespira::CloudDownloadProgress& progress);

    void publishEntries(const QList<Entry>& list, bool forceReload);
    QList<Entry> mergeDownloadStates(const QList<Entry>& list) const;
    Entry mergeDownloadState(const Entry& entry) const;
    bool applyDownloadProgress(const ResourceCenterVespira::CloudDownloadProgress& progress);
    // Stores merged copies of the matching known entries, then replaces them in `entries`; one
    // entriesChanged when something visible changed.
    void remergeEntries(const std::function<bool(const Entry&)>& matches);
    bool cachedListing(const QString& key, QList<Entry>* entries);
    void clearBrowsing();
    QDateTime nowUtc() const;
    ResourceCenterVespira::SessionSnapshot currentSnapshot() const;

    QPointer<AccountSessionPort> m_session;
    QPointer<VespiraGateway> m_gateway;
    QPointer<CloudDownloadManager> m_downloadManager;
    bool m_hasSessionSnapshot = false;
    ResourceCenterVespira::SessionSnapshot m_sessionSnapshot;
    QList<Organization> m_organizations;
    Organization m_selectedOrganization;
    QStringList m_parentEntryStack;
    QList<Entry> m_entries;
    QCache<QString, CachedListing> m_entriesCache;
    QHash<QString, Entry> m_knownEntries;
    QString m_pendingOrganizationsOperationId;
    QString m_pendingEntriesOperationId;
    QHash<QString, RecentDownloadRequest> m_pendingRecentDownloads;
    bool m_pendingEntriesForceReload = false;
    bool m_queryingOrganizations = false;
    QList<ResourceCenterVespira::OrganizationQueryResult> m_earlyOrganizationResults;
    quint64 m_operationCounter = 0;
    Clock m_clock;
    QList<QMetaObject::Connection> m_serviceConnections;
    QMetaObject::Connection m_managerConnection;
};
