// Opening completed downloads, their read state and the in-use markers of the Download Center page.
#include "ResourceCenterDownloadCenterView.h"

#include "CloudDownloadHistoryStore.h"
#include "DownloadCenterPaths.h"
#include "VespiraDownloadFailurePolicy.h"
#include "VespiraLog.h"
#include "VespiraRegions.h"

#include <TarsilonDownloadStorage.h>
#include <TarsilonResourceOpen.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <UxWidgets/UxLabel.h>

#include <QDir>
#include <QFileInfo>

using namespace ResourceCenterVespira;
using namespace ResourceCenterDownloadCenter;

QString ResourceCenterDownloadCenterView::itemStateText(const DownloadItem& item)
{
    return stateText(item);
}

QString ResourceCenterDownloadCenterView::itemLocationPath(const DownloadItem& item)
{
    return locationPath(item);
}

// Chooses the status-bar text for a failed open preparation. The order of checks matters: the
// conflict and repair codes and the "extract" and "save" stages come first and use failureMessage.
// For example, an error with stage "extract" and code VESPIRA_EXTRACT_FAILED gets failureMessage,
// not the extraction text further down.
QString ResourceCenterDownloadCenterView::openPreparationFailureText(const Error& error)
{
    const QString& code = error.code;
    // Compares the error code exactly, including letter case, against each listed literal and
    // stops at the first match.
    const auto is = [&code](std::initializer_list<const char*> codes) {
        for (const char* c : codes)
            if (code == QLatin1String(c))
                return true;
        return false;
    };
    // A matching stage takes priority over every code-specific branch below, whatever the code is.
    if (is({"VESPIRA_LEGACY_RESULT_CONFLICT", "VESPIRA_REPAIR_CHANGED"}) || error.stage == QLatin1String("extract")
        || error.stage == QLatin1String("save"))
        return failureMessage(error);
    if (is({"VESPIRA_DOWNLOAD_NOT_READY", "DOWNLOAD_MANIFEST_MISSING", "DOWNLOADED_FILE_MISSING"}))
        return tr("Vespira local data is incomplete. Download it again.");
    if (is({"VESPIRA_OPENABLE_FILE_NOT_FOUND"}))
        return tr("No supported 3DGS file was found in the Vespira archive.");
    if (is({"VESPIRA_EXTRACT_FAILED", "VESPIRA_ARCHIVE_LIBRARY_MISSING", "VESPIRA_ARCHIVE_LIBRARY_INVALID"})) {
        // A message made only of whitespace counts as empty, so the shorter text without details
        // is shown.
        const QString message = error.message.trimmed();
        return message.isEmpty() ? tr("Vespira local data could not be extracted.")
                                 : tr("Vespira local data could not be extracted: %1").arg(message);
    }
    if (is({"VESPIRA_OPEN_PATH_TOO_LONG"}))
        return tr("Vespira local file path is too long. Choose a shorter download folder and download it again.");
    if (is({"DIRECTORY_CREATE_FAILED", "FILE_COMMIT_FAILED", "FILE_WRITE_FAILED"}))
        return tr("Vespira local data could not be prepared for opening.");
    // Any other code, including an empty one, gets this generic text.
    return tr("Vespira local data could not be opened.");
}

// Finds a completed row, first by cloud version key and then by local path. A version match
// returns at once. The first path match is only remembered, so a version match later in the
// iteration still wins over it. Returns an empty key when nothing matches, and callers treat that
// as "not found".
QString ResourceCenterDownloadCenterView::findCompletedItemKey(int serviceRegion, const QString& accountScopeId,
                                                               const QString& cloudResourceId,
                                                               const QString& cloudVersion,
                                                               const QString& localPath) const
{
    const QString versionKey = makeCloudVersionKey(serviceRegion, accountScopeId, cloudResourceId, cloudVersion);
    // A blank or whitespace-only localPath turns path matching off, and then only the version key
    // can match.
    const QString path = localPath.trimmed().isEmpty() ? QString() : QDir::cleanPath(localPath);
    // The result folder is derived from the raw localPath and then cleaned, so rows can also match
    // by their containing folder rather than by the exact file.
    const QString folder = path.isEmpty() ? QString() : QDir::cleanPath(resultFolderForPath(localPath));
    QString byPath;
    for (auto it = m_table->items().constBegin(); it != m_table->items().constEnd(); ++it) {
        const DownloadItem& item = it.value();
        if (!item.completed)
            continue;
        if (!versionKey.isEmpty()
            && makeCloudVersionKey(item.serviceRegion, item.accountScopeId, item.cloudResourceId, item.cloudVersion)
                   == versionKey)
            return it.key();
        // Once a path candidate is held, the remaining rows are checked only for a version match.
        if (!byPath.isEmpty() || path.isEmpty())
            continue;
        // Paths compare case-sensitively here.
        if ((!item.localPath.trimmed().isEmpty() && QDir::cleanPath(item.localPath) == path)
            || (!item.directoryPath.trimmed().isEmpty() && !folder.isEmpty()
                && QDir::cleanPath(item.directoryPath) == folder))
            byPath = it.key();
    }
    return byPath;
}

