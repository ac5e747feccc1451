/*
 * Turns the cloud page's download requests into calls on the download manager and the browsing
 * controller, asking the user through the page's callbacks. A request needing a session runs at
 * once when signed in; otherwise it is stored as the one pending request and sign-in is requested.
 * resumePendingAfterSignIn replays it, and clearPendingRequests drops it. Deletions are counted
 * per batch, with deferred discards finished by queued progress signals. Repair questions from the
 * manager are asked one at a time from a queue.
 */
#include "ResourceCenterVespiraDownloadActionController.h"

#include "CloudDownloadManager.h"
#include "ResourceCenterVespiraSessionAdapter.h"

#include <QDebug>

using namespace ResourceCenterVespira;

ResourceCenterVespiraDownloadActionController::ResourceCenterVespiraDownloadActionController(
    ResourceCenterVespiraController* browsingController, ResourceCenterVespiraSessionAdapter* sessionAdapter,
    CloudDownloadManager* downloadManager, Callbacks callbacks, QObject* parent)
    : QObject(parent)
    , m_browsingController(browsingController)
    , m_sessionAdapter(sessionAdapter)
    , m_downloadManager(downloadManager)
    , m_callbacks(std::move(callbacks))
{
    if (browsingController) {
        // Direct connection, so a resolved recent download is handled inside the browsing
        // controller's emit.
        connect(browsingController, &ResourceCenterVespiraController::recentDownloadResolved, this,
                &ResourceCenterVespiraDownloadActionController::handleRecentDownloadResolved);
        // Queued, so deferred-discard progress is handled from the event loop after the emitter
        // returns, never inside removeActiveDownload's own call.
        connect(browsingController, &ResourceCenterVespiraController::downloadProgressChanged, this,
                &ResourceCenterVespiraDownloadActionController::handleDownloadProgress, Qt::QueuedConnection);
    }
    if (downloadManager) {
        // Queued, so the repair dialog opens from the event loop rather than inside the manager's
        // emit.
        connect(downloadManager, &CloudDownloadManager::repairConfirmationRequested, this,
                &ResourceCenterVespiraDownloadActionController::enqueueRepairConfirmation, Qt::QueuedConnection);
    }
}

ResourceCenterVespiraDownloadActionController::~ResourceCenterVespiraDownloadActionController()
{
    *m_alive = false;
}

SessionSnapshot ResourceCenterVespiraDownloadActionController::currentSnapshot() const
{
    return m_sessionAdapter ? m_sessionAdapter->sessionSnapshot() : SessionSnapshot();
}

bool ResourceCenterVespiraDownloadActionController::hasPendingRequest() const
{
    return !m_pendingActionEntryId.isEmpty() || !m_pendingResumeEntryIds.isEmpty() || m_hasPendingRecentRequest;
}

ResourceCenterVespiraDownloadActionController::Entry
ResourceCenterVespiraDownloadActionController::entryForId(const QString& entryId) const
{
    // The page's lookup is tried first; an entry with a blank id counts as not found and falls
    // back to the browsing controller's known entries.
    Entry entry = m_callbacks.findEntry ? m_callbacks.findEntry(entryId) : Entry();
    if (entry.entryId.trimmed().isEmpty() && m_browsingController)
        entry = m_browsingController->knownEntry(entryId);
    return entry;
}

// Trims each id, drops empty ones and duplicates, and keeps first-seen order: {" a", "", "a", "b"}
// becomes {"a", "b"}.
QStringList ResourceCenterVespiraDownloadActionController::normalizedIds(const QStringList& ids) const
{
    QStringList out;
    for (const QString& id : ids) {
        const QString trimmed = id.trimmed();
        if (!trimmed.isEmpty() && !out.contains(trimmed))
            out.append(trimmed);
    }
    return out;
}

void ResourceCenterVespiraDownloadActionController::askForSignIn()
{
    // While a sign-in is already under way, the stored request is kept and waits for
    // resumePendingAfterSignIn.
    if (currentSnapshot().state == SigningIn)
        return;
    const SignInRequestResult answer = m_callbacks.requestSignIn ? m_callbacks.requestSignIn() : SignInUnavailable;
    // Completed replays the request now, Pending keeps it for later, and any other answer
    // (including an empty callback's SignInUnavailable) discards it.
    if (answer == SignInCompleted)
        resumePendingAfterSignIn();
    else if (answer != SignInPending)
        clearPendingRequests();
}

