/*
 * Runs the download tasks of CloudDownloadManager: it turns an entry into a checked request, holds
 * task and version lock files, saves each task's state as a record in its staging folder, restores
 * tasks from stored records, and turns task state into throttled progress signals.
 * updateTaskStatus is the central step: it sets status and error, persists, releases the task lock
 * at rest and emits progress. Tasks are shared pointers in m_tasks, indexed by entry key in
 * m_entryKeyIndex, and timers and queued calls hold weak or guarded pointers. Staging cleanup
 * removes files only after boundary checks.
 */
#include "CloudDownloadManager.h"

#include "CloudDownloadHistoryStore.h"
#include "CloudDownloadPaths.h"
#include "CloudDownloadRecords.h"
#include "ResourceCenterDownloadDeletionJournal.h"
#include "VespiraIdentity.h"
#include "VespiraLog.h"
#include "VespiraNavigationLog.h"
#include "VespiraRegions.h"

#include <TarsilonRedaction.h>
#include <os/TreeRemoval.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QLockFile>
#include <QRegularExpression>
#include <QTimer>
#include <QUuid>

#include <cmath>

using namespace ResourceCenterVespira;

namespace {

// File name of a task record in a staging folder; restore rejects records with any other name.
const QString kTaskRecordName = QStringLiteral("download-task.json");

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The message of a stored record or a log line: addresses become "[URL]", then every other secret goes.
QString cleanMessage(const QString& message)
{
    // Matches from the scheme to the next whitespace, so query strings go too; e.g. "failed at
    // http… now" keeps only "failed at [URL] now".
    static const QRegularExpression url(QStringLiteral("https?://[^\\s]+"));
    QString text = message;
    text.replace(url, QStringLiteral("[URL]"));
    return TarsilonRedaction::redactSecrets(text);
}

// Prefers the name and fid from the download info, falling back to the entry's file when those are
// blank.
QString safeName(const CloudDownloadManager::Task& task)
{
    return sanitizeFileName(task.infoFileName.trimmed().isEmpty() ? task.file.name : task.infoFileName,
                            task.infoFid.isEmpty() ? task.file.fid : task.infoFid);
}

// The failure stage follows the status the task was in; statuses without a fixed stage defer to
// errorStage.
QString stageFromStatus(int oldStatus, const Error& error)
{
    switch (oldStatus) {
    case Verifying: return QStringLiteral("verify");
    case Committing:
    case Discarding: return QStringLiteral("save");
    case Resolving: return QStringLiteral("prepare");
    case Downloading: return QStringLiteral("download");
    default: return errorStage(error);
    }
}

// These statuses release the task lock in updateTaskStatus.
bool isRestingStatus(int status)
{
    return status == Failed || status == Paused || status == Downloaded || status == Canceled;
}

QString lockKey(const QString& kind, const QString& text)
{
    return hashedName(kind, text);
}

} // namespace

// One cleanup thread, so cleanup jobs run strictly one after another.
CloudDownloadManager::CloudDownloadManager(AccountSessionPort* session, QObject* parent)
    : QObject(parent), m_session(session), m_clock(defaultClock())
{
    m_cleanupPool.setMaxThreadCount(1);
    registerCloudDownloadMetaTypes();
}

// Order matters: transfers pause first, finalizing tasks get a bounded wait, the cleanup pool gets
// the same bound, and only then are transfers and locks dropped for every task.
CloudDownloadManager::~CloudDownloadManager()
{
    // Transfers pause (their partial files stay) even while other tasks are finalizing.
    for (const TaskRef& t : m_tasks.values()) {
        if (isTransferringStatus(t->status))
            pauseTask(t);
    }
    drainFinalizingOnDestroy();
    m_cleanupPool.waitForDone(m_drainBoundMsec);
    for (const TaskRef& t : qAsConst(m_tasks)) {
        dropTransfer(*t);
        releaseVersionLock(t);
        releaseTaskLock(*t);
    }
    delete m_network;
}

// Milliseconds since the epoch; emitProgress and restore read time only through m_clock.
CloudDownloadManager::Clock CloudDownloadManager::defaultClock()
{
    return [] { return QDateTime::currentMSecsSinceEpoch(); };
}

// ---- request checks and locks ----------------------------------------------------------------------

CloudDownloadManager::DownloadRequest CloudDownloadManager::prepareRequest(const Entry& entry, Error* error) const
{
    // For a replacement, the root comes from the replaced copy's record, so the new version lands
    // in the same root; an unreadable record leaves the root empty.
    DownloadRequest r;
    r.replacementDirectory = entry.localCopyPath;
    r.rootDirectory = r.replacementDirectory.isEmpty()
                          ? resolveDownloadRoot()
                          : CloudDownloadHistoryStore::readRecord(r.replacementDirectory)
                                .value(QLatin1String("managedRootPath"))
                                .toString();
    r.entryId = entry.entryId;
    r.serviceRegion = entry.serviceRegion;
    r.accountScopeId = entry.accountScopeId;
    r.orgCode = entry.orgCode;
    r.orgName = entry.orgName;
    r.siteId = entry.siteId;
    r.siteName = entry.siteName;
    r.dataSetId = entry.dataSetId;
    r.dataSetName = entry.dataSetName;
    r.packageDataSetId = entry.dataPackage.dataSetId;
    r.dataPackageId = entry.dataPackage.packageId;
    r.packageType = entry.dataPackage.type;
    r.packageStatus = entry.dataPackage.status;
    r.packageSizeBytes = entry.dataPackage.size;
    r.packageFiles = entry.dataPackage.files;
    // The entry's own download file is used when downloadable; otherwise a preferred one is picked
    // from the candidates.
    r.file = isDownloadableResultFile(entry.downloadFile) ? entry.downloadFile
                                                            : selectPreferredDataFile(entry.candidateFiles);
    r.dataFormatName = dataFormatNameForFileType(r.file.type);
    if (r.file.name.trimmed().isEmpty())
        r.file.name = entry.name;
    if (r.file.dataSetId.trimmed().isEmpty())
        r.file.dataSetId = entry.dataSetId;
    r.cloudResourceId = makeCloudResourceId(r.serviceRegion, r.orgCode, r.dataSetId, r.file.fid);
    // The request is returned even when invalid; the outcome is only in *error, so callers must
    // check it.
    validateRequest(r, error);
    return r;
}

