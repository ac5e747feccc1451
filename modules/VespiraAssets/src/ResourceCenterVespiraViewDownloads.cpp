// The cloud page's download flow: the download and stop questions, the folder check, opening downloaded
// results, the download notifications and the download state of the listed entries.
#include "ResourceCenterVespiraView.h"

#include "CloudDownloadHistoryStore.h"
#include "CloudDownloadManager.h"
#include "CloudDownloadPaths.h"
#include "DownloadCenterDialogs.h"
#include "ResourceCenterVespiraViewParts.h"
#include "VespiraDownloadConfirmDialog.h"
#include "VespiraDownloadFolderNotification.h"
#include "VespiraEntryDownloadState.h"
#include "VespiraNavigationLog.h"
#include "VespiraViewMessages.h"

#include <AppSettingsManager.h>
#include <DirAtlas.h>
#include <TarsilonExecDialog.h>
#include <ResourceCenterResourceCardDelegate.h>
#include <TarsilonResourceOpen.h>
#include <UxWidgets/UxIconButtonDelegate.h>
#include <UxWidgets/UxMessageDialog.h>
#include <UxWidgets/UxNotificationManager.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QFileInfo>
#include <QStandardItemModel>

using namespace ResourceCenterVespira;

void ResourceCenterVespiraView::connectDownloadFlow()
{
    m_downloadNotifications = new VespiraDownloadNotifications(this);
    VespiraDownloadNotifications::Hooks hooks;
    // With no callback set, the hook returns a default-constructed TargetState, so the
    // notifications never call an empty std::function. The lambda reads m_feedbackTarget at call
    // time, so a callback set after this connection is still used.
    hooks.feedbackTarget = [this](const CloudDownloadProgress& progress) {
        return m_feedbackTarget ? m_feedbackTarget(progress) : VespiraDownloadFeedbackPolicy::TargetState();
    };
    // Reads the flag on each call, so the notifications see the current visibility rather than the
    // value at connection time.
    hooks.downloadCenterVisible = [this] { return m_downloadCenterVisible; };
    hooks.activateNavigationNode = [this](const QByteArray& id) { activateNavigationNode(id); };
    m_downloadNotifications->setHooks(hooks);
    connect(m_downloadNotifications, &VespiraDownloadNotifications::downloadStartedNotificationViewRequested, this,
            &ResourceCenterVespiraView::downloadStartedNotificationViewRequested);
    connect(m_downloadNotifications, &VespiraDownloadNotifications::downloadFailureNotificationViewRequested, this,
            &ResourceCenterVespiraView::downloadFailureNotificationViewRequested);
    connect(m_downloadNotifications, &VespiraDownloadNotifications::downloadCompletedNotificationOpenRequested, this,
            &ResourceCenterVespiraView::downloadCompletedNotificationOpenRequested);
    connect(m_downloadNotifications, &VespiraDownloadNotifications::downloadCompletedNotificationViewRequested, this,
            &ResourceCenterVespiraView::downloadCompletedNotificationViewRequested);
    connect(m_downloadNotifications, &VespiraDownloadNotifications::downloadCompletedNotificationReadRequested, this,
            &ResourceCenterVespiraView::downloadCompletedNotificationReadRequested);
    // A card action carries only the model index and the action id, so the entry id is read back
    // from the item's EntryRole data. An invalid index or a missing action controller drops the
    // action silently.
    connect(m_cardDelegate, &UxPreviewCardDelegateBase::actionTriggered, this,
            [this](const UxPreviewCardActionContext& context) {
                if (!context.index.isValid() || !m_actionController)
                    return;
                m_actionController->handleAction(entryFromVariant(context.index.data(EntryRole)).entryId,
                                                 context.actionId);
            });
    connect(m_materializationService, &CloudMaterializationService::materializationFinished, this,
            &ResourceCenterVespiraView::handleMaterializationFinished);
    // handleDownloadRootChanged is called on the class, not on m_downloadNotifications. The
    // controller then recomputes each entry's download state, because local copies are judged
    // against the new root.
    connect(AppSettingsManager::instance(), &AppSettingsManager::vespiraDownloadRootDirectoryChanged, this, [this] {
        VespiraDownloadNotifications::handleDownloadRootChanged();
        if (m_controller)
            m_controller->refreshEntryDownloadStates();
    });
}

// Stores the callback that the feedbackTarget hook from connectDownloadFlow consults. An empty
// function makes that hook fall back to a default TargetState.
void ResourceCenterVespiraView::setDownloadFeedbackTargetCallback(
    std::function<VespiraDownloadFeedbackPolicy::TargetState(const CloudDownloadProgress&)> callback)
{
    m_feedbackTarget = std::move(callback);
}

