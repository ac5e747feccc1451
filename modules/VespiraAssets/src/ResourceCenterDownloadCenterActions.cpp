// Row actions, the toolbar, the context menu, record removal with undo and the selection-driven state of the
// Download Center page.
#include "ResourceCenterDownloadCenterView.h"

#include "CloudDownloadHistoryStore.h"
#include "DownloadCenterDialogs.h"
#include "DownloadCenterPaths.h"
#include "DownloadFilterProxyModel.h"
#include "ResourceCenterDownloadItemDelegate.h"
#include "VespiraDownloadFolderNotification.h"
#include "VespiraDownloadReplacementTransaction.h"
#include "VespiraLog.h"
#include "VespiraNavigationLog.h"

#include <AppSettingsManager.h>
#include <DirAtlas.h>
#include <ResourceCenterStateView.h>
#include <TarsilonDownloadStorage.h>
#include <TarsilonExecDialog.h>
#include <TarsilonLayoutIds.h>
#include <TarsilonVespiraDownloadFolderHealth.h>
#include <ZornaEvent/ZornaEventManager.h>
#include <os/DesktopOpener.h>

#include <UxWidgets/UxDropDownButton.h>
#include <UxWidgets/UxHintButton.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxLineEdit.h>
#include <UxWidgets/UxListView.h>
#include <UxWidgets/UxMenu.h>
#include <UxWidgets/UxMessageDialog.h>
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxSelectorWidget.h>
#include <UxWidgets/UxStyleButton.h>

#include <QAction>
#include <QGuiApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLayout>
#include <QPointer>
#include <QRunnable>
#include <QStackedLayout>
#include <QStandardItemModel>
#include <QThreadPool>
#include <QUrl>
#include <QUuid>

#include <functional>

using namespace ResourceCenterVespira;
using namespace ResourceCenterDownloadCenter;

namespace {

// The body of a record removal notification: the one record's name as a strong token, or the count.
UxNotificationInlineText undoNotificationText(const QString& firstName)
{
    // One record: its name becomes a single strong token in the notification's inline text.
    UxNotificationInlineText text;
    text.appendStrongToken(firstName);
    return text;
}

QString undoNotificationText(int recordCount)
{
    // Plural form chosen by %n, translated in the view's context so it matches the view's own tr()
    // strings.
    return QCoreApplication::translate("ResourceCenterDownloadCenterView", "%n record(s)", nullptr, recordCount);
}

QString newOperationToken()
{
    // A fresh UUID without braces. Removals made with one token are restored together by
    // RestoreHistory with the same token.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

int widthOf(const QWidget* widget)
{
    // A null widget counts as 0 px, so missing toolbar parts shrink the estimate instead of
    // crashing.
    return widget ? widget->sizeHint().width() : 0;
}

} // namespace

bool ResourceCenterDownloadCenterView::completedPageVisible() const
{
    // Index 0 is the completed page; the active page is index 1, as the badge calls in
    // updateUnreadBadge show.
    return m_selector && m_selector->getCurrentIndex() == 0;
}

// Blank paths and "." are never treated as in use. Anything else is answered synchronously by
// whichever handler serves IsResourcePathInUse.
bool ResourceCenterDownloadCenterView::isPathInUse(const QString& path) const
{
    if (path.trimmed().isEmpty())
        return false;
    const QString cleaned = QDir::cleanPath(path);
    if (cleaned == QLatin1String("."))
        return false;
    return ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::IsResourcePathInUse, cleaned);
}

// The recorded directory takes precedence; otherwise the manifest's folder is used. Empty when
// neither is known, which the deletion paths treat as "cannot delete".
QString ResourceCenterDownloadCenterView::resultDirectoryOf(const DownloadItem& item) const
{
    if (!item.directoryPath.trimmed().isEmpty())
        return QDir::cleanPath(item.directoryPath);
    if (!item.manifestPath.trimmed().isEmpty())
        return QFileInfo(item.manifestPath).absolutePath();
    return QString();
}

void ResourceCenterDownloadCenterView::wireRowActions()
{
    // Each delegate is parented to its list and ends with it; both report row buttons through
    // handleItemAction.
    m_activeDelegate = new ResourceCenterDownloadItemDelegate(m_activeList);
    m_completedDelegate = new ResourceCenterDownloadItemDelegate(m_completedList);
    m_activeList->setItemDelegate(m_activeDelegate);
    m_completedList->setItemDelegate(m_completedDelegate);
    for (ResourceCenterDownloadItemDelegate* delegate : {m_activeDelegate, m_completedDelegate})
        connect(delegate, &ResourceCenterDownloadItemDelegate::actionTriggered, this,
                &ResourceCenterDownloadCenterView::handleItemAction);
    for (UxListView* list : {m_activeList, m_completedList}) {
        connect(list, &QAbstractItemView::doubleClicked, this,
                [this](const QModelIndex& index) { openItem(itemKeyFromIndex(index)); });
        // Double clicks already open through doubleClicked. Requiring focus and no pressed left
        // button lets only keyboard activation through, so one click cannot open an item twice.
        connect(list, &QAbstractItemView::activated, this, [this, list](const QModelIndex& index) {
            // Return / Enter; double clicks arrive through doubleClicked.
            if (list->hasFocus() && !(QGuiApplication::mouseButtons() & Qt::LeftButton))
                openItem(itemKeyFromIndex(index));
        });
    }
    connect(m_completedList, &QWidget::customContextMenuRequested, this,
            &ResourceCenterDownloadCenterView::showCompletedContextMenu);
    connect(m_openFolder, &QAbstractButton::clicked, this, &ResourceCenterDownloadCenterView::openDownloadRoot);
    connect(m_resumeSelected, &QAbstractButton::clicked, this,
            &ResourceCenterDownloadCenterView::resumeSelectedDownloads);
    connect(m_pauseSelected, &QAbstractButton::clicked, this, &ResourceCenterDownloadCenterView::pauseSelectedDownloads);
    connect(m_delete, &QAbstractButton::clicked, this, &ResourceCenterDownloadCenterView::deleteSelectedDownloads);
    // The drop-down indices mirror the three wide buttons: 0 opens the folder, 1 resumes, 2
    // pauses.
    connect(m_actions, &UxDropDownButton::actionTriggered, this, [this](int index) {
        if (index == 0)
            openDownloadRoot();
        else if (index == 1)
            resumeSelectedDownloads();
        else if (index == 2)
            pauseSelectedDownloads();
    });
    // The two pages need different toolbar widths and summaries, so both are recomputed. Only the
    // completed page refreshes the in-use state that its delete checks rely on.
    connect(m_selector, &UxSelectorWidget::currentChanged, this, [this](int index) {
        updateToolbarButtons();
        updateStatusSummary();
        if (index == 0)
            refreshCurrentResourceUsageState();
    });
}