bool CloudDownloadManager::validateRequest(const DownloadRequest& request, Error* error) const
{
    // A missing session is reported before any field check.
    if (!m_session) {
        setError(error, QStringLiteral("AUTH_REQUIRED"), QStringLiteral("Please sign in again."));
        return false;
    }
    if (request.entryId.trimmed().isEmpty() || request.accountScopeId.trimmed().isEmpty()
        || request.cloudResourceId.trimmed().isEmpty()) {
        setError(error, QStringLiteral("DOWNLOAD_REQUEST_INVALID"), QStringLiteral("Vespira download request is incomplete."));
        return false;
    }
    if (!isDownloadableResultFile(request.file)) {
        setError(error, QStringLiteral("DOWNLOAD_FILE_UNSUPPORTED"),
                 QStringLiteral("Only processed Vespira VARNEL files can be downloaded."));
        return false;
    }
    return true;
}

QString CloudDownloadManager::makeTaskId(const DownloadRequest& r)
{
    return makeDownloadTaskId(r.serviceRegion, r.accountScopeId, r.orgCode, r.dataSetId, r.file.fid, r.entryId);
}

// Returns at once when the lock is already held. The lock file is "<root>/.locks/task-<id>.lock",
// never stale and taken without waiting; on failure the object is deleted so the next call starts
// fresh.
bool CloudDownloadManager::acquireTaskLock(const TaskRef& task, Error* error)
{
    if (!task)
        return false;
    if (task->taskLock && task->taskLock->isLocked())
        return true;
    const QString folder = QDir(task->rootDirectory).filePath(QStringLiteral(".locks"));
    if (task->rootDirectory.trimmed().isEmpty() || !QDir().mkpath(folder)) {
        setError(error, QStringLiteral("DOWNLOAD_LOCK_FAILED"), QStringLiteral("Cannot prepare download task lock: %1").arg(folder));
        return false;
    }
    // Any previous, unlocked lock object is discarded before a new one is made.
    delete task->taskLock;
    const QString path = QDir(folder).filePath(QStringLiteral("task-%1.lock").arg(task->taskId));
    task->taskLock = new QLockFile(path);
    task->taskLock->setStaleLockTime(0);
    if (lockInLocksFolder(*task->taskLock, path, 0))
        return true;
    setError(error, QStringLiteral("DOWNLOAD_LOCK_FAILED"), lockFileErrorText(*task->taskLock));
    delete task->taskLock;
    task->taskLock = nullptr;
    return false;
}

// Same pattern as the task lock, but on versionLockPath, which restore builds from the account,
// resource and version keys, and with a caller-chosen wait.
bool CloudDownloadManager::acquireVersionLock(const TaskRef& task, Error* error, int waitMsec)
{
    if (!task)
        return false;
    if (task->versionLock && task->versionLock->isLocked())
        return true;
    if (task->versionLockPath.trimmed().isEmpty()) {
        setError(error, QStringLiteral("DOWNLOAD_LOCK_FAILED"), QStringLiteral("Vespira download lock path is empty."));
        return false;
    }
    if (!ensureHiddenDirectory(QFileInfo(task->versionLockPath).absolutePath(), error))
        return false;
    delete task->versionLock;
    task->versionLock = new QLockFile(task->versionLockPath);
    task->versionLock->setStaleLockTime(0);
    if (lockInLocksFolder(*task->versionLock, task->versionLockPath, waitMsec))
        return true;
    setError(error, QStringLiteral("DOWNLOAD_LOCK_FAILED"), lockFileErrorText(*task->versionLock));
    delete task->versionLock;
    task->versionLock = nullptr;
    return false;
}

// The locks folder is checked for emptiness even when no lock object exists.
void CloudDownloadManager::releaseVersionLock(const TaskRef& task)
{
    if (!task)
        return;
    if (task->versionLock) {
        if (task->versionLock->isLocked())
            task->versionLock->unlock();
        delete task->versionLock;
        task->versionLock = nullptr;
    }
    if (!task->versionLockPath.trimmed().isEmpty())
        removeLocksFolderIfEmpty(QFileInfo(task->versionLockPath).absolutePath());
}

// Safe to call repeatedly; the pointer is nulled after deletion.
void CloudDownloadManager::releaseTaskLock(Task& task)
{
    if (!task.taskLock)
        return;
    if (task.taskLock->isLocked())
        task.taskLock->unlock();
    delete task.taskLock;
    task.taskLock = nullptr;
}

// ---- status, record, progress -----------------------------------------------------------------------

void CloudDownloadManager::updateTaskStatus(const TaskRef& task, int status, const Error& error)
{
    if (!task)
        return;
    const int old = task->status;
    task->status = status;
    // Materialization progress survives only a Committing-to-Committing update; every other
    // transition resets it.
    if (!(old == Committing && status == Committing))
        task->materialization = MaterializationProgress();
    task->error = error;
    // A failure without a stage takes one from the old status, e.g. a failure while Verifying gets
    // "verify".
    if (task->error.isFailure() && task->error.stage.isEmpty())
        task->error.stage = stageFromStatus(old, task->error);
    // A pending cleanup error turns a Canceled or Downloaded outcome into a "save" failure, so
    // leftover staging stays visible.
    if (task->cleanupError.isFailure() && (status == Canceled || status == Downloaded)) {
        task->status = Failed;
        task->error = task->cleanupError;
        task->error.stage = QStringLiteral("save");
    }
    Error storeError;
    // On a persistence failure the storage error is used only when no failure is already recorded.
    // The status becomes Failed except during Verifying, Committing and Discarding, where it stays
    // as set.
    if (!persistTaskRecord(task, &storeError)) {
        if (!task->error.isFailure()) {
            task->error = storeError;
            task->error.stage = QStringLiteral("save");
        }
        qCCritical(lcVespira).noquote() << "Vespira task state persistence failed taskId=" + task->taskId
                                               + " message=" + cleanMessage(storeError.message);
        if (status != Verifying && status != Committing && status != Discarding)
            task->status = Failed;
    }
    if (task->status == Failed) {
        qCCritical(lcVespira).noquote()
            << QStringLiteral("Vespira download failed taskId=%1 attempt=%2 entryId=%3 root=%4 staging=%5 "
                              "destination=%6 bytes=%7/%8 stage=%9 code=%10 http=%11 detail=%12")
                   .arg(task->taskId, task->attemptToken, task->entryId, task->rootDirectory, task->stagingDirectory,
                        task->destinationDirectory, QString::number(task->bytesReceived),
                        QString::number(task->bytesTotal), task->error.stage, task->error.code,
                        QString::number(task->error.httpStatus), cleanMessage(task->error.message));
    }
    // After the lock is released, persistTaskRecord writes nothing more for this task, because it
    // requires a held lock.
    if (isRestingStatus(task->status))
        releaseTaskLock(*task);
    emitProgress(task, task->error);
}

