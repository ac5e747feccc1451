#pragma once

#include "ResourceIndexTypes.h"
#include "TarsilonDownloadStorage.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <mutex>

class QThread;
class ResourceIndexWorker;

// The asynchronous front of the resource index. One worker thread ("ResourceIndexWorkerThread")
// owns the repository; the request methods queue one job each and return its operation id at once
// (ids from 1, one per request, accepted or not); the outcome arrives on the service's (GUI) thread
// as `operationFinished`, in posting order. A request made while the service is not ready is
// answered with a Failed result "ResourceIndex service is not ready.".
//
// Threads: every method except getDownloadStoragePort runs on the thread the service lives on;
// start, stop and queryInitialRecentSnapshot block on the worker and must not be called from it.
class ResourceIndexService : public QObject
{
    Q_OBJECT
public:
    enum class State
    {
        Uninitialized = 0,
        Initializing = 1,
        Ready = 2,
        ShuttingDown = 3,
        Failed = 4,
        Stopped = 5,
    };
    Q_ENUM(State)

    // The worker that download-storage ports reach; null while the service is not Ready.
    struct DownloadStorageAccess
    {
        std::mutex mutex;
        ResourceIndexWorker* worker = nullptr; // guarded by mutex
    };

    using Job = std::function<ResourceIndex::OperationResult(ResourceIndexWorker*)>;

    // The database is DirAtlas's resource index file.
    explicit ResourceIndexService(QObject* parent = nullptr);
    ResourceIndexService(const QString& databasePath, QObject* parent);
    ~ResourceIndexService() override; // stop()

    State state() const { return m_state; }
    QString databasePath() const { return m_databasePath; }

    // Opens the index on the worker thread and finalizes pending removals that no process owns
    // (their preview keys go to *releasedThumbnailKeys). False with *error when the index cannot be
    // opened; the service is then Failed, without thread or worker, and may be started again.
    bool start(QStringList* releasedThumbnailKeys = nullptr, QString* error = nullptr);
    // Ends the worker thread after the queued jobs; results already posted are delivered first.
    // Safe in any state; the destructor runs it.
    void stop();
    // The recent list for the first paint, read synchronously.
    bool queryInitialRecentSnapshot(ResourceIndex::OperationResult* snapshot, QString* error = nullptr);

    quint64 requestRecentModels();
    quint64 requestRecentModelsIfExternalChanged();
    quint64 requestUpsertLocalRecent(const ResourceIndexRepository::LocalModelSummary& summary);
    quint64 requestUpsertVespiraRecent(const ResourceIndexRepository::VespiraLocalModelSummary& summary);
    quint64 requestMarkRecentRemovalPending(const QString& resourceId, const QString& recentId);
    quint64 requestRestorePendingRecentRemoval(const QString& resourceId, const QString& recentId,
                                               const QDateTime& lastOpenedAt);
    quint64 requestFinalizeRecentRemoval(const QString& resourceId, const QString& recentId);
    quint64 requestReplaceRecentWithExistingLocalResource(const QString& normalizedLocatorKey,
                                                          const QString& resourceId, const QString& recentId);
    quint64 requestRemoveVespiraMaterialization(const QString& accountScopeId, const QString& cloudResourceId,
                                                const QString& cloudVersion, const QString& localPath,
                                                const QString& removalTime);
    quint64 requestRestoreVespiraMaterialization(const QString& accountScopeId, const QString& cloudResourceId,
                                                 const QString& cloudVersion, const QString& localPath);
    quint64 requestUpdateResourceSize(const QString& resourceId, const QString& contentRevision, qint64 sizeBytes);
    quint64 requestCommitResourceThumbnail(const QString& resourceId, const QString& contentRevision,
                                           const QString& thumbnailKey);
    quint64 requestInvalidateResourceThumbnail(const QString& resourceId, const QString& thumbnailKey);

    // Any thread. The port blocks its caller while its operation runs on the worker thread, and
    // answers "ResourceIndex download storage is unavailable." whenever the service is not Ready,
    // also after the service is gone.
    TarsilonDownloadStorage::Port getDownloadStoragePort() const;

signals:
    void operationFinished(const ResourceIndex::OperationResult& result);
    void stateChanged(ResourceIndexService::State state);

private:
    void setState(State state);
    quint64 dispatch(int kind, std::function<void(ResourceIndexWorker*, ResourceIndex::OperationResult&)> body);
    void deliver(const ResourceIndex::OperationResult& result, bool refusal);

    QString m_databasePath;
    QThread* m_workerThread = nullptr;      // child of the service; null when not running
    ResourceIndexWorker* m_worker = nullptr; // lives on m_workerThread; null when not running
    quint64 m_lastOperationId = 0;
    State m_state = State::Uninitialized;
    bool m_acceptingRequests = false;
    std::shared_ptr<DownloadStorageAccess> m_downloadStorageAccess;
};

Q_DECLARE_METATYPE(ResourceIndexService::State)