// ---------------------------------------------------------------------------------------------------------
// Toolbar

int ResourceCenterDownloadCenterView::toolbarRequiredWidth(bool compact, bool withSummary) const
{
    // Returns 0 when a required widget is missing, which makes updateToolbarButtons choose level
    // 0.
    if (!m_searchHint || !m_openFolder || !m_refresh || !m_delete || !m_actions)
        return 0;
    const UxButtonMetrics metrics = getUxButtonMetrics(1);
    const bool completed = completedPageVisible();
    int w = widthOf(m_searchHint) + 292;
    if (completed)
        w += m_sortFieldWidth + 32 + metrics.height;
    w += widthOf(m_delete) + widthOf(m_refresh) + metrics.spacing + 16;
    // The compact layout keeps only the drop-down, and only on the active page; the completed page
    // has no drop-down and no wide buttons, so it returns before they are added.
    if (compact) {
        if (!completed)
            w += widthOf(m_actions);
        return w;
    }
    if (completed)
        return w;
    w += widthOf(m_openFolder) + widthOf(m_resumeSelected) + widthOf(m_pauseSelected) + 3 * metrics.spacing;
    // The speed summary adds width only when asked for and when it has text.
    if (withSummary && m_summary && !m_summary->text().isEmpty())
        w += widthOf(m_summary) + 16;
    return w;
}

// Chooses one of four levels from the space available: 0 fits everything including the summary, 1
// fits the wide buttons, 2 fits the compact layout, 3 fits nothing and also shrinks the sort
// button. A width of 0 or less (not laid out yet) counts as level 0. Example: available 700, full
// 800, wide 650 gives level 1.
void ResourceCenterDownloadCenterView::updateToolbarButtons()
{
    if (!m_toolbar || !m_sortGroup || !m_actionGroup || !m_actions)
        return;
    if (m_sortButton) {
        // Measured at the normal density, so the level does not depend on its own choice.
        m_sortButton->setDensity(1);
        m_sortButton->setButtonStyle(1);
        m_sortFieldWidth = m_sortButton->sizeHint().width();
    }
    const int available = m_toolbar->contentsRect().width();
    // Level 3 is what remains when none of the required widths fit.
    int level = 3;
    if (available <= 0 || available >= toolbarRequiredWidth(false, true))
        level = 0;
    else if (available >= toolbarRequiredWidth(false, false))
        level = 1;
    else if (available >= toolbarRequiredWidth(true, false))
        level = 2;
    m_toolbarLevel = level;

    const bool completed = completedPageVisible();
    const bool wide = level <= 1;
    m_sortGroup->setVisible(completed);
    if (m_sortButton) {
        // Only level 3 drops the sort controls to the dense style.
        m_sortButton->setDensity(level == 3 ? 0 : 1);
        m_sortButton->setButtonStyle(level == 3 ? 3 : 1);
    }
    if (m_sortDirection)
        m_sortDirection->setDensity(level == 3 ? 0 : 1);
    m_actionGroup->setVisible(true);
    m_refresh->setVisible(true);
    m_delete->setVisible(true);
    m_openFolder->setVisible(!completed && wide);
    m_resumeSelected->setVisible(!completed && wide);
    m_pauseSelected->setVisible(!completed && wide);
    m_actions->setVisible(!completed && !wide);
    for (QAction* action : m_actions->getMenuActions())
        action->setVisible(!completed);
    const bool summary = level == 0 && !completed && m_summary && !m_summary->text().isEmpty();
    if (m_summaryGroup)
        m_summaryGroup->setVisible(summary);
    if (m_summary)
        m_summary->setVisible(summary);
}

void ResourceCenterDownloadCenterView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateToolbarButtons();
}

// ---------------------------------------------------------------------------------------------------------
// Row actions

void ResourceCenterDownloadCenterView::handleItemAction(const QString& key, const QString& actionId)
{
    // Unknown keys are ignored. The item is copied first, so the emitted signals and later calls
    // act on that copy.
    if (!m_table->contains(key))
        return;
    const DownloadItem item = m_table->item(key);
    const QString entryId = item.entryId;
    if (actionId == QLatin1String("open")) {
        markItemRead(key);
        prepareCompletedDownload(key, true, true);
    } else if (actionId == QLatin1String("locate")) {
        markItemRead(key);
        locateCompletedDownload(key);
    } else if (actionId == QLatin1String("delete")) {
        markItemRead(key);
        // A record whose local data is missing is removed without the deletion dialog.
        if (item.availability == QLatin1String("Missing"))
            removeDownloadRecords({key});
        else
            confirmDeleteCompletedDownloads({key});
    } else if (actionId == QLatin1String("pause")) {
        if (!entryId.isEmpty())
            emit pauseDownloadRequested(entryId);
    } else if (actionId == QLatin1String("resume")) {
        if (!entryId.isEmpty())
            emit resumeDownloadRequested(entryId);
    } else if (actionId == QLatin1String("stop")) {
        if (!entryId.isEmpty())
            emit stopDownloadRequested(entryId, CloudDownloadStatus(item.status));
    } else if (actionId == QLatin1String("retry")) {
        // Order of the retry branch: a completed item in use may only retry replacement cleanup or
        // a pending cleanup, otherwise the in-use dialog is shown. Then it picks cleanup retry,
        // re-materialisation for CleanupPending, NotMaterialized or a failed open preparation,
        // download-again for other non-Available states, and finally a plain download retry.
        const bool cleanupPending = item.availability == QLatin1String("CleanupPending");
        if (item.completed && item.inUse) {
            if (item.replacementCleanupPending) {
                retryReplacementCleanup(key);
                return;
            }
            if (!cleanupPending) {
                showDownloadInUseDialog();
                return;
            }
        }
        if (item.replacementCleanupPending)
            retryReplacementCleanup(key);
        else if (cleanupPending)
            prepareCompletedDownload(key, false, true);
        else if (item.completed && !item.availability.isEmpty() && item.availability != QLatin1String("Available")) {
            if (item.availability == QLatin1String("NotMaterialized"))
                prepareCompletedDownload(key, false, true);
            else
                requestDownloadAgain(key);
        } else if (item.completed && item.openPreparationFailed)
            prepareCompletedDownload(key, false, true);
        else if (!entryId.isEmpty())
            emit retryDownloadRequested(entryId);
    }
}