// Sizes are stored as JSON doubles, and restore reads them back through jsonInt64; the error
// message is cleaned before storing.
QJsonObject CloudDownloadManager::buildTaskRecord(const Task& t)
{
    QJsonArray replacements;
    for (const QString& path : t.replacementDirectoryPaths)
        replacements.append(path);
    return QJsonObject{
        {QStringLiteral("manifestVersion"), 2},
        {QStringLiteral("taskId"), t.taskId},
        {QStringLiteral("entryId"), t.entryId},
        {QStringLiteral("state"), cloudDownloadStatusName(t.status)},
        {QStringLiteral("serviceRegion"), serviceRegionName(t.serviceRegion)},
        {QStringLiteral("accountScopeId"), t.accountScopeId},
        {QStringLiteral("orgCode"), t.orgCode},
        {QStringLiteral("orgName"), t.orgName},
        {QStringLiteral("siteId"), t.siteId},
        {QStringLiteral("siteName"), t.siteName},
        {QStringLiteral("dataSetId"), t.dataSetId},
        {QStringLiteral("dataSetName"), t.dataSetName},
        {QStringLiteral("dataPackageId"), t.dataPackageId},
        {QStringLiteral("packageType"), t.packageType},
        {QStringLiteral("resultTypeId"), QStringLiteral("3DGS")},
        {QStringLiteral("dataFileType"), t.file.type},
        {QStringLiteral("dataFormatName"), t.dataFormatName},
        {QStringLiteral("packageStatus"), t.packageStatus},
        {QStringLiteral("packageSizeBytes"), double(t.packageSizeBytes)},
        {QStringLiteral("fid"), t.file.fid},
        {QStringLiteral("fileName"), t.file.name},
        {QStringLiteral("fileType"), t.file.fileType},
        {QStringLiteral("fileStatus"), t.file.status},
        {QStringLiteral("fileMd5"), t.file.md5},
        {QStringLiteral("fileSizeBytes"), double(t.file.size)},
        {QStringLiteral("infoFileName"), t.infoFileName},
        {QStringLiteral("infoFileType"), t.infoFileType},
        {QStringLiteral("infoMd5"), t.infoMd5},
        {QStringLiteral("infoSizeBytes"), double(t.infoSizeBytes)},
        {QStringLiteral("cloudResourceId"), t.cloudResourceId},
        {QStringLiteral("cloudVersion"), t.cloudVersion},
        {QStringLiteral("expectedCloudVersion"), t.expectedCloudVersion},
        {QStringLiteral("replacementDirectory"), t.replacementDirectory},
        {QStringLiteral("rootDirectory"), t.rootDirectory},
        {QStringLiteral("rootCanonicalPath"), t.rootCanonicalPath},
        {QStringLiteral("replacementDirectoryPaths"), replacements},
        {QStringLiteral("bytesReceived"), double(t.bytesReceived)},
        {QStringLiteral("bytesTotal"), double(t.bytesTotal)},
        {QStringLiteral("attemptStartedAtUtc"), t.attemptStartedAtUtc.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("errorCode"), t.error.code},
        {QStringLiteral("errorStage"), t.error.stage},
        {QStringLiteral("registeredStagingCompletionId"), t.registeredStagingCompletionId},
        {QStringLiteral("pendingStagingCompletionId"), t.pendingStagingCompletionId},
        {QStringLiteral("publishedCompletionId"), t.publishedCompletionId},
        {QStringLiteral("publishedDirectoryPath"), t.publishedDirectoryPath},
        {QStringLiteral("publishedDataPath"), t.publishedDataPath},
        {QStringLiteral("attemptToken"), t.attemptToken},
        {QStringLiteral("discardRequested"), t.discardRequested},
        {QStringLiteral("discardJournalId"), t.discardJournalId},
        {QStringLiteral("errorMessage"), cleanMessage(t.error.message)},
        {QStringLiteral("errorHttpStatus"), t.error.httpStatus},
    };
}

bool CloudDownloadManager::persistTaskRecord(const TaskRef& task, Error* error)
{
    // Writes are skipped and reported as success when suspended, without a held task lock, without
    // a staging folder, or for Canceled or Downloaded tasks.
    if (!task || task->recordWritesSuspended || !task->taskLock || !task->taskLock->isLocked()
        || task->stagingDirectory.isEmpty() || task->status == Canceled || task->status == Downloaded)
        return true;
    Error storeError;
    if (CloudDownloadHistoryStore::writeRecord(QDir(task->stagingDirectory).filePath(kTaskRecordName),
                                               buildTaskRecord(*task), &storeError))
        return true;
    setError(error, QStringLiteral("DOWNLOAD_STORAGE_FAILED"), cleanMessage(storeError.message));
    return false;
}

// Byte percent is clamped to 0..100, e.g. 512 of 2048 gives 25; an unknown total leaves -1.
int CloudDownloadManager::progressPercent(const Task& t)
{
    int p = -1;
    if (t.bytesReceived >= 0 && t.bytesTotal > 0)
        p = static_cast<int>(qBound<qint64>(0, t.bytesReceived * 100 / t.bytesTotal, 100));
    switch (t.status) {
    case Idle:
    case Canceled:
    case Downloading:
    case Paused: return p;
    case Resolving: return p < 0 ? 0 : p;
    case Verifying:
    case Discarding: return -1;
    case Committing: {
        const MaterializationProgress& m = t.materialization;
        // Extraction percent exists only for phase 3 with consistent counts, and is held at 99
        // until extraction completes with equal counts: 999 of 1000 gives 99.
        if (m.phase != 3 || m.totalBytesToExtract <= 0 || m.extractedBytes < 0 || m.extractedBytes > m.totalBytesToExtract)
            return -1;
        if (m.extractionComplete && m.extractedBytes == m.totalBytesToExtract)
            return 100;
        return qMin(99, static_cast<int>(m.extractedBytes * 100.0 / m.totalBytesToExtract));
    }
    case Downloaded: return 100;
    case Failed: {
        // Failures in the discard, verify, extract or save stages show no percent; other failures
        // keep the byte percent.
        const QString stage = errorStage(t.error);
        return stage == QLatin1String("discard") || stage == QLatin1String("verify") || stage == QLatin1String("extract")
                       || stage == QLatin1String("save")
                   ? -1
                   : p;
    }
    default: return p;
    }
}

