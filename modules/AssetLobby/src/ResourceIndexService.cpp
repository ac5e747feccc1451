/*
 * Runs one ResourceIndexRepository on its own worker thread and exposes it as numbered,
 * asynchronous requests. Each request wraps a body into a job that is queued to the worker. The
 * job's result comes back to the service's thread as a queued call and leaves through
 * operationFinished. start() opens the repository with a blocking call on the worker; stop()
 * drains the queue, closes the repository there and joins the thread, so requests are accepted
 * only between the two. The worker's projectionRevision and lastDataVersion are touched only by
 * code running on the worker thread. The download-storage port reaches the same worker through a
 * mutex-guarded access object.
 */
#include "ResourceIndexService.h"

#include "DirAtlas.h"
#include "ResourceIndexWorker.h"

#include <QCoreApplication>
#include <QDir>
#include <QSet>
#include <QThread>

using ResourceIndex::OperationResult;
using Body = std::function<void(ResourceIndexWorker*, OperationResult&)>;

namespace {

// Shared by refused requests and by queryInitialRecentSnapshot, so both report the same text.
const char* const kNotReady = "ResourceIndex service is not ready.";

// Runs on the worker thread for jobs that changed the index. The result and its delta both carry
// the new revision: for example, a revision of 7 becomes 8 in the worker, in
// result.projectionRevision and in delta.revision.
void countChange(ResourceIndexWorker* worker, OperationResult& result)
{
    ++worker->projectionRevision;
    result.projectionRevision = worker->projectionRevision;
    result.delta.revision = qint64(worker->projectionRevision);
}

// Displaced (recent id, resource id) pairs as identities: blank resource ids and repeats left out.
QList<ResourceIndex::RecentIdentity> toIdentities(const QList<ResourceIndexRepository::DisplacedEntry>& displaced)
{
    // Swaps the pair into (resource id, recent id) order and keeps the order of first appearance.
    // For example, [("r1","a"), ("r1","a"), ("r2"," ")] gives the single identity {"a","r1"}.
    QList<ResourceIndex::RecentIdentity> identities;
    QSet<QString> seen;
    for (const auto& pair : displaced) {
        if (pair.second.trimmed().isEmpty())
            continue;
        // Both ids make up the key, so the same resource displaced under two recent ids yields two
        // identities.
        const QString key = pair.second + QLatin1Char('\n') + pair.first;
        if (seen.contains(key))
            continue;
        seen.insert(key);
        identities.append({pair.second, pair.first});
    }
    return identities;
}

// Serves both RecentModels and RecentModelsIfExternalChanged. SQLite's data_version moves only
// when another connection commits; this worker's own writes are counted by countChange instead.
void recentModels(ResourceIndexWorker* w, OperationResult& r)
{
    int version = 0;
    QString error;
    // On failure the result carries only the error message.
    if (!w->repository.readDataVersion(&version, &error)) {
        r.errorMessage = error;
        return;
    }
    r.dataVersionChanged = version != w->lastDataVersion;
    // The conditional variant stops before querying when no other process has committed since the
    // last look.
    if (r.kind == ResourceIndex::RecentModelsIfExternalChanged && !r.dataVersionChanged) {
        r.status = ResourceIndex::Unchanged;
        return;
    }
    // An outside commit invalidates what callers hold, so the projection revision advances even
    // for the unconditional variant.
    if (r.dataVersionChanged) {
        w->lastDataVersion = version;
        ++w->projectionRevision;
    }
    // An empty list is a valid answer, so a failure is detected by the error text rather than by
    // emptiness.
    r.recentResources = w->repository.queryRecentResources(&error);
    if (!error.isEmpty()) {
        r.errorMessage = error;
        return;
    }
    r.projectionRevision = w->projectionRevision;
    r.status = ResourceIndex::Succeeded;
}

// Common tail of both upsert requests. On success the delta upserts the one refreshed entry,
// removes every displaced identity and releases the thumbnail keys the repository gave up.
void upserted(ResourceIndexWorker* w, OperationResult& r, bool ok, const ResourceIndexRepository::RecentUpsertResult& u,
              const QString& error)
{
    if (!ok) {
        r.errorMessage = error;
        return;
    }
    countChange(w, r);
    r.delta.upserted = {u.recent};
    r.delta.removed = toIdentities(u.displacedEntries);
    r.delta.releasedThumbnailKeys = u.releasedThumbnailKeys;
    r.resourceId = u.resourceId;
    r.recentId = u.recentId;
    r.status = ResourceIndex::Succeeded;
}

// The id, kind and body are captured by value, so the job can run later on the worker. The result
// starts with the current revision, which lets failed and unchanged results still report where the
// projection stands.
ResourceIndexService::Job makeJob(quint64 id, int kind, Body body)
{
    return [id, kind, body](ResourceIndexWorker* w) {
        OperationResult r;
        r.operationId = id;
        r.kind = kind;
        r.projectionRevision = w->projectionRevision;
        body(w, r);
        return r;
    };
}

} // namespace