void ResourceCenterDownloadCenterView::requestDownloadAgain(const QString& key)
{
    if (!m_table->contains(key))
        return;
    const DownloadItem item = m_table->item(key);
    // Only settled, completed items can be downloaded again; in-use items get the dialog instead.
    if (!item.completed || item.deleting || item.preparing)
        return;
    if (item.inUse) {
        showDownloadInUseDialog();
        return;
    }
    emit downloadAgainRequested(TarsilonRecentRecovery::Request{item.accountScopeId, item.cloudResourceId,
                                                                item.cloudVersion, item.fileName, item.directoryPath});
}

void ResourceCenterDownloadCenterView::showCompletedContextMenu(const QPoint& position)
{
    const QModelIndex index = m_completedList->indexAt(position);
    if (!index.isValid())
        return;
    QItemSelectionModel* selection = m_completedList->selectionModel();
    // Right-clicking an unselected row selects it alone; right-clicking inside a selection keeps
    // the multi-selection.
    if (!selection->isRowSelected(index.row(), index.parent()))
        selection->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const QStringList keys = selectedItemKeys();

    auto* menu = new UxMenu(this);
    menu->setObjectName(QStringLiteral("ResourceCenterDownloadContextMenu"));
    // The menu frees itself after it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setIsPopupContainer(true);
    // Download Again is offered only for a single selected item whose data is not Available.
    if (keys.size() == 1) {
        const DownloadItem item = m_table->item(keys.first());
        if (item.availability != QLatin1String("Available")) {
            QAction* again = menu->addAction(tr("Download Again"));
            again->setEnabled(!item.inUse && !item.preparing && !item.deleting
                              && item.availability != QLatin1String("Unavailable"));
            const QString key = keys.first();
            connect(again, &QAction::triggered, this, [this, key] { requestDownloadAgain(key); });
            menu->addSeparator();
        }
    }
    // removable and deletable must hold for every key and start false on an empty selection;
    // anyLocal hides the destructive action when all the records are Missing.
    bool removable = !keys.isEmpty();
    bool deletable = !keys.isEmpty();
    bool anyLocal = false;
    for (const QString& key : keys) {
        const DownloadItem item = m_table->item(key);
        removable = removable && item.completed && !item.deleting && !item.preparing;
        deletable = deletable && canDeleteCompletedItemNow(item);
        anyLocal = anyLocal || item.availability != QLatin1String("Missing");
    }
    QAction* remove = menu->addAction(tr("Remove Download Record"));
    remove->setEnabled(removable);
    connect(remove, &QAction::triggered, this, [this, keys] { removeDownloadRecords(keys); });
    QAction* erase = menu->addAction(tr("Delete Local Data and Record..."));
    erase->setEnabled(deletable);
    erase->setVisible(anyLocal);
    UxMenu::setActionSemantic(erase, UxMenu::DestructiveActionSemantic);
    connect(erase, &QAction::triggered, this, [this, keys] { confirmDeleteCompletedDownloads(keys); });
    menu->popup(m_completedList->viewport()->mapToGlobal(position));
}

void ResourceCenterDownloadCenterView::openDownloadRoot()
{
    QString root;
    if (AppSettingsManager* settings = AppSettingsManager::instance())
        root = settings->getVespiraDownloadRootDirectory();
    // A blank setting falls back to the default root; otherwise the path is cleaned.
    root = root.trimmed().isEmpty() ? DirAtlas::getDefaultVespiraDownloadRootDirPath() : QDir::cleanPath(root);
    const TarsilonVespiraDownloadFolderHealth::Result health = TarsilonVespiraDownloadFolderHealth::checkFolder(root, -1);
    // A folder that fails the health check is reported instead of opened; on success any earlier
    // folder notification is closed.
    if (health.status != 0) {
        VespiraDownloadFolderNotification::present(health, this, false);
        return;
    }
    VespiraDownloadFolderNotification::close();
    openLocationFolder(QStringLiteral("open-download-root-failed"), root);
}

void ResourceCenterDownloadCenterView::openLocationFolder(const QString& code, const QString& folder)
{
    // The open is asynchronous, and the callback only reports a failure.
    tarsilon::os::DesktopOpener::openLocalPath(folder, this, [this, code, folder](const auto& result) {
        if (result.opened)
            return;
        qWarning().noquote() << "[VespiraAssets] Cannot open download location:" << folder << result.reason;
        // The code names the folder, so that another folder's failure is not taken for this one's.
        showLocationFailure(code + QLatin1Char(':') + folder, tr("Cannot Open Download Location"),
                            tr("The download folder could not be opened.") + QLatin1Char(' ')
                                + tr("The folder is %1.").arg(QDir::toNativeSeparators(folder)));
    });
}