// Marks the row read before acting on it. Completed rows that are not being deleted and whose
// deletion did not fail go to prepareCompletedDownload with both flags set. Other rows act as a
// toggle by status: Resolving or Downloading pauses, Paused resumes, Failed retries, and any other
// status does nothing.
void ResourceCenterDownloadCenterView::openItem(const QString& key)
{
    if (!m_table->contains(key))
        return;
    markItemRead(key);
    // The copy is taken after markItemRead, so it reflects a read state that was just cleared.
    const DownloadItem item = m_table->item(key);
    if (item.completed && !item.deleting && !item.deleteFailed) {
        prepareCompletedDownload(key, true, true);
        return;
    }
    switch (item.status) {
    case Resolving:
    case Downloading: emit pauseDownloadRequested(item.entryId); break;
    case Paused: emit resumeDownloadRequested(item.entryId); break;
    case Failed: emit retryDownloadRequested(item.entryId); break;
    default: break;
    }
}

// Clears the unread flag only when the row is unread and the storage reports a change. If the
// write fails or changes nothing, the row stays unread and no count signal is emitted.
void ResourceCenterDownloadCenterView::markItemRead(const QString& key)
{
    if (!m_table->contains(key))
        return;
    DownloadItem item = m_table->item(key);
    if (!item.unread || !persistDownloadItemRead(item))
        return;
    item.unread = false;
    upsert(item);
    emit unreadCompletedCountChanged(m_table->unreadCount());
}

// Writes the read state through TarsilonDownloadStorage. A failure is logged only when its error
// text differs from the last failure, so repeated identical failures stay silent until a success
// clears the remembered error. On success it starts a quiet history refresh and returns
// result.changed, so an unchanged record gives false.
bool ResourceCenterDownloadCenterView::persistDownloadItemRead(const DownloadItem& item)
{
    TarsilonDownloadStorage::Request request;
    request.operation = TarsilonDownloadStorage::MarkHistoryRead;
    request.recordId = item.recordId;
    request.completionId = item.downloadCompletionId;
    request.expectedRevision = -1;
    const TarsilonDownloadStorage::Result result = TarsilonDownloadStorage::invoke(request);
    if (!result.ok) {
        if (result.error != m_lastReadStateError) {
            qCWarning(lcVespira).noquote() << "Failed to persist download read state:" << item.recordId
                                           << result.error;
            m_lastReadStateError = result.error;
        }
        return false;
    }
    m_lastReadStateError.clear();
    refreshCompletedDownloads(false);
    return result.changed;
}

// Usage monitoring is off until the first call. Before that, refreshCurrentResourceUsageState
// returns early, even when it is called from showEvent. Later calls do nothing.
void ResourceCenterDownloadCenterView::activateRuntimeStateMonitoring()
{
    if (m_usageMonitoringActive)
        return;
    m_usageMonitoringActive = true;
    refreshCurrentResourceUsageState();
}

void ResourceCenterDownloadCenterView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Usage is queried again each time the page is shown, so the open and in-use markers catch up
    // with changes made while the page was hidden.
    refreshCurrentResourceUsageState();
    updateToolbarButtons();
}

// Both flags are cleared first, so every early return leaves the row neither current nor in use.
// When the path is already open (current), the second IsResourcePathInUse query is skipped by
// short-circuit evaluation.
void ResourceCenterDownloadCenterView::refreshItemUsage(DownloadItem& item) const
{
    item.inUse = false;
    item.current = false;
    if (!item.completed || item.preparing || item.deleting || item.deleteFailed)
        return;
    const QString directory = resultDirectoryOf(item);
    // A missing or non-directory result folder is never reported as in use.
    if (directory.isEmpty() || !QFileInfo(directory).isDir())
        return;
    item.current = ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::IsResourcePathOpen, directory);
    item.inUse = item.current || ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::IsResourcePathInUse,
                                                                              directory);
}