// Uses the per-user index path from DirAtlas.
ResourceIndexService::ResourceIndexService(QObject* parent)
    : ResourceIndexService(DirAtlas::getResourceIndexDatabaseFilePath(), parent)
{
}

ResourceIndexService::ResourceIndexService(const QString& databasePath, QObject* parent)
    : QObject(parent)
    , m_databasePath(databasePath)
    , m_downloadStorageAccess(std::make_shared<DownloadStorageAccess>())
{
    // Registering these types lets them travel through queued signal connections such as
    // stateChanged and operationFinished.
    qRegisterMetaType<ResourceIndexService::State>("ResourceIndexService::State");
    qRegisterMetaType<ResourceIndex::RecentIdentity>("ResourceIndex::RecentIdentity");
    qRegisterMetaType<ResourceIndex::RecentProjectionDelta>("ResourceIndex::RecentProjectionDelta");
    qRegisterMetaType<ResourceIndex::OperationResult>("ResourceIndex::OperationResult");
    TarsilonDownloadStorage::registerMetaType();
}

ResourceIndexService::~ResourceIndexService()
{
    stop();
}

void ResourceIndexService::setState(State state)
{
    m_state = state;
    emit stateChanged(state);
}

// Calling start while Ready does nothing and returns true. Calling it during Initializing or
// ShuttingDown is refused. Any released-keys output is cleared first.
bool ResourceIndexService::start(QStringList* releasedThumbnailKeys, QString* error)
{
    if (releasedThumbnailKeys)
        releasedThumbnailKeys->clear();
    if (m_state == State::Ready)
        return true;
    if (m_state == State::Initializing || m_state == State::ShuttingDown) {
        if (error)
            *error = QStringLiteral("ResourceIndex lifecycle transition is already in progress.");
        return false;
    }
    setState(State::Initializing);

    m_workerThread = new QThread(this);
    m_workerThread->setObjectName(QStringLiteral("ResourceIndexWorkerThread"));
    m_worker = new ResourceIndexWorker(QDir::cleanPath(m_databasePath));
    m_worker->moveToThread(m_workerThread);
    // The thread must run before the blocking call below, or that call would never return.
    m_workerThread->start();

    ResourceIndexWorker* worker = m_worker;
    bool prepared = false;
    QString prepareError;
    QStringList keys;
    // The repository binds its connection to the thread that opens it, so the open happens on the
    // worker while this thread waits. The caller must not be the worker thread itself, since a
    // blocking queued call to one's own thread deadlocks.
    QMetaObject::invokeMethod(
        worker,
        [worker, &prepared, &prepareError, &keys] {
            if (worker->opened) {
                prepared = true;
                return;
            }
            ResourceIndexRepository& repo = worker->repository;
            // Order matters. The file is opened first, then pending removals that no running
            // process owns are finalized. The data version is read last, so the first conditional
            // refresh compares against the state left after start-up.
            if (repo.ensureOpen(&prepareError) && repo.finalizePendingRecentRemovals(&keys, &prepareError)
                && repo.readDataVersion(&worker->lastDataVersion, &prepareError)) {
                worker->opened = true;
                prepared = true;
                return;
            }
            // Releases the connection and any held removal locks before teardown.
            repo.close();
        },
        Qt::BlockingQueuedConnection);

    // stop() ends in Stopped, so on failure listeners see ShuttingDown, then Stopped, then Failed.
    if (!prepared) {
        if (error)
            *error = prepareError;
        stop();
        if (m_state != State::Failed)
            setState(State::Failed);
        return false;
    }
    if (releasedThumbnailKeys)
        *releasedThumbnailKeys = keys;
    // Requests and the port are enabled before Ready is announced, so slots reacting to Ready can
    // dispatch at once.
    m_acceptingRequests = true;
    {
        std::lock_guard<std::mutex> lock(m_downloadStorageAccess->mutex);
        m_downloadStorageAccess->worker = m_worker;
    }
    if (m_state != State::Ready)
        setState(State::Ready);
    return true;
}

