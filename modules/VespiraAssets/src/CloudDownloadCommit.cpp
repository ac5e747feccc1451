// A finished transfer becomes a published, extracted result: verification, the commit into the
// staging "complete" folder with its manifest record, publication, extraction, the replacement of
// damaged earlier copies, and the discard of a published copy when the task is stopped.
#include "CloudDownloadManager.h"
#include "CloudDownloadSupport.h"

#include "CloudDownloadHistoryStore.h"
#include "CloudDownloadPaths.h"
#include "CloudDownloadRecords.h"
#include "CloudMaterializationService.h"
#include "MaterializationCrashPoint.h"
#include "MaterializationPublication.h"
#include "ResourceCenterDownloadDeletionJournal.h"
#include "VespiraDownloadReplacementTransaction.h"
#include "VespiraIdentity.h"
#include "VespiraLog.h"
#include "VespiraRegions.h"

#include <ZornaEvent/ZornaEventManager.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QThread>
#include <QThreadPool>
#include <QUuid>

using namespace ResourceCenterVespira;
using namespace CloudDownloadSupport;
namespace Nav = CloudDownloadNavigation;
namespace Journal = ResourceCenterDownloadDeletionJournal;
namespace Replacement = VespiraDownloadReplacementTransaction;

namespace {

// Name of the manifest file kept in every copy folder: the complete staging folder, the published
// result folder and each earlier copy. Every manifest read and write in this file joins it onto a
// folder path.
const QString kManifest = QStringLiteral("download-manifest.json");

QString nowIso()
{
    // The UTC time with milliseconds. Callers take one reading and reuse it wherever two
    // timestamps must match exactly.
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// The path cleaned, white space at its ends kept; a blank path gives "".
QString cleaned(const QString& path)
{
    // Folder comparisons in this file go through this, so "/r/a/./b/" and "/r/a/b" compare equal.
    // A blank path becomes empty, and callers treat an empty result as "skip".
    return path.trimmed().isEmpty() ? QString() : QDir::cleanPath(path);
}

// Builds the version 2 manifest that is written next to the committed file. fileName and
// relativeDataPath are both the sanitized name because the file is renamed directly into the
// folder under that name. materializationState starts as NotMaterialized. downloadCompletionId
// carries the pending id, which a later startVerifyAndCommit compares to detect a commit that
// already landed.
QJsonObject manifestRecord(const CloudDownloadManager::CommitRequest& r)
{
    // One reading serves both downloadedAtUtc and committedAtUtc, so the two values are identical.
    const QString now = nowIso();
    return QJsonObject{
        {QStringLiteral("manifestVersion"), 2},
        {QStringLiteral("replacementDirectory"), r.replacementDirectory},
        {QStringLiteral("state"), QStringLiteral("Downloaded")},
        {QStringLiteral("serviceRegion"), serviceRegionName(r.serviceRegion)},
        {QStringLiteral("accountScopeId"), r.accountScopeId},
        {QStringLiteral("orgCode"), r.orgCode},
        {QStringLiteral("orgName"), r.orgName},
        {QStringLiteral("siteId"), r.siteId},
        {QStringLiteral("siteName"), r.siteName},
        {QStringLiteral("dataSetId"), r.dataSetId},
        {QStringLiteral("dataSetName"), r.dataSetName},
        {QStringLiteral("fid"), r.fid},
        {QStringLiteral("cloudResourceId"), r.cloudResourceId},
        {QStringLiteral("cloudVersion"), r.cloudVersion},
        {QStringLiteral("packageType"), r.packageType},
        {QStringLiteral("resultTypeId"), QStringLiteral("3DGS")},
        {QStringLiteral("packageStatus"), r.packageStatus},
        {QStringLiteral("dataFileType"), r.dataFileType},
        {QStringLiteral("dataFormatName"), r.dataFormatName},
        {QStringLiteral("fileType"), r.infoFileType},
        {QStringLiteral("fileName"), r.safeFileName},
        {QStringLiteral("relativeDataPath"), r.safeFileName},
        {QStringLiteral("sizeBytes"), double(r.infoSizeBytes)},
        {QStringLiteral("md5"), r.infoMd5},
        {QStringLiteral("materializationState"), QStringLiteral("NotMaterialized")},
        {QStringLiteral("startedAtUtc"), r.attemptStartedAtUtc.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("downloadedAtUtc"), now},
        {QStringLiteral("committedAtUtc"), now},
        {QStringLiteral("downloadCompletionId"), r.pendingStagingCompletionId},
    };
}

// An intact downloaded file: the record's relative data path resolves inside the folder to a file of
// the recorded size (when one is recorded).
bool hasIntactDataFile(const QString& folder, const QJsonObject& record)
{
    QFileInfo data;
    // A path that does not resolve, or that names something other than a regular file, means the
    // copy is not intact.
    if (!resolveRelativePath(folder, jsonPath(record, QStringLiteral("relativeDataPath")), &data) || !data.isFile())
        return false;
    // A recorded size below 1 means none is recorded, so any file size passes. With a recorded
    // 1048576 and a file of 1048000 bytes, the result is false.
    const qint64 recorded = jsonInt64(record, QStringLiteral("sizeBytes"));
    return recorded < 1 || recorded == data.size();
}

// What the extraction needs of an entry: who it is and the downloaded file.
Entry extractionEntry(const QString& entryId, int region, const QString& accountScopeId, const QString& name,
                      const QString& archivePath)
{
    // Only the identity fields and the archive path are set; every other Entry field keeps its
    // default.
    Entry entry;
    entry.entryId = entryId;
    entry.serviceRegion = region;
    entry.accountScopeId = accountScopeId;
    entry.name = name;
    entry.localPath = archivePath;
    return entry;
}

Replacement::Identity taskIdentity(const CloudDownloadManager::Task& t)
{
    // The five-part identity (region name, account scope, resource id, version, fid). It is
    // compared with recordIdentity of stored manifests.
    return Replacement::Identity{serviceRegionName(t.serviceRegion), t.accountScopeId, t.cloudResourceId, t.cloudVersion,
                                 t.file.fid};
}

Replacement::Identity recordIdentity(const QJsonObject& m)
{
    // The same five fields read from a manifest. The region is parsed and turned back into its
    // name, so both sides use one spelling.
    return Replacement::Identity{serviceRegionName(recordServiceRegion(m)), jsonText(m, QStringLiteral("accountScopeId")),
                                 jsonText(m, QStringLiteral("cloudResourceId")), jsonText(m, QStringLiteral("cloudVersion")),
                                 jsonText(m, QStringLiteral("fid"))};
}

} // namespace

// True while the home reports the path as open or being opened (no answer counts as false).
static bool isResourcePathInUse(const QString& path)
{
    // The path is cleaned first, so trailing-slash variants of one folder get the same answer.
    return ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::IsResourcePathInUse, QDir::cleanPath(path));
}

