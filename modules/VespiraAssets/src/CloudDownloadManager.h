#pragma once

#include "AccountSessionPort.h"
#include "CloudDownloadPaths.h"
#include "CloudDownloadTypes.h"
#include "MaterializationProgressTracker.h"
#include "VespiraRecords.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QThreadPool>

#include <functional>

class QNetworkAccessManager;

// The download tasks of the cloud plug-in: start, pause, resume, stop and retry; the download-info
// request, the ranged transfer into "<root>/.staging/<task>/partial", size and MD5 verification, the
// commit and publication of the result folder, its extraction and the replacement of damaged earlier
// copies; the shutdown and account pauses and the restore of stored tasks. Underneath: request checks,
// the task and version lock files, every status change with its stored task record and progress
// snapshot, the task lookup and the staging cleanup.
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
    static constexpr int TransferInactivityMsec = 60000;
    static constexpr int ShutdownPoolWaitMsec = 30000;
    static constexpr qint64 TransferReadBufferBytes = 4 * 1024 * 1024;
    static constexpr int TransferChunkBytes = 1024 * 1024;

    // The value copy a verification job works on.
    struct CommitRequest
    {
        QString replacementDirectory;
        QString taskId;
        QString pendingStagingCompletionId;
        QString entryId;
        int serviceRegion = ResourceCenterVespira::None;
        QString accountScopeId;
        QString orgCode;
        QString orgName;
        QString siteId;
        QString siteName;
        QString dataSetId;
        QString dataSetName;
        QString fid;
        QString cloudResourceId;
        QString cloudVersion;
        QString packageType;
        QString packageStatus;
        QString dataFileType;
        QString dataFormatName;
        QString infoFileType;
        QString safeFileName;
        QString infoMd5;
        qint64 infoSizeBytes = -1;
        QDateTime attemptStartedAtUtc;
        QString stagingDirectory;
        QString partialFilePath;
        QString completeDirectory;
        QString resultDirectory;
        QString dataPath;
    };

    // What a verification or re-extraction job sends back.
    struct CommitResult
    {
        QString taskId;
        QString committedCompletionId;
        QString publishedCompletionId;
        QString publishedDirectoryPath;
        QString publishedDataPath;
        QString openablePath;
        Error error;
        QJsonObject repairPlan;
    };

    // The journal entry of a published copy moved aside by a stop; `valid` only when the caller must
    // finish its removal.
    struct DiscardPreparation
    {
        ResourceCenterDownloadDeletionJournal::Entry entry;
        bool valid = false;
    };

    explicit CloudDownloadManager(AccountSessionPort* session, QObject* parent = nullptr);
    // Waits (bounded) for finalizing tasks, then releases every lock the tasks still hold.
    ~CloudDownloadManager() override;

    // Task control (GUI thread). A rejected start emits a progress record that is not `filled` and
    // answers an empty id; the other refusals end the task Failed with the reason.
    QString startDownload(const ResourceCenterVespira::Entry& entry, const QStringList& replaceDirectories = {},
                          const QString& expectedCloudVersion = QString());
    bool pauseDownload(const QString& entryId);
    bool resumeDownload(const QString& entryId);
    // Moves what the task wrote aside and removes it in the background; false when refused (the task is
    // then Failed at stage "discard" and every file stays).
    bool stopDownload(const QString& entryId, QString* discardRequestId = nullptr);
    bool retryTask(const TaskRef& task, bool newAttempt);
    bool canRepairDownload(const QString& entryId) const;
    bool isRepairConfirmationPending(const QString& entryId, const QString& attemptToken) const;
    void applyRepairDecision(const QString& entryId, const QString& attemptToken, bool accepted);
    QHash<QString, ResourceCenterVespira::CloudEntryDownloadState>
    entryDownloadStates(const QList<ResourceCenterVespira::Entry>& entries) const;
    QList<ResourceCenterVespira::CloudDownloadProgress> activeDownloads() const;
    bool forgetCompletedTasks(int region, const QString& accountScopeId, const QString& cloudResourceId,
                              const QString& cloudVersion);

    // Shutdown, account change and restart. The pauses keep the ".partial" files for a ranged resume.
    // pauseAllForShutdown pauses nothing and answers false while a task is finalizing (Verifying,
    // Committing, Discarding); its wait for the cleanup pool is bounded by ShutdownPoolWaitMsec.
    bool pauseAllForShutdown();
    bool pauseAccountDownloads(int region, const QString& accountScopeId);
    // Rebuilds the tasks of every stored task record; idempotent. Tasks whose lock files another
    // process holds are left to it.
    void restorePersistedTasks();

    // The steps of one attempt (GUI thread unless said otherwise).
    void beginResolve(const TaskRef& task, bool preservePartial);
    void handleDownloadInfo(const TaskRef& task, const QJsonObject& answer, const Error& error);
    void startTransfer(const TaskRef& task);
    void startVerifyAndCommit(const TaskRef& task);
    void startMaterializeExistingDownload(const TaskRef& task, const QString& archivePath, const QJsonObject& repairPlan);
    void markCommitting(const QString& taskId);
    void finishCommit(CommitResult result);
    // The verification job's body (any thread): size, MD5, commit into the complete folder, manifest,
    // publication and extraction. `committing` runs before the extraction starts.
    static CommitResult verifyAndCommit(const CommitRequest& request,
                                        const ResourceCenterVespira::MaterializationProgressCallback& progress,
                                        const std::function<void()>& committing);
    QStringList findExistingLocalCopies(const ResourceCenterVespira::Entry& entry) const;
    void replaceIncompleteDownloads(const TaskRef& task, CommitResult& result);
    bool prepareDiscardOfPublishedCopy(const TaskRef& task, DiscardPreparation* out, Error* error);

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
    // The same on a detached copy, from any thread (the discard job).
    static void cleanupDetachedStaging(const TaskRef& task);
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
    // A transfer that receives no byte for this long ends like a network failure (tests shorten it).
    void setTransferInactivityMsec(int msec) { m_inactivityMsec = msec; }
    // Replaces the download folder check of start, resume and retry (tests).
    void setDownloadFolderCheck(const ResourceCenterVespira::DownloadFolderCheck& check) { m_folderCheck = check; }

