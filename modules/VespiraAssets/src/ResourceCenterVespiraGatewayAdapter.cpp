// The gateway's listings: the organisation root and the data sets of a site.
#include "ResourceCenterVespiraGatewayAdapter.h"

#include "ResourceCenterVespiraSessionAdapter.h"
#include "VespiraGatewayJson.h"
#include "VespiraGatewayLog.h"
#include "VespiraPresentation.h"

#include <QSet>
#include <QUrlQuery>

using namespace ResourceCenterVespira;

// Shared state of one root listing: the sites request and the paged data-set requests run side by
// side, and both report into this one object. When both branches have ended, finishRootQuery turns
// it into a single result.
struct ResourceCenterVespiraGatewayAdapter::RootEntriesQueryState
{
    EntryQuery query;
    // Site entries and hydrated data-set entries land here together. They go through
    // filterPublishedEntries only when the whole query finishes.
    QList<Entry> rawEntries;
    // Unique data sets collected across every page. They are hydrated only after the last page, so
    // hydration sees the complete list.
    QList<Entry> dataSetPages;
    QSet<QString> seenDataSetIds;
    // Stays -1 until a page reports a total. It is then fixed from the first page and never
    // updated.
    qint64 total = -1;
    // Raw records received, including duplicates and any records parsing drops. Pagination
    // compares this, not the unique count, against total.
    qint64 rawLoaded = 0;
    int pageSize = MinimumPageSize;
    // One count for the sites branch and one for the data-set branch. Each branch decrements it
    // exactly once when it ends, and the result is emitted only when it reaches zero.
    int outstanding = 2;
    // Any failure set here when both branches end replaces the entries: the result carries no
    // partial listing.
    Error error;
};

ResourceCenterVespiraGatewayAdapter::ResourceCenterVespiraGatewayAdapter(ResourceCenterVespiraSessionAdapter* session,
                                                                         QObject* parent)
    : VespiraGateway(parent)
    , m_session(session)
    , m_thumbnailCache(ThumbnailCacheCost)
{
    // Registering these types lets them travel through queued signal connections.
    qRegisterMetaType<EntryQueryResult>("ResourceCenterVespira::EntryQueryResult");
    qRegisterMetaType<EntryThumbnailResult>("ResourceCenterVespira::EntryThumbnailResult");
    qRegisterMetaType<DataSet3dgsResolution>("ResourceCenterVespira::DataSet3dgsResolution");
    // With a null session no connection is made, and sessionUsable fails every call with
    // AUTH_REQUIRED.
    if (session)
        connect(session, &ResourceCenterVespiraSessionAdapter::sessionGenerationChanged, this,
                &ResourceCenterVespiraGatewayAdapter::handleSessionGenerationChanged);
}

ResourceCenterVespiraGatewayAdapter::~ResourceCenterVespiraGatewayAdapter() = default;

// m_session is a QPointer, so a destroyed session also yields AUTH_REQUIRED. Otherwise the
// session's own error is returned, and callers test it with isFailure.
Error ResourceCenterVespiraGatewayAdapter::sessionUsable()
{
    if (!m_session)
        return makeError(QStringLiteral("AUTH_REQUIRED"), QStringLiteral("Please sign in again."));
    return m_session->sessionError();
}

void ResourceCenterVespiraGatewayAdapter::queryEntries(const EntryQuery& query)
{
    // The early-failure result carries only the operation id and the error, not the query.
    auto failNow = [this, &query](const Error& error) {
        EntryQueryResult result;
        result.operationId = query.operationId;
        result.error = error;
        emit entriesQueryFinished(result);
    };
    const Error auth = sessionUsable();
    if (auth.isFailure()) {
        failNow(auth);
        return;
    }
    const QString parent = query.parentEntryId;
    // "site:" is five characters, so "site:42" gives siteId "42". "dataset:" is eight characters.
    const QString siteId = parent.startsWith(QLatin1String("site:")) ? parent.mid(5) : QString();
    const QString dataSetId = parent.startsWith(QLatin1String("dataset:")) ? parent.mid(8) : QString();
    gatewayLog(QStringLiteral("gateway.queryEntries parentEntryId=%1 siteId=%2 dataSetId=%3")
                   .arg(parent, siteId, dataSetId));
    // A non-blank parent needs a usable prefix; a bare "site:" yields an empty id and is rejected
    // here. A blank or whitespace-only parent falls through to the root listing.
    if (!parent.trimmed().isEmpty() && siteId.isEmpty() && dataSetId.isEmpty()) {
        failNow(makeError(QStringLiteral("ENTRY_NOT_SUPPORTED"),
                          QStringLiteral("Only site and data set folder entries are supported in Vespira 4.1.")));
        return;
    }
    // The dataset prefix is tested first, then site, then root.
    if (!dataSetId.isEmpty())
        queryResultsByDataSet(query, dataSetId);
    else if (!siteId.isEmpty())
        queryDataSetsBySite(query, siteId);
    else
        queryRootEntries(query);
}