// Detaching the port takes its mutex, so stop waits for a port call already running. Later port
// calls get the "unavailable" error.
void ResourceIndexService::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_downloadStorageAccess->mutex);
        m_downloadStorageAccess->worker = nullptr; // a port call in progress finishes first
    }
    if (m_state != State::Stopped && (m_worker || m_workerThread)) {
        m_acceptingRequests = false;
        if (m_state != State::ShuttingDown)
            setState(State::ShuttingDown);
        if (m_worker && m_workerThread && m_workerThread->isRunning()) {
            ResourceIndexWorker* worker = m_worker;
            // Runs after every job queued before it. The worker goes on its own thread, once this
            // call has returned (a QObject must not be deleted inside its own queued call).
            QMetaObject::invokeMethod(
                worker,
                [worker] {
                    worker->opened = false;
                    worker->repository.close();
                    worker->deleteLater();
                },
                Qt::BlockingQueuedConnection);
        } else {
            // A worker whose thread is not running was never moved onto a live loop and can be
            // deleted directly.
            delete m_worker;
        }
        m_worker = nullptr;
        // Results of finished jobs and queued refusals are answered before the thread goes.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        if (m_workerThread) {
            m_workerThread->quit();
            m_workerThread->wait();
            delete m_workerThread;
            m_workerThread = nullptr;
            // Anything posted to the service after the flush above is discarded and never reaches
            // deliver.
            QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
        }
    } else {
        m_acceptingRequests = false;
    }
    if (m_state != State::Stopped)
        setState(State::Stopped);
}

// Ordinary results are emitted only while Ready or ShuttingDown and are dropped in any other
// state.
void ResourceIndexService::deliver(const OperationResult& result, bool refusal)
{
    // A refusal is answered in every state: a caller waits for every id it was given.
    if (refusal || m_state == State::Ready || m_state == State::ShuttingDown)
        emit operationFinished(result);
}

