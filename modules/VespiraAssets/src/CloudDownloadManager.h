#pragma once

#include "AccountSessionPort.h"
#include "CloudDownloadTypes.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QThreadPool>

#include <functional>

// The download tasks of the cloud plug-in: request checks, the task and version lock files, every
// status change with its stored task record and progress snapshot, the rebuild of a task from its
// record, the task lookup and the staging cleanup.
//
// Lives on the GUI thread; every task field is read and written there only. Pool jobs work on value
// copies and come back through queued calls guarded by a QPointer to the manager, looking the task
// up again by id. The lock files ("<root>/.locks/task-<id>.lock", the version lock) are the only guard
// against a second process; a task owns its QLockFile objects and the manager deletes them.
class CloudDownloadManager : public QObject
{
    Q_OBJECT

public:
    using DownloadRequest = ResourceCenterVespira::CloudDownloadTaskRequest;
    using Task = ResourceCenterVespira::CloudDownloadTask;
    using TaskRef = QSharedPointer<Task>;
    using Error = ResourceCenterVespira::Error;
    using Clock = std::function<qint64()>; // milliseconds since the epoch

    static constexpr int VersionLockWaitMsec = 30000;
    static constexpr int ProgressThrottleMsec = 200;
    static constexpr int SpeedSampleMsec = 1000;
    static constexpr int DrainProgressLineMsec = 30000;
    static constexpr int DrainBoundMsec = 120000;

    explicit CloudDownloadManager(AccountSessionPort* session, QObject* parent = nullptr);
    // Waits (bounded) for finalizing tasks, then releases every lock the tasks still hold.
    ~CloudDownloadManager() override;

    // Request checks and locks.
    DownloadRequest prepareRequest(const ResourceCenterVespira::Entry& entry, Error* error) const;
    bool validateRequest(const DownloadRequest& request, Error* error) const;
    static QString makeTaskId(const DownloadRequest& request);
    bool acquireTaskLock(const TaskRef& task, Error* error);
    bool acquireVersionLock(const TaskRef& task, Error* error, int waitMsec);
    void releaseVersionLock(const TaskRef& task);

    // Status, record and progress.
    void updateTaskStatus(const TaskRef& task, int status, const Error& error);
    bool persistTaskRecord(const TaskRef& task, Error* error);
    static QJsonObject buildTaskRecord(const Task& task);
    void emitProgress(const TaskRef& task, const Error& error);
    ResourceCenterVespira::CloudDownloadProgress buildProgress(const TaskRef& task, const Error& error) const;
    static int progressPercent(const Task& task);
    std::function<void(const ResourceCenterVespira::MaterializationProgress&)>
    getMaterializationProgressCallback(const TaskRef& task);
    // The transfer's progress hook: bytes of the current reply (received, total) with the resume offset.
    void applyTransferProgress(const TaskRef& task, qint64 received, qint64 total);
    // Re-emits a Downloaded task after one of its replaced copies was deleted in the background.
    void reemitAfterReplacedCopyDeleted(const QString& taskId, const TaskRef& task);
    void drainFinalizingOnDestroy();

    // Restore, lookup and cleanup.
    TaskRef restoreTaskFromMetadata(const QJsonObject& record);
    TaskRef findTask(const QString& entryId, const QString& accountScopeId, int serviceRegion) const;
    void cleanupTaskStaging(const TaskRef& task);
    QString findCompletedCopyForTask(const TaskRef& task, qint64* sizeOut) const;
    QString findDownloadedArchiveForTask(const TaskRef& task, qint64* sizeOut) const;

    // The task table.
    TaskRef task(const QString& taskId) const { return m_tasks.value(taskId); }
    QList<TaskRef> tasks() const { return m_tasks.values(); }
    void insertTask(const TaskRef& task);
    void forgetTask(const QString& taskId);
    QThreadPool* cleanupPool() { return &m_cleanupPool; }

    void setClock(const Clock& clock) { m_clock = clock ? clock : defaultClock(); }
    void setDrainBoundMsec(int msec) { m_drainBoundMsec = msec; }

signals:
    void downloadProgressChanged(const ResourceCenterVespira::CloudDownloadProgress& progress);
    void repairConfirmationRequested(const QString& entryId, const QString& attemptToken, const QJsonObject& plan);

private:
    static Clock defaultClock();
    void releaseTaskLock(Task& task);
    void applyMaterializationProgress(const QString& taskId, const QString& attemptToken,
                                      const ResourceCenterVespira::MaterializationProgress& progress);

    QPointer<AccountSessionPort> m_session;
    QHash<QString, TaskRef> m_tasks;
    QHash<QString, QString> m_entryKeyIndex;
    QThreadPool m_cleanupPool;
    Clock m_clock;
    int m_drainBoundMsec = DrainBoundMsec;
};

// The "download." lines of the navigation log "vespira-navigation.log". Each builder gives the line;
// `logDownloadEvent` appends one (the log redacts every line).
namespace CloudDownloadNavigation {

QString resolveRequested(const CloudDownloadManager::Task& task, bool preservePartial);
QString resolveAuthFailed(const QString& taskId, const ResourceCenterVespira::Error& error);
QString downloadInfoFailed(const QString& taskId, const QString& fid, const ResourceCenterVespira::Error& error,
                           const QStringList& rootKeys, const QStringList& dataKeys);
QString downloadInfoInvalid(const CloudDownloadManager::Task& task, const ResourceCenterVespira::Error& error,
                            const QString& responseFid, const QString& fileType, bool folder, qint64 size,
                            bool md5Empty, bool urlEmpty, const QStringList& dataKeys);
QString downloadInfoChecksumMissing(const CloudDownloadManager::Task& task);
QString downloadInfoSucceeded(const CloudDownloadManager::Task& task, const QString& fileName, qint64 partialBytes);
QString preparePartialDirFailed(const QString& taskId, const ResourceCenterVespira::Error& error);
QString lockFailed(const QString& taskId, const ResourceCenterVespira::Error& error);
QString transferFailed(const CloudDownloadManager::Task& task, const ResourceCenterVespira::Error& error);
QString reuseLockFailed(const QString& taskId, const ResourceCenterVespira::Error& error);
QString commitFailed(const QString& taskId, const ResourceCenterVespira::Error& error);
QString completed(const QString& taskId, const QString& localPath);
QString replaceRejectedOutsideManagedRoot(const QString& path);
QString restored(const CloudDownloadManager::Task& task);

void logDownloadEvent(const QString& line);

} // namespace CloudDownloadNavigation