// ---- verification and commit ------------------------------------------------------------------------

// Hands a job's result to the manager's thread; dropped when the manager is gone.
static void postFinishCommit(const QPointer<CloudDownloadManager>& self, const CloudDownloadManager::CommitResult& result)
{
    // The manager is checked twice: before posting, and again when the queued call runs on the
    // manager's thread, because it may be destroyed in between. The queued connection makes
    // finishCommit run on the manager's thread, not on the pool thread.
    if (self)
        QMetaObject::invokeMethod(self.data(), [self, result] {
            if (self)
                self->finishCommit(result);
        }, Qt::QueuedConnection);
}

// Runs on the manager's thread. It checks staging ownership, reconciles completion ids and moves
// the task to Verifying. It then copies everything the worker needs into a CommitRequest, so the
// pool thread never touches the Task. verifyAndCommit runs on the global pool, and its result
// returns through postFinishCommit to finishCommit.
void CloudDownloadManager::startVerifyAndCommit(const TaskRef& task)
{
    Task& t = *task;
    // Without a held task lock, or while record writes are suspended, a commit could write into
    // staging it does not own. The version lock is released before failing so other tasks on this
    // version are not blocked.
    if (!t.taskLock || !t.taskLock->isLocked() || t.recordWritesSuspended) {
        releaseVersionLock(task);
        updateTaskStatus(task, Failed,
                         failure(QStringLiteral("DOWNLOAD_LOCK_FAILED"),
                                   QStringLiteral("Download staging ownership is unavailable; verification was not started."),
                                   QStringLiteral("save")));
        return;
    }
    // A leftover pending id means an earlier attempt may have committed without finishCommit
    // recording it. If the complete folder's manifest carries that id, the commit is adopted as
    // registered before a fresh id replaces it.
    if (!t.pendingStagingCompletionId.isEmpty()) {
        QString storeError;
        const QJsonObject earlier = CloudDownloadHistoryStore::readRecord(QDir(t.completeDirectory).filePath(kManifest), &storeError);
        // A manifest read error fails the attempt instead of guessing whether the earlier commit
        // landed.
        if (!storeError.isEmpty()) {
            releaseVersionLock(task);
            updateTaskStatus(task, Failed, failure(QStringLiteral("DOWNLOAD_STORAGE_FAILED"), storeError, QStringLiteral("save")));
            return;
        }
        if (jsonText(earlier, QStringLiteral("downloadCompletionId")) == t.pendingStagingCompletionId)
            t.registeredStagingCompletionId = t.pendingStagingCompletionId;
    }
    // Each attempt gets a new id. It is written into the manifest and returned as
    // committedCompletionId and publishedCompletionId.
    t.pendingStagingCompletionId = newUuid();
    updateTaskStatus(task, Verifying, Error());
    // The status change can leave an error on the task. In that case the attempt fails at stage
    // "save" and no worker is started.
    if (t.error.isFailure()) {
        Error e = t.error;
        e.stage = QStringLiteral("save");
        releaseVersionLock(task);
        updateTaskStatus(task, Failed, e);
        return;
    }
    CommitRequest r;
    r.replacementDirectory = t.replacementDirectory;
    r.taskId = t.taskId;
    r.pendingStagingCompletionId = t.pendingStagingCompletionId;
    r.entryId = t.entryId;
    r.serviceRegion = t.serviceRegion;
    r.accountScopeId = t.accountScopeId;
    r.orgCode = t.orgCode;
    r.orgName = t.orgName;
    r.siteId = t.siteId;
    r.siteName = t.siteName;
    r.dataSetId = t.dataSetId;
    r.dataSetName = t.dataSetName;
    r.fid = t.file.fid;
    r.cloudResourceId = t.cloudResourceId;
    r.cloudVersion = t.cloudVersion;
    // File-level package type and status win whenever they are non-empty; otherwise the task-level
    // values are used.
    r.packageType = t.file.packageType.isEmpty() ? t.packageType : t.file.packageType;
    r.packageStatus = t.file.packageStatus.isEmpty() ? t.packageStatus : t.file.packageStatus;
    r.dataFileType = t.file.type;
    r.dataFormatName = t.dataFormatName;
    r.infoFileType = t.infoFileType;
    // This one name is used for the file in the complete folder, for the manifest's fileName and
    // for the published data path.
    r.safeFileName = sanitizeFileName(t.infoFileName, t.file.fid);
    r.infoMd5 = t.infoMd5;
    r.infoSizeBytes = t.infoSizeBytes;
    r.attemptStartedAtUtc = t.attemptStartedAtUtc;
    r.stagingDirectory = t.stagingDirectory;
    r.partialFilePath = t.partialFilePath;
    r.completeDirectory = t.completeDirectory;
    r.resultDirectory = t.destinationDirectory;
    r.dataPath = t.destinationFilePath;
    // A guarded pointer lets the worker and the queued callbacks detect that the manager is gone.
    const QPointer<CloudDownloadManager> self(this);
    const auto progress = getMaterializationProgressCallback(task);
    const QString taskId = t.taskId;
    QThreadPool::globalInstance()->start(new CloudDownloadRunnable([self, r, progress, taskId] {
        // verifyAndCommit calls this once the file is committed or reused, just before extraction.
        // It queues markCommitting onto the manager's thread.
        const auto committing = [self, taskId] {
            if (self)
                QMetaObject::invokeMethod(self.data(), [self, taskId] {
                    if (self)
                        self->markCommitting(taskId);
                }, Qt::QueuedConnection);
        };
        postFinishCommit(self, verifyAndCommit(r, progress, committing));
    }));
}