void ResourceCenterDownloadCenterView::locateCompletedDownload(const QString& key)
{
    if (!m_table->contains(key))
        return;
    const FolderLookup lookup = locateDownloadFolder(itemLocationPath(m_table->item(key)));
    // Status 1 means the target is gone, 2 means its folder is gone, anything else opens the
    // folder found.
    if (lookup.status == 1) {
        showLocationFailure(QStringLiteral("target-missing"), tr("Downloaded File Not Found"),
                            tr("Download the result again to restore the local data."));
    } else if (lookup.status == 2) {
        showLocationFailure(QStringLiteral("folder-missing"), tr("Download Folder Not Found"),
                            tr("Download the result again or choose another download folder."));
    } else {
        openLocationFolder(QStringLiteral("open-failed"), lookup.folderPath);
    }
}

// Keeps one location notification at a time. Repeating the same code extends the current
// notification to 3000 ms and draws attention to it instead of stacking. If it has already closed,
// a new one is shown. A different code closes the old one first.
void ResourceCenterDownloadCenterView::showLocationFailure(const QString& code, const QString& title,
                                                           const QString& text)
{
    UxNotificationManager* notifications = UxNotificationManager::getInstance();
    if (m_locationFailureId > 0 && m_locationFailureCode == code) {
        if (notifications->refreshNotificationLifetime(m_locationFailureId, 3000)) {
            notifications->requestNotificationAttention(m_locationFailureId);
            return;
        }
        m_locationFailureId = -1;
        m_locationFailureCode.clear();
    }
    if (m_locationFailureId > 0) {
        notifications->closeNotification(m_locationFailureId);
        m_locationFailureId = -1;
        m_locationFailureCode.clear();
    }
    MessageBarInfo info;
    info.title = title;
    info.text = text;
    info.type = 3;
    info.displayTime = 3000;
    info.maxTextLines = 0; // as many lines as the folder's path takes: it shows whole, however deep
    m_locationFailureId = notifications->notificationInterface(info);
    // The code is kept only with a valid id, so a failed show leaves no stale pairing.
    if (m_locationFailureId > 0)
        m_locationFailureCode = code;
}

// Starts preparing an openable copy of a completed download. Automatic requests skip items with a
// pending repair, and deleting, failed-delete or journaled items are never prepared.
void ResourceCenterDownloadCenterView::prepareCompletedDownload(const QString& key, bool openWhenReady,
                                                                bool userInitiated)
{
    if (!m_materialization || !m_accepting || !m_table->contains(key))
        return;
    DownloadItem item = m_table->item(key);
    if (!userInitiated && (!item.repairPlan.isEmpty() || item.metadata.contains(QStringLiteral("materializationRepair"))))
        return;
    if (!item.completed || item.deleting || item.deleteFailed || !item.deletionEntry.journalId.trimmed().isEmpty()
        || item.localPath.trimmed().isEmpty())
        return;
    // A preparation already running is not restarted; at most it is marked to open once ready.
    if (item.preparing || m_preparationOperationIds.contains(key)) {
        const QString operationId = m_preparationOperationIds.value(key);
        if (openWhenReady && !operationId.isEmpty())
            m_openAfterPreparation.insert(operationId);
        return;
    }
    // Missing data triggers a refresh so the row shows its new state, then a notification.
    if (!QFileInfo(item.localPath).isFile()) {
        refreshCompletedDownloads(true);
        showLocationFailure(QStringLiteral("target-missing"), tr("Downloaded File Not Found"),
                            tr("Download the result again to restore the local data."));
        return;
    }
    const QJsonObject repair = item.metadata.value(QStringLiteral("materializationRepair")).toObject();
    // A repair not yet backed up will move files inside the result folder, so it is refused while
    // that folder is in use.
    if (!repair.isEmpty() && !repair.value(QStringLiteral("backedUp")).toBool() && isPathInUse(item.directoryPath)) {
        showDownloadInUseDialog();
        return;
    }
    QJsonObject plan;
    if (!item.repairPlan.isEmpty()) {
        // The dialog runs a nested event loop, so the page may be destroyed and the row may change
        // meanwhile; the guard and the checks below handle both.
        QPointer<ResourceCenterDownloadCenterView> guard(this);
        VespiraMaterializationRepairDialog dialog(item.repairPlan, this);
        const int result = tarsilonExecDialog(dialog);
        VespiraNavigationLog::append(QStringLiteral("vespira-navigation.log"), QStringLiteral("materialization.repairDecision entryId=%1 accepted=%2 backup=%3")
                                         .arg(item.entryId, result == 1 ? QStringLiteral("1") : QStringLiteral("0"),
                                              item.repairPlan.value(QStringLiteral("backupDirectory")).toString()));
        if (!guard || result != 1 || !m_table->contains(key))
            return;
        const DownloadItem now = m_table->item(key);
        // A new completion id or directory means a different download now sits under the key, so
        // the decision no longer applies.
        if (now.downloadCompletionId != item.downloadCompletionId || now.directoryPath != item.directoryPath
            || now.deleting || now.deleteFailed || now.preparing || !now.deletionEntry.journalId.trimmed().isEmpty()
            || isPathInUse(now.directoryPath))
            return;
        plan = item.repairPlan;
    }
    Entry entry;
    entry.entryId = item.entryId.isEmpty() ? key : item.entryId;
    entry.serviceRegion = item.serviceRegion;
    entry.accountScopeId = item.accountScopeId;
    entry.orgName = item.orgName;
    entry.siteName = item.siteName;
    entry.dataSetName = item.dataSetName;
    entry.name = item.fileName;
    entry.localCopyPath = item.directoryPath;
    entry.downloadState = 5;
    entry.localPath = item.localPath;
    // For a background CleanupPending preparation the entry points at the recorded archive instead
    // of the openable path.
    if (!openWhenReady && item.availability == QLatin1String("CleanupPending"))
        entry.localPath =
            QDir(item.directoryPath).filePath(item.metadata.value(QStringLiteral("relativeDataPath")).toString());
    const QString operationId = m_materialization->requestOpenableFile(entry, plan);
    // An empty id means nothing started, so the row is left untouched.
    if (operationId.trimmed().isEmpty())
        return;
    item.preparing = true;
    item.materialization = MaterializationProgress();
    item.materialization.phase = 2;
    item.materialization.totalBytesToExtract = -1;
    item.repairPlan = QJsonObject();
    // Any earlier operation for this key is unlinked, so its late completion cannot act on the row
    // or open it.
    const QString previous = m_preparationOperationIds.take(key);
    if (!previous.isEmpty()) {
        m_preparationItemKeys.remove(previous);
        m_openAfterPreparation.remove(previous);
    }
    m_preparationItemKeys.insert(operationId, key);
    m_preparationOperationIds.insert(key, operationId);
    if (openWhenReady)
        m_openAfterPreparation.insert(operationId);
    upsert(item);
}