// Re-queries usage for each completed row. A row that is currently open and unread is marked read
// automatically. A row is written back only when one of its three flags changed. The unread count
// is emitted once, after the loop, if any row became read.
void ResourceCenterDownloadCenterView::refreshCurrentResourceUsageState()
{
    if (!m_usageMonitoringActive)
        return;
    bool anyChanged = false;
    bool anyRead = false;
    const QStringList keys = m_table->items().keys();
    for (const QString& key : keys) {
        DownloadItem item = m_table->item(key);
        if (!item.completed)
            continue;
        const bool wasInUse = item.inUse;
        const bool wasCurrent = item.current;
        const bool wasUnread = item.unread;
        refreshItemUsage(item);
        // persistDownloadItemRead runs only for rows that are current and unread, so the other
        // rows cause no storage writes.
        if (item.current && item.unread && persistDownloadItemRead(item)) {
            item.unread = false;
            anyRead = true;
        }
        if (item.inUse != wasInUse || item.current != wasCurrent || item.unread != wasUnread) {
            m_table->setUsage(key, item.inUse, item.current);
            upsert(item);
            anyChanged = true;
        }
    }
    if (anyChanged)
        updateSelectionActions();
    if (anyRead)
        emit unreadCompletedCountChanged(m_table->unreadCount());
}

// Drops the bookkeeping for one preparation operation and resets the row's preparing state and
// progress. The per-item operation entry is removed only if it still names this id, so a newer
// preparation started for the same row keeps its entry.
void ResourceCenterDownloadCenterView::forgetActiveDownload(const QString& operationId)
{
    const QString id = operationId.trimmed();
    m_openAfterPreparation.remove(id);
    const QString key = m_preparationItemKeys.take(id);
    if (key.isEmpty())
        return;
    if (m_preparationOperationIds.value(key) == id)
        m_preparationOperationIds.remove(key);
    if (!m_table->contains(key))
        return;
    DownloadItem item = m_table->item(key);
    item.preparing = false;
    item.materialization = MaterializationProgress();
    upsert(item);
}

// Handles the end of a preparation. The key and the open request are read before
// forgetActiveDownload, because that call erases both.
void ResourceCenterDownloadCenterView::applyMaterializationFinished(const CloudMaterializationService::Result& result)
{
    const QString operationId = result.operationId.trimmed();
    const QString key = m_preparationItemKeys.value(operationId);
    const bool open = m_openAfterPreparation.contains(operationId);
    forgetActiveDownload(operationId);
    if (key.isEmpty())
        return;
    const QString localPath = result.openablePath;
    // Success still counts as failure when the openable path is blank or is not an existing file.
    // For example, a non-failing result with an empty path takes the
    // VESPIRA_OPENABLE_FILE_NOT_FOUND branch and shows the "No supported 3DGS file" text.
    const bool failed = result.error.isFailure() || localPath.trimmed().isEmpty() || !QFileInfo(localPath).isFile();
    if (failed) {
        Error error = result.error;
        if (!error.isFailure())
            error.code = QStringLiteral("VESPIRA_OPENABLE_FILE_NOT_FOUND");
        if (m_table->contains(key)) {
            DownloadItem item = m_table->item(key);
            item.error = error;
            item.repairPlan = result.repairPlan;
            item.openPreparationFailed = true;
            upsert(item);
        }
        m_statusLabel->setText(openPreparationFailureText(error));
        m_statusLabel->setVisible(true);
        return;
    }
    m_statusLabel->clear();
    m_statusLabel->hide();
    refreshCompletedDownloads(false);
    // Only the service region comes from the table row. The other identity fields come from the
    // result.
    const DownloadItem item = m_table->item(key);
    TarsilonVespiraMaterializationRecovery::ReadyMaterialization ready;
    ready.serviceRegion = serviceRegionName(item.serviceRegion);
    ready.accountScopeId = result.accountScopeId;
    ready.cloudResourceId = result.cloudResourceId;
    ready.cloudVersion = result.cloudVersion;
    ready.localPath = result.openablePath;
    emit localMaterializationRestored(ready);
    // The resource is opened only when the preparation was registered with an open request. A
    // background preparation only emits the restored signal.
    if (open)
        ZornaEventManager::sendEvent(ZornaEventType::OpenResource,
                                     makeCloudOpenTarget({result.openablePath}, result.accountScopeId,
                                                         result.cloudResourceId, result.cloudVersion,
                                                         result.entryName));
}