// Passes this view as the dialog parent, and m_folderCheck as an optional override of the check,
// to the namespace function of the same name. notify decides whether a problem is shown to the
// user.
bool ResourceCenterVespiraView::ensureDownloadFolderUsable(qint64 fileSize, bool notify)
{
    return ResourceCenterVespira::ensureDownloadFolderUsable(fileSize, notify, this, m_folderCheck);
}

// Decides whether a download may start. An entry with a non-blank local copy path is always
// handled as a replacement, even when replace is false. A plain new download skips the dialog when
// the confirmation setting is off, and then only runs the folder check with a notification.
// Otherwise the dialog runs, and the method returns false on cancel or on a failed folder check.
// Replacements never change the configured root.
bool ResourceCenterVespiraView::confirmDownload(const Entry& entry, bool replace)
{
    // A path made only of whitespace counts as no copy; any other path is kept untrimmed, as
    // given.
    const QString existing = entry.localCopyPath.trimmed().isEmpty() ? QString() : entry.localCopyPath;
    const bool replaceMode = replace || !existing.isEmpty();
    QString managedRoot;
    // The root that the existing copy was downloaded under comes from its history record at
    // metadata.managedRootPath. A missing record or key leaves managedRoot empty.
    if (!existing.isEmpty()) {
        const QJsonObject record = CloudDownloadHistoryStore::readRecord(existing);
        managedRoot = record.value(QStringLiteral("metadata")).toObject().value(QStringLiteral("managedRootPath")).toString();
    }
    AppSettingsManager* settings = AppSettingsManager::instance();
    if (!replaceMode && !settings->getVespiraDownloadConfirmationEnabled())
        return ensureDownloadFolderUsable(entry.downloadFile.size, true);

    VespiraDownloadConfirmDialog::Setup setup;
    setup.replaceMode = replaceMode;
    setup.entryName = entry.name.trimmed().isEmpty() ? entry.entryId : entry.name;
    setup.existingCopyPath = existing;
    setup.managedRootPath = managedRoot;
    setup.configuredRoot = settings->getVespiraDownloadRootDirectory();
    setup.defaultRoot = DirAtlas::getDefaultVespiraDownloadRootDirPath();
    setup.fileSize = entry.downloadFile.size;
    setup.check = m_folderCheck;
    setup.normalizeFolder = [](const QString& chosen) { return normalizeDownloadRoot(chosen); };
    VespiraDownloadConfirmDialog dialog(setup, vespiraDialogParent(this));
    dialog.moveCenter();
    // Only result code 1 counts as confirmation; any other code, including closing the dialog,
    // cancels the download.
    const int result = tarsilonExecDialog<UxDialogPanel>(dialog);
    if (result != 1)
        return false;
    // A nonzero check result from the dialog leads to running the check again, to get a health
    // result for the notification. m_folderCheck is preferred, with the default check as fallback,
    // against the byte count that requiredDownloadBytes derives from the file size.
    if (dialog.runFolderCheck() != 0) {
        TarsilonVespiraDownloadFolderHealth::Result health =
            (m_folderCheck ? m_folderCheck : defaultDownloadFolderCheck())(dialog.folderUnderTest(),
                                                                           requiredDownloadBytes(setup.fileSize));
        VespiraDownloadFolderNotification::present(health, this, true);
        return false;
    }
    // Only a new download can store its chosen folder as the configured root, and only when it
    // differs from the current setting by exact string comparison.
    if (!replaceMode && dialog.chosenFolder() != setup.configuredRoot)
        settings->setVespiraDownloadRootDirectory(dialog.chosenFolder());
    return true;
}

// A status equal to Failed gets the retry wording; every other status gets the paused wording. The
// dialog has only two custom buttons: Keep (code 0, the default) and Delete (code 1, destructive).
// It returns true only when Delete is chosen, so closing the dialog keeps the temporary files.
bool ResourceCenterVespiraView::confirmTemporaryDataDeletion(int status)
{
    const bool failed = status == Failed;
    UxMessageDialog dialog(failed ? tr("Download Failed") : tr("Download Paused"),
                           failed ? tr("You can retry the download later. Delete temporary files to discard "
                                       "downloaded data.")
                                  : tr("You can resume the download later. Delete temporary files to discard "
                                       "downloaded data."),
                           QString(), QMessageBox::NoButton, QMessageBox::NoButton, vespiraDialogParent(this), 2);
    dialog.setMaskType(2);
    dialog.addCustomButton(tr("Keep"), 0, 1000);
    dialog.addCustomButton(tr("Delete"), 1, 1100, UxActionSemanticDestructive);
    dialog.setDefaultButton(0);
    return tarsilonExecDialog<UxMessageDialog>(dialog) == 1;
}