CloudDownloadProgress CloudDownloadManager::buildProgress(const TaskRef& task, const Error& error) const
{
    CloudDownloadProgress p;
    if (!task)
        return p;
    const Task& t = *task;
    p.filled = true;
    p.taskId = t.taskId;
    p.entryId = t.entryId;
    p.serviceRegion = t.serviceRegion;
    p.accountScopeId = t.accountScopeId;
    p.cloudResourceId = t.cloudResourceId;
    // Until the real version is known, the expected one is reported.
    p.cloudVersion = t.cloudVersion.isEmpty() ? t.expectedCloudVersion : t.cloudVersion;
    p.displayName = safeName(t);
    p.resultTypeId = QStringLiteral("3DGS");
    p.dataFormatName = t.dataFormatName;
    p.orgName = t.orgName;
    p.siteName = t.siteName;
    p.dataSetName = t.dataSetName;
    p.status = t.status;
    p.bytesReceived = t.bytesReceived;
    p.bytesTotal = t.bytesTotal;
    p.progressPercent = progressPercent(t);
    p.materialization = t.materialization;
    // Verifying always reports phase 1, and Committing with no phase yet reports phase 2.
    if (t.status == Verifying)
        p.materialization.phase = 1;
    else if (t.status == Committing && p.materialization.phase == 0)
        p.materialization.phase = 2;
    p.bytesPerSecond = t.smoothedBytesPerSecond;
    if (t.status == Downloading && t.bytesReceived >= 0 && t.bytesTotal >= 1 && t.smoothedBytesPerSecond >= 1) {
        const qint64 remaining = t.bytesTotal - t.bytesReceived;
        // Ceiling division: 1000 bytes left at 300 B/s gives (1000 + 299) / 300 = 4 seconds.
        p.remainingSeconds = remaining < 1 ? 0 : (remaining + t.smoothedBytesPerSecond - 1) / t.smoothedBytesPerSecond;
    }
    p.attemptStartedAtUtc = t.attemptStartedAtUtc;
    p.discardRequestId = t.discardRequestId;
    // For a replacement, the target is the display name inside the replaced folder.
    p.targetFilePath = t.replacementDirectory.isEmpty() ? t.destinationFilePath
                                                        : QDir(t.replacementDirectory).filePath(p.displayName);
    p.replacementDirectory = t.replacementDirectory;
    if (t.status == Downloaded)
        p.localPath = t.openableFilePath;
    // An error passed in wins over the one stored on the task.
    p.error = error.isFailure() ? error : t.error;
    return p;
}

void CloudDownloadManager::emitProgress(const TaskRef& task, const Error& error)
{
    if (!task)
        return;
    Task& t = *task;
    const qint64 now = m_clock();
    // A speed sample is taken only after SpeedSampleMsec and only if bytes did not go backwards;
    // it is smoothed as (sample + 3 × old) / 4, e.g. old 400 and sample 800 give 500.
    if (t.status == Downloading) {
        if (t.speedSampleMsec <= 0) {
            t.speedSampleMsec = now;
            t.speedSampleBytes = t.bytesReceived;
        }
        const qint64 elapsed = now - t.speedSampleMsec;
        if (elapsed >= SpeedSampleMsec && t.bytesReceived >= t.speedSampleBytes) {
            const qint64 sample = (t.bytesReceived - t.speedSampleBytes) * 1000 / elapsed;
            t.smoothedBytesPerSecond = t.smoothedBytesPerSecond <= 0 ? sample : (sample + 3 * t.smoothedBytesPerSecond) / 4;
            t.speedSampleMsec = now;
            t.speedSampleBytes = t.bytesReceived;
        }
    } else {
        // Any status other than Downloading clears the speed, so no remaining time is shown.
        t.smoothedBytesPerSecond = -1;
    }
    // The throttle covers only repeated error-free Downloading snapshots inside
    // ProgressThrottleMsec; one timer per task fires at the end of that window.
    if (!error.isFailure() && t.notifiedOnce && t.lastNotificationStatus == t.status && t.status == Downloading
        && t.lastNotificationMsec > 0 && now - t.lastNotificationMsec < ProgressThrottleMsec) {
        // The last bytes before a pause in the transfer must still reach the views: one trailing snapshot.
        if (!t.trailingProgressScheduled) {
            t.trailingProgressScheduled = true;
            // A weak pointer, so a forgotten task is not kept alive by the timer.
            const QWeakPointer<Task> weak = task;
            QTimer::singleShot(int(ProgressThrottleMsec - (now - t.lastNotificationMsec)), this, [this, weak] {
                const TaskRef pending = weak.toStrongRef();
                if (!pending)
                    return;
                pending->trailingProgressScheduled = false;
                if (pending->status != Downloading)
                    return;
                pending->lastNotificationMsec = 0; // past the window: only an unchanged snapshot stays unsent
                emitProgress(pending, Error());
            });
        }
        return;
    }
    const CloudDownloadProgress p = buildProgress(task, error);
    // A snapshot is sent only when one of these fields changed, except that errors and Committing
    // updates always go out.
    const bool changed = !t.notifiedOnce || t.lastNotificationStatus != p.status || t.lastNotifiedTotal != p.bytesTotal
                         || t.lastNotifiedPercent != p.progressPercent || t.lastNotifiedSpeed != p.bytesPerSecond
                         || t.lastNotifiedRemaining != p.remainingSeconds;
    if (!error.isFailure() && t.status != Committing && !changed)
        return;
    t.notifiedOnce = true;
    t.lastNotificationStatus = p.status;
    t.lastNotifiedTotal = p.bytesTotal;
    t.lastNotifiedPercent = p.progressPercent;
    t.lastNotifiedSpeed = p.bytesPerSecond;
    t.lastNotifiedRemaining = p.remainingSeconds;
    t.lastNotificationMsec = now;
    emit downloadProgressChanged(p);
}

std::function<void(const MaterializationProgress&)> CloudDownloadManager::getMaterializationProgressCallback(const TaskRef& task)
{
    // The manager is guarded by QPointer and the task is named by id and attempt; each call hops
    // onto the manager's thread through a queued invoke and checks the manager again there.
    QPointer<CloudDownloadManager> self(this);
    const QString taskId = task ? task->taskId : QString();
    const QString attempt = task ? task->attemptToken : QString();
    return [self, taskId, attempt](const MaterializationProgress& progress) {
        CloudDownloadManager* manager = self.data();
        if (!manager)
            return;
        QMetaObject::invokeMethod(
            manager,
            [self, taskId, attempt, progress] {
                if (self)
                    self->applyMaterializationProgress(taskId, attempt, progress);
            },
            Qt::QueuedConnection);
    };
}

void CloudDownloadManager::applyMaterializationProgress(const QString& taskId, const QString& attemptToken,
                                                        const MaterializationProgress& progress)
{
    const TaskRef t = m_tasks.value(taskId);
    // Progress from an older attempt, a stopped task, or a task no longer Committing is dropped.
    if (!t || t->attemptToken != attemptToken || t->stopRequested || t->status != Committing)
        return;
    t->materialization = progress;
    emitProgress(t, Error());
}

void CloudDownloadManager::applyTransferProgress(const TaskRef& task, qint64 received, qint64 total)
{
    if (!task)
        return;
    // A resumed transfer reports only the rest: resuming at 40 MB with the server reporting 60 MB
    // gives a total of 100 MB, and received counts from 40 MB.
    if (total > 0)
        task->bytesTotal = task->resumeOffset <= 0 ? total : total + task->resumeOffset;
    task->bytesReceived = received + task->resumeOffset;
    emitProgress(task, Error());
}