// Runs on a pool thread and uses only the request. It verifies size and md5, then either reuses a
// valid copy at the result folder or commits into a fresh complete folder and publishes. Finally
// it extracts. The commit ids are set as far as the work got, so finishCommit can record a commit
// even when publication or extraction later fails.
CloudDownloadManager::CommitResult CloudDownloadManager::verifyAndCommit(const CommitRequest& r,
                                                                         const MaterializationProgressCallback& progress,
                                                                         const std::function<void()>& committing)
{
    CommitResult result;
    result.taskId = r.taskId;
    Error& error = result.error;
    const QFileInfo partial(r.partialFilePath);
    // The size must equal the download-info size exactly; a missing partial file also reports a
    // size mismatch.
    if (!partial.isFile() || partial.size() != r.infoSizeBytes) {
        error = failure(QStringLiteral("DOWNLOAD_SIZE_MISMATCH"),
                          QStringLiteral("Downloaded file size does not match Vespira download-info."));
    } else if (!r.infoMd5.trimmed().isEmpty()) {
        // The md5 is checked only when download-info gave one, comparing case-insensitively after
        // trimming. A read error from the digest is kept and not replaced by a mismatch.
        const QByteArray digest = fileMd5Hex(r.partialFilePath, &error);
        if (!error.isFailure() && QString::fromLatin1(digest).compare(r.infoMd5.trimmed(), Qt::CaseInsensitive) != 0)
            error = failure(QStringLiteral("DOWNLOAD_CHECKSUM_MISMATCH"),
                              QStringLiteral("Downloaded file md5 does not match Vespira download-info."));
    }
    if (error.isFailure()) {
        // Verification failures carry stage "verify". Nothing has been moved at this point, so the
        // partial file stays where it is.
        error.stage = QStringLiteral("verify");
        return result;
    }
    VespiraMaterialization::crashPoint(QStringLiteral("download-after-verify"));

    QString extractFrom;
    // Only without a replacement directory: if the result folder already holds a valid copy with
    // the same identity and size, nothing is committed. Extraction then uses that copy's openable
    // file, or else its data path, and no completion ids are returned.
    if (r.replacementDirectory.isEmpty()) {
        const QString manifestPath = QDir(r.resultDirectory).filePath(kManifest);
        if (isValidLocalCopy(manifestPath, r.dataPath, r.serviceRegion, r.accountScopeId, r.cloudResourceId,
                             r.cloudVersion, r.fid, r.infoSizeBytes)) {
            // The size out-parameter is required by the call but not used here.
            qint64 size = -1;
            extractFrom = openableFileOfCopy(manifestPath, CloudDownloadHistoryStore::readRecord(manifestPath), &size);
            if (extractFrom.isEmpty())
                extractFrom = r.dataPath;
        }
    }
    if (extractFrom.isEmpty()) {
        // The complete folder is wiped and recreated, so remains of an interrupted earlier commit
        // cannot mix with this one.
        removeDirectoryIfExists(r.completeDirectory);
        if (!ensureDirectory(r.completeDirectory, &error)) {
            error.stage = QStringLiteral("save");
            return result;
        }
        // If the rename fails, the partial file stays in staging and the attempt fails at stage
        // "save".
        if (!QFile::rename(r.partialFilePath, QDir(r.completeDirectory).filePath(r.safeFileName))) {
            error = failure(QStringLiteral("FILE_COMMIT_FAILED"),
                              QStringLiteral("Failed to move partial file into complete staging directory."),
                              QStringLiteral("save"));
            return result;
        }
        // The manifest is written after the file is in place, so a manifest in the complete folder
        // comes with its data file.
        if (!CloudDownloadHistoryStore::writeRecord(QDir(r.completeDirectory).filePath(kManifest), manifestRecord(r), &error)) {
            error.stage = QStringLiteral("save");
            return result;
        }
        // From here the commit counts: finishCommit registers this id even if publication or
        // extraction fails below.
        result.committedCompletionId = r.pendingStagingCompletionId;
        VespiraMaterialization::crashPoint(QStringLiteral("download-after-commit"));
        QString target = r.completeDirectory;
        // With a replacement directory, the copy stays in the complete staging folder, and that
        // folder is handed on as the published path. The replacement transaction in finishCommit
        // moves it later.
        if (r.replacementDirectory.isEmpty()) {
            QString published;
            // A publish call that reports success but returns no path counts as a failure. A
            // generic error is set only when the helper did not set one.
            if (!publishCompletedDirectoryWithFallback(r.completeDirectory, r.resultDirectory, &published, &error)
                || published.isEmpty()) {
                if (!error.isFailure())
                    error = failure(QStringLiteral("FILE_COMMIT_FAILED"),
                                      QStringLiteral("Failed to publish completed Vespira download directory."));
                error.stage = QStringLiteral("save");
                return result;
            }
            target = published;
        }
        result.publishedCompletionId = r.pendingStagingCompletionId;
        result.publishedDirectoryPath = target;
        result.publishedDataPath = QDir(target).filePath(r.safeFileName);
        extractFrom = result.publishedDataPath;
    }
    // markCommitting advances the task only if it is still Verifying, so this signal cannot
    // override a stop or a failure.
    if (committing)
        committing();
    // One extraction job name per task. The repair plan is empty because this is a fresh
    // extraction.
    const CloudMaterializationService::Result extracted = materializeEntry(
        QStringLiteral("vespira-download-materialize-%1").arg(r.taskId),
        extractionEntry(r.entryId, r.serviceRegion, r.accountScopeId, r.safeFileName, extractFrom), QJsonObject(), progress);
    result.repairPlan = extracted.repairPlan;
    // An openable path wins even if the extraction also reported an error. Without one, the
    // extraction's error is used, or else a generic "not found" error.
    if (!extracted.openablePath.trimmed().isEmpty())
        result.openablePath = extracted.openablePath;
    else if (extracted.error.isFailure())
        error = extracted.error;
    else
        error = failure(QStringLiteral("VESPIRA_OPENABLE_FILE_NOT_FOUND"),
                          QStringLiteral("No supported 3DGS file was found in the Vespira archive."));
    // Failures that arrive without a stage are attributed to "save".
    if (error.isFailure() && error.stage.isEmpty())
        error.stage = QStringLiteral("save");
    return result;
}