// ---------------------------------------------------------------------------------------------------------
// Confirming the deletion of completed downloads

void ResourceCenterDownloadCenterView::confirmDeleteCompletedDownloads(const QStringList& keys)
{
    const auto isMissing = [this](const QString& key) {
        return m_table->item(key).availability == QLatin1String("Missing");
    };
    // When every key is Missing, only records are removed and no dialog is shown.
    if (!keys.isEmpty() && std::all_of(keys.begin(), keys.end(), isMissing)) {
        removeDownloadRecords(keys);
        return;
    }
    refreshCurrentResourceUsageState();
    QStringList taken;
    QHash<QString, QString> folders;
    for (const QString& key : keys) {
        // Any unknown, busy or folderless key aborts the whole request instead of being skipped.
        if (!m_table->contains(key))
            return;
        const DownloadItem item = m_table->item(key);
        if (!canDeleteCompletedItem(item))
            return;
        const QString folder = resultDirectoryOf(item);
        // The folder must exist unless the record is Missing.
        if (folder.isEmpty() || (!isMissing(key) && !QFileInfo(folder).isDir()))
            return;
        if (isPathInUse(folder)) {
            showDownloadInUseDialog();
            return;
        }
        if (!taken.contains(key)) {
            taken << key;
            folders.insert(key, folder);
        }
    }
    if (taken.isEmpty())
        return;
    QList<DownloadDeletionConfirmationDialog::Folder> lines;
    int recordOnly = 0;
    for (const QString& key : qAsConst(taken)) {
        const DownloadItem item = m_table->item(key);
        if (isMissing(key)) {
            ++recordOnly;
            lines << DownloadDeletionConfirmationDialog::Folder(tr("%1 (record only)").arg(item.fileName),
                                                                folders.value(key));
        } else {
            lines << DownloadDeletionConfirmationDialog::Folder(item.fileName, folders.value(key));
        }
    }
    QPointer<ResourceCenterDownloadCenterView> guard(this);
    {
        // The dialog is scoped so it is destroyed before any deletion starts.
        DownloadDeletionConfirmationDialog dialog(
            tr("Delete %n Download(s)?", nullptr, taken.size()),
            tr("Selected result folders and all files inside them, including files added later, will be permanently "
               "deleted along with their download records. This cannot be undone."),
            recordOnly > 0 ? tr("%n additional record(s) with missing local files will be removed.", nullptr, recordOnly)
                           : QString(),
            tr("Cloud data is not affected. Entries in Recent Models will be kept."), lines, vespiraDialogParent(this));
        dialog.setMaskType(2);
        dialog.addCustomButton(tr("Cancel"), 0, 1000);
        dialog.addCustomButton(tr("Delete Files and Records"), 1, 1100, UxActionSemanticDestructive);
        dialog.setDefaultButton(0);
        dialog.adjustToAvailableHeight();
        if (tarsilonExecDialog(dialog) != 1 || !guard)
            return;
    }
    // Everything is checked again after the dialog: each folder must still exist, be the one
    // shown, and not be in use.
    for (const QString& key : qAsConst(taken)) {
        if (!m_table->contains(key) || !canDeleteCompletedItem(m_table->item(key)))
            return;
        const DownloadItem item = m_table->item(key);
        if (isMissing(key))
            continue;
        const QString folder = resultDirectoryOf(item);
        if (folder.isEmpty() || folder != folders.value(key) || !QFileInfo(folder).isDir())
            return;
        if (isPathInUse(folder)) {
            refreshCurrentResourceUsageState();
            showDownloadInUseDialog();
            return;
        }
    }
    // The id wraps around but skips 0.
    if (++m_nextDeletionBatchId == 0)
        m_nextDeletionBatchId = 1;
    const quint64 batch = m_nextDeletionBatchId;
    // Every key's result, synchronous or not, is reported to recordDeletionBatchResult under this
    // batch id; the batch starts with taken.size() in its first two fields.
    m_deletionBatches.insert(batch, DeletionBatch{int(taken.size()), int(taken.size()), {}, {}});
    for (const QString& key : qAsConst(taken)) {
        const DownloadItem item = m_table->item(key);
        // Missing records are removed synchronously with their own token; records with local data
        // go through beginDeleteDownload.
        if (isMissing(key)) {
            TarsilonDownloadStorage::Request request;
            request.operation = TarsilonDownloadStorage::RemoveHistory;
            request.directoryPath = item.directoryPath;
            request.removalToken = newOperationToken();
            const TarsilonDownloadStorage::Result result = TarsilonDownloadStorage::invoke(request);
            recordDeletionBatchResult(batch, result.ok, item.fileName, result.changed);
        } else {
            beginDeleteDownload(key, batch);
        }
    }
    refreshCompletedDownloads(false);
}

// ---------------------------------------------------------------------------------------------------------
// Record removal and undo

void ResourceCenterDownloadCenterView::showFailureDialog(const QString& title, const QString& text,
                                                         const QString& secondText)
{
    UxMessageDialog dialog(title, text, secondText, QMessageBox::Ok, QMessageBox::NoButton, vespiraDialogParent(this),
                           UxMessageSizeStandard);
    tarsilonExecDialog(dialog);
}