// Returns true only when the repair dialog ends with code 1; any other ending declines the plan.
bool ResourceCenterVespiraView::confirmRepairPlan(const CloudMaterializationService::RepairPlan& plan)
{
    VespiraMaterializationRepairDialog dialog(plan, this);
    return tarsilonExecDialog<UxMessageDialog>(dialog) == 1;
}

// Shows a five-second message bar built from the title, text and kind mapped for the error code. A
// tokenized text has the request's display name substituted, or "this item" when that name is
// blank, and its plain form also becomes info.text. Only positive ids from the notification
// manager are stored in m_notificationIds.
void ResourceCenterVespiraView::presentRecentDownloadFailure(const RecentDownloadRequest& request, const Error& error)
{
    const RecentDownloadFailureText failure = recentDownloadFailureText(error.code);
    MessageBarInfo info;
    info.title = failure.title;
    if (failure.tokenized) {
        info.inlineTextUsed = true;
        info.inlineText = UxNotificationInlineText(
            failure.text, {request.displayName.trimmed().isEmpty() ? tr("this item") : request.displayName});
        info.text = info.inlineText.getPlainText();
    } else {
        info.text = failure.text;
    }
    info.type = failure.kind;
    info.displayTime = 5000;
    info.maxTextLines = 0; // names a file or item: it shows whole, however long
    const int id = UxNotificationManager::getInstance()->notificationInterface(info);
    if (id > 0)
        m_notificationIds.insert(id);
}

QString ResourceCenterVespiraView::userMessageForError(const Error& error)
{
    return ResourceCenterVespira::userMessageForError(error);
}

// Opens only entries in download state 5, and only when a materialization service exists. A blank
// or vanished local path makes the controller recompute download states, and the not-found message
// is shown instead. Otherwise the followed progress is reset, and the new request id replaces any
// earlier one as the only id that handleMaterializationFinished will accept.
void ResourceCenterVespiraView::openLocalResult(const Entry& entry)
{
    if (!m_materializationService || entry.downloadState != 5)
        return;
    const QString path = entry.localPath;
    if (path.trimmed().isEmpty() || !QFileInfo::exists(path)) {
        if (m_controller)
            m_controller->refreshEntryDownloadStates();
        Error missing;
        missing.code = QStringLiteral("VESPIRA_OPENABLE_FILE_NOT_FOUND");
        m_descriptionText = userMessageForError(missing);
        refreshDescriptionLabel();
        return;
    }
    m_transientStatusText = tr("Preparing Vespira local data...");
    refreshDescriptionLabel();
    m_followedMaterialization = MaterializationProgress();
    m_followedMaterializationId = m_materializationService->requestOpenableFile(entry, QJsonObject());
}

// Once the id matches, m_followedMaterializationId is cleared before any other step, so a second
// result carrying the same id is dropped as well. Failures and missing paths end with an error
// message in the description. A usable file is announced through localMaterializationRestored and
// then sent as an OpenResource event.
void ResourceCenterVespiraView::handleMaterializationFinished(const CloudMaterializationService::Result& result)
{
    // Only the open the user asked for last opens its file: an earlier request's late result would
    // replace the model chosen after it.
    if (result.operationId.isEmpty() || result.operationId != m_followedMaterializationId) {
        // The isEmpty test is needed because m_followedMaterializationId is empty whenever nothing
        // is followed; without it, a result with no id would match and open a file.
        navLog(QStringLiteral("view.openResultDropped operationId=%1").arg(result.operationId));
        return;
    }
    m_followedMaterializationId.clear();
    m_followedMaterialization = MaterializationProgress();
    if (result.error.isFailure()) {
        m_transientStatusText.clear();
        m_descriptionText = userMessageForError(result.error);
        refreshDescriptionLabel();
        return;
    }
    const QString path = result.openablePath;
    const QFileInfo file(path);
    // isFile also rejects a directory; openLocalResult tests only that the path exists.
    if (path.trimmed().isEmpty() || !file.exists() || !file.isFile()) {
        m_transientStatusText.clear();
        Error missing;
        missing.code = QStringLiteral("VESPIRA_OPENABLE_FILE_NOT_FOUND");
        m_descriptionText = userMessageForError(missing);
        refreshDescriptionLabel();
        return;
    }
    TarsilonVespiraMaterializationRecovery::ReadyMaterialization ready;
    ready.accountScopeId = result.accountScopeId;
    ready.cloudResourceId = result.cloudResourceId;
    ready.cloudVersion = result.cloudVersion;
    ready.localPath = path;
    // Listeners receive the ready copy's account scope, resource id, version and path before the
    // open request goes out.
    emit localMaterializationRestored(ready);
    m_transientStatusText = tr("Opening Vespira local data...");
    refreshDescriptionLabel();
    TarsilonResourceOpen::OpenTarget target;
    target.kind = TarsilonResourceOpen::Model;
    target.origin = TarsilonResourceOpen::VespiraLocal;
    target.openMode = TarsilonResourceOpen::CurrentWindow;
    target.source = TarsilonResourceOpen::VespiraView;
    target.paths = QStringList{path};
    target.cloudAccountScopeId = result.accountScopeId;
    target.cloudResourceId = result.cloudResourceId;
    target.cloudVersion = result.cloudVersion;
    // A blank entry name falls back to "Vespira result" as the display name.
    target.displayName = result.entryName.trimmed().isEmpty() ? tr("Vespira result") : result.entryName;
    ZornaEventManager::sendEvent(ZornaEventType::OpenResource, target);
    m_transientStatusText.clear();
    refreshDescriptionLabel();
}