bool ResourceCenterVespiraDownloadActionController::ensureSignedIn(const QString& entryId, const QString& action)
{
    if (currentSnapshot().state == SignedIn)
        return true;
    // Only one kind of pending request is kept, so resume ids and a recent request are dropped
    // before this action is stored.
    m_pendingResumeEntryIds.clear();
    m_pendingRecentRequest = {};
    m_hasPendingRecentRequest = false;
    m_pendingActionEntryId = entryId.trimmed();
    m_pendingActionName = action;
    askForSignIn();
    return false;
}

void ResourceCenterVespiraDownloadActionController::handleAction(const QString& entryId, const QString& action)
{
    const QString id = entryId.trimmed();
    if (!m_browsingController || id.isEmpty())
        return;
    // Only "download" and "retry-download" check the session here; resume checks it inside
    // resumeDownloads, while pause and stop work without a session.
    if (action == QLatin1String("download")) {
        if (ensureSignedIn(id, action))
            startDownloadAction(id);
    } else if (action == QLatin1String("pause-download")) {
        pauseDownload(id);
    } else if (action == QLatin1String("resume-download")) {
        resumeDownloads({id});
    } else if (action == QLatin1String("stop-download")) {
        stopDownload(id, Idle);
    } else if (action == QLatin1String("retry-download")) {
        retryAction(id);
    } else if (action == QLatin1String("open-current-window")) {
        const Entry entry = entryForId(id);
        if (!entry.entryId.trimmed().isEmpty() && m_callbacks.openEntry)
            m_callbacks.openEntry(entry);
    }
}

void ResourceCenterVespiraDownloadActionController::startDownloadAction(const QString& entryId)
{
    const Entry entry = entryForId(entryId);
    if (entry.entryId.trimmed().isEmpty())
        return;
    // Existing local copies found by the manager decide two things: the path shown in the
    // confirmation, and whether the folder check is skipped.
    const QStringList existing = m_downloadManager ? m_downloadManager->findExistingLocalCopies(entry) : QStringList();
    Entry copy = entry;
    copy.localCopyPath = existing.isEmpty() ? QString() : existing.first();
    if (!m_callbacks.confirmDownload || !m_callbacks.confirmDownload(copy, !existing.isEmpty()))
        return;
    // The download folder is checked only when no local copy exists, with the file's size as the
    // space required.
    if (copy.localCopyPath.isEmpty()
        && (!m_callbacks.ensureDownloadFolderReady || !m_callbacks.ensureDownloadFolderReady(entry.downloadFile.size)))
        return;
    QString taskId;
    CloudDownloadManager* manager = m_browsingController ? m_browsingController->downloadManager() : nullptr;
    // The manager is taken from the browsing controller, not the constructor argument, and only
    // entries of kind 2 start a task.
    if (manager && entry.kind == 2 && !entry.entryId.trimmed().isEmpty())
        taskId = manager->startDownload(entry, existing, QString());
    // An empty task id means nothing started, so no notice is sent.
    if (!taskId.trimmed().isEmpty() && m_callbacks.notifyDownloadStarted)
        m_callbacks.notifyDownloadStarted(entry, taskId);
}

void ResourceCenterVespiraDownloadActionController::retryAction(const QString& entryId)
{
    if (m_downloadManager) {
        const CloudDownloadManager::TaskRef task = m_downloadManager->findTask(entryId, QString(), 0);
        // A task whose discard was requested is not retried; retrying it becomes a confirmed
        // deletion instead.
        if (task && task->discardRequested) {
            requestConfirmedActiveDownloadsDelete({entryId});
            return;
        }
    }
    if (!ensureSignedIn(entryId, QStringLiteral("retry-download")))
        return;
    // A repairable download is retried without the download confirmation or the folder check.
    if (m_downloadManager && m_downloadManager->canRepairDownload(entryId)) {
        m_browsingController->retryFailedDownload(entryId);
        return;
    }
    const Entry entry = entryForId(entryId);
    const bool found = !entry.entryId.trimmed().isEmpty();
    // The confirmation is asked only when the entry is known; an unknown entry skips it and checks
    // the folder with size -1.
    if (found && (!m_callbacks.confirmDownload || !m_callbacks.confirmDownload(entry, false)))
        return;
    if (!m_callbacks.ensureDownloadFolderReady
        || !m_callbacks.ensureDownloadFolderReady(found ? entry.downloadFile.size : -1))
        return;
    m_browsingController->retryFailedDownload(entryId);
}