void ResourceCenterDownloadCenterView::removeDownloadRecords(const QStringList& keys)
{
    QStringList directories;
    QHash<QString, QString> names;
    for (const QString& key : keys) {
        if (!m_table->contains(key))
            continue;
        const DownloadItem item = m_table->item(key);
        // Busy, incomplete or folderless items are skipped. Directories are kept once, and a
        // repeated directory keeps the last name seen.
        if (!item.completed || item.deleting || item.preparing || item.directoryPath.isEmpty())
            continue;
        if (!directories.contains(item.directoryPath))
            directories << item.directoryPath;
        names.insert(item.directoryPath, item.fileName);
    }
    if (directories.isEmpty())
        return;
    ++m_refreshGeneration;
    // One token for the whole batch, so a single Undo restores every record it removed.
    const QString token = newOperationToken();
    QPointer<ResourceCenterDownloadCenterView> guard(this);
    // Runs on the pool thread with copies of the data; the page is reached only through
    // finishHistoryJob.
    m_pool->start(QRunnable::create([guard, directories, token, names] {
        QStringList removed;
        QStringList failures;
        for (const QString& directory : directories) {
            TarsilonDownloadStorage::Request request;
            request.operation = TarsilonDownloadStorage::RemoveHistory;
            request.directoryPath = directory;
            request.removalToken = token;
            const TarsilonDownloadStorage::Result result = TarsilonDownloadStorage::invoke(request);
            // A record that was already gone (ok but unchanged) is neither a failure nor offered
            // for undo.
            if (!result.ok)
                failures << result.error;
            else if (result.changed)
                removed << directory;
        }
        finishHistoryJob(guard, [guard, removed, failures, token, names](ResourceCenterDownloadCenterView& page) {
            if (!failures.isEmpty())
                page.showFailureDialog(tr("Some Records Could Not Be Removed"), failures.join(QLatin1Char('\n')),
                                       QString());
            // Undo covers only the records actually removed, named by the first one.
            if (guard && !removed.isEmpty())
                guard->showDownloadHistoryUndo(removed, token, names.value(removed.first()));
        });
    }));
}

// The Undo button goes into the notification. The entry kept under the notification id lets
// retranslateUndoNotifications and undoButton find it later; its click reaches the page only while
// the page exists.
void ResourceCenterDownloadCenterView::showDownloadHistoryUndo(const QStringList& directories, const QString& token,
                                                               const QString& firstName)
{
    auto* undo = new UxPushButton(tr("Undo"));
    undo->setObjectName(QStringLiteral("ResourceCenterDownloadUndo"));
    QPointer<ResourceCenterDownloadCenterView> guard(this);
    connect(undo, &QAbstractButton::clicked, this, [guard, directories, token] {
        if (guard)
            guard->runUndo(directories, token);
    });
    const UndoNotification record{undo, int(directories.size()), firstName};
    MessageBarInfo info;
    info.title = tr("Download records removed");
    info.maxTextLines = 0; // names a file or item: it shows whole, however long
    // A single record is named as strong inline text, with the plain name set as the text too.
    if (record.recordCount == 1) {
        info.inlineTextUsed = true;
        info.inlineText = undoNotificationText(record.firstName);
        info.text = firstName;
    } else {
        info.text = undoNotificationText(record.recordCount);
    }
    info.type = UxNotificationInformation;
    info.displayTime = 5000;
    info.options.targetMode = 5;
    info.options.hostAlias = TarsilonLayoutIds::MainWindowId;
    info.actionButtons << undo;
    const int id = UxNotificationManager::getInstance()->notificationInterface(info);
    // Only notifications actually shown are tracked.
    if (id > 0)
        m_undoNotifications.insert(id, record);
}

void ResourceCenterDownloadCenterView::retranslateUndoNotifications()
{
    for (auto it = m_undoNotifications.cbegin(); it != m_undoNotifications.cend(); ++it) {
        if (it->button)
            it->button->setText(tr("Undo"));
        UxNotificationUpdate update;
        update.setTitle(tr("Download records removed"));
        if (it->recordCount == 1)
            update.setInlineText(undoNotificationText(it->firstName)).setText(it->firstName);
        else
            update.setText(undoNotificationText(it->recordCount));
        UxNotificationManager::getInstance()->updateNotification(it.key(), update);
    }
}

UxPushButton* ResourceCenterDownloadCenterView::undoButton(int notificationId) const
{
    // An unknown id yields a default entry, whose button pointer is null.
    return m_undoNotifications.value(notificationId).button.data();
}

void ResourceCenterDownloadCenterView::runUndo(const QStringList& directories, const QString& token)
{
    // Ignored once the page has stopped taking work.
    if (!m_accepting)
        return;
    ++m_refreshGeneration;
    QPointer<ResourceCenterDownloadCenterView> guard(this);
    m_pool->start(QRunnable::create([guard, directories, token] {
        QStringList failures;
        for (const QString& directory : directories) {
            TarsilonDownloadStorage::Request request;
            request.operation = TarsilonDownloadStorage::RestoreHistory;
            request.directoryPath = directory;
            request.removalToken = token;
            const TarsilonDownloadStorage::Result result = TarsilonDownloadStorage::invoke(request);
            if (!result.ok)
                failures << result.error;
        }
        finishHistoryJob(guard, [failures](ResourceCenterDownloadCenterView& page) {
            if (!failures.isEmpty())
                page.showFailureDialog(tr("Undo Failed"), failures.join(QLatin1Char('\n')), QString());
        });
    }));
}

void ResourceCenterDownloadCenterView::finishHistoryJob(const QPointer<ResourceCenterDownloadCenterView>& guard,
                                                        std::function<void(ResourceCenterDownloadCenterView&)> report)
{
    // Called on the pool's thread: the page refreshes and reports on its own thread, if it still takes work.
    if (!guard)
        return;
    // Runs on the page's thread through the event queue. It does nothing if the page is gone or no
    // longer accepting; otherwise the list refreshes before the report is shown.
    QMetaObject::invokeMethod(
        guard.data(),
        [guard, report = std::move(report)] {
            if (!guard || !guard->m_accepting)
                return;
            guard->refreshCompletedDownloads(false);
            if (guard)
                report(*guard);
        },
        Qt::QueuedConnection);
}

