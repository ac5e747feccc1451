/*
 * Coordinates a signed-in browse of cloud entries: a session port for login and organizations, a
 * gateway for entry listings, thumbnails and data set lookups, and a download manager whose task
 * states are merged into result entries. Session snapshots drive the flow: SignedIn refreshes
 * organizations, a finished refresh picks an organization, clears the folder stack and force-loads
 * entries, and any other state but SigningIn empties everything and asks for login. Each request
 * gets an id from nextOperationId, and a result whose id is no longer pending only has its status
 * forwarded. Listings are cached per query, and entries are kept both as the current list and in a
 * map by trimmed id that download progress and thumbnails update.
 */
#include "ResourceCenterVespiraController.h"

#include "CloudDownloadManager.h"
#include "VespiraIdentity.h"
#include "VespiraNavigationLog.h"
#include "VespiraPresentation.h"

#include <QCoreApplication>
#include <QThread>

#include <utility>

using namespace ResourceCenterVespira;

namespace {

void logLine(const QString& message)
{
    navLog(message);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A plain range test, so every enum value from China up to NorthAmerica counts as a concrete
// region and any value outside that range does not.
bool isConcreteRegion(int region)
{
    return region >= China && region <= NorthAmerica;
}

// Registering under the namespace-qualified names lets these types travel through queued signal
// connections and QVariant under the spellings the signal signatures use. Every controller
// constructor runs it.
void registerMetaTypes()
{
    qRegisterMetaType<OperationStatus>("ResourceCenterVespira::OperationStatus");
    qRegisterMetaType<SessionSnapshot>("ResourceCenterVespira::SessionSnapshot");
    qRegisterMetaType<Error>("ResourceCenterVespira::Error");
    qRegisterMetaType<Organization>("ResourceCenterVespira::Organization");
    qRegisterMetaType<DataFile>("ResourceCenterVespira::DataFile");
    qRegisterMetaType<DataPackage>("ResourceCenterVespira::DataPackage");
    qRegisterMetaType<Entry>("ResourceCenterVespira::Entry");
    qRegisterMetaType<QList<Organization>>("QList<ResourceCenterVespira::Organization>");
    qRegisterMetaType<QList<Entry>>("QList<ResourceCenterVespira::Entry>");
    qRegisterMetaType<LoginResult>("ResourceCenterVespira::LoginResult");
    qRegisterMetaType<OrganizationQueryResult>("ResourceCenterVespira::OrganizationQueryResult");
    qRegisterMetaType<OrganizationSelectionResult>("ResourceCenterVespira::OrganizationSelectionResult");
    qRegisterMetaType<EntryQueryResult>("ResourceCenterVespira::EntryQueryResult");
    qRegisterMetaType<EntryThumbnailResult>("ResourceCenterVespira::EntryThumbnailResult");
    qRegisterMetaType<RecentDownloadRequest>("ResourceCenterVespira::RecentDownloadRequest");
    qRegisterMetaType<CloudDownloadProgress>("ResourceCenterVespira::CloudDownloadProgress");
}

// The fields a task status sets on an entry; false for statuses that leave the entry's state alone.
bool applyTaskStatus(Entry& entry, const CloudDownloadProgress& progress)
{
    // Mapping used for live progress: Idle and Canceled give state 1 and drop the local path;
    // Resolving and Downloading give 2, pausable and stoppable; Paused gives 3, stoppable only;
    // Verifying, Committing and Discarding give 2 with neither action; Downloaded gives 5 and
    // takes the progress's local path; Failed gives 4. The caller here ignores the result and
    // copies the byte fields either way.
    switch (progress.status) {
    case Idle:
    case Canceled:
        entry.downloadState = 1;
        entry.localPath.clear();
        entry.canPause = false;
        entry.canStop = false;
        return true;
    case Resolving:
    case Downloading:
        entry.downloadState = 2;
        entry.canPause = true;
        entry.canStop = true;
        return true;
    case Paused:
        entry.downloadState = 3;
        entry.canPause = false;
        entry.canStop = true;
        return true;
    case Verifying:
    case Committing:
    case Discarding:
        entry.downloadState = 2;
        entry.canPause = false;
        entry.canStop = false;
        return true;
    case Downloaded:
        entry.downloadState = 5;
        entry.localPath = progress.localPath;
        entry.canPause = false;
        entry.canStop = false;
        return true;
    case Failed:
        entry.downloadState = 4;
        entry.canPause = false;
        entry.canStop = false;
        return true;
    default:
        return false;
    }
}

// The row fields remergeEntries compares to decide whether one entriesChanged is worth emitting;
// thumbnail, name and materialization are not compared.
bool visibleDownloadFieldsDiffer(const Entry& a, const Entry& b)
{
    return a.downloadState != b.downloadState || a.localPath != b.localPath || a.canPause != b.canPause
           || a.canStop != b.canStop || a.bytesReceived != b.bytesReceived || a.bytesTotal != b.bytesTotal
           || a.progressPercent != b.progressPercent || a.bytesPerSecond != b.bytesPerSecond;
}

} // namespace

// Each listing is inserted with cost 1, so the cache limit counts listings rather than entries.
ResourceCenterVespiraController::ResourceCenterVespiraController(QObject* parent)
    : QObject(parent)
    , m_entriesCache(EntriesCacheMaxCost)
{
    registerMetaTypes();
}

ResourceCenterVespiraController::~ResourceCenterVespiraController() = default;

// Process id, thread id and a counter that never resets keep ids apart across processes and across
// calls on this controller; with pid 4321, thread id 99 and the fifth call the id is
// "ResourceCenterVespira-4321-99-5".
QString ResourceCenterVespiraController::nextOperationId()
{
    ++m_operationCounter;
    return QStringLiteral("ResourceCenterVespira-%1-%2-%3")
        .arg(QCoreApplication::applicationPid())
        .arg(reinterpret_cast<quintptr>(QThread::currentThreadId()))
        .arg(m_operationCounter);
}

void ResourceCenterVespiraController::setClock(const Clock& clock)
{
    m_clock = clock;
}

// An empty clock falls back to the system UTC time; cache ages and cached listing timestamps both
// come from here.
QDateTime ResourceCenterVespiraController::nowUtc() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

// Prefers the session's live snapshot; the stored copy is only used without a session and may
// carry an account scope or organization code written in from organization results.
SessionSnapshot ResourceCenterVespiraController::currentSnapshot() const
{
    return m_session ? m_session->sessionSnapshot() : m_sessionSnapshot;
}

// Replacing the services drops every earlier connection and every pending id, so results from the
// old session or gateway that still arrive match nothing pending and only forward their status;
// pending recent-download resolutions are forgotten and later ignored. Organizations, the
// selection, the folder stack and the stored snapshot are kept.
void ResourceCenterVespiraController::setServices(AccountSessionPort* session, VespiraGateway* gateway)
{
    for (const QMetaObject::Connection& c : qAsConst(m_serviceConnections))
        disconnect(c);
    m_serviceConnections.clear();
    m_session = session;
    m_gateway = gateway;
    // Set again by the next setSessionSnapshot call.
    m_hasSessionSnapshot = false;
    m_entriesCache.clear();
    m_pendingOrganizationsOperationId.clear();
    m_pendingEntriesOperationId.clear();
    m_pendingRecentDownloads.clear();
    m_pendingEntriesForceReload = false;
    if (session) {
        m_serviceConnections << connect(session, &AccountSessionPort::sessionSnapshotChanged, this,
                                        &ResourceCenterVespiraController::setSessionSnapshot)
                             << connect(session, &AccountSessionPort::loginFinished, this,
                                        &ResourceCenterVespiraController::handleLoginFinished)
                             << connect(session, &AccountSessionPort::organizationsQueryFinished, this,
                                        &ResourceCenterVespiraController::handleOrganizationsQueryFinished);
    }
    if (gateway) {
        m_serviceConnections << connect(gateway, &VespiraGateway::entriesQueryFinished, this,
                                        &ResourceCenterVespiraController::handleEntriesQueryFinished)
                             << connect(gateway, &VespiraGateway::entryThumbnailReady, this,
                                        &ResourceCenterVespiraController::handleEntryThumbnailReady)
                             << connect(gateway, &VespiraGateway::dataSet3dgsResolved, this,
                                        &ResourceCenterVespiraController::handleDataSet3dgsResolved);
    }
}

// Holds a single connection, so switching managers stops progress from the old one before the new
// one is wired.
void ResourceCenterVespiraController::setDownloadManager(CloudDownloadManager* manager)
{
    if (m_managerConnection)
        disconnect(m_managerConnection);
    m_managerConnection = {};
    m_downloadManager = manager;
    if (manager) {
        m_managerConnection = connect(manager, &CloudDownloadManager::downloadProgressChanged, this,
                                      &ResourceCenterVespiraController::handleDownloadProgressChanged);
    }
}

CloudDownloadManager* ResourceCenterVespiraController::downloadManager() const
{
    return m_downloadManager;
}

// The listing cache is cleared when the stored scope is non-empty and differs after trimming, or
// the stored region is concrete and differs; a first snapshot with an empty scope and no concrete
// region keeps the cache. For example stored scope "A" and new scope "A " clear nothing.
void ResourceCenterVespiraController::setSessionSnapshot(const SessionSnapshot& snapshot)
{
    m_hasSessionSnapshot = true;
    const QString storedScope = m_sessionSnapshot.accountScopeId.trimmed();
    if ((!storedScope.isEmpty() && storedScope != snapshot.accountScopeId.trimmed())
        || (isConcreteRegion(m_sessionSnapshot.serviceRegion) && m_sessionSnapshot.serviceRegion != snapshot.serviceRegion))
        m_entriesCache.clear();
    // The snapshot replaces the stored one whole, including any scope or organization code written
    // in earlier by an organization result.
    m_sessionSnapshot = snapshot;
    // SigningIn only stores the snapshot so the current lists stay visible until the attempt ends.
    if (snapshot.state == SigningIn)
        return;
    if (snapshot.state == SignedIn) {
        refreshOrganizations();
        return;
    }
    // Any other state ends the session view: lists, selection, cache and pending ids are cleared,
    // and the empty entries, organizations and stack are announced before loginRequired.
    m_organizations.clear();
    m_selectedOrganization = {};
    clearBrowsing();
    m_entriesCache.clear();
    m_pendingOrganizationsOperationId.clear();
    m_pendingEntriesOperationId.clear();
    m_pendingEntriesForceReload = false;
    emit entriesChanged(m_entries);
    emit organizationsChanged(m_organizations, m_selectedOrganization);
    emit navigationStackChanged(m_parentEntryStack);
    emit loginRequired();
}

// Clearing the known-entry map means download progress for entries listed before this point is
// ignored by applyDownloadProgress until they are listed again.
void ResourceCenterVespiraController::clearBrowsing()
{
    m_parentEntryStack.clear();
    m_entries.clear();
    m_knownEntries.clear();
}

// Returns an empty id when there is no session. The running status goes out before the request so
// that a result delivered synchronously by the session is reported after it.
QString ResourceCenterVespiraController::requestPasswordLogin(const QString& userName, const QString& password)
{
    if (!m_session) {
        emit loginRequired();
        return {};
    }
    const QString id = nextOperationId();
    emit operationStatusChanged(id, OperationRunning);
    m_session->requestPasswordLogin(userName, password, id);
    return id;
}

// The status is always forwarded, but a canceled request gets no queryFailed. The snapshot change
// that follows a login arrives separately through sessionSnapshotChanged.
void ResourceCenterVespiraController::handleLoginFinished(const LoginResult& result)
{
    logLine(QStringLiteral("controller.loginResult operationId=%1 status=%2 code=%3 snapshotState=%4")
                .arg(result.operationId, QString::number(result.status), result.error.code,
                     QString::number(result.snapshot.state)));
    emit operationStatusChanged(result.operationId, result.status);
    if (result.status != OperationSucceeded && result.error.code != QLatin1String("REQUEST_CANCELED"))
        emit queryFailed(result.operationId, result.error);
}

void ResourceCenterVespiraController::refreshOrganizations()
{
    if (!m_session || m_sessionSnapshot.state != SignedIn) {
        emit loginRequired();
        return;
    }
    // A session that cannot query answers inside queryOrganizations: hold that answer until the id is
    // pending and its running status is out, so that the failure is not followed by a stale "running".
    m_queryingOrganizations = true;
    // While this flag is set, handleOrganizationsQueryFinished only buffers results, since the
    // pending id is not yet known.
    const QString id = m_session->queryOrganizations();
    m_queryingOrganizations = false;
    m_pendingOrganizationsOperationId = id;
    emit operationStatusChanged(id, OperationRunning);
    // Moving the buffered results out empties the buffer before each is replayed against the now
    // pending id.
    const QList<OrganizationQueryResult> early = std::exchange(m_earlyOrganizationResults, {});
    for (const OrganizationQueryResult& result : early)
        handleOrganizationsQueryFinished(result);
}

void ResourceCenterVespiraController::handleOrganizationsQueryFinished(const OrganizationQueryResult& result)
{
    // Only reached during a synchronous answer from queryOrganizations; the replay in
    // refreshOrganizations handles it.
    if (m_queryingOrganizations) {
        m_earlyOrganizationResults.append(result);
        return;
    }
    // An empty pending id or another id means the result is stale: its status is forwarded but
    // nothing else changes.
    if (m_pendingOrganizationsOperationId.isEmpty() || m_pendingOrganizationsOperationId != result.operationId) {
        emit operationStatusChanged(result.operationId, result.status);
        return;
    }
    m_pendingOrganizationsOperationId.clear();
    const QString id = result.operationId;
    if (result.status != OperationSucceeded) {
        logLine(QStringLiteral("controller.organizationsFailed operationId=%1 code=%2").arg(id, result.error.code));
        emit operationStatusChanged(id, result.status);
        emit queryFailed(id, result.error);
        return;
    }
    m_organizations = result.organizations;
    if (!result.accountScopeId.isEmpty())
        m_sessionSnapshot.accountScopeId = result.accountScopeId;
    // The organization the server reports as selected wins over the one stored in the snapshot;
    // the snapshot's code is then overwritten with whatever was chosen.
    const QString preferred = !result.selectedOrganization.orgCode.isEmpty() ? result.selectedOrganization.orgCode
                                                                            : m_sessionSnapshot.organizationCode;
    m_selectedOrganization = chooseOrganization(m_organizations, preferred, QString());
    m_sessionSnapshot.organizationCode = m_selectedOrganization.orgCode;
    clearBrowsing();
    logLine(QStringLiteral("controller.organizationsSucceeded operationId=%1 count=%2 selectedOrgCode=%3")
                .arg(id, QString::number(m_organizations.size()), m_selectedOrganization.orgCode));
    emit operationStatusChanged(id, OperationSucceeded);
    emit organizationsChanged(m_organizations, m_selectedOrganization);
    emit navigationStackChanged(m_parentEntryStack);
    // Forced so the first listing after a refresh bypasses the cache.
    loadEntries(true);
}

void ResourceCenterVespiraController::selectOrganization(const QString& orgCode)
{
    if (!m_session) {
        emit loginRequired();
        return;
    }
    // Selection is synchronous. On success the session's snapshot replaces the stored one and the
    // new selection is chosen from the organizations already held, then entries load with the
    // cache allowed.
    const OrganizationSelectionResult result = m_session->selectOrganization(orgCode);
    if (result.status == OperationSucceeded) {
        clearBrowsing();
        m_sessionSnapshot = result.snapshot;
        m_selectedOrganization = chooseOrganization(m_organizations, m_sessionSnapshot.organizationCode, QString());
        emit organizationsChanged(m_organizations, m_selectedOrganization);
        emit navigationStackChanged(m_parentEntryStack);
        loadEntries(false);
        return;
    }
    // A failed selection that carries no failure error is given a generic code and message,
    // reported under a fresh id that no running status preceded.
    Error error = result.error;
    if (!error.isFailure()) {
        error.code = QStringLiteral("SELECT_ORGANIZATION_FAILED");
        error.message = QStringLiteral("Invalid organization selection.");
    }
    emit queryFailed(nextOperationId(), error);
}

void ResourceCenterVespiraController::enterFolder(const QString& entryId)
{
    // Blank ids are ignored; nothing checks that the id is a folder or a listed entry. Its filters
    // come from m_knownEntries when entries load.
    const QString id = entryId.trimmed();
    if (id.isEmpty())
        return;
    m_parentEntryStack.append(id);
    logLine(QStringLiteral("controller.enterFolder entryId=%1 depth=%2")
        .arg(id, QString::number(m_parentEntryStack.size())));
    emit navigationStackChanged(m_parentEntryStack);
    loadEntries(false);
}

// Blank ids are dropped after trimming, so [" a", " ", "b "] becomes ["a", "b"]. The stack change
// is announced only when the stack differs, but entries always reload, and the cache may answer.
void ResourceCenterVespiraController::navigateToParentEntryStack(const QStringList& parentEntryStack)
{
    QStringList stack;
    for (const QString& id : parentEntryStack) {
        const QString trimmed = id.trimmed();
        if (!trimmed.isEmpty())
            stack.append(trimmed);
    }
    if (stack != m_parentEntryStack) {
        m_parentEntryStack = stack;
        logLine(QStringLiteral("controller.navigateToParentEntryStack depth=%1").arg(stack.size()));
        emit navigationStackChanged(m_parentEntryStack);
    }
    loadEntries(false);
}

// Fields are joined with the 0x1F unit separator and package types with the 0x1E record separator
// so neighbouring values cannot run together; the operation id is left out so repeated queries
// share a key. Ids are trimmed, names are used as given.
QString ResourceCenterVespiraController::entriesCacheKey(const EntryQuery& query)
{
    const QStringList parts{serviceRegionName(query.serviceRegion),
                            query.accountScopeId.trimmed(),
                            query.orgCode.trimmed(),
                            query.orgName,
                            query.parentEntryId.trimmed(),
                            query.siteId.trimmed(),
                            query.siteName,
                            query.dataSetName,
                            query.packageTypes.join(QChar(0x1E)),
                            query.reserved,
                            QString::number(query.pageSize)};
    return parts.join(QChar(0x1F));
}

bool ResourceCenterVespiraController::cachedListing(const QString& key, QList<Entry>* entries)
{
    CachedListing* listing = m_entriesCache.object(key); // moves it to the front
    if (!listing)
        return false;
    // Age is whole seconds from the fetch time to nowUtc; a listing at least
    // EntriesCacheLifetimeSeconds old is evicted and counts as a miss, while a clock that moved
    // backwards gives a negative age and keeps it.
    if (listing->fetchedAtUtc.secsTo(nowUtc()) < EntriesCacheLifetimeSeconds) {
        *entries = listing->entries;
        return true;
    }
    m_entriesCache.remove(key);
    return false;
}

void ResourceCenterVespiraController::loadEntries(bool forceReload)
{
    // Without a gateway nothing is reported; without a signed-in snapshot with a scope, login is
    // requested instead.
    if (!m_gateway)
        return;
    if (m_sessionSnapshot.state != SignedIn || m_sessionSnapshot.accountScopeId.trimmed().isEmpty()) {
        emit loginRequired();
        return;
    }
    // With no organization the view is given an empty list and a NO_ORGANIZATION failure under a
    // fresh id; no query is sent.
    if (m_selectedOrganization.orgCode.trimmed().isEmpty()) {
        emit entriesChanged({});
        Error error;
        error.code = QStringLiteral("NO_ORGANIZATION");
        error.message = QStringLiteral("No available organization.");
        emit queryFailed(nextOperationId(), error);
        return;
    }
    EntryQuery query;
    query.operationId = nextOperationId();
    query.serviceRegion = m_sessionSnapshot.serviceRegion;
    query.accountScopeId = m_sessionSnapshot.accountScopeId;
    query.orgCode = m_selectedOrganization.orgCode;
    query.orgName = m_selectedOrganization.orgName;
    query.parentEntryId = m_parentEntryStack.isEmpty() ? QString() : m_parentEntryStack.last();
    query.pageSize = EntriesPageSize;
    // Only a parent already seen in a listing adds filters: its result types always, site id and
    // name for kind 0 (falling back to the parent's name), and site plus data set name for kind 1
    // (the data set name falling back to the parent's name). An unknown parent is queried by id
    // alone.
    const auto parent = m_knownEntries.constFind(query.parentEntryId);
    if (!query.parentEntryId.isEmpty() && parent != m_knownEntries.constEnd()) {
        query.packageTypes = parent->resultTypes;
        if (parent->kind == 0) {
            query.siteId = parent->siteId;
            query.siteName = parent->siteName.trimmed().isEmpty() ? parent->name : parent->siteName;
        } else if (parent->kind == 1) {
            query.siteId = parent->siteId;
            query.siteName = parent->siteName;
            query.dataSetName = parent->dataSetName.trimmed().isEmpty() ? parent->name : parent->dataSetName;
        }
    }
    // Set before the cache check, so even a cache hit makes any older query still in flight stale
    // when its result arrives.
    m_pendingEntriesOperationId = query.operationId;
    m_pendingEntriesForceReload = forceReload;
    QList<Entry> cached;
    // A cache hit emits no running status and publishes at once, with thumbnails requested without
    // forcing.
    if (!forceReload && cachedListing(entriesCacheKey(query), &cached)) {
        logLine(QStringLiteral("controller.entriesCacheHit parentEntryId=%1 depth=%2 orgCode=%3 count=%4")
                    .arg(query.parentEntryId, QString::number(m_parentEntryStack.size()), query.orgCode,
                         QString::number(cached.size())));
        publishEntries(cached, false);
        return;
    }
    logLine(QStringLiteral("controller.loadEntries parentEntryId=%1 depth=%2 orgCode=%3 packageTypes=%4 forceReload=%5")
                .arg(query.parentEntryId, QString::number(m_parentEntryStack.size()), query.orgCode,
                     query.packageTypes.join(QLatin1Char(',')), boolText(forceReload)));
    emit operationStatusChanged(query.operationId, OperationRunning);
    m_gateway->queryEntries(query);
}

void ResourceCenterVespiraController::handleEntriesQueryFinished(const EntryQueryResult& result)
{
    // Stale results are neither cached nor published.
    if (result.operationId != m_pendingEntriesOperationId) {
        emit operationStatusChanged(result.operationId, result.status);
        return;
    }
    const bool forceReload = m_pendingEntriesForceReload;
    m_pendingEntriesForceReload = false;
    if (result.status != OperationSucceeded) {
        emit operationStatusChanged(result.operationId, result.status);
        emit queryFailed(result.operationId, result.error);
        return;
    }
    emit operationStatusChanged(result.operationId, OperationSucceeded);
    // Keyed by the query carried in the result, so it lands under the same key loadEntries built
    // for that request.
    m_entriesCache.insert(entriesCacheKey(result.query), new CachedListing{result.entries, nowUtc()}, 1);
    logLine(QStringLiteral("controller.entriesSucceeded operationId=%1 count=%2")
                .arg(result.operationId, QString::number(result.entries.size())));
    publishEntries(result.entries, forceReload);
}

void ResourceCenterVespiraController::publishEntries(const QList<Entry>& list, bool forceReload)
{
    // Known entries accumulate across every folder visited until clearBrowsing; an entry with a
    // blank id is listed but never tracked.
    m_entries = mergeDownloadStates(list);
    for (const Entry& entry : qAsConst(m_entries)) {
        const QString id = entry.entryId.trimmed();
        if (!id.isEmpty())
            m_knownEntries.insert(id, entry);
    }
    emit entriesChanged(m_entries);
    if (!m_gateway)
        return;
    // The signal's receivers may have changed the list: request from a copy.
    const QList<Entry> published = m_entries;
    for (const Entry& entry : published) {
        if (entry.kind == 0 && !entry.iconUrl.trimmed().isEmpty())
            m_gateway->requestEntryThumbnail(entry.entryId, entry.iconUrl, forceReload);
    }
}

void ResourceCenterVespiraController::handleEntryThumbnailReady(const EntryThumbnailResult& result)
{
    if (result.image.isNull()) {
        logLine(QStringLiteral("controller.thumbnailUnavailable entryId=%1 code=%2 http=%3")
                    .arg(result.entryId, result.error.code, QString::number(result.error.httpStatus)));
    }
    // Scope, organization, id and icon URL must all match, so a thumbnail for an entry no longer
    // listed, or listed under another organization, is dropped. Only the first match is updated,
    // and the known map only when the entry is listed.
    for (Entry& entry : m_entries) {
        if (entry.accountScopeId == result.accountScopeId && entry.orgCode == result.orgCode
            && entry.entryId == result.entryId && entry.iconUrl == result.iconUrl) {
            entry.thumbnail = result.image;
            entry.thumbnailUnavailable = result.image.isNull();
            const Entry updated = entry;
            if (!updated.entryId.trimmed().isEmpty())
                m_knownEntries.insert(updated.entryId.trimmed(), updated);
            emit entryThumbnailChanged(updated);
            return;
        }
    }
}

QList<Entry> ResourceCenterVespiraController::mergeDownloadStates(const QList<Entry>& list) const
{
    // Only kind 2 entries found in the manager's states change; the list keeps its length and
    // order. canPause holds while resolving or downloading, canStop also while paused.
    if (!m_downloadManager || list.isEmpty())
        return list;
    const QHash<QString, CloudEntryDownloadState> states = m_downloadManager->entryDownloadStates(list);
    QList<Entry> merged = list;
    for (Entry& entry : merged) {
        if (entry.kind != 2)
            continue;
        const auto row = states.constFind(entry.entryId);
        if (row == states.constEnd())
            continue;
        entry.downloadState = row->state;
        entry.localPath = row->localPath;
        entry.materialization = row->materialization;
        entry.canPause = row->taskStatus == Resolving || row->taskStatus == Downloading;
        entry.canStop = entry.canPause || row->taskStatus == Paused;
        // State 1 resets local path and progress to the unknown values (-1 for totals, percent and
        // speed), so a row that lost its task shows no stale progress.
        if (entry.downloadState == 1) {
            entry.localPath.clear();
            entry.bytesReceived = 0;
            entry.bytesTotal = -1;
            entry.progressPercent = -1;
            entry.materialization = MaterializationProgress();
            entry.bytesPerSecond = -1;
        }
    }
    return merged;
}

Entry ResourceCenterVespiraController::mergeDownloadState(const Entry& entry) const
{
    // mergeDownloadStates keeps the list's length, so a one-entry list comes back with one entry.
    const QList<Entry> merged = mergeDownloadStates({entry});
    return merged.isEmpty() ? entry : merged.first();
}

bool ResourceCenterVespiraController::applyDownloadProgress(const CloudDownloadProgress& progress)
{
    const QString id = progress.entryId.trimmed();
    // Progress is only applied to an entry already listed whose region and scope match the task's;
    // otherwise it returns false and changes nothing.
    auto known = m_knownEntries.find(id);
    if (id.isEmpty() || known == m_knownEntries.end())
        return false;
    if (known->serviceRegion != progress.serviceRegion || known->accountScopeId != progress.accountScopeId)
        return false;
    Entry& entry = *known;
    applyTaskStatus(entry, progress);
    entry.bytesReceived = progress.bytesReceived;
    entry.bytesTotal = progress.bytesTotal;
    entry.progressPercent = progress.progressPercent;
    entry.materialization = progress.materialization;
    entry.bytesPerSecond = progress.bytesPerSecond;
    // The listed row with the same trimmed id takes the updated entry whole. No entriesChanged is
    // emitted; the caller's downloadProgressChanged tells receivers instead.
    for (Entry& listed : m_entries) {
        if (listed.entryId.trimmed() == id) {
            listed = entry;
            break;
        }
    }
    return true;
}

void ResourceCenterVespiraController::handleDownloadProgressChanged(const CloudDownloadProgress& progress)
{
    applyDownloadProgress(progress);
    // Forwarded even when no known entry took the progress.
    emit downloadProgressChanged(progress);
}

void ResourceCenterVespiraController::remergeEntries(const std::function<bool(const Entry&)>& matches)
{
    // Matching known entries are re-merged first so the listed rows below can take them.
    for (auto it = m_knownEntries.begin(); it != m_knownEntries.end(); ++it) {
        if (matches(*it))
            *it = mergeDownloadState(*it);
    }
    bool changed = false;
    for (Entry& entry : m_entries) {
        if (entry.kind != 2 || !matches(entry))
            continue;
        const auto known = m_knownEntries.constFind(entry.entryId.trimmed());
        // A listed row takes its known copy whole, thumbnail included, and only falls back to a
        // fresh merge when its id is not tracked.
        const Entry merged = known != m_knownEntries.constEnd() ? *known : mergeDownloadState(entry);
        changed = changed || visibleDownloadFieldsDiffer(entry, merged);
        entry = merged;
    }
    // One signal for the whole pass, and only when some row's visible download fields changed.
    if (changed)
        emit entriesChanged(m_entries);
}

void ResourceCenterVespiraController::refreshEntryDownloadStates()
{
    if (!m_downloadManager)
        return;
    // Re-merges every known and listed entry; a no-op without a manager.
    remergeEntries([](const Entry&) { return true; });
}

void ResourceCenterVespiraController::handleLocalCopyRemoved(int region, const QString& accountScopeId,
                                                             const QString& cloudResourceId, const QString& cloudVersion)
{
    const QString scope = accountScopeId.trimmed();
    const QString resourceId = cloudResourceId.trimmed();
    const QString version = cloudVersion.trimmed();
    // All three ids must be non-empty after trimming and the region concrete; otherwise nothing is
    // forgotten or re-merged.
    if (!isConcreteRegion(region) || scope.isEmpty() || resourceId.isEmpty() || version.isEmpty())
        return;
    if (m_downloadManager)
        m_downloadManager->forgetCompletedTasks(region, scope, resourceId, version);
    // Only kind 2 entries whose recomputed resource id and version equal the removed copy's are
    // re-merged; the entry's scope is compared untrimmed against the trimmed argument.
    remergeEntries([&](const Entry& entry) {
        return entry.kind == 2 && entry.serviceRegion == region && entry.accountScopeId == scope
               && makeCloudResourceId(region, entry.orgCode, entry.dataSetId, entry.dataFile.fid) == resourceId
               && makeCloudVersion(entry.dataFile.fid, entry.dataFile.md5, entry.dataFile.size) == version;
    });
}

bool ResourceCenterVespiraController::removeActiveDownload(const QString& entryId, QString* discardRequestId)
{
    if (discardRequestId)
        discardRequestId->clear();
    const QString id = entryId.trimmed();
    if (!m_downloadManager || id.isEmpty())
        return false;
    // A stop the manager accepts settles it; the manager may fill discardRequestId.
    if (m_downloadManager->stopDownload(id, discardRequestId))
        return true;
    const CloudDownloadManager::TaskRef task = m_downloadManager->findTask(id, QString(), 0);
    // A task that exists and is not Idle could not be stopped, so removal is refused.
    if (task && task->status != Idle)
        return false;
    // With no task or an Idle one, a Canceled progress is made up with the known entry's region
    // and scope so applyDownloadProgress accepts it; for an unknown id the progress is still
    // emitted but changes no entry.
    const Entry known = m_knownEntries.value(id);
    CloudDownloadProgress progress;
    progress.entryId = id;
    progress.serviceRegion = known.serviceRegion;
    progress.accountScopeId = known.accountScopeId;
    progress.status = Canceled;
    applyDownloadProgress(progress);
    emit downloadProgressChanged(progress);
    if (discardRequestId)
        discardRequestId->clear();
    return true;
}

void ResourceCenterVespiraController::retryFailedDownload(const QString& entryId)
{
    if (!m_downloadManager)
        return;
    const CloudDownloadManager::TaskRef task = m_downloadManager->findTask(entryId.trimmed(), QString(), 0);
    // Only tasks in the Failed status can be retried.
    if (!task || task->status != Failed)
        return;
    // Three paths: a task that asked to discard retries without a repair prompt, one with no
    // repair plan retries with the prompt allowed, and one with a plan asks for confirmation once.
    // The pending flag makes repeated clicks wait for that answer.
    if (task->discardRequested) {
        task->repairPromptAllowed = false;
        m_downloadManager->retryTask(task, true);
        return;
    }
    if (task->repairPlan.isEmpty()) {
        task->repairPromptAllowed = true;
        m_downloadManager->retryTask(task, true);
        return;
    }
    if (task->repairConfirmationPending)
        return;
    task->repairConfirmationPending = true;
    emit m_downloadManager->repairConfirmationRequested(task->entryId, task->attemptToken, task->repairPlan);
}

ResourceCenterVespiraController::Entry ResourceCenterVespiraController::knownEntry(const QString& entryId) const
{
    // Lookup by trimmed id; an unknown id gives a default Entry.
    return m_knownEntries.value(entryId.trimmed());
}

void ResourceCenterVespiraController::resolveRecentDownload(const RecentDownloadRequest& request)
{
    CloudResourceIdentity identity;
    // A missing gateway is reported as an invalid identity too. Every check failure is answered
    // through recentDownloadResolved with an empty Entry, and no running status is emitted for the
    // lookup.
    if (!m_gateway || request.accountScopeId.trimmed().isEmpty() || request.cloudVersion.trimmed().isEmpty()
        || !parseCloudResourceId(request.cloudResourceId, &identity)) {
        Error error;
        error.code = QStringLiteral("RECENT_DOWNLOAD_IDENTITY_INVALID");
        error.message = QStringLiteral("The saved Vespira identity is invalid.");
        emit recentDownloadResolved(request, Entry(), error);
        return;
    }
    const SessionSnapshot snapshot = currentSnapshot();
    // The scope is compared exactly, without trimming.
    if (snapshot.state != SignedIn || snapshot.accountScopeId != request.accountScopeId) {
        Error error;
        error.code = QStringLiteral("RECENT_DOWNLOAD_ACCOUNT_MISMATCH");
        error.message = QStringLiteral("The current Vespira account does not own this recent item.");
        emit recentDownloadResolved(request, Entry(), error);
        return;
    }
    if (identity.region != snapshot.serviceRegion) {
        Error error;
        error.code = QStringLiteral("RECENT_DOWNLOAD_REGION_MISMATCH");
        error.message = QStringLiteral("The current Vespira region does not match this recent item.");
        emit recentDownloadResolved(request, Entry(), error);
        return;
    }
    const QString id = nextOperationId();
    // The request is kept under the new id until handleDataSet3dgsResolved takes it out.
    m_pendingRecentDownloads.insert(id, request);
    m_gateway->resolveDataSet3dgsFile(id, request.accountScopeId, identity.organizationCode, identity.dataSetId);
}

void ResourceCenterVespiraController::handleDataSet3dgsResolved(const DataSet3dgsResolution& resolution)
{
    const auto pending = m_pendingRecentDownloads.find(resolution.operationId);
    // Ids not pending, including ones dropped by setServices, are ignored.
    if (pending == m_pendingRecentDownloads.end())
        return;
    const RecentDownloadRequest request = *pending;
    m_pendingRecentDownloads.erase(pending);

    Error error = resolution.error;
    CloudResourceIdentity identity;
    const SessionSnapshot snapshot = currentSnapshot();
    // The checks are repeated because the session may have changed while waiting, and the
    // resolution must answer for the same scope, organization and data set. A failed check
    // overwrites only the code and keeps the resolution's message.
    if (!parseCloudResourceId(request.cloudResourceId, &identity))
        error.code = QStringLiteral("RECENT_DOWNLOAD_IDENTITY_INVALID");
    else if (snapshot.state != SignedIn || snapshot.accountScopeId != request.accountScopeId)
        error.code = QStringLiteral("RECENT_DOWNLOAD_ACCOUNT_MISMATCH");
    else if (identity.region != snapshot.serviceRegion)
        error.code = QStringLiteral("RECENT_DOWNLOAD_REGION_MISMATCH");
    else if (resolution.accountScopeId != request.accountScopeId || resolution.orgCode != identity.organizationCode
             || resolution.dataSetId != identity.dataSetId)
        error.code = QStringLiteral("RECENT_DOWNLOAD_IDENTITY_INVALID");
    if (error.isFailure()) {
        emit recentDownloadResolved(request, Entry(), error);
        return;
    }

    const DataFile* file = nullptr;
    for (const DataFile& candidate : resolution.files) {
        // The file is matched by trimmed fid, and its recomputed version must equal the saved one,
        // so a file whose checksum or size changed counts as no longer downloadable.
        if (candidate.fid.trimmed() == identity.fid) {
            file = &candidate;
            break;
        }
    }
    if (!file || !isDownloadableResultFile(*file)
        || makeCloudVersion(file->fid, file->md5, file->size) != request.cloudVersion) {
        Error unavailable;
        unavailable.code = QStringLiteral("RECENT_DOWNLOAD_VERSION_UNAVAILABLE");
        unavailable.message = QStringLiteral("The saved Vespira version is no longer downloadable.");
        emit recentDownloadResolved(request, Entry(), unavailable);
        return;
    }
    // Only ids are known here, so the organization and data set names are set to their ids and the
    // display name is used when the file has none. The entry starts as not downloaded and is not
    // added to the known map.
    Entry entry;
    entry.entryId = makeResultEntryId(identity.dataSetId.trimmed(), identity.fid.trimmed());
    entry.kind = 2;
    entry.serviceRegion = identity.region;
    entry.accountScopeId = request.accountScopeId;
    entry.orgCode = identity.organizationCode;
    entry.orgName = identity.organizationCode;
    entry.dataSetId = identity.dataSetId;
    entry.dataSetName = identity.dataSetId;
    entry.name = file->name.trimmed().isEmpty() ? request.displayName : file->name;
    entry.dataPackage.dataSetId = identity.dataSetId;
    entry.dataPackage.packageId = file->packageId;
    entry.dataPackage.type = file->packageType;
    entry.dataPackage.status = file->packageStatus;
    entry.dataPackage.size = file->size;
    entry.dataPackage.files = {*file};
    entry.dataFile = *file;
    entry.downloadFile = *file;
    entry.candidateFiles = {*file};
    entry.size = file->size;
    entry.downloadState = 1;
    emit recentDownloadResolved(request, entry, Error());
}

#include "moc_ResourceCenterVespiraController.cpp"