void ResourceCenterVespiraDownloadActionController::retryDownload(const QString& entryId)
{
    handleAction(entryId, QStringLiteral("retry-download"));
}

bool ResourceCenterVespiraDownloadActionController::pauseDownload(const QString& entryId)
{
    const QString id = entryId.trimmed();
    if (!m_browsingController || id.isEmpty())
        return false;
    CloudDownloadManager* manager = m_browsingController->downloadManager();
    // When the manager is missing or refuses the pause, the page is told the download is being
    // saved and false is returned.
    if (manager && manager->pauseDownload(id))
        return true;
    if (m_callbacks.notifyDownloadBeingSaved)
        m_callbacks.notifyDownloadBeingSaved();
    return false;
}

void ResourceCenterVespiraDownloadActionController::resumeDownload(const QString& entryId)
{
    resumeDownloads({entryId});
}

void ResourceCenterVespiraDownloadActionController::resumeDownloads(const QStringList& entryIds)
{
    const QStringList ids = normalizedIds(entryIds);
    if (ids.isEmpty() || !m_browsingController)
        return;
    // Resuming needs a session; the ids are otherwise merged into the pending resume list, so two
    // calls before sign-in resume both sets.
    if (currentSnapshot().state == SignedIn) {
        resumeNow(ids);
        return;
    }
    m_pendingActionEntryId.clear();
    m_pendingActionName.clear();
    m_pendingRecentRequest = {};
    m_hasPendingRecentRequest = false;
    m_pendingResumeEntryIds = normalizedIds(m_pendingResumeEntryIds + ids);
    askForSignIn();
}

void ResourceCenterVespiraDownloadActionController::resumeNow(const QStringList& entryIds)
{
    // The folder check uses -1 because the sizes of the resumed downloads are not looked up.
    if (!m_callbacks.ensureDownloadFolderReady || !m_callbacks.ensureDownloadFolderReady(-1))
        return;
    CloudDownloadManager* manager = m_browsingController ? m_browsingController->downloadManager() : nullptr;
    if (!manager)
        return;
    for (const QString& id : entryIds)
        manager->resumeDownload(id);
}

void ResourceCenterVespiraDownloadActionController::stopDownload(const QString& entryId,
                                                                  CloudDownloadStatus knownStatus)
{
    const QString id = entryId.trimmed();
    // Without a confirmStop callback nothing happens, since a stop always needs the user's answer.
    if (id.isEmpty() || !m_browsingController || !m_callbacks.confirmStop)
        return;
    CloudDownloadManager* manager = m_browsingController->downloadManager();
    // The status is resolved in order: the live task's status, then the caller's knownStatus, then
    // the entry's downloadState, where 3 maps to Paused and 4 to Failed.
    int status = Idle;
    if (manager) {
        if (const CloudDownloadManager::TaskRef task = manager->findTask(id, QString(), 0))
            status = task->status;
    }
    if (status == Idle && knownStatus != Idle)
        status = knownStatus;
    if (status == Idle) {
        const int state = entryForId(id).downloadState;
        if (state == 3)
            status = Paused;
        else if (state == 4)
            status = Failed;
    }
    // A download still running is paused before the question; if the pause fails, the stop is
    // abandoned with the being-saved notice.
    if (status != Paused && status != Failed) {
        if (!manager || !manager->pauseDownload(id)) {
            if (m_callbacks.notifyDownloadBeingSaved)
                m_callbacks.notifyDownloadBeingSaved();
            return;
        }
        status = Paused;
    }
    // The dialog receives Paused or Failed only; a yes deletes the download through the batch
    // path.
    if (m_callbacks.confirmStop(static_cast<CloudDownloadStatus>(status)))
        requestConfirmedActiveDownloadsDelete({id});
}