void ResourceCenterDownloadCenterView::retryReplacementCleanup(const QString& key)
{
    // An unknown key gives an empty directory. Only journal entries marked for replacement
    // cleanup, with committed metadata and the same cleaned source folder, are retried.
    const QString directory = m_table->contains(key) ? m_table->item(key).directoryPath : QString();
    QPointer<ResourceCenterDownloadCenterView> guard(this);
    m_pool->start(QRunnable::create([guard, directory] {
        QStringList failures;
        const QString wanted = QDir::cleanPath(directory);
        for (const ResourceCenterDownloadDeletionJournal::Entry& entry : ResourceCenterDownloadDeletionJournal::entries()) {
            if (!entry.replacementCleanup || !entry.replacementMetadataCommitted
                || QDir::cleanPath(entry.sourceDirPath) != wanted)
                continue;
            if (!VespiraDownloadReplacementTransaction::deleteReplacedCopy(entry))
                failures << entry.deletingDirPath;
        }
        finishHistoryJob(guard, [failures](ResourceCenterDownloadCenterView& page) {
            if (!failures.isEmpty())
                page.showFailureDialog(
                    tr("Previous Copy Cleanup Failed"),
                    tr("The current result has been kept. These previous copies could not be removed:"),
                    failures.join(QLatin1Char('\n')));
        });
    }));
}

// ---------------------------------------------------------------------------------------------------------
// Selection, counts and status line

QString ResourceCenterDownloadCenterView::itemKeyFromIndex(const QModelIndex& index)
{
    // Rows carry their item key in KeyRole; an invalid index gives an empty key.
    return index.isValid() ? index.data(KeyRole).toString() : QString();
}

QStringList ResourceCenterDownloadCenterView::selectedItemKeys() const
{
    // Reads the list of the visible page. selectedIndexes can hold several indexes per row, so
    // keys are deduplicated.
    const UxListView* list = completedPageVisible() ? m_completedList : m_activeList;
    if (!list || !list->selectionModel())
        return {};
    QStringList keys;
    for (const QModelIndex& index : list->selectionModel()->selectedIndexes()) {
        const QString key = itemKeyFromIndex(index);
        if (!key.isEmpty() && !keys.contains(key))
            keys << key;
    }
    return keys;
}

void ResourceCenterDownloadCenterView::resumeSelectedDownloads()
{
    QStringList ids;
    for (const QString& key : selectedItemKeys()) {
        const DownloadItem item = m_table->item(key);
        const QString id = item.entryId.trimmed();
        // Only paused, unfinished downloads with an id are resumed. The signal is emitted even for
        // an empty list.
        if (!item.completed && !id.isEmpty() && item.status == Paused && !ids.contains(id))
            ids << id;
    }
    emit resumeDownloadsRequested(ids);
}

void ResourceCenterDownloadCenterView::pauseSelectedDownloads()
{
    QStringList ids;
    for (const QString& key : selectedItemKeys()) {
        const DownloadItem item = m_table->item(key);
        const QString id = item.entryId.trimmed();
        // Only resolving or downloading items are paused, one signal per distinct id.
        if (!item.completed && !id.isEmpty() && (item.status == Resolving || item.status == Downloading)
            && !ids.contains(id))
            ids << id;
    }
    for (const QString& id : qAsConst(ids))
        emit pauseDownloadRequested(id);
}