signals:
    void downloadProgressChanged(const ResourceCenterVespira::CloudDownloadProgress& progress);
    void repairConfirmationRequested(const QString& entryId, const QString& attemptToken, const QJsonObject& plan);

private:
    static Clock defaultClock();
    void rejectStart(const DownloadRequest& request, const QString& taskId, Error error, const QDateTime& startedAt);
    // The root check of resume and retry, then a resolve that keeps the partial file.
    bool resolveAgain(const TaskRef& task);
    bool takeTaskLockOrFail(const TaskRef& task);
    void pauseTask(const TaskRef& task);
    void closePartialFile(Task& task);
    // Aborts the task's reply without its finished handler and closes its partial file (kept on disk).
    void dropTransfer(Task& task);
    void onTransferReadyRead(const TaskRef& task);
    void openPartialFile(const TaskRef& task);
    void abortTransferLater(const TaskRef& task);
    // A body longer than the announced size: "DOWNLOAD_SIZE_MISMATCH", nothing past the size kept.
    void stopOversizedTransfer(const TaskRef& task);
    void onTransferFinished(const TaskRef& task);
    void onTransferInactive(const TaskRef& task);
    void finishDiscard(const TaskRef& task, const QString& attemptToken, const Error& outcome);
    bool probeLockFree(const QString& path) const;
    Error sessionError() const;
    void releaseTaskLock(Task& task);
    void applyMaterializationProgress(const QString& taskId, const QString& attemptToken,
                                      const ResourceCenterVespira::MaterializationProgress& progress);

    QPointer<AccountSessionPort> m_session;
    QHash<QString, TaskRef> m_tasks;
    QHash<QString, QString> m_entryKeyIndex;
    QThreadPool m_cleanupPool;
    Clock m_clock;
    int m_drainBoundMsec = DrainBoundMsec;
    int m_inactivityMsec = TransferInactivityMsec;
    ResourceCenterVespira::DownloadFolderCheck m_folderCheck;
    QNetworkAccessManager* m_network = nullptr; // owned; deleted last by the destructor
    QByteArray m_transferBuffer;                // reused by every transfer's reads (GUI thread)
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