void ResourceCenterVespiraGatewayAdapter::queryRootEntries(const EntryQuery& query)
{
    const QString id = query.operationId;
    gatewayLog(QStringLiteral("gateway.queryRootEntries operationId=%1").arg(id));
    auto state = std::make_shared<RootEntriesQueryState>();
    state->query = query;
    // The page size never drops below MinimumPageSize: a request for 50 uses 1000, and a request
    // for 2000 keeps 2000.
    state->pageSize = std::max(query.pageSize, int(MinimumPageSize));
    // Inserting under an existing operation id replaces the older state. That older query's
    // replies then fail the identity checks and are dropped.
    m_rootQueries.insert(id, state);

    QUrlQuery sites;
    sites.addQueryItem(QStringLiteral("orgCode"), query.orgCode);
    // Only the first page of sites is fetched. A larger total is just logged by logPageTruncation.
    sites.addQueryItem(QStringLiteral("page"), QStringLiteral("1"));
    sites.addQueryItem(QStringLiteral("size"), QString::number(state->pageSize));
    QPointer<ResourceCenterVespiraGatewayAdapter> self(this);
    // A reply belongs to the state it was sent for: a newer query under the same id has its own.
    std::weak_ptr<RootEntriesQueryState> weak = state;
    m_session->getJson(QStringLiteral("/sites"), sites, m_session->sessionSnapshot().organizationCode,
                       [self, id, weak](const QJsonObject& root, const Error& error, int) {
                           const auto state = weak.lock();
                           // The reply is ignored if the adapter is gone, the state was freed, or
                           // a newer query took over this id.
                           if (!self || !state || self->m_rootQueries.value(id) != state)
                               return;
                           // A sites failure overwrites any error the data-set branch recorded
                           // earlier.
                           if (error.isFailure()) {
                               state->error = error;
                           } else {
                               const QList<Entry> sites = parseSiteEntries(root, state->query);
                               logPageTruncation(id, QStringLiteral("/sites"), replyTotal(root),
                                                 replyRecords(root).size());
                               state->rawEntries += sites;
                           }
                           --state->outstanding;
                           // This ends the sites branch. finishRootQuery emits only once the
                           // data-set branch has ended too.
                           self->finishRootQuery(id);
                       });
    // The data-set branch starts right after the sites request is sent. It ends only after its
    // last page is hydrated.
    queryRootDataSetPage(id, 1);
}

void ResourceCenterVespiraGatewayAdapter::queryRootDataSetPage(const QString& operationId, int page)
{
    const auto state = m_rootQueries.value(operationId);
    // Returns without sending when the query was already finished or replaced, or when the session
    // is gone.
    if (!state || !m_session)
        return;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("orgCode"), state->query.orgCode);
    query.addQueryItem(QStringLiteral("page"), QString::number(page));
    query.addQueryItem(QStringLiteral("size"), QString::number(state->pageSize));
    QPointer<ResourceCenterVespiraGatewayAdapter> self(this);
    std::weak_ptr<RootEntriesQueryState> weak = state;
    m_session->getJson(QStringLiteral("/data-sets"), query, m_session->sessionSnapshot().organizationCode,
                       [self, operationId, page, weak](const QJsonObject& root, const Error& error, int) {
                           const auto state = weak.lock();
                           // Only the state still registered under this id may handle the page.
                           if (self && state && self->m_rootQueries.value(operationId) == state)
                               self->handleRootDataSetPage(operationId, page, root, error);
                       });
}

