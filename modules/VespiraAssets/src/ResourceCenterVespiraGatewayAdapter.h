#pragma once

#include "VespiraGateway.h"

#include <QCache>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>

class QJsonObject;
class ResourceCenterVespiraSessionAdapter;

// The gateway on the session's JSON client. Listings, hydration, resolutions and thumbnails keep their
// own state; several may run at once. Every reply callback holds a guarded pointer to the adapter and
// does nothing once it is gone, so the adapter may be destroyed with requests in flight. GUI thread only.
class ResourceCenterVespiraGatewayAdapter : public VespiraGateway
{
    Q_OBJECT
public:
    static constexpr int MinimumPageSize = 1000;
    static constexpr int MaxHydrationRequests = 8;
    static constexpr int MaxThumbnailFetches = 6;
    static constexpr int ThumbnailCacheCost = 65536; // KiB of decoded images
    static constexpr int ThumbnailMaxSide = 1024;

    using HydrationCompletion =
        std::function<void(const QList<ResourceCenterVespira::Entry>&, const ResourceCenterVespira::Error&)>;
    using PackagesCallback =
        std::function<void(const QList<ResourceCenterVespira::DataPackage>&, const ResourceCenterVespira::Error&)>;

    // `session` is not owned and may be null (every call then fails with AUTH_REQUIRED).
    explicit ResourceCenterVespiraGatewayAdapter(ResourceCenterVespiraSessionAdapter* session,
                                                 QObject* parent = nullptr);
    ~ResourceCenterVespiraGatewayAdapter() override;

    void queryEntries(const ResourceCenterVespira::EntryQuery& query) override;
    void requestEntryThumbnail(const QString& entryId, const QString& iconUrl, bool forceReload) override;
    void resolveDataSet3dgsFile(const QString& operationId, const QString& accountScopeId, const QString& orgCode,
                                const QString& dataSetId) override;

    // Marks the data sets of a listing that hold a downloadable splat file (at most 8 detail requests
    // at a time); `completion` runs once, at once when nothing needs hydrating.
    void hydrateDataSetEntries(const ResourceCenterVespira::EntryQuery& query,
                               const QList<ResourceCenterVespira::Entry>& entries, HydrationCompletion completion);
    // One data-file request per normalised type; `callback` runs once with the packages and the first error.
    void queryDataSetFilePackages(const ResourceCenterVespira::EntryQuery& query, const QString& dataSetId,
                                  const QStringList& packageTypes, PackagesCallback callback);

    // The published subset of a listing (default filter; at the root only site-less data sets and the
    // sites that hold a shown data set).
    static QList<ResourceCenterVespira::Entry> filterPublishedEntries(const ResourceCenterVespira::EntryQuery& query,
                                                                     const QList<ResourceCenterVespira::Entry>& entries);
    // The result entries of a data set's packages.
    static QList<ResourceCenterVespira::Entry> buildResultEntries(const QList<ResourceCenterVespira::DataPackage>& packages,
                                                                 const ResourceCenterVespira::EntryQuery& query,
                                                                 const QString& dataSetId);
    // Decodes thumbnail bytes within ThumbnailMaxSide, refusing images whose header declares more
    // pixels than the decode budget; a null image when undecodable.
    static QImage decodeThumbnail(const QByteArray& bytes);

public slots:
    void handleSessionGenerationChanged(quint64 generation);

private:
    struct RootEntriesQueryState;
    struct DataSetEntryHydrationState;
    struct PendingThumbnail
    {
        QString accountScopeId;
        QString orgCode;
        QString iconUrl;
        QStringList entryIds;
        quint64 generation = 0;
    };

    void queryRootEntries(const ResourceCenterVespira::EntryQuery& query);
    void queryRootDataSetPage(const QString& operationId, int page);
    void handleRootDataSetPage(const QString& operationId, int page, const QJsonObject& root,
                               const ResourceCenterVespira::Error& error);
    void completeRootDataSetQuery(const QString& operationId);
    void finishRootQuery(const QString& operationId);
    void queryDataSetsBySite(const ResourceCenterVespira::EntryQuery& query, const QString& siteId);
    void queryResultsByDataSet(const ResourceCenterVespira::EntryQuery& query, const QString& dataSetId);
    void dispatchDataSetEntryHydrationRequests(const std::shared_ptr<DataSetEntryHydrationState>& state);
    void completeHydrationRequest(const std::shared_ptr<DataSetEntryHydrationState>& state,
                                  const ResourceCenterVespira::Error& error);
    ResourceCenterVespira::Entry hydrateEntryFromPackages(const ResourceCenterVespira::Entry& entry,
                                                         const QList<ResourceCenterVespira::DataPackage>& packages,
                                                         const ResourceCenterVespira::EntryQuery& query,
                                                         const QString& source);
    ResourceCenterVespira::Error sessionUsable();
    void dispatchEntryThumbnailRequests();
    void handleEntryThumbnailReply(const QString& key, const QByteArray& bytes,
                                   const ResourceCenterVespira::Error& error);

    QPointer<ResourceCenterVespiraSessionAdapter> m_session; // not owned
    QHash<QString, std::shared_ptr<RootEntriesQueryState>> m_rootQueries;
    QCache<QString, QImage> m_thumbnailCache;
    QHash<QString, PendingThumbnail> m_pendingThumbnails;
    QStringList m_thumbnailQueue;
    QSet<QString> m_thumbnailsInFlight;
};