void ResourceCenterVespiraDownloadActionController::requestConfirmedActiveDownloadsDelete(const QStringList& entryIds)
{
    if (!m_browsingController)
        return;
    const QStringList ids = normalizedIds(entryIds);
    if (ids.isEmpty())
        return;
    // The batch is stored before the loop so finishDeletion can find it even when every id
    // finishes at once. For example, with ids {a, b, c}: a fails, so remaining goes from 3 to 2; b
    // is deleted at once, so it goes to 1 and b is recorded; c gets a request id and waits. The
    // Canceled progress for c brings remaining to 0, and the notice lists b and c.
    const quint64 batchId = ++m_deletionBatchCounter;
    m_deletionBatches.insert(batchId, DeletionBatch{ids.size(), {}});
    for (const QString& id : ids) {
        const QString name = entryForId(id).name.trimmed();
        const QString displayName = name.isEmpty() ? id : name;
        QString requestId;
        // A non-empty request id means the discard finishes later and is matched by
        // handleDownloadProgress; an empty one means it is already done.
        if (!m_browsingController || !m_browsingController->removeActiveDownload(id, &requestId)) {
            qWarning() << "Failed to delete confirmed active download:" << id;
            finishDeletion(batchId, false, displayName);
        } else if (!requestId.isEmpty()) {
            m_pendingDeletions.insert(requestId, PendingDeletion{batchId, displayName});
        } else {
            finishDeletion(batchId, true, displayName);
        }
    }
}

void ResourceCenterVespiraDownloadActionController::handleDownloadProgress(const CloudDownloadProgress& progress)
{
    // Only final Canceled or Failed progress can settle a deferred discard: Canceled counts as
    // deleted, Failed as not deleted.
    if (progress.status != Canceled && progress.status != Failed)
        return;
    const auto pending = m_pendingDeletions.find(progress.discardRequestId);
    if (progress.discardRequestId.isEmpty() || pending == m_pendingDeletions.end())
        return;
    const PendingDeletion deletion = *pending;
    m_pendingDeletions.erase(pending);
    const QString name = progress.displayName.trimmed();
    // The name carried by the progress is preferred; the name recorded at request time is used
    // when it is blank.
    finishDeletion(deletion.batchId, progress.status == Canceled, name.isEmpty() ? deletion.displayName : name);
}

void ResourceCenterVespiraDownloadActionController::finishDeletion(quint64 batchId, bool deleted, const QString& name)
{
    const auto batch = m_deletionBatches.find(batchId);
    if (batch == m_deletionBatches.end())
        return;
    if (deleted)
        batch->deletedNames.append(name);
    // The batch is reported once, after its last id settles, and only when at least one deletion
    // succeeded.
    if (--batch->remaining > 0)
        return;
    const QStringList names = batch->deletedNames;
    m_deletionBatches.erase(batch);
    if (!names.isEmpty() && m_callbacks.notifyDownloadsDeleted)
        m_callbacks.notifyDownloadsDeleted(names);
}

void ResourceCenterVespiraDownloadActionController::requestRecentDownload(const RecentDownloadRequest& request)
{
    // A request without account scope, resource id or version is refused at once with
    // RECENT_DOWNLOAD_IDENTITY_INVALID, signed in or not.
    if (!m_browsingController || request.accountScopeId.trimmed().isEmpty()
        || request.cloudResourceId.trimmed().isEmpty() || request.cloudVersion.trimmed().isEmpty()) {
        if (m_callbacks.reportRecentDownloadFailure) {
            Error error;
            error.code = QStringLiteral("RECENT_DOWNLOAD_IDENTITY_INVALID");
            m_callbacks.reportRecentDownloadFailure(request, error);
        }
        return;
    }
    if (currentSnapshot().state == SignedIn) {
        m_browsingController->resolveRecentDownload(request);
        return;
    }
    m_pendingActionEntryId.clear();
    m_pendingActionName.clear();
    m_pendingResumeEntryIds.clear();
    m_pendingRecentRequest = request;
    m_hasPendingRecentRequest = true;
    askForSignIn();
}

