#pragma once

#include "MaterializationProgressTracker.h"
#include "VespiraHttp.h"
#include "VespiraRecords.h"

#include <QJsonObject>
#include <QMetaType>
#include <QObject>
#include <QRunnable>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class QThreadPool;

// Runs materialisation jobs (materializeEntry) one at a time, in request order, on its own one-thread
// pool; progress and outcome come back on the owner thread as signals. Owner thread only, except the
// job. A job holds copies and shared state, never the service: destruction drops queued jobs, tells the
// running one to stop, and waits at most shutdownWaitMsec() before giving up (the job then ends on
// its own and signals nothing).
class CloudMaterializationService : public QObject
{
    Q_OBJECT
public:
    using RepairPlan = QJsonObject;

    struct Result
    {
        QString operationId;
        QString entryId;
        QString entryName;
        QString accountScopeId;
        QString cloudResourceId;
        QString cloudVersion;
        QString openablePath;
        ResourceCenterVespira::Error error;
        QJsonObject repairPlan;
    };

    struct ShutdownCancellation
    {
        QStringList cancelledOperationIds;
        bool busy = false;
    };

    static constexpr int DefaultShutdownWaitMsec = 10000;

    explicit CloudMaterializationService(QObject* parent = nullptr);
    ~CloudMaterializationService() override;

    // The operation id ("vespira-materialize-<n>"), or empty when the service is being destroyed.
    QString requestOpenableFile(const ResourceCenterVespira::Entry& entry, const RepairPlan& plan);
    // Drops queued jobs (they never signal); the running one goes on.
    ShutdownCancellation cancelQueuedForShutdown();
    // Queued and running jobs.
    int activeOperationCount() const;
    // Jobs a pool thread is running now (queued ones not counted).
    int runningOperationCount() const;
    // Shutdown: refuses new requests from now on, drops the queued jobs and mutes what the running one
    // still reports.
    void stopAccepting();
    bool isAccepting() const { return m_accepting; }
    // Waits at most msec for the running job; false when it still runs afterwards.
    bool waitForRunning(int msec);

    void setShutdownWaitMsec(int msec) { m_shutdownWaitMsec = msec; }
    int shutdownWaitMsec() const { return m_shutdownWaitMsec; }

signals:
    void materializationProgressChanged(const QString& operationId, const QString& entryId,
                                        const ResourceCenterVespira::MaterializationProgress& progress);
    void materializationFinished(const CloudMaterializationService::Result& result);

private:
    struct Shared;
    QThreadPool* m_pool; // owned; leaked on purpose when a job outlives the shutdown wait
    quint64 m_sequence = 0;
    std::shared_ptr<Shared> m_shared;
    bool m_accepting = true;
    bool m_destroying = false;
    int m_shutdownWaitMsec = DefaultShutdownWaitMsec;
};

Q_DECLARE_METATYPE(CloudMaterializationService::Result)

// A pool job: `job` runs, `onDestroyed` runs when the pool deletes it (after running or when dropped).
class CloudMaterializationRunnable : public QRunnable
{
public:
    CloudMaterializationRunnable(std::function<void()> job, std::function<void()> onDestroyed);
    ~CloudMaterializationRunnable() override;
    void run() override;

private:
    std::function<void()> m_job;
    std::function<void()> m_onDestroyed;
};

// The job itself, on a pool thread: turns a downloaded result into an openable local copy. Never
// throws; `cancel` (may be null) stops extraction and inventories at shutdown.
CloudMaterializationService::Result materializeEntry(const QString& operationId, const ResourceCenterVespira::Entry& entry,
                                                     const CloudMaterializationService::RepairPlan& plan,
                                                     const ResourceCenterVespira::MaterializationProgressCallback& progress,
                                                     const std::atomic_bool* cancel = nullptr);