// Emits only when this task is still the registered one for the id and is Downloaded.
void CloudDownloadManager::reemitAfterReplacedCopyDeleted(const QString& taskId, const TaskRef& task)
{
    if (task && task->status == Downloaded && m_tasks.value(taskId) == task)
        emitProgress(task, Error());
}

void CloudDownloadManager::drainFinalizingOnDestroy()
{
    // Lists finalizing tasks as "id:entry:status" for the log lines and for the loop's exit test.
    const auto finalizing = [this] {
        QStringList list;
        for (const TaskRef& t : qAsConst(m_tasks)) {
            if (isFinalizingStatus(t->status))
                list << QStringLiteral("%1:%2:%3").arg(t->taskId, t->entryId, cloudDownloadStatusName(t->status));
        }
        return list;
    };
    if (finalizing().isEmpty())
        return;
    CloudDownloadNavigation::logDownloadEvent(QStringLiteral("download.drainFinalizingOnDestroy begin"));
    QElapsedTimer elapsed;
    elapsed.start();
    if (!finalizing().isEmpty()) {
        // A nested loop rechecks every 50 ms and on every progress signal, until nothing is
        // finalizing or m_drainBoundMsec passes; it logs a waiting line every
        // DrainProgressLineMsec.
        QEventLoop loop;
        QTimer timer;
        timer.setInterval(50);
        qint64 nextLine = DrainProgressLineMsec;
        const auto check = [&] {
            const QStringList left = finalizing();
            if (left.isEmpty()) {
                loop.quit();
                return;
            }
            if (elapsed.elapsed() >= nextLine) {
                CloudDownloadNavigation::logDownloadEvent(
                    QStringLiteral("download.drainFinalizingOnDestroy waiting elapsedMsec=%1 tasks=%2")
                        .arg(elapsed.elapsed())
                        .arg(left.join(QLatin1Char(','))));
                nextLine += DrainProgressLineMsec;
            }
            if (elapsed.elapsed() >= m_drainBoundMsec) {
                // Bounded: the jobs hold copies and guarded pointers; an interrupted finalize comes back
                // at the next start as VESPIRA_FINALIZE_INTERRUPTED.
                qCWarning(lcVespira).noquote() << "Giving up waiting for finalizing downloads after"
                                               << elapsed.elapsed() << "ms:" << left.join(QLatin1Char(','));
                CloudDownloadNavigation::logDownloadEvent(
                    QStringLiteral("download.drainFinalizingOnDestroy gaveUp elapsedMsec=%1 tasks=%2")
                        .arg(elapsed.elapsed())
                        .arg(left.join(QLatin1Char(','))));
                loop.quit();
            }
        };
        connect(&timer, &QTimer::timeout, &loop, check);
        const QMetaObject::Connection progress = connect(this, &CloudDownloadManager::downloadProgressChanged, &loop, check);
        timer.start();
        // User input is held back while the loop runs; other events, including queued
        // materialization progress, are still processed.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        disconnect(progress);
    }
    CloudDownloadNavigation::logDownloadEvent(
        QStringLiteral("download.drainFinalizingOnDestroy end elapsedMsec=%1").arg(elapsed.elapsed()));
}

// ---- restore, lookup, cleanup -----------------------------------------------------------------------

void CloudDownloadManager::insertTask(const TaskRef& task)
{
    // A later task with the same entry key replaces the index entry.
    if (!task)
        return;
    m_tasks.insert(task->taskId, task);
    const QString key = makeCloudResourceKey(task->serviceRegion, task->accountScopeId, task->entryId);
    if (!key.isEmpty())
        m_entryKeyIndex.insert(key, task->taskId);
}

// Removes every index entry that points at the id, then releases both locks.
void CloudDownloadManager::forgetTask(const QString& taskId)
{
    const TaskRef t = m_tasks.take(taskId);
    if (!t)
        return;
    for (auto it = m_entryKeyIndex.begin(); it != m_entryKeyIndex.end();) {
        it = it.value() == taskId ? m_entryKeyIndex.erase(it) : std::next(it);
    }
    releaseVersionLock(t);
    releaseTaskLock(*t);
}