void CloudDownloadManager::markCommitting(const QString& taskId)
{
    // The task may already be forgotten or past Verifying when this queued call arrives; then
    // nothing changes.
    const TaskRef t = m_tasks.value(taskId);
    if (t && t->status == Verifying)
        updateTaskStatus(t, Committing, Error());
}

// Extracts an archive that is already on disk, with no verification or commit. The result goes
// through finishCommit with no completion ids or published paths. Because of that, the destination
// paths are left as they are and replacement returns early.
void CloudDownloadManager::startMaterializeExistingDownload(const TaskRef& task, const QString& archivePath,
                                                            const QJsonObject& repairPlan)
{
    Task& t = *task;
    const QString owner = CloudDownloadHistoryStore::owningCopyDirectory(archivePath);
    const QJsonObject repair = CloudDownloadHistoryStore::readRecord(QDir(owner).filePath(kManifest))
                                   .value(QLatin1String("materializationRepair"))
                                   .toObject();
    // The in-use check runs whenever the caller passes a repair plan. Without a plan, it runs only
    // when the copy's manifest records a repair that is not backed up. With no plan and a repair
    // of {backedUp: true}, or no repair at all, there is no check.
    const bool check = repairPlan.isEmpty() ? !repair.isEmpty() && !repair.value(QLatin1String("backedUp")).toBool() : true;
    if (check && !owner.isEmpty() && isResourcePathInUse(owner)) {
        updateTaskStatus(task, Failed,
                         failure(QStringLiteral("VESPIRA_MATERIALIZATION_BUSY"),
                                   QStringLiteral("The result is currently in use and cannot be repaired."), QStringLiteral("save")));
        return;
    }
    Error lockError;
    // Waits up to VersionLockWaitMsec for the version lock. A failure is logged and the task fails
    // with the lock error.
    if (!acquireVersionLock(task, &lockError, VersionLockWaitMsec)) {
        Nav::logDownloadEvent(Nav::reuseLockFailed(t.taskId, lockError));
        updateTaskStatus(task, Failed, lockError);
        return;
    }
    updateTaskStatus(task, Committing, Error());
    // The status change may fail, recording an error or leaving another status. Then the lock is
    // released and the task fails with that error.
    if (t.status != Committing || t.error.isFailure()) {
        releaseVersionLock(task);
        updateTaskStatus(task, Failed, t.error);
        return;
    }
    // The unsanitized info file name is used as the entry name here, unlike the commit path.
    const Entry entry = extractionEntry(t.entryId, t.serviceRegion, t.accountScopeId, t.infoFileName, archivePath);
    const QPointer<CloudDownloadManager> self(this);
    const auto progress = getMaterializationProgressCallback(task);
    const QString taskId = t.taskId;
    QThreadPool::globalInstance()->start(new CloudDownloadRunnable([self, entry, repairPlan, progress, taskId] {
        const CloudMaterializationService::Result extracted = materializeEntry(
            QStringLiteral("vespira-download-materialize-%1").arg(taskId), entry, repairPlan, progress);
        CommitResult result;
        result.taskId = taskId;
        result.repairPlan = extracted.repairPlan;
        if (!extracted.openablePath.trimmed().isEmpty())
            result.openablePath = extracted.openablePath;
        else if (extracted.error.isFailure())
            result.error = extracted.error;
        else
            result.error = failure(QStringLiteral("VESPIRA_OPENABLE_FILE_NOT_FOUND"),
                                     QStringLiteral("No supported 3DGS file was found in the Vespira archive."));
        postFinishCommit(self, result);
    }));
}