// Ids start at 1 and rise with every call, refused or not. Id 0 is used only by the synchronous
// snapshot.
quint64 ResourceIndexService::dispatch(int kind, Body body)
{
    const quint64 id = ++m_lastOperationId;
    if (m_acceptingRequests && m_state == State::Ready && m_worker) {
        const Job job = makeJob(id, kind, std::move(body));
        ResourceIndexWorker* worker = m_worker;
        const QPointer<ResourceIndexService> self(this);
        // The service outlives every job: stop() waits for the worker's queue to drain.
        QMetaObject::invokeMethod(
            worker,
            [worker, job, self] {
                const OperationResult result = job(worker);
                if (ResourceIndexService* service = self.data())
                    QMetaObject::invokeMethod(service, [service, result] { service->deliver(result, false); },
                                              Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
        return id;
    }
    OperationResult refused;
    refused.operationId = id;
    refused.kind = kind;
    refused.status = ResourceIndex::Failed;
    refused.errorMessage = QString::fromLatin1(kNotReady);
    // Even a refusal is delivered through the event loop, so the caller has the returned id before
    // its answer arrives.
    QMetaObject::invokeMethod(this, [this, refused] { deliver(refused, true); }, Qt::QueuedConnection);
    return id;
}

// Synchronous variant of requestRecentModels for the first fill. It blocks the caller until the
// worker answers and uses id 0. Because it shares recentModels, it also records the data version
// and advances the revision when the version moved. The output is reset before any check.
bool ResourceIndexService::queryInitialRecentSnapshot(OperationResult* snapshot, QString* error)
{
    if (!snapshot) {
        if (error)
            *error = QStringLiteral("Initial recent snapshot output is required.");
        return false;
    }
    *snapshot = OperationResult();
    if (!(m_acceptingRequests && m_state == State::Ready && m_worker)) {
        if (error)
            *error = QString::fromLatin1(kNotReady);
        return false;
    }
    const Job job = makeJob(0, ResourceIndex::RecentModels, recentModels);
    ResourceIndexWorker* worker = m_worker;
    OperationResult result;
    QMetaObject::invokeMethod(worker, [&result, &job, worker] { result = job(worker); }, Qt::BlockingQueuedConnection);
    // A RecentModels job never reports Unchanged, so anything but Succeeded is a failure. A blank
    // message is replaced with a generic text.
    if (result.status != ResourceIndex::Succeeded) {
        if (error)
            *error = result.errorMessage.trimmed().isEmpty() ? QStringLiteral("Failed to query the initial recent snapshot.")
                                                             : result.errorMessage;
        return false;
    }
    *snapshot = result;
    if (error)
        error->clear();
    return true;
}

quint64 ResourceIndexService::requestRecentModels()
{
    return dispatch(ResourceIndex::RecentModels, recentModels);
}

// Answers Unchanged, with no list, when no other connection has committed since the last read.
quint64 ResourceIndexService::requestRecentModelsIfExternalChanged()
{
    return dispatch(ResourceIndex::RecentModelsIfExternalChanged, recentModels);
}

quint64 ResourceIndexService::requestUpsertLocalRecent(const ResourceIndexRepository::LocalModelSummary& summary)
{
    return dispatch(ResourceIndex::UpsertLocalRecent, [summary](ResourceIndexWorker* w, OperationResult& r) {
        ResourceIndexRepository::RecentUpsertResult u;
        QString error;
        const bool ok = w->repository.upsertLocalRecent(summary, &u, &error);
        upserted(w, r, ok, u, error);
    });
}

quint64 ResourceIndexService::requestUpsertVespiraRecent(const ResourceIndexRepository::VespiraLocalModelSummary& summary)
{
    return dispatch(ResourceIndex::UpsertVespiraRecent, [summary](ResourceIndexWorker* w, OperationResult& r) {
        ResourceIndexRepository::RecentUpsertResult u;
        QString error;
        const bool ok = w->repository.upsertVespiraLocalRecent(summary, &u, &error);
        upserted(w, r, ok, u, error);
    });
}

// The ids are echoed in every result. If nothing was marked, for example because the entry was
// already pending, the status is Unchanged with an empty delta.
quint64 ResourceIndexService::requestMarkRecentRemovalPending(const QString& resourceId, const QString& recentId)
{
    return dispatch(ResourceIndex::MarkRecentRemovalPending, [resourceId, recentId](ResourceIndexWorker* w, OperationResult& r) {
        r.resourceId = resourceId;
        r.recentId = recentId;
        bool marked = false;
        if (!w->repository.markRecentRemovalPending(resourceId, recentId, &marked, &r.errorMessage))
            return;
        if (marked) {
            countChange(w, r);
            r.delta.removed = {{resourceId, recentId}};
        }
        r.status = marked ? ResourceIndex::Succeeded : ResourceIndex::Unchanged;
    });
}

// A restored entry goes back into the projection as an upsert with its stored or refreshed time.
quint64 ResourceIndexService::requestRestorePendingRecentRemoval(const QString& resourceId, const QString& recentId,
                                                                 const QDateTime& lastOpenedAt)
{
    return dispatch(ResourceIndex::RestorePendingRecentRemoval,
                    [resourceId, recentId, lastOpenedAt](ResourceIndexWorker* w, OperationResult& r) {
                        r.resourceId = resourceId;
                        r.recentId = recentId;
                        ResourceIndexRepository::RecentRestoreResult restore;
                        if (!w->repository.restorePendingRecentRemoval(resourceId, recentId, lastOpenedAt, &restore,
                                                                       &r.errorMessage))
                            return;
                        if (restore.restored) {
                            countChange(w, r);
                            r.delta.upserted = {restore.recent};
                        }
                        r.status = restore.restored ? ResourceIndex::Succeeded : ResourceIndex::Unchanged;
                    });
}

// The delta carries only released thumbnail keys, because the identity was listed as removed when
// the removal was marked pending. resourceRemoved is reported only when the recent entry itself
// went.
quint64 ResourceIndexService::requestFinalizeRecentRemoval(const QString& resourceId, const QString& recentId)
{
    return dispatch(ResourceIndex::FinalizeRecentRemoval, [resourceId, recentId](ResourceIndexWorker* w, OperationResult& r) {
        r.resourceId = resourceId;
        r.recentId = recentId;
        ResourceIndexRepository::RecentRemovalFinalization done;
        if (!w->repository.finalizeRecentRemoval(resourceId, recentId, &done, &r.errorMessage))
            return;
        if (done.recentRemoved) {
            countChange(w, r);
            r.resourceRemoved = done.resourceRemoved;
            r.delta.releasedThumbnailKeys = done.releasedThumbnailKeys;
        }
        r.status = done.recentRemoved ? ResourceIndex::Succeeded : ResourceIndex::Unchanged;
    });
}

// The repository writes released thumbnail keys straight into the delta. Removed identities and a
// new revision are added only when something changed.
quint64 ResourceIndexService::requestReplaceRecentWithExistingLocalResource(const QString& normalizedLocatorKey,
                                                                            const QString& resourceId,
                                                                            const QString& recentId)
{
    return dispatch(ResourceIndex::ReplaceRecentWithExistingLocalResource,
                    [normalizedLocatorKey, resourceId, recentId](ResourceIndexWorker* w, OperationResult& r) {
                        QList<ResourceIndexRepository::DisplacedEntry> displaced;
                        if (!w->repository.replaceRecentWithExistingLocalResource(
                                normalizedLocatorKey, resourceId, recentId, &displaced,
                                &r.delta.releasedThumbnailKeys, &r.changed, &r.errorMessage))
                            return;
                        if (r.changed) {
                            r.delta.removed = toIdentities(displaced);
                            countChange(w, r);
                        }
                        r.status = r.changed ? ResourceIndex::Succeeded : ResourceIndex::Unchanged;
                    });
}

// On success the status is always Succeeded, including for a superseded removal that changed
// nothing. An entry with a non-blank resource id signals that a recent entry was rewritten and
// must be re-projected.
quint64 ResourceIndexService::requestRemoveVespiraMaterialization(const QString& accountScopeId,
                                                                  const QString& cloudResourceId,
                                                                  const QString& cloudVersion, const QString& localPath,
                                                                  const QString& removalTime)
{
    return dispatch(ResourceIndex::RemoveVespiraMaterialization,
                    [=](ResourceIndexWorker* w, OperationResult& r) {
                        ResourceIndexRepository::RecentResource entry;
                        if (!w->repository.removeVespiraMaterialization(accountScopeId, cloudResourceId, cloudVersion,
                                                                        localPath, removalTime, &entry, &r.errorMessage))
                            return;
                        if (!entry.resourceId.trimmed().isEmpty()) {
                            r.delta.upserted = {entry};
                            countChange(w, r);
                        }
                        r.status = ResourceIndex::Succeeded;
                    });
}

quint64 ResourceIndexService::requestRestoreVespiraMaterialization(const QString& accountScopeId,
                                                                   const QString& cloudResourceId,
                                                                   const QString& cloudVersion, const QString& localPath)
{
    // restored doubles as r.changed. Only a restore that changed something publishes the entry and
    // advances the revision.
    return dispatch(ResourceIndex::RestoreVespiraMaterialization, [=](ResourceIndexWorker* w, OperationResult& r) {
        ResourceIndexRepository::RecentResource entry;
        if (!w->repository.restoreVespiraMaterialization(accountScopeId, cloudResourceId, cloudVersion, localPath, &entry,
                                                         &r.changed, &r.errorMessage))
            return;
        if (r.changed) {
            r.delta.upserted = {entry};
            countChange(w, r);
        }
        r.status = r.changed ? ResourceIndex::Succeeded : ResourceIndex::Unchanged;
    });
}

quint64 ResourceIndexService::requestUpdateResourceSize(const QString& resourceId, const QString& contentRevision,
                                                        qint64 sizeBytes)
{
    // Size changes are not part of the recent projection, so the revision advances without
    // countChange and delta.revision keeps its default.
    return dispatch(ResourceIndex::UpdateResourceSize, [=](ResourceIndexWorker* w, OperationResult& r) {
        r.resourceId = resourceId;
        if (!w->repository.updateResourceSize(resourceId, contentRevision, sizeBytes, &r.changed, &r.errorMessage))
            return;
        if (r.changed)
            r.projectionRevision = ++w->projectionRevision; // the delta carries nothing
        r.status = r.changed ? ResourceIndex::Succeeded : ResourceIndex::Unchanged;
    });
}

quint64 ResourceIndexService::requestCommitResourceThumbnail(const QString& resourceId, const QString& contentRevision,
                                                             const QString& thumbnailKey)
{
    // The status follows found, not changed. Committing the key a resource already has gives
    // Succeeded with changed false. A replaced previous key is released only when the key changed.
    return dispatch(ResourceIndex::CommitResourceThumbnail, [=](ResourceIndexWorker* w, OperationResult& r) {
        r.resourceId = resourceId;
        r.thumbnailKey = thumbnailKey;
        bool found = false;
        QString replaced;
        if (!w->repository.commitResourceThumbnail(resourceId, contentRevision, thumbnailKey, &found, &r.changed, &replaced,
                                                   &r.errorMessage))
            return;
        if (r.changed) {
            countChange(w, r);
            if (!replaced.isEmpty())
                r.delta.releasedThumbnailKeys.append(replaced);
        }
        r.status = found ? ResourceIndex::Succeeded : ResourceIndex::Unchanged;
    });
}

quint64 ResourceIndexService::requestInvalidateResourceThumbnail(const QString& resourceId, const QString& thumbnailKey)
{
    // On a change, the invalidated key itself is released, trimmed, unless it is blank.
    return dispatch(ResourceIndex::InvalidateResourceThumbnail, [=](ResourceIndexWorker* w, OperationResult& r) {
        r.resourceId = resourceId;
        r.thumbnailKey = thumbnailKey;
        if (!w->repository.invalidateResourceThumbnail(resourceId, thumbnailKey, &r.changed, &r.errorMessage))
            return;
        if (r.changed) {
            countChange(w, r);
            if (!thumbnailKey.trimmed().isEmpty())
                r.delta.releasedThumbnailKeys.append(thumbnailKey.trimmed());
        }
        r.status = r.changed ? ResourceIndex::Succeeded : ResourceIndex::Unchanged;
    });
}

// The port may be called from any thread. It holds the shared access object, so it stays callable
// after the service is gone and then reports "unavailable". The mutex is held for the whole call,
// which serializes port calls and lets stop() wait for one already running.
TarsilonDownloadStorage::Port ResourceIndexService::getDownloadStoragePort() const
{
    using TarsilonDownloadStorage::Result;
    const std::shared_ptr<DownloadStorageAccess> access = m_downloadStorageAccess;
    TarsilonDownloadStorage::Port port;
    port.invoke = [access](const TarsilonDownloadStorage::Request& request) {
        std::lock_guard<std::mutex> lock(access->mutex);
        Result result;
        ResourceIndexWorker* worker = access->worker;
        if (!worker) {
            result.error = QStringLiteral("ResourceIndex download storage is unavailable.");
            return result;
        }
        // A call made on the worker thread runs directly, because a blocking queued call to its
        // own thread would deadlock.
        if (QThread::currentThread() == worker->thread())
            return worker->repository.runDownloadStorageOperation(request);
        const bool posted = QMetaObject::invokeMethod(
            worker, [&result, &request, worker] { result = worker->repository.runDownloadStorageOperation(request); },
            Qt::BlockingQueuedConnection);
        // If the call could not be queued, the result is reset so that only the dispatch error is
        // returned.
        if (!posted) {
            result = Result();
            result.error = QStringLiteral("Failed to dispatch download storage request.");
        }
        return result;
    };
    return port;
}

#include "moc_ResourceIndexService.cpp"