CloudDownloadManager::TaskRef CloudDownloadManager::restoreTaskFromMetadata(const QJsonObject& r)
{
    const QString recordPath = r.value(QLatin1String("taskFilePath")).toString();
    const auto text = [&r](const char* key) { return jsonText(r, QLatin1String(key)); };
    const auto path = [&r](const char* key) { return jsonPath(r, QLatin1String(key)); };
    const auto number = [&r](const char* key) { return jsonInt64(r, QLatin1String(key)); };
    const QString taskId = text("taskId"), entryId = text("entryId"), scope = text("accountScopeId");
    const QString resource = text("cloudResourceId"), fid = text("fid");
    const int region = serviceRegionFromName(text("serviceRegion"), None);
    // A record without core ids, or with a region outside 2 to 5, is logged with its keys and
    // skipped.
    if (taskId.isEmpty() || entryId.isEmpty() || scope.isEmpty() || resource.isEmpty() || fid.isEmpty() || region < 2
        || region > 5) {
        CloudDownloadNavigation::logDownloadEvent(
            QStringLiteral("download.restoreInvalid path=%1 keys=%2").arg(recordPath, r.keys().join(QLatin1Char(','))));
        return TaskRef();
    }
    // A known id is never replaced by its stored record.
    if (m_tasks.contains(taskId))
        return TaskRef();

    TaskRef task = TaskRef::create();
    Task& t = *task;
    t.taskId = taskId;
    t.entryId = entryId;
    t.serviceRegion = region;
    t.accountScopeId = scope;
    t.orgCode = text("orgCode");
    t.orgName = text("orgName");
    t.siteId = text("siteId");
    t.siteName = text("siteName");
    t.dataSetId = text("dataSetId");
    t.dataSetName = text("dataSetName");
    t.cloudResourceId = resource;
    t.expectedCloudVersion = text("expectedCloudVersion");
    t.replacementDirectory = path("replacementDirectory");
    // Replacement paths are cleaned, and blanks and duplicates are dropped.
    for (const QJsonValue& v : r.value(QLatin1String("replacementDirectoryPaths")).toArray()) {
        const QString given = v.toString();
        const QString cleaned = given.trimmed().isEmpty() ? QString() : QDir::cleanPath(given);
        if (!cleaned.isEmpty() && !t.replacementDirectoryPaths.contains(cleaned))
            t.replacementDirectoryPaths << cleaned;
    }
    t.dataPackageId = text("dataPackageId");
    t.packageType = text("packageType");
    t.packageStatus = text("packageStatus");
    t.packageSizeBytes = number("packageSizeBytes");
    t.packageDataSetId = t.dataSetId;
    t.file.fid = fid;
    t.file.name = text("fileName");
    t.file.type = text("dataFileType");
    t.file.fileType = text("fileType");
    t.file.status = text("fileStatus");
    t.file.md5 = text("fileMd5");
    t.file.size = number("fileSizeBytes");
    t.file.dataSetId = t.dataSetId;
    t.file.packageId = t.dataPackageId;
    t.file.packageType = t.packageType;
    t.file.packageStatus = t.packageStatus;
    t.dataFormatName = text("dataFormatName");
    if (t.dataFormatName.isEmpty())
        t.dataFormatName = dataFormatNameForFileType(t.file.type);
    t.infoFid = fid;
    t.infoFileName = text("infoFileName");
    t.infoFileType = text("infoFileType");
    t.infoMd5 = text("infoMd5");
    t.infoSizeBytes = number("infoSizeBytes");
    // Info and file fields fill each other's gaps, so either side alone is enough for name, type,
    // md5 and size.
    if (t.infoFileName.isEmpty())
        t.infoFileName = t.file.name;
    if (t.infoFileType.isEmpty())
        t.infoFileType = t.file.fileType;
    if (t.infoMd5.isEmpty())
        t.infoMd5 = t.file.md5;
    if (t.infoSizeBytes < 1)
        t.infoSizeBytes = t.file.size;
    if (t.file.md5.isEmpty())
        t.file.md5 = t.infoMd5;
    if (t.file.size < 1)
        t.file.size = t.infoSizeBytes;

    t.status = parseCloudDownloadStatus(text("state"));
    t.error.code = text("errorCode");
    t.error.stage = text("errorStage");
    t.error.message = text("errorMessage");
    t.error.httpStatus = static_cast<int>(number("errorHttpStatus"));
    t.registeredStagingCompletionId = text("registeredStagingCompletionId");
    t.pendingStagingCompletionId = text("pendingStagingCompletionId");
    t.publishedCompletionId = text("publishedCompletionId");
    t.attemptToken = text("attemptToken");
    t.discardRequested = r.value(QLatin1String("discardRequested")).toBool(false);
    t.discardJournalId = text("discardJournalId");
    t.cloudVersion = text("cloudVersion");
    // A missing version is rebuilt from fid, info md5 and info size.
    if (t.cloudVersion.isEmpty())
        t.cloudVersion = makeCloudVersion(fid, t.infoMd5, t.infoSizeBytes);
    t.accountKey = lockKey(QStringLiteral("account"), t.accountScopeId);
    t.resourceKey = lockKey(QStringLiteral("resource"), t.cloudResourceId);
    t.versionKey = lockKey(QStringLiteral("version"), t.cloudVersion);

    // The staging folder is the record's folder, and the root defaults to two levels up:
    // "/r/.staging/abc/download-task.json" gives staging "/r/.staging/abc" and root "/r".
    t.stagingDirectory = QFileInfo(recordPath).absolutePath();
    t.rootDirectory = path("rootDirectory");
    if (t.rootDirectory.isEmpty())
        t.rootDirectory = QDir::cleanPath(t.stagingDirectory + QStringLiteral("/../.."));
    const QString name = sanitizeFileName(t.infoFileName, fid);
    t.partialDirectory = QDir(t.stagingDirectory).filePath(QStringLiteral("partial"));
    t.partialFilePath = QDir(t.partialDirectory).filePath(name + QStringLiteral(".partial"));
    t.completeDirectory = QDir(t.stagingDirectory).filePath(QStringLiteral("complete"));
    t.destinationDirectory = destinationDirectory(t.orgName, t.orgCode, t.siteName, t.siteId, t.dataSetName, t.dataSetId,
                                                  name, fid, t.rootDirectory);
    t.destinationFilePath = t.destinationDirectory.isEmpty() ? QString() : QDir(t.destinationDirectory).filePath(name);

    QString publishedDirectory = path("publishedDirectoryPath");
    QString publishedData = path("publishedDataPath");
    // When the record lacks a published folder but has completion and journal ids, the deletion
    // journal supplies it; an entry must match on every identity field, and a blank region matches
    // any.
    if (publishedDirectory.isEmpty() && !t.publishedCompletionId.isEmpty() && !t.discardJournalId.isEmpty()) {
        const QList<ResourceCenterDownloadDeletionJournal::Entry> journal =
            ResourceCenterDownloadDeletionJournal::entries() + ResourceCenterDownloadDeletionJournal::deletedEntries();
        for (const auto& e : journal) {
            if (e.journalId == t.discardJournalId && e.entryId == t.entryId && e.accountScopeId == t.accountScopeId
                && e.cloudResourceId == t.cloudResourceId && e.cloudVersion == t.cloudVersion
                && (e.serviceRegion.isEmpty() || e.serviceRegion == serviceRegionName(t.serviceRegion))) {
                publishedDirectory = e.sourceDirPath;
                publishedData = e.localPath.isEmpty() ? QDir(e.sourceDirPath).filePath(name) : e.localPath;
                break;
            }
        }
    }
    // A published location replaces the computed destination only after isValidPublishedLocation
    // accepts it.
    if (!t.publishedCompletionId.isEmpty() && !publishedDirectory.isEmpty()
        && isValidPublishedLocation(t.rootDirectory, t.taskId, publishedDirectory, publishedData)) {
        t.publishedDirectoryPath = QDir::cleanPath(publishedDirectory);
        t.publishedDataPath = QDir::cleanPath(publishedData);
        t.destinationDirectory = t.publishedDirectoryPath;
        t.destinationFilePath = t.publishedDataPath;
    }
    // The version lock sits in the root's ".locks" folder and is named from the three hashed keys.
    t.versionLockPath = QDir(t.rootDirectory)
                            .filePath(QStringLiteral(".locks/%1-%2-%3.lock").arg(t.accountKey, t.resourceKey, t.versionKey));
    t.bytesTotal = number("bytesTotal");
    if (t.bytesTotal < 1)
        t.bytesTotal = t.infoSizeBytes >= 1 ? t.infoSizeBytes : -1;
    const QFileInfo partial(t.partialFilePath);
    // An existing partial file's size wins over the stored byte count.
    t.bytesReceived = partial.isFile() ? partial.size() : number("bytesReceived");
    t.attemptStartedAtUtc = QDateTime::fromString(text("attemptStartedAtUtc"), Qt::ISODateWithMs);
    // Falls back to the record file's modification time, then to now.
    if (!t.attemptStartedAtUtc.isValid())
        t.attemptStartedAtUtc = QFileInfo(recordPath).lastModified().toUTC();
    if (!t.attemptStartedAtUtc.isValid())
        t.attemptStartedAtUtc = QDateTime::currentDateTimeUtc();
    t.smoothedBytesPerSecond = -1;
    t.speedSampleBytes = t.bytesReceived;
    t.speedSampleMsec = m_clock();
    t.rootCanonicalPath = path("rootCanonicalPath");
    if (t.rootCanonicalPath.isEmpty())
        t.rootCanonicalPath = QFileInfo(t.rootDirectory).canonicalFilePath();

    // Final check: the id must be recomputable from the restored fields, the record must carry the
    // expected name, and the staging folder must be safe; otherwise nothing is inserted.
    if (taskId != makeTaskId(t) || QFileInfo(recordPath).fileName() != kTaskRecordName
        || !isSafeStagingDirectory(t.rootDirectory, t.taskId, t.stagingDirectory)) {
        qCWarning(lcVespira).noquote() << "Rejected invalid persisted download staging location:" << recordPath;
        return TaskRef();
    }
    insertTask(task);
    return task;
}