// Merges one progress update into up to three copies of the entry: the m_entries list, the card
// model item and the table row. The models hold Entry values, so each copy is merged separately
// and written back. Only the first match in each place is updated. A blank id is ignored, and only
// the progress id is trimmed before comparing.
void ResourceCenterVespiraView::applyDownloadProgress(const CloudDownloadProgress& progress)
{
    const QString id = progress.entryId.trimmed();
    if (id.isEmpty())
        return;
    for (Entry& entry : m_entries) {
        if (entry.entryId == id) {
            mergeDownloadProgress(progress, entry);
            break;
        }
    }
    for (int row = 0; row < m_cardModel->rowCount(); ++row) {
        QStandardItem* item = m_cardModel->item(row);
        // A missing item yields an entry converted from an empty QVariant, whose id does not
        // match, so the row is skipped.
        Entry entry = entryFromVariant(item ? item->data(EntryRole) : QVariant());
        if (entry.entryId != id)
            continue;
        mergeDownloadProgress(progress, entry);
        // The merged entry and a card view model rebuilt from it are written together, so the card
        // shows the new progress and not the old view model.
        m_cardModel->setItemData(m_cardModel->index(row, 0),
                                 {{EntryRole, QVariant::fromValue(entry)},
                                  {CardViewModelRole, QVariant::fromValue(cardViewModelForEntry(entry))}});
        break;
    }
    for (int row = 0; row < m_tableModel->rowCount(); ++row) {
        Entry entry = entryFromVariant(m_tableModel->index(row, 0).data(EntryRole));
        if (entry.entryId != id)
            continue;
        mergeDownloadProgress(progress, entry);
        // Every column's item holds its own Entry copy, so each one is rewritten. The status and
        // action columns then get a fresh presentation and fresh buttons.
        for (int column = 0; column < m_tableModel->columnCount(); ++column) {
            if (QStandardItem* item = m_tableModel->item(row, column))
                item->setData(QVariant::fromValue(entry), EntryRole);
        }
        refreshTableRowActions(row, entry);
        break;
    }
}

// Ignores rows out of range. The interaction presentation is stored under InteractionRole in
// columns 5 and 6, where the status delegate reads it. Column 6 also gets its icon buttons, whose
// choice depends on whether the download manager reports the entry as repairable; with no manager,
// it is not.
void ResourceCenterVespiraView::refreshTableRowActions(int row, const Entry& entry)
{
    if (row < 0 || row >= m_tableModel->rowCount())
        return;
    const ResourceCenterVespiraEntryInteractionPresentation presentation = entryInteractionPresentation(entry);
    for (int column : {5, 6}) {
        if (QStandardItem* item = m_tableModel->item(row, column))
            item->setData(QVariant::fromValue(presentation), InteractionRole);
    }
    const bool canRepair = m_downloadManager && m_downloadManager->canRepairDownload(entry.entryId);
    if (QStandardItem* actions = m_tableModel->item(row, 6))
        UxIconButtonDelegate::setIconDataToItem(actions, tableRowActionButtons(entry, canRepair), Qt::AlignCenter);
}