void ResourceCenterVespiraGatewayAdapter::handleRootDataSetPage(const QString& operationId, int page,
                                                                const QJsonObject& root, const Error& error)
{
    const auto state = m_rootQueries.value(operationId);
    // Ends the data-set branch, at most once per query, on whichever path stops the pagination.
    auto endBranch = [&] {
        --state->outstanding;
        finishRootQuery(operationId);
    };
    if (error.isFailure()) {
        // The first error of the branch is kept, unless the sites branch already failed.
        if (!state->error.isFailure())
            state->error = error;
        endBranch();
        return;
    }
    const QJsonArray records = replyRecords(root);
    const QList<Entry> parsed = parseDataSetEntries(records, state->query, QString(), true);
    state->rawLoaded += records.size();
    if (state->total < 0)
        state->total = replyTotal(root);
    int added = 0;
    for (const Entry& e : parsed) {
        if (state->seenDataSetIds.contains(e.entryId))
            continue;
        state->seenDataSetIds.insert(e.entryId);
        state->dataSetPages.append(e);
        ++added;
    }
    // With a known total, more pages exist while rawLoaded is below it. For a total of 2500 and
    // page size 1000, pages 1 to 3 are fetched and rawLoaded reaches 2500. Without a total, a full
    // page (at least pageSize records) implies another page, and a page of 400 stops.
    const bool more = state->total >= 0 ? state->rawLoaded < state->total : records.size() >= state->pageSize;
    if (more) {
        // This stops a loop that would never end: an empty page, or one holding only ids already
        // seen, while more is still expected ends the branch as incomplete. Only the code and
        // message of the error are overwritten.
        if (records.isEmpty() || added == 0) {
            state->error.code = QStringLiteral("DATA_SET_LIST_INCOMPLETE");
            state->error.message =
                QStringLiteral("Vespira data set pagination stopped making progress before completion.");
            endBranch();
        } else {
            queryRootDataSetPage(operationId, page + 1);
        }
        return;
    }
    // After the last page, fewer unique parsed entries than the server total also counts as
    // incomplete. For example, a total of 2500 with only 2490 distinct ids fails here.
    if (state->total >= 0 && state->dataSetPages.size() < state->total) {
        state->error.code = QStringLiteral("DATA_SET_LIST_INCOMPLETE");
        state->error.message = QStringLiteral("Vespira data set pagination returned duplicate or invalid records.");
        endBranch();
        return;
    }
    gatewayLog(QStringLiteral("gateway.rootDataSetPagesFinished operationId=%1 pages=%2 total=%3 loaded=%4")
                   .arg(operationId, QString::number(page), QString::number(state->total),
                        QString::number(state->dataSetPages.size())));
    // Hydration, not this method, ends the branch on success.
    completeRootDataSetQuery(operationId);
}

void ResourceCenterVespiraGatewayAdapter::completeRootDataSetQuery(const QString& operationId)
{
    const auto state = m_rootQueries.value(operationId);
    if (!state)
        return;
    QPointer<ResourceCenterVespiraGatewayAdapter> self(this);
    std::weak_ptr<RootEntriesQueryState> weak = state;
    QList<Entry> pages;
    // Swapping moves the collected pages out and leaves dataSetPages empty.
    pages.swap(state->dataSetPages);
    hydrateDataSetEntries(state->query, pages, [self, operationId, weak](const QList<Entry>& entries, const Error& error) {
        const auto state = weak.lock();
        if (!self || !state || self->m_rootQueries.value(operationId) != state)
            return;
        // A hydration failure overwrites any error from the sites branch.
        if (error.isFailure())
            state->error = error;
        else
            state->rawEntries += entries;
        --state->outstanding;
        self->finishRootQuery(operationId);
    });
}

void ResourceCenterVespiraGatewayAdapter::finishRootQuery(const QString& operationId)
{
    const auto state = m_rootQueries.value(operationId);
    // This waits until both branches have ended.
    if (!state || state->outstanding >= 1)
        return;
    // Removing the state first means any later reply for it fails its map check.
    m_rootQueries.remove(operationId);
    EntryQueryResult result;
    result.operationId = operationId;
    result.query = state->query;
    if (state->error.isFailure()) {
        result.error = state->error;
    } else {
        result.entries = filterPublishedEntries(state->query, state->rawEntries);
        // The total counts the published entries, not the server's totals.
        result.total = result.entries.size();
        result.status = OperationSucceeded;
        gatewayLog(QStringLiteral("gateway.rootSucceeded operationId=%1 rawCount=%2 publishedCount=%3")
                       .arg(operationId, QString::number(state->rawEntries.size()),
                            QString::number(result.entries.size())));
    }
    emit entriesQueryFinished(result);
}