void CloudDownloadManager::finishCommit(CommitResult result)
{
    // Runs on the manager's thread. A task forgotten in the meantime drops the result.
    const TaskRef task = m_tasks.value(result.taskId);
    if (!task)
        return;
    Task& t = *task;
    // The committed id becomes registered. The pending id is cleared only when it is that same id,
    // so a newer pending id from a later attempt survives.
    if (!result.committedCompletionId.isEmpty()) {
        t.registeredStagingCompletionId = result.committedCompletionId;
        if (t.pendingStagingCompletionId == result.committedCompletionId)
            t.pendingStagingCompletionId.clear();
    }
    if (!result.publishedCompletionId.isEmpty())
        t.publishedCompletionId = result.publishedCompletionId;
    // Replacement runs only on success, when the task is not stopped and has earlier folders to
    // replace. It can rewrite the result's paths and error, which is why it comes before those
    // paths are copied into the task.
    if (!t.stopRequested && !result.error.isFailure() && !t.replacementDirectoryPaths.isEmpty())
        replaceIncompleteDownloads(task, result);
    if (!result.publishedDirectoryPath.trimmed().isEmpty())
        t.destinationDirectory = result.publishedDirectoryPath;
    if (!result.publishedDataPath.trimmed().isEmpty())
        t.destinationFilePath = result.publishedDataPath;
    // The published paths follow the destination only when this result published something; a
    // reused copy leaves them unchanged.
    if (!result.publishedCompletionId.isEmpty()) {
        t.publishedDirectoryPath = t.destinationDirectory;
        t.publishedDataPath = t.destinationFilePath;
    }
    // A stop wins even over success. The destination folder as set above is removed, staging is
    // cleaned, the lock is released and the task is canceled and forgotten.
    if (t.stopRequested) {
        if (!t.destinationDirectory.trimmed().isEmpty())
            removeDirectoryIfExists(t.destinationDirectory);
        cleanupTaskStaging(task);
        releaseVersionLock(task);
        updateTaskStatus(task, Canceled, Error());
        forgetTask(t.taskId);
        return;
    }
    if (result.error.isFailure()) {
        t.repairPlan = result.repairPlan;
        t.repairConfirmationPending = false;
        // A repair prompt is offered at most once per allowed attempt. The permission is cleared
        // before the status update, and the prompt is emitted only if the task is still Failed and
        // no discard was requested.
        const bool ask = t.repairPromptAllowed && !t.repairPlan.isEmpty();
        t.repairPromptAllowed = false;
        Nav::logDownloadEvent(Nav::commitFailed(t.taskId, result.error));
        // After a failed extraction, the destination folder stands in as the openable path, so the
        // task still names a location.
        if (t.openableFilePath.trimmed().isEmpty() && !t.destinationDirectory.trimmed().isEmpty())
            t.openableFilePath = t.destinationDirectory;
        releaseVersionLock(task);
        updateTaskStatus(task, Failed, result.error);
        if (ask && t.status == Failed && !t.discardRequested) {
            t.repairConfirmationPending = true;
            emit repairConfirmationRequested(t.entryId, t.attemptToken, t.repairPlan);
        }
        return;
    }
    t.openableFilePath = result.openablePath;
    t.repairPlan = QJsonObject();
    t.repairPromptAllowed = false;
    t.repairConfirmationPending = false;
    // A finished task reports the full download-info size as both received and total bytes.
    t.bytesReceived = t.bytesTotal = t.infoSizeBytes;
    cleanupTaskStaging(task);
    releaseVersionLock(task);
    Nav::logDownloadEvent(Nav::completed(t.taskId, t.openableFilePath));
    updateTaskStatus(task, Downloaded, Error());
}

// ---- earlier copies and their replacement -----------------------------------------------------------