void ResourceCenterVespiraDownloadActionController::handleRecentDownloadResolved(const RecentDownloadRequest& request,
                                                                                  const Entry& entry,
                                                                                  const Error& error)
{
    // A resolution with no entry id is reported as a failure even when the error is not one,
    // passing that error along.
    if (error.isFailure() || entry.entryId.trimmed().isEmpty()) {
        if (m_callbacks.reportRecentDownloadFailure)
            m_callbacks.reportRecentDownloadFailure(request, error);
        return;
    }
    const QStringList existing = m_downloadManager ? m_downloadManager->findExistingLocalCopies(entry) : QStringList();
    Entry copy = entry;
    // The request's own local path wins over copies found by the manager, and either of them
    // counts as an existing copy for the confirmation.
    copy.localCopyPath = !request.localPath.isEmpty() ? request.localPath
                         : existing.isEmpty()         ? QString()
                                                      : existing.first();
    if (!m_callbacks.confirmDownload
        || !m_callbacks.confirmDownload(copy, !existing.isEmpty() || !request.localPath.isEmpty()))
        return;
    if (copy.localCopyPath.isEmpty()
        && (!m_callbacks.ensureDownloadFolderReady || !m_callbacks.ensureDownloadFolderReady(entry.downloadFile.size)))
        return;
    // The manager receives the request's path (possibly empty) and the recent version. Found
    // copies are handed over for replacement only when the request names no local path.
    Entry handed = entry;
    handed.localCopyPath = request.localPath;
    const QStringList replace = request.localPath.isEmpty() ? existing : QStringList();
    QString taskId;
    CloudDownloadManager* manager = m_browsingController ? m_browsingController->downloadManager() : nullptr;
    if (manager && handed.kind == 2 && !handed.entryId.trimmed().isEmpty())
        taskId = manager->startDownload(handed, replace, request.cloudVersion);
    if (!taskId.trimmed().isEmpty() && m_callbacks.notifyDownloadStarted)
        m_callbacks.notifyDownloadStarted(entry, taskId);
}

void ResourceCenterVespiraDownloadActionController::resumePendingAfterSignIn()
{
    if (currentSnapshot().state != SignedIn)
        return;
    // The pending request is copied and cleared before it is replayed, because replaying can store
    // a new pending request when the session changes again.
    const QString entryId = m_pendingActionEntryId.trimmed();
    const QString action = m_pendingActionName.trimmed();
    const QStringList resumeIds = m_pendingResumeEntryIds;
    const RecentDownloadRequest recent = m_pendingRecentRequest;
    const bool hasRecent = m_hasPendingRecentRequest;
    clearPendingRequests();
    // Only one kind is ever pending; the recent request is checked first, then a single action,
    // then resume ids.
    if (hasRecent)
        requestRecentDownload(recent);
    else if (resumeIds.isEmpty()) {
        if (!entryId.isEmpty() && !action.isEmpty())
            handleAction(entryId, action);
    } else {
        resumeNow(resumeIds);
    }
}

void ResourceCenterVespiraDownloadActionController::clearPendingRequests()
{
    m_pendingActionEntryId.clear();
    m_pendingActionName.clear();
    m_pendingResumeEntryIds.clear();
    m_pendingRecentRequest = {};
    m_hasPendingRecentRequest = false;
}

void ResourceCenterVespiraDownloadActionController::enqueueRepairConfirmation(const QString& entryId,
                                                                               const QString& attemptToken,
                                                                               const QJsonObject& plan)
{
    // A request that arrives while a dialog is open, from a nested event loop, is only queued; the
    // outer loop already draining will ask it next.
    m_repairQueue.append(RepairRequest{entryId, attemptToken, plan});
    if (m_drainingRepairQueue)
        return;
    m_drainingRepairQueue = true;
    const std::shared_ptr<bool> alive = m_alive;
    while (!m_repairQueue.isEmpty()) {
        const RepairRequest request = m_repairQueue.takeFirst();
        QPointer<CloudDownloadManager> manager = m_downloadManager;
        bool answer = false;
        // A request the manager no longer waits for is not asked, but it still gets
        // applyRepairDecision with false.
        if (manager && manager->isRepairConfirmationPending(request.entryId, request.attemptToken)) {
            // A copy: the callback may outlive a controller destroyed inside its dialog.
            const auto confirm = m_callbacks.confirmRepair;
            answer = confirm && confirm(request.plan);
            if (!*alive)
                return; // destroyed while the question was open
        }
        // The local QPointer notices a manager destroyed while the dialog was open.
        if (manager)
            manager->applyRepairDecision(request.entryId, request.attemptToken, answer);
        if (!*alive)
            return;
    }
    // Reached only when the queue is empty and the controller is still alive, so later requests
    // start a new drain.
    m_drainingRepairQueue = false;
}

#include "moc_ResourceCenterVespiraDownloadActionController.cpp"