CloudDownloadManager::TaskRef CloudDownloadManager::findTask(const QString& entryId, const QString& accountScopeId,
                                                             int serviceRegion) const
{
    // With an empty scope, the session's scope and region are used, and the region argument is
    // ignored.
    QString scope = accountScopeId.trimmed();
    int region = serviceRegion;
    if (scope.isEmpty() && m_session) {
        const SessionSnapshot snapshot = m_session->sessionSnapshot();
        scope = snapshot.accountScopeId.trimmed();
        region = snapshot.serviceRegion;
    }
    const QString key = makeCloudResourceKey(region, scope, entryId);
    if (key.isEmpty() || !m_entryKeyIndex.contains(key))
        return TaskRef();
    return m_tasks.value(m_entryKeyIndex.value(key));
}

void CloudDownloadManager::cleanupTaskStaging(const TaskRef& task)
{
    cleanupDetachedStaging(task);
}

// Clears cleanupError first, and works only with a held task lock or staging released to discard.
void CloudDownloadManager::cleanupDetachedStaging(const TaskRef& task)
{
    if (!task)
        return;
    Task& t = *task;
    t.cleanupError = Error();
    if (!t.stagingReleasedToDiscard && (!t.taskLock || !t.taskLock->isLocked()))
        return;
    if (t.stagingDirectory.isEmpty())
        return;
    const QString canonicalRoot = QFileInfo(t.rootDirectory).canonicalFilePath();
    // The boundary requires a recomputable id, a safe staging folder, a root whose canonical path
    // is unchanged since it was recorded, and an accessible root; otherwise nothing is removed.
    const bool boundaryOk = t.taskId == makeTaskId(t) && isSafeStagingDirectory(t.rootDirectory, t.taskId, t.stagingDirectory)
                            && (t.rootCanonicalPath.isEmpty() || canonicalRoot == QDir::cleanPath(t.rootCanonicalPath))
                            && checkFolderAccess(t.rootDirectory).status == 0;
    if (!boundaryOk) {
        t.cleanupError = makeError(QStringLiteral("DOWNLOAD_CLEANUP_BOUNDARY_INVALID"),
                                   QStringLiteral("The registered staging location could not be verified; no files were removed."));
        return;
    }
    if (!tarsilon::os::TreeRemoval::removeTree(t.stagingDirectory).ok()) {
        qCWarning(lcVespira).noquote() << "Download staging cleanup is incomplete:" << t.stagingDirectory;
        t.cleanupError = makeError(QStringLiteral("DOWNLOAD_CLEANUP_FAILED"),
                                   QStringLiteral("Temporary download files could not be removed: %1").arg(t.stagingDirectory));
        return;
    }
    // The published completion is retired too when it was published at the complete folder itself.
    QStringList completions{t.registeredStagingCompletionId, t.pendingStagingCompletionId};
    if (!t.publishedDirectoryPath.isEmpty() && QDir::cleanPath(t.publishedDirectoryPath) == QDir::cleanPath(t.completeDirectory))
        completions << t.publishedCompletionId;
    completions.removeAll(QString());
    if (!completions.isEmpty()) {
        QString error;
        if (!CloudDownloadHistoryStore::retireStagingCopy(t.completeDirectory, completions, &error)) {
            t.cleanupError = makeError(QStringLiteral("DOWNLOAD_STORAGE_FAILED"), error);
            return;
        }
    }
    // The stored download transaction goes last, after the files and staging copies.
    TarsilonDownloadStorage::Request remove;
    remove.operation = TarsilonDownloadStorage::RemoveTransaction;
    remove.kind = QStringLiteral("download");
    remove.transactionId = t.taskId;
    const TarsilonDownloadStorage::Result removed = TarsilonDownloadStorage::invoke(remove);
    if (!removed.ok) {
        qCWarning(lcVespira).noquote() << "Download staging metadata cleanup failed:" << removed.error;
        t.cleanupError = makeError(QStringLiteral("DOWNLOAD_STORAGE_FAILED"), removed.error);
    }
    // QDir::rmdir removes only an empty folder, so ".staging" stays while other tasks use it.
    QDir(t.rootDirectory).rmdir(QStringLiteral(".staging"));
}

namespace {

bool recordMatchesTask(const QJsonObject& m, const CloudDownloadManager::Task& t, const QString& version)
{
    // A stored copy matches only when Downloaded and equal on region, account, resource, version
    // and fid.
    return !m.isEmpty() && recordServiceRegion(m) == t.serviceRegion
           && m.value(QLatin1String("state")).toString() == QLatin1String("Downloaded")
           && jsonText(m, QStringLiteral("accountScopeId")) == t.accountScopeId
           && jsonText(m, QStringLiteral("cloudResourceId")) == t.cloudResourceId
           && jsonText(m, QStringLiteral("cloudVersion")) == version && jsonText(m, QStringLiteral("fid")) == t.file.fid;
}

// Calls `visit` with each stored copy of the task's wanted version until it answers true.
void forEachMatchingCopy(const CloudDownloadManager::Task& t,
                         const std::function<bool(const QString& manifestPath, const QJsonObject& manifest)>& visit)
{
    // The version is computed from the file fields; if an expected version differs, no copy can
    // match.
    const QString version = makeCloudVersion(t.file.fid, t.file.md5, t.file.size);
    if (!t.expectedCloudVersion.isEmpty() && t.expectedCloudVersion != version)
        return;
    forEachCompletedCopy([&](const QString& manifestPath, const QJsonObject& m) {
        return recordMatchesTask(m, t, version) && visit(manifestPath, m);
    });
}

} // namespace

// Replacements never reuse a copy; *sizeOut stays -1 unless a file is found.
QString CloudDownloadManager::findCompletedCopyForTask(const TaskRef& task, qint64* sizeOut) const
{
    if (!task || !task->replacementDirectory.isEmpty())
        return QString();
    if (sizeOut)
        *sizeOut = -1;
    QString found;
    forEachMatchingCopy(*task, [&](const QString& manifestPath, const QJsonObject& m) {
        qint64 size = -1;
        found = openableFileOfCopy(manifestPath, m, &size);
        if (!found.isEmpty() && sizeOut)
            *sizeOut = size;
        return !found.isEmpty();
    });
    return found;
}