QStringList CloudDownloadManager::findExistingLocalCopies(const Entry& entry) const
{
    // Lists earlier Downloaded copies of the same identity under the known roots that are broken:
    // they have no openable file and no intact data file. The version is derived from the current
    // file's fid, md5 and size. If the request or the version cannot be formed, the result is
    // empty.
    Error error;
    const DownloadRequest request = prepareRequest(entry, &error);
    if (error.isFailure())
        return {};
    const QString version = makeCloudVersion(request.file.fid, request.file.md5, request.file.size);
    if (version.isEmpty())
        return {};
    const Replacement::Identity wanted{serviceRegionName(request.serviceRegion), request.accountScopeId,
                                       request.cloudResourceId, version, request.file.fid};
    QStringList found;
    for (const QString& root : knownDownloadRoots()) {
        if (!QFileInfo(root).isDir())
            continue;
        for (const QString& manifestPath : CloudDownloadHistoryStore::listCompletedCopies(root)) {
            const QString path = QDir::cleanPath(manifestPath);
            // Any manifest path with a ".deleting" component is skipped, since such folders are in
            // the middle of removal.
            if (path.split(QLatin1Char('/')).contains(QLatin1String(".deleting")))
                continue;
            const QJsonObject record = CloudDownloadHistoryStore::readRecord(path);
            if (record.isEmpty() || recordServiceRegion(record) != request.serviceRegion
                || record.value(QLatin1String("state")).toString() != QLatin1String("Downloaded"))
                continue;
            const QString folder = CloudDownloadHistoryStore::recordDirectory(path);
            if (!QFileInfo(folder).isDir() || !Replacement::identityMatches(recordIdentity(record), wanted))
                continue;
            qint64 size = -1;
            // A copy that still opens, or whose data file is intact, is not listed; only damaged
            // copies are.
            if (!openableFileOfCopy(path, record, &size).isEmpty() || hasIntactDataFile(folder, record))
                continue;
            // A folder reachable from several roots is listed once.
            if (!found.contains(folder))
                found << folder;
        }
    }
    return found;
}

