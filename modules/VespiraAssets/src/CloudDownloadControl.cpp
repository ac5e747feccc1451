// The user-facing operations of the download manager: start, pause, resume, stop with its background
// discard, retry and repair; the per-entry states; the shutdown and account pauses and the restore of
// the stored tasks at start.
#include "CloudDownloadManager.h"
#include "CloudDownloadSupport.h"

#include "CloudDownloadHistoryStore.h"
#include "CloudDownloadPaths.h"
#include "CloudDownloadRecords.h"
#include "ResourceCenterDownloadDeletionJournal.h"
#include "VespiraIdentity.h"
#include "VespiraLog.h"
#include "VespiraNavigationLog.h"
#include "VespiraRegions.h"

#include <TarsilonRedaction.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUuid>

using namespace ResourceCenterVespira;
using namespace CloudDownloadSupport;
namespace Nav = CloudDownloadNavigation;
namespace Journal = ResourceCenterDownloadDeletionJournal;

namespace {

// Resolves symlinks and `.`/`..` through QFileInfo::canonicalFilePath, which yields an empty
// string when the path does not exist. Callers can therefore compare an empty result against a
// stored canonical root and see the mismatch.
QString canonical(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

} // namespace

// ---- start ------------------------------------------------------------------------------------------

QString CloudDownloadManager::startDownload(const Entry& entry, const QStringList& replaceDirectories,
                                            const QString& expectedCloudVersion)
{
    // Taken once before any check, so a rejected start and a started task report the same attempt
    // time.
    const QDateTime startedAt = QDateTime::currentDateTimeUtc();
    Error error;
    DownloadRequest request = prepareRequest(entry, &error);
    // Trimmed here so that a blank version given by the caller counts as "no expected version" in
    // every comparison below.
    request.expectedCloudVersion = expectedCloudVersion.trimmed();
    if (!error.isFailure()) {
        // Runs only when the request itself prepared without error. A failed storage call becomes
        // DOWNLOAD_STORAGE_FAILED and rejects the start.
        TarsilonDownloadStorage::Request ready;
        ready.operation = TarsilonDownloadStorage::ReadLegacyMigrationPending;
        const TarsilonDownloadStorage::Result answer = TarsilonDownloadStorage::invoke(ready);
        if (!answer.ok)
            error = failure(QStringLiteral("DOWNLOAD_STORAGE_FAILED"), answer.error);
    }
    // The id is computed even on failure so that the rejection progress can still name the task
    // the request would have had.
    const QString taskId = makeTaskId(request);
    if (error.isFailure()) {
        rejectStart(request, taskId, error, startedAt);
        return QString();
    }
    QStringList replace;
    // A request that already names a replacement directory must match that directory's manifest on
    // account scope, resource id, expected version and fid, and the directory must lie under a
    // managed root. For example, an empty expected version against a manifest holding one counts
    // as a mismatch.
    if (!request.replacementDirectory.isEmpty()) {
        const QJsonObject stored =
            CloudDownloadHistoryStore::readRecord(QDir(request.replacementDirectory).filePath(QStringLiteral("download-manifest.json")));
        if (jsonText(stored, QStringLiteral("accountScopeId")) != request.accountScopeId
            || jsonText(stored, QStringLiteral("cloudResourceId")) != request.cloudResourceId
            || jsonText(stored, QStringLiteral("cloudVersion")) != request.expectedCloudVersion
            || jsonText(stored, QStringLiteral("fid")) != request.file.fid || managedRootFor(request.replacementDirectory).isEmpty()) {
            rejectStart(request, taskId,
                        failure(QStringLiteral("DOWNLOAD_REPLACEMENT_INVALID"),
                                  QStringLiteral("The original download directory or resource identity is no longer valid.")),
                        startedAt);
            return QString();
        }
        replace << QDir::cleanPath(request.replacementDirectory);
    }
    // Folders the caller asks to replace are accepted only if they are among the entry's existing
    // local copies. Blank ones are dropped, each is cleaned before comparison, and duplicates are
    // kept once.
    const QStringList existing = findExistingLocalCopies(entry);
    for (const QString& given : replaceDirectories) {
        const QString folder = given.trimmed().isEmpty() ? QString() : QDir::cleanPath(given);
        if (!folder.isEmpty() && existing.contains(folder) && !replace.contains(folder))
            replace << folder;
    }
    // When only the caller supplied folders, the first one becomes the replacement. The root comes
    // from its manifest's managedRootPath, and its stored version is used only if none was
    // expected.
    if (request.replacementDirectory.isEmpty() && !replace.isEmpty()) {
        const QJsonObject stored = CloudDownloadHistoryStore::readRecord(QDir(replace.first()).filePath(QStringLiteral("download-manifest.json")));
        request.replacementDirectory = replace.first();
        request.rootDirectory = jsonPath(stored, QStringLiteral("managedRootPath"));
        if (request.expectedCloudVersion.isEmpty())
            request.expectedCloudVersion = jsonText(stored, QStringLiteral("cloudVersion"));
    }
    // The root is checked against the file size with the manager's folder check; any refusal is
    // reported as a rejected start.
    if (!checkDownloadRoot(request.file.size, &error, request.rootDirectory, m_folderCheck)) {
        rejectStart(request, taskId, error, startedAt);
        return QString();
    }
    // Kept so that a later stop can detect that the root now resolves elsewhere and refuse to
    // delete anything.
    request.rootCanonicalPath = canonical(request.rootDirectory);
    request.taskId = taskId;

    // A task with this id already exists, so it is reused and never duplicated. The empty return
    // in the rejection branches tells the caller no new download began.
    if (const TaskRef existingTask = m_tasks.value(taskId)) {
        Task& t = *existingTask;
        // A pending discard takes priority. A Failed task retries the stop; any other state only
        // republishes its progress.
        if (t.discardRequested) {
            if (t.status == Failed)
                stopDownload(t.entryId);
            else
                emitProgress(existingTask, Error());
            return QString();
        }
        if (!request.replacementDirectory.isEmpty()) {
            t.replacementDirectory = request.replacementDirectory;
            t.replacementDirectoryPaths = QStringList{request.replacementDirectory};
        }
        if (!replace.isEmpty())
            t.replacementDirectoryPaths = replace;
        bool copyPresent = false;
        // A Downloaded task counts as finished only while its completed copy can still be found on
        // disk.
        if (t.status == Downloaded)
            copyPresent = !findCompletedCopyForTask(existingTask, nullptr).isEmpty();
        // Finished tasks with a copy, and tasks still Resolving, Downloading or in any other state
        // besides Paused, Failed and Downloaded, are left alone and only report their progress
        // again.
        if ((t.status == Downloaded && copyPresent) || (t.status != Paused && t.status != Failed && t.status != Downloaded)) {
            emitProgress(existingTask, Error());
            return QString();
        }
        if (!request.expectedCloudVersion.isEmpty())
            t.expectedCloudVersion = request.expectedCloudVersion;
        // Partial bytes are kept unless both versions are known and differ. For example,
        // cloudVersion A with expected B gives false, and beginResolve receives false.
        const bool preservePartial =
            t.cloudVersion.isEmpty() || t.expectedCloudVersion.isEmpty() || t.cloudVersion == t.expectedCloudVersion;
        // The copy of a Downloaded task is gone, so the task is rebuilt from the fresh request.
        // The version and replacement paths gathered above are kept, and every field describing
        // the old result is reset.
        if (t.status == Downloaded) {
            const QString version = t.expectedCloudVersion;
            const QStringList paths = t.replacementDirectoryPaths;
            static_cast<DownloadRequest&>(t) = request;
            t.expectedCloudVersion = version;
            t.replacementDirectoryPaths = paths;
            t.accountKey = hashedName(QStringLiteral("account"), t.accountScopeId);
            t.resourceKey = hashedName(QStringLiteral("resource"), t.cloudResourceId);
            t.infoFid.clear();
            t.infoFileName.clear();
            t.infoDownloadUrl.clear();
            t.infoMd5.clear();
            t.infoFileType.clear();
            t.infoSizeBytes = -1;
            t.infoIsFolder = false;
            t.cloudVersion.clear();
            t.destinationDirectory.clear();
            t.destinationFilePath.clear();
            t.openableFilePath.clear();
        }
        t.attemptStartedAtUtc = startedAt;
        t.attemptToken = newUuid();
        beginResolve(existingTask, preservePartial);
        // beginResolve may already have failed the task synchronously; in that case the caller
        // receives no id.
        return t.status == Failed ? QString() : taskId;
    }

    TaskRef task = TaskRef::create();
    Task& t = *task;
    static_cast<DownloadRequest&>(t) = request;
    t.replacementDirectoryPaths = replace;
    t.attemptToken = newUuid();
    t.attemptStartedAtUtc = startedAt;
    t.accountKey = hashedName(QStringLiteral("account"), t.accountScopeId);
    t.resourceKey = hashedName(QStringLiteral("resource"), t.cloudResourceId);
    // Staging lives under the root as .staging/<taskId>/partial. For example, a file named
    // scan.ply gets a partial path ending partial/scan.ply.partial, after sanitizeFileName.
    t.stagingDirectory = QDir(t.rootDirectory).filePath(QStringLiteral(".staging/") + taskId);
    t.partialDirectory = QDir(t.stagingDirectory).filePath(QStringLiteral("partial"));
    t.partialFilePath = QDir(t.partialDirectory).filePath(sanitizeFileName(t.file.name, t.file.fid) + QStringLiteral(".partial"));
    insertTask(task);
    beginResolve(task, true);
    return t.status == Failed ? QString() : taskId;
}

void CloudDownloadManager::rejectStart(const DownloadRequest& request, const QString& taskId, Error error,
                                       const QDateTime& startedAt)
{
    // Errors raised before a task exists default to the "prepare" stage.
    if (error.stage.isEmpty())
        error.stage = QStringLiteral("prepare");
    static const QRegularExpression url(QStringLiteral("https?://[^\\s]+"), QRegularExpression::CaseInsensitiveOption);
    QString detail = error.message;
    // URLs are masked in the log line before secret redaction. The emitted error below gets only
    // the redaction.
    detail.replace(url, QStringLiteral("[URL]"));
    qCCritical(lcVespira).noquote() << QStringLiteral("Vespira download rejected taskId= %1 entryId= %2 root= %3 stage= %4 "
                                                      "code= %5 http= %6 detail= %7")
                                           .arg(taskId, request.entryId, request.rootDirectory, error.stage, error.code,
                                                QString::number(error.httpStatus),
                                                TarsilonRedaction::redactSecrets(detail));
    CloudDownloadProgress p;
    // A Failed progress with filled set to false is emitted for a task that was never inserted, so
    // listeners learn of the refusal without finding it in the task table.
    p.filled = false;
    p.taskId = taskId;
    p.entryId = request.entryId;
    p.serviceRegion = request.serviceRegion;
    p.accountScopeId = request.accountScopeId;
    p.cloudResourceId = request.cloudResourceId;
    p.cloudVersion = request.expectedCloudVersion;
    p.displayName = sanitizeFileName(request.file.name, request.file.fid);
    p.resultTypeId = QStringLiteral("3DGS");
    p.dataFormatName = request.dataFormatName;
    p.orgName = request.orgName;
    p.siteName = request.siteName;
    p.dataSetName = request.dataSetName;
    p.replacementDirectory = request.replacementDirectory;
    p.status = Failed;
    // A size of zero or less is reported as -1, meaning unknown total.
    p.bytesTotal = request.file.size > 0 ? request.file.size : -1;
    p.attemptStartedAtUtc = startedAt;
    error.message = TarsilonRedaction::redactSecrets(error.message);
    p.error = error;
    emit downloadProgressChanged(p);
}

// Every resume and retry re-checks the root first, because the folder or its free space may have
// changed while the task was idle.
bool CloudDownloadManager::resolveAgain(const TaskRef& task)
{
    Error error;
    if (!checkDownloadRoot(task->file.size, &error, task->rootDirectory, m_folderCheck)) {
        updateTaskStatus(task, Failed, error);
        return false;
    }
    beginResolve(task, true);
    return true;
}

// ---- pause, resume, retry ---------------------------------------------------------------------------

void CloudDownloadManager::dropTransfer(Task& t)
{
    // The pointer is cleared and this manager's connections are cut before abort. This keeps the
    // abort from reaching the manager's handlers, and the reply is deleted later by the event
    // loop.
    if (t.reply) {
        QNetworkReply* reply = t.reply;
        t.reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    // Runs even without a reply, so a task that was resolving also releases its partial file.
    closePartialFile(t);
}

void CloudDownloadManager::pauseTask(const TaskRef& task)
{
    Task& t = *task;
    // Pulls bytes still buffered in the reply into the partial file before the reply is discarded.
    if (t.reply)
        onTransferReadyRead(task); // keep what already arrived
    // Set before the transfer is dropped so that any handler seeing this task treats the stop as a
    // pause.
    t.pauseRequested = true;
    // The file object goes; the bytes stay on disk for the ranged resume.
    dropTransfer(t);
    t.transferError = Error();
    // A paused task holds no version lock; resolveAgain goes back through beginResolve.
    releaseVersionLock(task);
    updateTaskStatus(task, Paused, Error());
}

bool CloudDownloadManager::pauseDownload(const QString& entryId)
{
    const TaskRef task = findTask(entryId, QString(), 0);
    if (!task)
        return false;
    switch (task->status) {
    // No transfer exists yet, so the status changes at once.
    case Resolving:
        task->pauseRequested = true;
        updateTaskStatus(task, Paused, Error());
        return true;
    case Downloading:
        task->pauseRequested = true;
        // The Downloading branch returns true even with no reply yet, leaving only the flag set.
        if (task->reply)
            task->reply->abort(); // the finished handler stores the last bytes and sets Paused
        return true;
    // Pausing twice is a success.
    case Paused: return true;
    default: return false;
    }
}

bool CloudDownloadManager::resumeDownload(const QString& entryId)
{
    const TaskRef task = findTask(entryId, QString(), 0);
    if (!task || task->status != Paused)
        return false;
    // A paused task with a pending discard finishes the removal instead of resuming.
    if (task->discardRequested)
        return stopDownload(entryId);
    return resolveAgain(task);
}

bool CloudDownloadManager::retryTask(const TaskRef& task, bool newAttempt)
{
    if (!task)
        return false;
    if (task->discardRequested)
        return stopDownload(task->entryId);
    // A new attempt gets a fresh token and start time. Without it, the existing attempt token is
    // kept.
    if (newAttempt) {
        task->attemptStartedAtUtc = QDateTime::currentDateTimeUtc();
        task->attemptToken = newUuid();
    }
    return resolveAgain(task);
}

// ---- stop and discard -------------------------------------------------------------------------------

bool CloudDownloadManager::stopDownload(const QString& entryId, QString* discardRequestId)
{
    if (discardRequestId)
        discardRequestId->clear();
    const TaskRef task = findTask(entryId, QString(), 0);
    // Only Resolving, Downloading, Paused and Failed tasks can be stopped. Each accepted call
    // issues a new discard request id for the caller.
    if (!task || (task->status != Resolving && task->status != Downloading && task->status != Paused && task->status != Failed))
        return false;
    Task& t = *task;
    t.discardRequestId = newUuid();
    if (discardRequestId)
        *discardRequestId = t.discardRequestId;
    t.discardRequested = true;
    t.stopRequested = true;
    dropTransfer(t);
    t.cleanupError = Error();
    // Shared failure path: it drops the version lock, can stop record writes, tags the stage
    // "discard" and fails the task. discardRequested stays set, so later resumes and retries go
    // back through stopDownload.
    const auto fail = [&](Error e, bool suspend) {
        releaseVersionLock(task);
        if (suspend)
            t.recordWritesSuspended = true;
        e.stage = QStringLiteral("discard");
        updateTaskStatus(task, Failed, e);
        return false;
    };
    // The root the task started in, exactly: a folder whose name differs only in letter case is another.
    if (!t.rootCanonicalPath.isEmpty() && QDir::cleanPath(t.rootCanonicalPath) != canonical(t.rootDirectory)) {
        // Record writes are stopped so that nothing is written under a root that no longer
        // resolves to the stored one.
        t.recordWritesSuspended = true;
        updateTaskStatus(task, Failed,
                         failure(QStringLiteral("DOWNLOAD_CLEANUP_BOUNDARY_INVALID"),
                                   QStringLiteral("The download root changed; no files were removed."), QStringLiteral("discard")));
        return false;
    }
    Error lockError;
    // The task lock is always needed; the version lock only when the task has a version lock path.
    // The wait is bounded by VersionLockWaitMsec.
    if (!acquireTaskLock(task, &lockError)
        || (!t.versionLockPath.isEmpty() && !acquireVersionLock(task, &lockError, VersionLockWaitMsec)))
        return fail(lockError, true);
    TarsilonDownloadStorage::Request list;
    list.operation = TarsilonDownloadStorage::ListTransactions;
    list.kind = QStringLiteral("download");
    const TarsilonDownloadStorage::Result listed = TarsilonDownloadStorage::invoke(list);
    if (!listed.ok)
        return fail(failure(QStringLiteral("DOWNLOAD_STORAGE_FAILED"), listed.error), true);
    bool belongs = false;
    // Staging is handed to cleanup only if storage holds a transaction for this exact task id and
    // attempt token. Otherwise the staging folder is left in place and the record is not
    // rewritten.
    for (const QJsonObject& record : listed.records) {
        if (isTaskTransactionOfAttempt(t.taskId, t.attemptToken, record)) {
            belongs = true;
            break;
        }
    }
    t.recordWritesSuspended = !belongs;
    DiscardPreparation prepared;
    Error discardError;
    // Prepares the journal entry for any published copy before the status changes. A refusal
    // leaves record writes as decided above.
    if (!prepareDiscardOfPublishedCopy(task, &prepared, &discardError))
        return fail(discardError, false);
    t.discardRequested = true;
    updateTaskStatus(task, Discarding, Error());

    // The background job gets a detached Task with the request fields and the paths it needs,
    // built here on the manager thread. The lambda captures the shared task only to hand it back
    // to finishDiscard.
    Task detached;
    static_cast<DownloadRequest&>(detached) = static_cast<const DownloadRequest&>(t);
    detached.stagingDirectory = belongs ? t.stagingDirectory : QString();
    detached.completeDirectory = t.completeDirectory;
    detached.stagingReleasedToDiscard = belongs;
    detached.registeredStagingCompletionId = t.registeredStagingCompletionId;
    detached.pendingStagingCompletionId = t.pendingStagingCompletionId;
    detached.publishedCompletionId = t.publishedCompletionId;
    detached.publishedDirectoryPath = t.publishedDirectoryPath;
    detached.publishedDataPath = t.publishedDataPath;
    const QPointer<CloudDownloadManager> self(this);
    const QString attempt = t.attemptToken;
    m_cleanupPool.start(new CloudDownloadRunnable([self, task, detached, prepared, attempt]() mutable {
        Error outcome;
        // Journal work runs only when a published copy was prepared. Any failure is written back
        // to the journal as DeleteFailed with its message.
        if (prepared.valid) {
            Journal::Entry e = prepared.entry;
            QString message;
            // The backup goes first; the check then retires the copy's record.
            if (Journal::deleteBackup(e, &message) && Journal::verifyTakeover(e, &message)) {
                e.status = Journal::Deleted;
                e.errorMessage.clear();
                if (!Journal::writeEntry(e, &message))
                    outcome = failure(QStringLiteral("DOWNLOAD_CLEANUP_FAILED"), message.trimmed());
            } else {
                outcome = failure(QStringLiteral("DOWNLOAD_CLEANUP_FAILED"), message.trimmed());
            }
            if (outcome.isFailure()) {
                e.status = Journal::DeleteFailed;
                e.errorMessage = outcome.message;
                Journal::writeEntry(e, nullptr);
            }
        }
        // Staging is removed only if the journal step succeeded, so a failed copy removal leaves
        // staging for the next attempt.
        if (!outcome.isFailure()) {
            const TaskRef copy = TaskRef::create(detached);
            CloudDownloadManager::cleanupDetachedStaging(copy);
            outcome = copy->cleanupError;
        }
        if (outcome.isFailure())
            outcome.stage = QStringLiteral("discard");
        // The result returns to the manager's thread through a queued call. The QPointer is
        // checked on both sides in case the manager is destroyed meanwhile.
        if (self)
            QMetaObject::invokeMethod(self.data(), [self, task, attempt, outcome] {
                if (self)
                    self->finishDiscard(task, attempt, outcome);
            }, Qt::QueuedConnection);
    }));
    return true;
}

void CloudDownloadManager::finishDiscard(const TaskRef& task, const QString& attemptToken, const Error& outcome)
{
    // Results are ignored when the task was forgotten or replaced under its id, started another
    // attempt, or left Discarding.
    if (!task || m_tasks.value(task->taskId) != task || task->attemptToken != attemptToken || task->status != Discarding)
        return;
    releaseVersionLock(task);
    if (outcome.isFailure()) {
        updateTaskStatus(task, Failed, outcome);
        return;
    }
    // Canceled is published before the task is forgotten, so listeners see the final state.
    updateTaskStatus(task, Canceled, Error());
    forgetTask(task->taskId);
}

// ---- repair -----------------------------------------------------------------------------------------

bool CloudDownloadManager::canRepairDownload(const QString& entryId) const
{
    const TaskRef t = findTask(entryId, QString(), 0);
    // Repair is offered for failed, non-discarding tasks that hold a repair plan or failed with
    // the legacy result conflict code.
    return t && t->status == Failed && !t->discardRequested
           && (!t->repairPlan.isEmpty() || t->error.code == QLatin1String("VESPIRA_LEGACY_RESULT_CONFLICT"));
}

bool CloudDownloadManager::isRepairConfirmationPending(const QString& entryId, const QString& attemptToken) const
{
    // A pending confirmation counts only while the session is signed in, and only for the attempt
    // that raised it.
    if (!m_session || m_session->sessionSnapshot().state != SignedIn)
        return false;
    const TaskRef t = findTask(entryId, QString(), 0);
    return t && t->status == Failed && !t->discardRequested && t->repairConfirmationPending
           && t->attemptToken == attemptToken && !t->repairPlan.isEmpty();
}

void CloudDownloadManager::applyRepairDecision(const QString& entryId, const QString& attemptToken, bool accepted)
{
    const bool pending = isRepairConfirmationPending(entryId, attemptToken);
    TaskRef task;
    // The task is found without the session check, so the prompt flag is cleared even when the
    // decision cannot be acted on. A decision made while signed out consumes the prompt.
    for (const TaskRef& t : qAsConst(m_tasks)) {
        if (t->entryId == entryId && t->attemptToken == attemptToken && t->repairConfirmationPending) {
            task = t;
            break;
        }
    }
    if (!task)
        return;
    Task& t = *task;
    t.repairConfirmationPending = false;
    if (!pending)
        return;
    Nav::logDownloadEvent(QStringLiteral("download.repairDecision taskId=%1 attempt=%2 accepted=%3 backup=%4")
                              .arg(t.taskId, t.attemptToken, accepted ? QStringLiteral("1") : QStringLiteral("0"),
                                   jsonPath(t.repairPlan, QStringLiteral("backupDirectory"))));
    // A declined repair keeps the plan, so canRepairDownload still reports the task as repairable.
    if (!accepted)
        return;
    const Error auth = sessionError();
    if (auth.isFailure()) {
        updateTaskStatus(task, Failed, auth);
        return;
    }
    // takeTaskLockOrFail handles its own failure reporting; nothing changes here if the lock is
    // not taken.
    if (!takeTaskLockOrFail(task))
        return;
    const QJsonObject plan = t.repairPlan;
    // The plan is consumed and prompts are disabled before the new attempt, so the same plan
    // cannot start twice.
    t.repairPlan = QJsonObject();
    t.repairPromptAllowed = false;
    t.attemptStartedAtUtc = QDateTime::currentDateTimeUtc();
    t.attemptToken = newUuid();
    startMaterializeExistingDownload(task, jsonPath(plan, QStringLiteral("archive")), plan);
}

// ---- states of entries and tasks --------------------------------------------------------------------

QHash<QString, CloudEntryDownloadState> CloudDownloadManager::entryDownloadStates(const QList<Entry>& entries) const
{
    QHash<QString, CloudEntryDownloadState> states;
    bool any = false;
    for (const Entry& e : entries)
        any = any || isDownloadableResultFile(e.downloadFile);
    // Lists without any downloadable result file return an empty map, skipping the completed-files
    // scan.
    if (!any)
        return states;
    const QHash<QString, QString> completed = completedOpenableFiles();
    for (const Entry& e : entries) {
        const QString id = e.entryId.trimmed();
        if (id.isEmpty())
            continue;
        CloudEntryDownloadState state;
        Error error;
        // prepareRequest runs only for downloadable files. Other entries, or entries whose request
        // fails, get a default state under their trimmed id.
        const DownloadRequest request = isDownloadableResultFile(e.downloadFile) ? prepareRequest(e, &error) : DownloadRequest();
        if (!isDownloadableResultFile(e.downloadFile) || error.isFailure()) {
            states.insert(id, state);
            continue;
        }
        // The completed-file key is built from the version served now, so a local copy of an older
        // version is not reported.
        const QString version = makeCloudVersion(request.file.fid, request.file.md5, request.file.size);
        state.localPath = completed.value(
            makeCloudFileKey(request.serviceRegion, request.accountScopeId, request.cloudResourceId, version, request.file.fid));
        const TaskRef t = findTask(e.entryId, e.accountScopeId, e.serviceRegion);
        if (t) {
            state.taskStatus = t->status;
            state.materialization = buildProgress(t, Error()).materialization;
        }
        // Codes: 2 busy, 3 paused, 4 failed, and in every other case 5 when a completed local copy
        // exists, else 1.
        switch (state.taskStatus) {
        case Paused: state.state = 3; break;
        case Failed: state.state = 4; break;
        case Resolving:
        case Downloading:
        case Verifying:
        case Committing:
        case Discarding: state.state = 2; break;
        default: state.state = state.localPath.isEmpty() ? 1 : 5; break;
        }
        // A path is reported only in states 1 and 5, so a busy, paused or failed entry never
        // offers a stale copy.
        if (state.state == 2 || state.state == 3 || state.state == 4)
            state.localPath.clear();
        states.insert(id, state);
    }
    return states;
}

QList<CloudDownloadProgress> CloudDownloadManager::activeDownloads() const
{
    QList<CloudDownloadProgress> list;
    for (const TaskRef& t : qAsConst(m_tasks)) {
        // Every task except Downloaded is listed, including Paused, Failed and Discarding.
        if (t->status != Downloaded)
            list << buildProgress(t, Error());
    }
    return list;
}

bool CloudDownloadManager::forgetCompletedTasks(int region, const QString& accountScopeId, const QString& cloudResourceId,
                                                const QString& cloudVersion)
{
    // Regions outside China..NorthAmerica and blank identifiers are refused. The comparisons below
    // use trimmed arguments against stored values.
    if (region < China || region > NorthAmerica || accountScopeId.trimmed().isEmpty() || cloudResourceId.trimmed().isEmpty()
        || cloudVersion.trimmed().isEmpty())
        return false;
    QStringList ids;
    for (const TaskRef& t : qAsConst(m_tasks)) {
        if (t->status == Downloaded && t->serviceRegion == region && t->accountScopeId == accountScopeId.trimmed()
            && t->cloudResourceId == cloudResourceId.trimmed() && t->cloudVersion == cloudVersion.trimmed())
            ids << t->taskId;
    }
    // Ids are collected first because forgetTask changes m_tasks, which the loop above iterates.
    for (const QString& id : qAsConst(ids))
        forgetTask(id);
    return !ids.isEmpty();
}

// ---- shutdown, account change, restore --------------------------------------------------------------

bool CloudDownloadManager::pauseAllForShutdown()
{
    // A refusal must not cost the other downloads their transfer: look for finalizing tasks first.
    for (const TaskRef& t : qAsConst(m_tasks)) {
        if (isFinalizingStatus(t->status))
            return false;
    }
    // Iterates over a copy of the values, since pausing changes task state while the loop runs.
    for (const TaskRef& t : m_tasks.values()) {
        if (isTransferringStatus(t->status))
            pauseTask(t);
    }
    // Background discards get a bounded wait, and shutdown proceeds either way.
    if (!m_cleanupPool.waitForDone(ShutdownPoolWaitMsec)) {
        qCWarning(lcVespira).noquote() << "Download cleanup jobs still running after" << ShutdownPoolWaitMsec
                                       << "ms at shutdown; not waiting any longer.";
    }
    return true;
}

bool CloudDownloadManager::pauseAccountDownloads(int region, const QString& accountScopeId)
{
    const QString scope = accountScopeId.trimmed();
    // Nothing can belong to an invalid region or blank scope, so there is nothing blocking the
    // change.
    if (region < China || region > NorthAmerica || scope.isEmpty())
        return true;
    bool finalizing = false;
    for (const TaskRef& t : m_tasks.values()) {
        if (t->serviceRegion != region || t->accountScopeId != scope)
            continue;
        // Finalizing tasks are left running and make the result false, but the account's
        // transferring tasks are still paused.
        if (isFinalizingStatus(t->status))
            finalizing = true;
        else if (isTransferringStatus(t->status))
            pauseTask(t);
    }
    return !finalizing;
}

bool CloudDownloadManager::probeLockFree(const QString& path) const
{
    // A missing lock file counts as free.
    if (path.trimmed().isEmpty() || !QFileInfo::exists(path))
        return true;
    QLockFile probe(path);
    // A stale lock time of 0 turns off QLockFile's age-based stale detection, so an old lock file
    // is not removed just for its age.
    probe.setStaleLockTime(0);
    // A lock held elsewhere makes the path busy. A lock taken here is released at once, since this
    // only probes.
    if (!probe.tryLock(0))
        return false;
    probe.unlock();
    return true;
}

void CloudDownloadManager::restorePersistedTasks()
{
    TarsilonDownloadStorage::Request list;
    list.operation = TarsilonDownloadStorage::ListTransactions;
    list.kind = QStringLiteral("download");
    const TarsilonDownloadStorage::Result listed = TarsilonDownloadStorage::invoke(list);
    // Restore stops without touching tasks when storage cannot be listed.
    if (!listed.ok) {
        qCWarning(lcVespira).noquote() << "Cannot restore download tasks:" << listed.error;
        return;
    }
    for (const QJsonObject& record : listed.records) {
        const QString taskId = jsonText(record, QStringLiteral("taskId"));
        if (const TaskRef known = m_tasks.value(taskId)) {
            // An already known task that failed, is not discarding and has no replacement
            // directory is promoted to Downloaded when its completed copy turns up.
            if (known->status == Failed && !known->discardRequested && known->replacementDirectory.trimmed().isEmpty()) {
                qint64 size = -1;
                const QString copy = findCompletedCopyForTask(known, &size);
                if (!copy.isEmpty()) {
                    known->openableFilePath = copy;
                    known->bytesReceived = known->bytesTotal = size;
                    cleanupTaskStaging(known);
                    updateTaskStatus(known, Downloaded, Error());
                }
            }
            continue;
        }
        const TaskRef task = restoreTaskFromMetadata(record);
        if (!task)
            continue;
        Task& t = *task;
        const QString taskLock = QDir(t.rootDirectory).filePath(QStringLiteral(".locks/task-%1.lock").arg(t.taskId));
        // Tasks whose task or version lock is held elsewhere are dropped from memory, left to
        // whoever holds the lock.
        if (!probeLockFree(taskLock) || !probeLockFree(t.versionLockPath)) {
            Nav::logDownloadEvent(QStringLiteral("download.restoreSkippedLocked taskId=%1").arg(t.taskId));
            forgetTask(t.taskId);
            continue;
        }
        // Status changes store the record only under the task lock.
        Error lockError;
        if (!acquireTaskLock(task, &lockError))
            t.recordWritesSuspended = true;
        if (!t.discardRequested) {
            qint64 size = -1;
            const QString copy = findCompletedCopyForTask(task, &size);
            if (!copy.isEmpty()) {
                const QString served = makeCloudVersion(t.file.fid, t.file.md5, t.file.size);
                // The found copy's version is recorded only if it matches the expected one or none
                // was expected. Otherwise cloudVersion stays empty.
                t.cloudVersion = t.expectedCloudVersion.isEmpty() || t.expectedCloudVersion == served ? served : QString();
                t.openableFilePath = copy;
                t.bytesReceived = t.bytesTotal = size;
                cleanupTaskStaging(task);
                updateTaskStatus(task, Downloaded, Error());
                Nav::logDownloadEvent(Nav::restored(t));
                continue;
            }
        }
        int status = t.status;
        Error error = t.error;
        // Interrupted discards become Failed so the user can retry the removal. Idle or
        // transferring tasks become Paused. Finalizing ones become Failed, keeping the stored
        // error's other fields and replacing only its code and message.
        if (t.discardRequested) {
            status = Failed;
            error = failure(QStringLiteral("DOWNLOAD_DISCARD_INTERRUPTED"),
                              QStringLiteral("Download removal was interrupted. Retry removal to complete cleanup."),
                              QStringLiteral("discard"));
        } else if (status == Idle || status == Resolving || status == Downloading) {
            status = Paused;
        } else if (isFinalizingStatus(status)) {
            status = Failed;
            error.code = QStringLiteral("VESPIRA_FINALIZE_INTERRUPTED");
            error.message = QStringLiteral("Vespira download finalization was interrupted before it completed.");
        }
        t.status = Idle; // the change below is a fresh transition, not one from the stored status
        updateTaskStatus(task, status, error);
        Nav::logDownloadEvent(Nav::restored(t));
    }
}