void ResourceCenterDownloadCenterView::updateSelectionActions()
{
    if (!m_openFolder || !m_refresh || !m_resumeSelected || !m_pauseSelected || !m_delete)
        return;
    // Visibility repeats updateToolbarButtons using the level it last stored, so selection changes
    // do not re-measure the toolbar.
    const bool completed = completedPageVisible();
    const bool wide = m_toolbarLevel <= 1;
    m_actionGroup->setVisible(true);
    m_refresh->setVisible(true);
    m_delete->setVisible(true);
    m_openFolder->setVisible(!completed && wide);
    m_resumeSelected->setVisible(!completed && wide);
    m_pauseSelected->setVisible(!completed && wide);
    m_actions->setVisible(!completed && !wide);
    const QList<QAction*> menuActions = m_actions->getMenuActions();
    for (QAction* action : menuActions)
        action->setVisible(!completed);

    const QStringList keys = selectedItemKeys();
    const bool empty = keys.isEmpty();
    bool deletable = !empty;
    bool anyCurrent = false;
    bool anyOpening = false;
    bool allMissing = !empty;
    int resumable = 0;
    int pausable = 0;
    for (const QString& key : keys) {
        const DownloadItem item = m_table->item(key);
        // On the completed page every item must be deletable now; current and opening items shape
        // the tooltip. On the active page deletion is refused while any item is verifying,
        // committing or discarding.
        if (completed) {
            deletable = deletable && canDeleteCompletedItemNow(item);
            anyCurrent = anyCurrent || item.current;
            anyOpening = anyOpening || (item.inUse && !item.current);
            allMissing = allMissing && item.availability == QLatin1String("Missing");
        } else {
            const bool hasId = !item.entryId.trimmed().isEmpty();
            deletable = deletable && !item.completed && hasId && item.status != Verifying && item.status != Committing
                        && item.status != Discarding;
            if (!item.completed && hasId && item.status == Paused)
                ++resumable;
            if (!item.completed && hasId && (item.status == Resolving || item.status == Downloading))
                ++pausable;
        }
    }
    m_resumeSelected->setEnabled(!completed && resumable >= 1);
    m_pauseSelected->setEnabled(!completed && pausable >= 1);
    m_delete->setEnabled(deletable);
    m_actions->setEnabled(true);
    // The menu entries follow the drop-down indices 0 to 2 used in wireRowActions.
    if (menuActions.size() >= 3) {
        menuActions.at(0)->setEnabled(!completed);
        menuActions.at(1)->setEnabled(!completed && resumable >= 1);
        menuActions.at(2)->setEnabled(!completed && pausable >= 1);
    }
    // Style 0 when the selection only removes records (all Missing), otherwise style 1.
    m_delete->setSpecialStyle(completed && allMissing ? 0 : 1);

    const auto tip = [](QWidget* widget, const QString& text) {
        widget->setToolTip(text);
        widget->setAccessibleName(text);
    };
    if (empty)
        tip(m_resumeSelected, tr("Select paused downloads to resume"));
    else
        tip(m_resumeSelected, resumable == 0 ? tr("No selected downloads can be resumed")
                                             : tr("Resume %n selected paused download", nullptr, resumable));
    if (empty)
        tip(m_pauseSelected, tr("Select active downloads to pause"));
    else
        tip(m_pauseSelected, pausable == 0 ? tr("No selected downloads can be paused")
                                           : tr("Pause %n selected active download", nullptr, pausable));
    const int n = keys.size();
    QString deleteTip;
    // The delete tooltip is chosen in priority order: nothing selected, active page, records only,
    // open and opening items, then deletable or blocked.
    if (empty)
        deleteTip = completed ? tr("Select completed downloads to delete") : tr("Select download tasks to delete");
    else if (!completed)
        deleteTip = tr("Delete %n selected download task", nullptr, n);
    else if (allMissing)
        deleteTip = deletable ? tr("Remove %n selected download record", nullptr, n)
                              : tr("The selected download records cannot be removed right now.");
    else if (anyCurrent && anyOpening)
        deleteTip = tr("Some selected data is currently open or being opened. Cancel the open request, or open another "
                       "model after opening finishes, before deleting it.");
    else if (anyCurrent)
        deleteTip = tr("A selected model is currently open. Open another model before deleting it.");
    else if (anyOpening)
        deleteTip = tr("Selected data is being opened and cannot be deleted yet.");
    else if (deletable)
        deleteTip = tr("Delete %n selected download record and local data", nullptr, n);
    else
        deleteTip = tr("The selected downloads cannot be deleted right now.");
    tip(m_delete, deleteTip);
}

void ResourceCenterDownloadCenterView::updateUnreadBadge()
{
    // The unread count goes out by signal. The page badges count the rows of the filtered proxies,
    // so a search changes them.
    emit unreadCompletedCountChanged(m_table->unreadCount());
    if (m_statusLabel) {
        m_statusLabel->clear();
        m_statusLabel->hide();
    }
    m_selector->setSelectorBadge(1, m_activeProxy->rowCount());
    m_selector->setSelectorBadge(0, m_completedProxy->rowCount());
    updateEmptyStates();
    updateSelectionActions();
}

void ResourceCenterDownloadCenterView::updateEmptyStates()
{
    const bool searching = m_search && !m_search->text().trimmed().isEmpty();
    // Signed out, the active page shows a sign-in prompt. The "match the search" title appears
    // only while searching with no rows.
    if (m_signedIn) {
        m_activeEmpty->setStateKind(0);
        m_activeEmpty->setDescriptionText(QString());
        m_activeEmpty->setActionText(QString());
        m_activeEmpty->setTitleText(searching && m_activeProxy->rowCount() == 0
                                        ? tr("No active downloads match the search")
                                        : tr("No downloads in progress"));
    } else {
        m_activeEmpty->setStateKind(1);
        m_activeEmpty->setTitleText(tr("Sign In to Vespira"));
        m_activeEmpty->setDescriptionText(tr("Sign in to view and continue unfinished Vespira downloads."));
        m_activeEmpty->setActionText(tr("Sign In"));
    }
    m_activeEmpty->applyState();
    m_completedEmpty->setTitleText(searching && m_completedProxy->rowCount() == 0
                                       ? tr("No completed downloads match the search")
                                       : tr("No completed downloads"));
    m_completedEmpty->applyState();
    // Stack page 0 is the list, 1 the empty state.
    m_activeStack->setCurrentIndex(m_activeProxy->rowCount() > 0 ? 0 : 1);
    m_completedStack->setCurrentIndex(m_completedProxy->rowCount() > 0 ? 0 : 1);
}

void ResourceCenterDownloadCenterView::updateStatusSummary()
{
    if (!m_summary)
        return;
    // The completed page shows no speed summary, so it is cleared and hidden.
    if (completedPageVisible()) {
        if (m_summaryGroup)
            m_summaryGroup->hide();
        m_summary->hide();
        m_summary->clear();
        m_summary->setToolTip(QString());
        m_summary->setAccessibleName(QString());
        return;
    }
    qint64 total = 0;
    // Sums the displayed speed of downloading items visible to the current account. Example:
    // 1,000,000 and 500,000 bytes/s give a total of 1,500,000.
    for (const DownloadItem& item : m_table->items()) {
        if (item.status == Downloading && item.displayedSpeedBytesPerSecond > 0
            && isVisibleForAccount(item.completed, m_signedIn, m_serviceRegion, m_accountScopeId, item.serviceRegion,
                                   item.accountScopeId))
            total += item.displayedSpeedBytesPerSecond;
    }
    const QString text = total > 0 ? speedText(total) : QString();
    // Shown only at toolbar level 0, where the summary's width was reserved.
    const bool visible = !text.isEmpty() && m_toolbarLevel == 0;
    if (m_summary->text() != text)
        m_summary->setText(text);
    const QString tipText = text.isEmpty() ? QString() : tr("Total download speed: %1").arg(text);
    m_summary->setToolTip(tipText);
    m_summary->setAccessibleName(tipText);
    if (m_summaryGroup)
        m_summaryGroup->setVisible(visible);
    m_summary->setVisible(visible);
    // The summary text is part of the width sums, so the toolbar level is recomputed.
    updateToolbarButtons();
}