// Builds a replacement request from the task's earlier folders and executes it. Any refusal before
// execution sets result.error and returns before anything is moved. It does nothing unless both a
// published folder and an openable path exist.
void CloudDownloadManager::replaceIncompleteDownloads(const TaskRef& task, CommitResult& result)
{
    if (!task || result.publishedDirectoryPath.trimmed().isEmpty() || result.openablePath.trimmed().isEmpty())
        return;
    Task& t = *task;
    // The in-use queries and the journal work below are allowed only on the application's main
    // thread.
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
        result.error = failure(QStringLiteral("DOWNLOAD_REPLACEMENT_FAILED"),
                                 QStringLiteral("Download replacement must run on the resource usage owner thread."));
        return;
    }
    const QString published = QDir::cleanPath(result.publishedDirectoryPath);
    const QJsonObject publishedRecord = CloudDownloadHistoryStore::readRecord(QDir(published).filePath(kManifest));
    Replacement::Request request;
    request.destinationPath = t.replacementDirectory;
    request.publishedPath = result.publishedDirectoryPath;
    request.openablePath = result.openablePath;
    request.dataFilePath = result.publishedDataPath;
    request.displayName = t.infoFileName;
    request.entryId = t.entryId;
    request.identity = taskIdentity(t);
    for (const QString& raw : qAsConst(t.replacementDirectoryPaths)) {
        const QString folder = cleaned(raw);
        // Blank entries, the new copy itself and folders that no longer exist are skipped.
        if (folder.isEmpty() || folder == published || !QFileInfo(folder).isDir())
            continue;
        const QString root = managedRootFor(folder);
        // A folder outside every managed root is logged and skipped, not treated as fatal.
        if (root.isEmpty()) {
            Nav::logDownloadEvent(Nav::replaceRejectedOutsideManagedRoot(folder));
            continue;
        }
        const QString manifestPath = QDir(folder).filePath(kManifest);
        const QJsonObject record = CloudDownloadHistoryStore::readRecord(manifestPath);
        // A candidate without readable metadata, or one the store refuses to replace, aborts the
        // whole replacement.
        if (record.isEmpty()) {
            result.error = failure(QStringLiteral("DOWNLOAD_REPLACEMENT_FAILED"),
                                     QStringLiteral("The original download metadata is unavailable."));
            return;
        }
        QString refusal;
        if (!CloudDownloadHistoryStore::verifyReplaceableDirectory(folder, publishedRecord, &refusal)) {
            result.error = failure(QStringLiteral("DOWNLOAD_REPLACEMENT_FAILED"), refusal);
            return;
        }
        Replacement::Candidate c;
        c.rootPath = root;
        c.directoryPath = folder;
        c.manifestPath = manifestPath;
        c.identity = recordIdentity(record);
        c.downloaded = record.value(QLatin1String("state")).toString() == QLatin1String("Downloaded");
        // Readiness flags are computed only when there is no replacement directory; otherwise they
        // keep their defaults.
        if (t.replacementDirectory.isEmpty()) {
            qint64 size = -1;
            c.openableResultReady = !openableFileOfCopy(manifestPath, record, &size).isEmpty();
            c.dataFileComplete = hasIntactDataFile(folder, record);
        }
        request.candidates << c;
    }
    // The in-use check covers every listed folder, including ones skipped above, and runs only
    // after all candidates passed.
    for (const QString& raw : qAsConst(t.replacementDirectoryPaths)) {
        const QString folder = cleaned(raw);
        if (!folder.isEmpty() && isResourcePathInUse(folder)) {
            result.error = failure(QStringLiteral("DOWNLOAD_REPLACEMENT_FAILED"),
                                     QStringLiteral("The original download is currently open or being opened. Close it before retrying."));
            return;
        }
    }
    // The returned paths replace the result's paths even when some stages failed.
    const Replacement::Result done = Replacement::execute(request, Replacement::getDefaultOperations());
    const QString oldPublished = published;
    result.publishedDirectoryPath = done.publishedPath;
    result.openablePath = done.openablePath;
    result.publishedDataPath = done.dataFilePath;
    const QString newPublished = cleaned(done.publishedPath);
    Error problem;
    if (!done.failures.isEmpty()) {
        QStringList lines;
        // Each failure becomes one "replacementStage=… path=[…] message" line, and the lines are
        // joined with " | ".
        for (const Replacement::Failure& f : done.failures)
            lines << QStringLiteral("replacementStage=%1 path=[%2] %3").arg(Replacement::stageName(f.stage), f.path, f.message);
        problem = failure(QStringLiteral("DOWNLOAD_REPLACEMENT_FAILED"), lines.join(QStringLiteral(" | ")), QStringLiteral("save"));
    }
    // When the new copy already moved, its records follow it before any problem is reported: no stored
    // record may name a folder that no longer holds the copy.
    if (!newPublished.isEmpty() && newPublished != oldPublished && !QFileInfo::exists(oldPublished)) {
        QString storeError;
        const QJsonObject moved = CloudDownloadHistoryStore::readRecord(QDir(oldPublished).filePath(kManifest), &storeError);
        // The record of the moved copy is written at its new manifest path. Then the old folder's
        // record is retired with state Retired.
        bool ok = storeError.isEmpty()
                  && CloudDownloadHistoryStore::writeCopy(QDir(newPublished).filePath(kManifest), moved, &storeError, false);
        if (ok) {
            TarsilonDownloadStorage::Request retire;
            retire.operation = TarsilonDownloadStorage::RetireCopy;
            retire.directoryPath = oldPublished;
            QJsonObject retiredRecord = moved;
            retiredRecord.insert(QStringLiteral("state"), QStringLiteral("Retired"));
            retire.metadata = retiredRecord;
            const TarsilonDownloadStorage::Result retired = TarsilonDownloadStorage::invoke(retire);
            ok = retired.ok;
            storeError = retired.error;
        }
        // A replacement failure keeps precedence; a storage error is reported only when nothing
        // else failed.
        if (!ok && !problem.isFailure())
            problem = failure(QStringLiteral("DOWNLOAD_STORAGE_FAILED"), storeError);
    }
    // Any problem stops here, before journal entries are marked committed or deletions start.
    if (problem.isFailure()) {
        result.error = problem;
        return;
    }
    // Besides the entries this run took over, unfinished replacement-cleanup entries for the new
    // folder and the same account, resource and version are finished too. The id list prevents
    // taking any entry twice.
    QList<Journal::Entry> finish = done.takenOver;
    QStringList ids;
    for (const Journal::Entry& e : finish)
        ids << e.journalId;
    for (const Journal::Entry& e : Journal::entries()) {
        if (e.replacementCleanup && !e.replacementMetadataCommitted && cleaned(e.sourceDirPath) == newPublished
            && e.accountScopeId == t.accountScopeId && e.cloudResourceId == t.cloudResourceId
            && e.cloudVersion == t.cloudVersion && !ids.contains(e.journalId)) {
            finish << e;
            ids << e.journalId;
        }
    }
    const QPointer<CloudDownloadManager> self(this);
    // Each entry is written as committed and Deleting before its deletion job starts. A journal
    // write failure stops the remaining entries. The task reference is captured, so the Task
    // outlives the job; the follow-up runs on the manager's thread.
    for (Journal::Entry e : qAsConst(finish)) {
        e.replacementMetadataCommitted = true;
        e.status = Journal::Deleting;
        e.errorMessage.clear();
        QString journalError;
        if (!Journal::writeEntry(e, &journalError)) {
            result.error = failure(QStringLiteral("DOWNLOAD_REPLACEMENT_FAILED"), journalError);
            return;
        }
        const QString taskId = t.taskId;
        m_cleanupPool.start(new CloudDownloadRunnable([self, e, taskId, task] {
            Replacement::deleteReplacedCopy(e);
            if (self)
                QMetaObject::invokeMethod(self.data(), [self, taskId, task] {
                    if (self)
                        self->reemitAfterReplacedCopyDeleted(taskId, task);
                }, Qt::QueuedConnection);
        }));
    }
}

// ---- discard of a published copy --------------------------------------------------------------------