QString CloudDownloadManager::findDownloadedArchiveForTask(const TaskRef& task, qint64* sizeOut) const
{
    if (!task || !task->replacementDirectory.isEmpty())
        return QString();
    if (sizeOut)
        *sizeOut = -1;
    QString found;
    forEachMatchingCopy(*task, [&](const QString& manifestPath, const QJsonObject& m) {
        QFileInfo data;
        const QString folder = CloudDownloadHistoryStore::recordDirectory(manifestPath);
        // The data file must resolve inside the copy folder and exist; a recorded size of at least
        // 1 must match.
        if (!resolveRelativePath(folder, jsonPath(m, QStringLiteral("relativeDataPath")), &data) || !data.isFile())
            return false;
        const qint64 recorded = jsonInt64(m, QStringLiteral("sizeBytes"));
        if (recorded >= 1 && recorded != data.size())
            return false;
        found = data.absoluteFilePath();
        if (sizeOut)
            *sizeOut = recorded >= 1 ? recorded : data.size();
        return true;
    });
    return found;
}

// ---- navigation log lines ---------------------------------------------------------------------------

namespace CloudDownloadNavigation {

// Log line naming the file and package state and whether a partial file is kept.
QString resolveRequested(const CloudDownloadManager::Task& t, bool preservePartial)
{
    return QStringLiteral("download.resolveRequested taskId=%1 entryId=%2 dataSetId=%3 fid=%4 fileType=%5 fileStatus=%6 "
                          "packageType=%7 packageStatus=%8 size=%9 preservePartial=%10")
        .arg(t.taskId, t.entryId, t.file.dataSetId, t.file.fid, t.file.fileType, t.file.status, t.file.packageType,
             t.file.packageStatus, QString::number(t.file.size), boolText(preservePartial));
}

// Log line for an authentication failure while resolving.
QString resolveAuthFailed(const QString& taskId, const Error& e)
{
    return QStringLiteral("download.resolveAuthFailed taskId=%1 code=%2 http=%3 message=%4")
        .arg(taskId, e.code, QString::number(e.httpStatus), e.message);
}

// Log line listing the response keys seen when the info request failed.
QString downloadInfoFailed(const QString& taskId, const QString& fid, const Error& e, const QStringList& rootKeys,
                           const QStringList& dataKeys)
{
    return QStringLiteral("download.downloadInfoFailed taskId=%1 fid=%2 code=%3 http=%4 message=%5 rootKeys=%6 dataKeys=%7")
        .arg(taskId, fid, e.code, QString::number(e.httpStatus), e.message, rootKeys.join(QLatin1Char(',')),
             dataKeys.join(QLatin1Char(',')));
}

// Log line with the checked fields of a rejected info response.
QString downloadInfoInvalid(const CloudDownloadManager::Task& t, const Error& e, const QString& responseFid,
                            const QString& fileType, bool folder, qint64 size, bool md5Empty, bool urlEmpty,
                            const QStringList& dataKeys)
{
    return QStringLiteral("download.downloadInfoInvalid taskId=%1 fid=%2 code=%3 message=%4 responseFid=%5 fileType=%6 "
                          "folder=%7 size=%8 md5Empty=%9 urlEmpty=%10 dataKeys=%11")
        .arg(t.taskId, t.file.fid, e.code, e.message, responseFid, fileType, boolText(folder), QString::number(size),
             boolText(md5Empty), boolText(urlEmpty), dataKeys.join(QLatin1Char(',')));
}

QString downloadInfoChecksumMissing(const CloudDownloadManager::Task& t)
{
    return QStringLiteral("download.downloadInfoChecksumMissing taskId=%1 fid=%2 size=%3 cloudVersion=%4")
        .arg(t.taskId, t.infoFid, QString::number(t.infoSizeBytes), t.cloudVersion);
}

// Log line after info succeeded, with the partial bytes found.
QString downloadInfoSucceeded(const CloudDownloadManager::Task& t, const QString& fileName, qint64 partialBytes)
{
    return QStringLiteral("download.downloadInfoSucceeded taskId=%1 fid=%2 fileName=%3 size=%4 md5Empty=%5 partialBytes=%6")
        .arg(t.taskId, t.infoFid, fileName, QString::number(t.infoSizeBytes), boolText(t.infoMd5.isEmpty()),
             QString::number(partialBytes));
}

QString preparePartialDirFailed(const QString& taskId, const Error& e)
{
    return QStringLiteral("download.preparePartialDirFailed taskId=%1 code=%2 message=%3").arg(taskId, e.code, e.message);
}

QString lockFailed(const QString& taskId, const Error& e)
{
    return QStringLiteral("download.lockFailed taskId=%1 code=%2 message=%3").arg(taskId, e.code, e.message);
}

// Log line with the bytes reached when a transfer failed.
QString transferFailed(const CloudDownloadManager::Task& t, const Error& e)
{
    return QStringLiteral("download.transferFailed taskId=%1 code=%2 http=%3 message=%4 bytes=%5/%6")
        .arg(t.taskId, e.code, QString::number(e.httpStatus), e.message, QString::number(t.bytesReceived),
             QString::number(t.bytesTotal));
}

QString reuseLockFailed(const QString& taskId, const Error& e)
{
    return QStringLiteral("download.reuseLockFailed taskId=%1 code=%2 message=%3").arg(taskId, e.code, e.message);
}

QString commitFailed(const QString& taskId, const Error& e)
{
    return QStringLiteral("download.commitFailed taskId=%1 code=%2 message=%3").arg(taskId, e.code, e.message);
}

QString completed(const QString& taskId, const QString& localPath)
{
    return QStringLiteral("download.completed taskId=%1 localPath=%2").arg(taskId, localPath);
}

QString replaceRejectedOutsideManagedRoot(const QString& path)
{
    return QStringLiteral("download.replaceRejectedOutsideManagedRoot path=%1").arg(path);
}

// Log line for a task restored from its record.
QString restored(const CloudDownloadManager::Task& t)
{
    return QStringLiteral("download.restored taskId=%1 entryId=%2 state=%3 bytes=%4/%5")
        .arg(t.taskId, t.entryId, cloudDownloadStatusName(t.status), QString::number(t.bytesReceived),
             QString::number(t.bytesTotal));
}

// Every navigation line is cleaned of links and secrets before logging.
void logDownloadEvent(const QString& line)
{
    navLog(cleanMessage(line));
}

} // namespace CloudDownloadNavigation

#include "moc_CloudDownloadManager.cpp"