void ResourceCenterVespiraGatewayAdapter::queryDataSetsBySite(const EntryQuery& query, const QString& siteId)
{
    gatewayLog(QStringLiteral("gateway.queryDataSetsBySite operationId=%1 siteId=%2").arg(query.operationId, siteId));
    QUrlQuery params;
    params.addQueryItem(QStringLiteral("siteId"), siteId);
    params.addQueryItem(QStringLiteral("orgCode"), query.orgCode);
    params.addQueryItem(QStringLiteral("page"), QStringLiteral("1"));
    // Only one page is fetched with the same size floor as the root listing. A larger total is
    // logged, not followed.
    params.addQueryItem(QStringLiteral("size"), QString::number(std::max(query.pageSize, int(MinimumPageSize))));
    QPointer<ResourceCenterVespiraGatewayAdapter> self(this);
    m_session->getJson(
        QStringLiteral("/data-sets"), params, m_session->sessionSnapshot().organizationCode,
        [self, query, siteId](const QJsonObject& root, const Error& error, int) {
            // Site listings are not kept in m_rootQueries, so a reply is dropped only when the
            // adapter is gone.
            if (!self)
                return;
            EntryQueryResult result;
            result.operationId = query.operationId;
            result.query = query;
            if (error.isFailure()) {
                result.error = error;
                emit self->entriesQueryFinished(result);
                return;
            }
            const QJsonArray records = replyRecords(root);
            logPageTruncation(query.operationId, QStringLiteral("/data-sets"), replyTotal(root), records.size());
            const QList<Entry> parsed = parseDataSetEntries(records, query, siteId, false);
            // The lambda owns its copy of result (mutable), filled in before emitting.
            self->hydrateDataSetEntries(query, parsed, [self, result](const QList<Entry>& entries, const Error& e) mutable {
                if (!self)
                    return;
                if (e.isFailure()) {
                    result.error = e;
                } else {
                    result.entries = filterPublishedEntries(result.query, entries);
                    result.total = result.entries.size();
                    result.status = OperationSucceeded;
                }
                emit self->entriesQueryFinished(result);
            });
        });
}

QList<Entry> ResourceCenterVespiraGatewayAdapter::filterPublishedEntries(const EntryQuery& query,
                                                                        const QList<Entry>& entries)
{
    // The default filter runs first. Inside a site or data-set folder its output is the whole
    // published set.
    const QList<Entry> visible = filterEntries(entries, EntryFilter());
    if (!query.parentEntryId.trimmed().isEmpty()) {
        gatewayLog(QStringLiteral("gateway.publishEntries parentEntryId=%1 rawCount=%2 visibleCount=%3")
                       .arg(query.parentEntryId, QString::number(entries.size()), QString::number(visible.size())));
        return visible;
    }
    // A data set counts as site-less when its trimmed siteId is blank or "0".
    auto siteLess = [](const Entry& e) {
        const QString site = e.siteId.trimmed();
        return site.isEmpty() || site == QLatin1String("0");
    };
    QSet<QString> nestedSites;
    for (const Entry& e : visible) {
        // This builds the "site:<id>" key in the form queryEntries parses, so it can match site
        // entry ids.
        if (e.kind == 1 && !siteLess(e))
            nestedSites.insert(QStringLiteral("site:") + e.siteId.trimmed());
    }
    QList<Entry> kept;
    for (const Entry& e : visible) {
        // At the root, a site entry (kind 0) stays only when some visible data set names it. A
        // data set (kind 1) stays only when it is site-less, and any other kind always stays. For
        // example, with site "site:7", the data set with siteId "7" is hidden, so site 7 is kept.
        // The data set with siteId "0" is shown.
        if (e.kind == 0 ? nestedSites.contains(e.entryId) : e.kind == 1 ? siteLess(e) : true)
            kept.append(e);
    }
    gatewayLog(QStringLiteral("gateway.publishRootEntries rawCount=%1 visibleCount=%2 publishedCount=%3 "
                              "nestedSiteCount=%4")
                   .arg(entries.size())
                   .arg(visible.size())
                   .arg(kept.size())
                   .arg(nestedSites.size()));
    return kept;
}

#include "moc_ResourceCenterVespiraGatewayAdapter.cpp"