bool CloudDownloadManager::prepareDiscardOfPublishedCopy(const TaskRef& task, DiscardPreparation* out, Error* error)
{
    // Decides whether the task's published copy must be discarded, and if so takes it over by
    // moving it to the journal entry's deleting path. It returns true with o.valid false when
    // there is nothing to do, true with a valid entry when the caller must delete, and false with
    // error set on refusal.
    DiscardPreparation local;
    // A null out is allowed; the local value absorbs the writes.
    DiscardPreparation& o = out ? *out : local;
    o = DiscardPreparation();
    const auto refuse = [error](const QString& message, const QString& code = QStringLiteral("DOWNLOAD_CLEANUP_FAILED")) {
        if (error)
            *error = failure(code, message, QStringLiteral("discard"));
        return false;
    };
    Task& t = *task;
    // Nothing published means nothing to discard.
    if (t.publishedDirectoryPath.trimmed().isEmpty())
        return true;
    const QString d = QDir::cleanPath(t.publishedDirectoryPath);
    Journal::Entry j;
    bool haveEntry = false;
    // The recorded journal entry is looked up among active and deleted entries. If it is gone, the
    // discard is treated as already done.
    if (!t.discardJournalId.isEmpty()) {
        bool found = false;
        for (const Journal::Entry& e : Journal::entries() + Journal::deletedEntries()) {
            if (e.journalId == t.discardJournalId) {
                j = e;
                found = true;
                break;
            }
        }
        if (!found)
            return true;
        QString invalid;
        // The entry must still match the task's account, version, resource and folder, and its
        // paths must validate.
        if (j.accountScopeId != t.accountScopeId || j.cloudVersion != t.cloudVersion || j.cloudResourceId != t.cloudResourceId
            || cleaned(j.sourceDirPath) != d || !Journal::validateEntryPaths(j, &invalid))
            return refuse(QStringLiteral("Discard journal identity is no longer valid: %1").arg(t.discardJournalId));
        haveEntry = true;
        // If the takeover already happened, by flag or because the deleting folder exists, the
        // flag is persisted and the entry is returned without moving again.
        if (j.takeoverCompleted || QFileInfo::exists(j.deletingDirPath)) {
            j.takeoverCompleted = true;
            QString writeError;
            if (!Journal::writeEntry(j, &writeError))
                return refuse(writeError);
            o.entry = j;
            o.valid = true;
            return true;
        }
    }
    // A copy this task did not publish, a folder inside staging, or the replacement destination is
    // left alone.
    if (t.publishedCompletionId.isEmpty() || d.contains(QLatin1String("/.staging/"))
        || d == cleaned(t.replacementDirectory))
        return true;
    std::unique_ptr<QLockFile> lock;
    Error lockError;
    const QString lockedFolder = QFileInfo(d).absoluteFilePath();
    // A zero wait makes this fail at once while an extraction holds the folder. The Release guard
    // below unlocks on every later return.
    if (!VespiraMaterialization::acquireMaterializationLock(lockedFolder, lock, &lockError, 0)) {
        if (error) {
            *error = lockError;
            error->stage = QStringLiteral("discard");
        }
        return false;
    }
    struct Release
    {
        const QString& folder;
        std::unique_ptr<QLockFile>& slot;
        ~Release() { VespiraMaterialization::releaseMaterializationLock(folder, slot); }
    } release{lockedFolder, lock};
    QString readError;
    const QString manifestPath = QDir(d).filePath(kManifest);
    const QJsonObject manifest = CloudDownloadHistoryStore::readRecord(manifestPath, &readError);
    if (!readError.isEmpty())
        return refuse(readError);
    const CloudCopyIdentity mine{serviceRegionName(t.serviceRegion), t.accountScopeId, t.cloudResourceId, t.cloudVersion,
                                 t.file.fid};
    // Only a copy that is still this task's unfinished publication is discarded. Otherwise a stale
    // journal entry is removed and the discard succeeds.
    if (!isUnfinishedPublishedCopy(t.publishedCompletionId, manifest, mine, CloudCopyIdentity::fromRecord(manifest))) {
        if (!haveEntry)
            return true;
        QString removeError;
        if (!Journal::removeEntry({j.journalRootPath, j.journalId}, &removeError))
            return refuse(removeError);
        t.discardJournalId.clear();
        return true;
    }
    const QString root = managedRootFor(d);
    // The folder must lie under a managed root and must not be open or opening.
    if (root.isEmpty() || isResourcePathInUse(d))
        return refuse(QStringLiteral("The incomplete download cannot be safely discarded: %1").arg(d));
    if (!haveEntry) {
        j = Journal::createEntry(root, d, manifestPath, t.publishedDataPath, t.infoFileName, t.entryId, t.accountScopeId,
                                 t.cloudResourceId, t.cloudVersion, false);
        j.serviceRegion = serviceRegionName(t.serviceRegion);
    }
    QString journalError;
    // The journal entry is written before the move, so an interrupted move leaves a record to
    // resume from.
    if (!Journal::validateEntryPaths(j, &journalError) || !Journal::writeEntry(j, &journalError))
        return refuse(journalError);
    t.discardJournalId = j.journalId;
    t.discardRequested = true;
    Error storeError;
    // The journal id and the discard flag are persisted in the task record before the folder is
    // touched.
    if (!persistTaskRecord(task, &storeError)) {
        storeError.stage = QStringLiteral("discard");
        if (error)
            *error = storeError;
        return false;
    }
    // A folder that is already gone needs no move; the entry is returned for the caller to finish.
    if (!QFileInfo::exists(d)) {
        o.entry = j;
        o.valid = true;
        return true;
    }
    QString moveError;
    // On a failed move, the entry is marked DeleteFailed with the message. The result of that
    // write is ignored, and the refusal is returned.
    if (!QDir().mkpath(QFileInfo(j.deletingDirPath).absolutePath())
        || !Replacement::moveDirectoryWithDiagnostics(d, j.deletingDirPath, &moveError)) {
        const QString message = QStringLiteral("Failed to take ownership of discarded download: %1").arg(d);
        Journal::Entry failed = j;
        failed.status = Journal::DeleteFailed;
        failed.errorMessage = message.trimmed();
        Journal::writeEntry(failed, nullptr);
        return refuse(message);
    }
    // If this write fails after the move, the next call still finds the deleting folder and treats
    // the takeover as done.
    j.takeoverCompleted = true;
    if (!Journal::writeEntry(j, &journalError))
        return refuse(journalError);
    o.entry = j;
    o.valid = true;
    return true;
}
