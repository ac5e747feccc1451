// Deleting downloads from the Download Center: active tasks through the manager, completed results through
// the deletion journal (takeover into ".deleting", background removal, host acknowledgement, recovery).
#include "ResourceCenterDownloadCenterView.h"

#include "CloudDownloadHistoryStore.h"
#include "DownloadCenterDialogs.h"
#include "DownloadCenterPaths.h"
#include "MaterializationCrashPoint.h"
#include "ResourceCenterDownloadDeletionJournal.h"
#include "VespiraIdentity.h"
#include "VespiraLog.h"
#include "VespiraRegions.h"

#include <TarsilonDownloadStorage.h>
#include <TarsilonExecDialog.h>
#include <TarsilonLayoutIds.h>
#include <os/FileMove.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <UxWidgets/UxMessageDialog.h>
#include <UxWidgets/UxNotificationManager.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRunnable>
#include <QThreadPool>
#include <QTimer>

#include <functional>

using namespace ResourceCenterVespira;
using namespace ResourceCenterDownloadCenter;
using JournalEntry = ResourceCenterDownloadDeletionJournal::Entry;
namespace DeletionJournal = ResourceCenterDownloadDeletionJournal;

namespace {

// The job that removes one journaled backup on the page's pool.
class DownloadDeletionRunnable : public QRunnable
{
public:
    // The runnable deletes itself after run() returns, so the pool takes ownership once start() is
    // called; the job is moved in, not copied.
    explicit DownloadDeletionRunnable(std::function<void()> job) : m_job(std::move(job)) { setAutoDelete(true); }
    // Runs the stored job on a pool thread. The cleanup job passed in by
    // cleanupDeletionEntryInBackground does no widget work here and posts its result back with a
    // queued call.
    void run() override { m_job(); }

private:
    std::function<void()> m_job;
};

// Whitespace-only text counts as blank: "  " and "" both return true.
bool isBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

// The entry's region, else the region named in its cloud resource id.
int entryRegion(const JournalEntry& entry)
{
    // A stored region name that parses wins. Only when it parses to None is the region derived
    // from the cloud resource id, so an entry written without a region name still resolves.
    const ServiceRegion byName = serviceRegionFromName(entry.serviceRegion, None);
    return byName != None ? int(byName) : int(serviceRegionFromIdentity(entry.cloudResourceId));
}

bool isCloudRegion(int region)
{
    // This is a range check on enum values, so it relies on China through NorthAmerica being
    // declared contiguously in that order.
    return region >= China && region <= NorthAmerica;
}

QString cleanOrEmpty(const QString& path)
{
    // Normalizes separators, "." and ".." segments and trailing slashes so paths compare equal:
    // "a/b/../c/" becomes "a/c". Blank input yields an empty string, and callers test isEmpty()
    // before comparing, so two blank paths never count as a match.
    return isBlank(path) ? QString() : QDir::cleanPath(path);
}

QWidget* mainWindowOr(QWidget* fallback)
{
    return vespiraDialogParent(fallback);
}

void runMessage(QWidget* parent, const QString& title, const QString& text)
{
    // Modal, wide message with a single custom OK button. tarsilonExecDialog blocks until it is
    // dismissed, so callers that continue afterwards re-check a QPointer guard.
    UxMessageDialog dialog(title, text, QString(), QMessageBox::NoButton, QMessageBox::NoButton, mainWindowOr(parent),
                           UxMessageSizeWide);
    dialog.setMaskType(2);
    dialog.addCustomButton(QCoreApplication::translate("ResourceCenterDownloadCenterView", "OK"), 1, 1000);
    dialog.setDefaultButton(1);
    tarsilonExecDialog(dialog);
}

} // namespace

bool ResourceCenterDownloadCenterView::canDeleteCompletedItem(const DownloadItem& item)
{
    // Deletable only once finished, not being prepared, not already being deleted, and with at
    // least one on-disk location (result directory or manifest) that the takeover can act on.
    return item.completed && !item.preparing && !item.deleting
           && (!isBlank(item.directoryPath) || !isBlank(item.manifestPath));
}

bool ResourceCenterDownloadCenterView::canDeleteCompletedItemNow(const DownloadItem& item)
{
    // A "Missing" result can be deleted even while marked in use, since there is nothing left on
    // disk to hold open. Otherwise the item must be out of use and not "Unavailable".
    return canDeleteCompletedItem(item)
           && (item.availability == QLatin1String("Missing")
               || (!item.inUse && item.availability != QLatin1String("Unavailable")));
}

void ResourceCenterDownloadCenterView::deleteSelectedDownloads()
{
    const QStringList keys = selectedItemKeys();
    // The visible page decides the path: the completed page goes through the deletion journal, and
    // any other page stops active tasks through the manager.
    if (completedPageVisible())
        confirmDeleteCompletedDownloads(keys);
    else
        confirmActiveTaskDeletion(keys);
}

void ResourceCenterDownloadCenterView::showDownloadInUseDialog()
{
    runMessage(this, tr("Download In Use"),
               tr("This data is currently open or being prepared in this window. The download record and local data "
                  "were kept. Open another model, then try again."));
}

// ---------------------------------------------------------------------------------------------------------
// Active tasks

void ResourceCenterDownloadCenterView::confirmActiveTaskDeletion(const QStringList& keys)
{
    QStringList ids;
    // Pre-check before any dialog. A single selected row that is completed, mid-verify,
    // mid-commit, mid-discard or has no entry id cancels the whole request silently. Duplicate
    // entry ids collapse, so two rows of the same task ask once.
    for (const QString& key : keys) {
        const DownloadItem item = m_table->item(key);
        if (item.completed || item.status == Verifying || item.status == Committing || item.status == Discarding
            || isBlank(item.entryId))
            return;
        const QString id = item.entryId.trimmed();
        if (!ids.contains(id))
            ids << id;
    }
    if (ids.isEmpty())
        return;
    // tarsilonExecDialog spins a modal loop in which this view can be destroyed; the guard is
    // checked before touching members again.
    QPointer<ResourceCenterDownloadCenterView> guard(this);
    int answer = 0;
    {
        const bool one = ids.size() == 1;
        UxMessageDialog dialog(
            one ? tr("Delete Download Task?") : tr("Delete Selected Download Tasks?"),
            one ? tr("This stops the download and permanently deletes its incomplete local data. This action cannot "
                     "be undone.")
                : tr("This stops %1 selected downloads and permanently deletes their incomplete local data. This "
                     "action cannot be undone.")
                      .arg(ids.size()),
            QString(), QMessageBox::NoButton, QMessageBox::NoButton, mainWindowOr(this), UxMessageSizeWide);
        dialog.setMaskType(2);
        dialog.addCustomButton(tr("Cancel"), 0, 1000);
        dialog.addCustomButton(tr("Delete Tasks"), 1, 1100, UxActionSemanticDestructive);
        // Cancel (value 0) is the default, so Enter does not delete anything.
        dialog.setDefaultButton(0);
        answer = tarsilonExecDialog(dialog);
    }
    if (answer != 1 || !guard)
        return;
    // Rows are re-read after the dialog because their state can change during the modal loop. A
    // row that finished in the meantime (now Downloaded or completed) is kept and reported instead
    // of deleted, and a row that disappeared is skipped.
    QStringList confirmed;
    bool kept = false;
    for (const QString& key : keys) {
        if (!m_table->contains(key))
            continue;
        const DownloadItem item = m_table->item(key);
        if (item.completed || item.status == Downloaded || item.status == Verifying || item.status == Committing
            || item.status == Discarding) {
            kept = true;
            continue;
        }
        const QString id = item.entryId.trimmed();
        if (!id.isEmpty() && !confirmed.contains(id))
            confirmed << id;
    }
    // Only entry ids are emitted; stopping the task and removing its partial data are left to
    // whoever receives this signal.
    if (!confirmed.isEmpty())
        emit confirmedActiveDownloadsDeleteRequested(confirmed);
    if (kept)
        showKeptNotification();
}

void ResourceCenterDownloadCenterView::showKeptNotification()
{
    UxNotificationManager* notifications = UxNotificationManager::getInstance();
    // Reuses the existing warning while it is still alive: its lifetime is refreshed to 3000 ms
    // and it is flashed, so repeated partial deletions never stack duplicate notifications.
    if (m_keptNotificationId > 0 && notifications->refreshNotificationLifetime(m_keptNotificationId, 3000)) {
        notifications->requestNotificationAttention(m_keptNotificationId);
        return;
    }
    // Cleared before a new notification is created. An id of zero or less from the manager is
    // stored as -1, so the next call creates a fresh notification instead of refreshing an invalid
    // one.
    m_keptNotificationId = -1;
    MessageBarInfo info;
    info.title = tr("Some Downloads Were Kept");
    info.inlineTextUsed = true;
    // The second argument is rendered as a strong token inside the sentence, which highlights the
    // tab name "Completed".
    info.inlineText.appendTextWithStrongToken(tr("Completed or saving downloads must be deleted from the %1 tab."),
                                              tr("Completed"));
    info.text = info.inlineText.getPlainText();
    info.type = UxNotificationWarning;
    info.displayTime = 3000;
    const int id = notifications->notificationInterface(info);
    m_keptNotificationId = id > 0 ? id : -1;
}

// ---------------------------------------------------------------------------------------------------------
// Completed results

void ResourceCenterDownloadCenterView::beginDeleteDownload(const QString& key, quint64 batchId)
{
    const DownloadItem item = m_table->item(key);
    // Steps run in a fixed order: validate, journal the entry as Deleting, move the directory into
    // its deleting path, record takeoverCompleted, then update the row and start background
    // removal. The journal is on disk before the move, so a crash after the move still leaves a
    // record that recovery can act on.
    const QString directory = resultDirectoryOf(item);
    // A row that already carries a journal id (a retry after a failed attempt) reuses that entry.
    // Otherwise a new entry is built from the row's paths and cloud identity.
    JournalEntry entry = !isBlank(item.deletionEntry.journalId)
                        ? item.deletionEntry
                        : DeletionJournal::createEntry(managedRootForPath(directory), directory, item.manifestPath,
                                                       item.localPath, item.fileName, item.entryId,
                                                       item.accountScopeId, item.cloudResourceId, item.cloudVersion,
                                                       false);
    if (isBlank(entry.serviceRegion))
        entry.serviceRegion = serviceRegionName(item.serviceRegion);
    entry.status = DeletionJournal::Deleting;
    entry.errorMessage.clear();

    // Captures entry by reference, so it reports the entry as modified so far. Every early failure
    // also counts once against the batch.
    const auto fail = [&](const QString& message) {
        markDeletionFailed(key, entry, message);
        recordDeletionBatchResult(batchId, false, item.fileName, true);
    };
    QString error;
    if (!DeletionJournal::validateEntryPaths(entry, &error)) {
        fail(error);
        return;
    }
    if (!DeletionJournal::writeEntry(entry, &error)) {
        qCWarning(lcVespira).noquote() << "Failed to write download deletion journal:" << error;
        fail(error);
        return;
    }
    // The new attempt is journaled, so any failure recorded in memory for this journal id is
    // stale.
    forgetFailedDeletion(entry.journalId);

    // When the deleting path already exists, an earlier attempt already moved the directory, and
    // the move is skipped instead of failing on an occupied target.
    if (!QFileInfo::exists(entry.deletingDirPath)) {
        // The parent of the deleting path may not exist yet; moveNoReplace is only asked to move
        // into an existing directory.
        QDir().mkpath(QFileInfo(entry.deletingDirPath).absolutePath());
        QString moveError;
        // Never replaces an existing target (a plain rename would replace an empty folder).
        if (!tarsilon::os::FileMove::moveNoReplace(directory, entry.deletingDirPath, &moveError)) {
            // On a failed move the source directory stays in place. The entry is persisted as
            // DeleteFailed with a generic message so the row and the journal agree after a
            // restart.
            JournalEntry failed = entry;
            failed.status = DeletionJournal::DeleteFailed;
            failed.errorMessage = tr("Failed to take ownership of the download directory.").trimmed();
            QString writeError;
            if (!DeletionJournal::writeEntry(failed, &writeError))
                qCWarning(lcVespira).noquote() << "Failed to persist download deletion failure state:" << writeError;
            markDeletionFailed(key, failed, failed.errorMessage);
            recordDeletionBatchResult(batchId, false, item.fileName, true);
            return;
        }
    }
    // Named crash point between the move and the takeoverCompleted write. At this moment the
    // journal says Deleting without takeoverCompleted while the data already sits at the deleting
    // path.
    VespiraMaterialization::crashPoint(QStringLiteral("deletion-after-takeover-move"));
    // The journal is only rewritten when the flag changes, so retries of an already taken-over
    // entry do no extra write.
    if (!entry.takeoverCompleted) {
        entry.takeoverCompleted = true;
        if (!DeletionJournal::writeEntry(entry, &error)) {
            fail(error);
            return;
        }
    }
    markItemDeleting(key, entry);
    // Maps journal id to batch so applyDeletionCleanupResult, which only receives the entry, can
    // report to the right batch.
    m_deletionBatchByJournalId.insert(entry.journalId, batchId);
    cleanupDeletionEntryInBackground(entry);
}

void ResourceCenterDownloadCenterView::dropDeletingHold(const QString& journalId)
{
    // take() returns null when there is no timer, so this is a no-op for ids without a hold. It
    // also removes the frozen row snapshot kept for this journal id.
    if (QTimer* timer = m_deletingHoldTimers.take(journalId)) {
        timer->stop();
        timer->deleteLater();
    }
    m_table->deletionPresentations.remove(journalId);
}

void ResourceCenterDownloadCenterView::markItemDeleting(const QString& key, const JournalEntry& entry)
{
    // If the row vanished during the takeover, the list is rebuilt from disk and journal instead
    // of updating a row that no longer exists.
    if (!m_table->contains(key)) {
        refreshCompletedDownloads(false);
        return;
    }
    // Any earlier hold for the same journal id is dropped first, so only one timer per id exists.
    dropDeletingHold(entry.journalId);
    DownloadItem item = m_table->item(key);
    // The pre-deletion row is stored as this journal's presentation for 300 ms. When the timer
    // fires, the snapshot is dropped and every row still deleting under this journal id is
    // repainted from its current item.
    m_table->deletionPresentations.insert(entry.journalId, item);
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    const QString journalId = entry.journalId;
    connect(timer, &QTimer::timeout, this, [this, journalId] {
        dropDeletingHold(journalId);
        const QStringList keys = m_table->items().keys();
        for (const QString& k : keys) {
            const DownloadItem row = m_table->item(k);
            if (row.deleting && row.deletionEntry.journalId == journalId)
                m_table->applyItemToRow(m_table->rowOf(k), row);
        }
    });
    m_deletingHoldTimers.insert(journalId, timer);
    timer->start(300);

    // The item was copied before the snapshot was taken, so these edits affect only the live row.
    // Its paths now point at the deleting location, where the data actually is.
    item.deleting = true;
    item.deleteFailed = false;
    item.inUse = false;
    item.current = false;
    m_table->setUsage(key, false, false);
    item.deletionEntry = entry;
    item.directoryPath = entry.deletingDirPath;
    item.localPath = entry.localPath;
    item.entryPath = entry.localPath;
    item.manifestPath = entry.manifestPath;
    upsert(item);
    updateUnreadBadge();
}

void ResourceCenterDownloadCenterView::cleanupDeletionEntryInBackground(const JournalEntry& entry)
{
    // When the view no longer accepts work, nothing starts and m_runningDeletions is not
    // incremented. The journal entry stays on disk for startPendingDeletionCleanup.
    if (!m_accepting)
        return;
    QString error;
    // Invalid paths are reported synchronously as a failure without touching the pool.
    if (!DeletionJournal::validateEntryPaths(entry, &error)) {
        applyDeletionCleanupResult(entry, false, error);
        return;
    }
    // Incremented before the job starts and decremented in applyDeletionCleanupResult; reaching
    // zero emits deletionOperationsDrained.
    ++m_runningDeletions;
    QPointer<ResourceCenterDownloadCenterView> guard(this);
    // The entry is captured by value, so the worker never reads view state. Only the QPointer
    // crosses back.
    m_pool->start(new DownloadDeletionRunnable([guard, entry] {
        QString message;
        bool ok = false;
        // With a deleting path, the backup is removed and the takeover is then verified. A failed
        // removal with no message gets a generic translated one so the failure dialog never shows
        // an empty reason. Without a deleting path, only the takeover is verified.
        if (!isBlank(entry.deletingDirPath)) {
            ok = DeletionJournal::deleteBackup(entry, &message);
            if (!ok && message.isEmpty())
                message = QCoreApplication::translate("ResourceCenterDownloadCenterView",
                                                      "The downloaded Vespira data could not be deleted.");
            if (ok)
                ok = DeletionJournal::verifyTakeover(entry, &message);
        } else {
            ok = DeletionJournal::verifyTakeover(entry, &message);
        }
        // If the view is already gone, the result is dropped and no journal status is written from
        // this thread.
        if (!guard)
            return;
        // Queued back to the view's thread. The guard is checked again because the view can be
        // destroyed between posting and running.
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, entry, ok, message] {
                if (guard)
                    guard->applyDeletionCleanupResult(entry, ok, message);
            },
            Qt::QueuedConnection);
    }),
                  0);
}

// On success the entry is journaled as Deleted, then completeDeletion publishes, removes rows and
// may drop the journal. The Deleted write ignores errors, because finishDeletedEntries repeats the
// completion from any Deleted entry later. On failure DeleteFailed is persisted and the row is
// marked; if no row carries the entry, the list is rebuilt so the journal item reappears.
void ResourceCenterDownloadCenterView::applyDeletionCleanupResult(const JournalEntry& entry, bool succeeded,
                                                                  const QString& message)
{
    dropDeletingHold(entry.journalId);
    // take() returns 0 for an unknown id, and recordDeletionBatchResult ignores batch 0.
    const quint64 batch = m_deletionBatchByJournalId.take(entry.journalId);
    if (succeeded) {
        JournalEntry deleted = entry;
        deleted.status = DeletionJournal::Deleted;
        deleted.errorMessage.clear();
        DeletionJournal::writeEntry(deleted, nullptr);
        completeDeletion(deleted);
        forgetFailedDeletion(entry.journalId);
        refreshCompletedDownloads(false);
    } else {
        JournalEntry failed = entry;
        failed.status = DeletionJournal::DeleteFailed;
        failed.errorMessage = message.trimmed();
        QString error;
        if (!DeletionJournal::writeEntry(failed, &error))
            qCWarning(lcVespira).noquote() << "Failed to persist download deletion failure state:" << error;
        if (!markDeletionFailed(QString(), entry, message))
            refreshCompletedDownloads(false);
    }
    recordDeletionBatchResult(batch, succeeded, entry.displayName, true);
    // The positive check keeps the counter from going below zero.
    if (m_runningDeletions > 0 && --m_runningDeletions == 0)
        emit deletionOperationsDrained();
}

void ResourceCenterDownloadCenterView::setFailedDeletion(const JournalEntry& entry)
{
    // Failures are keyed by journal id, so an entry without one cannot be remembered.
    if (isBlank(entry.journalId))
        return;
    // The map keeps the latest failed entry, which appendDeletionJournalItems prefers over the
    // on-disk copy; the set holds just the ids.
    m_failedDeletions.insert(entry.journalId, entry);
    m_failedDeletionIds.insert(entry.journalId);
}

void ResourceCenterDownloadCenterView::forgetFailedDeletion(const QString& journalId)
{
    m_failedDeletions.remove(journalId);
    m_failedDeletionIds.remove(journalId);
}

bool ResourceCenterDownloadCenterView::markDeletionFailed(const QString& key, const JournalEntry& entry,
                                                          const QString& message)
{
    // The failure is remembered even when no row is found, so a later rebuild of the list still
    // shows it as failed.
    dropDeletingHold(entry.journalId);
    JournalEntry failed = entry;
    failed.status = DeletionJournal::DeleteFailed;
    failed.errorMessage = message.trimmed();
    setFailedDeletion(failed);
    QString rowKey = key;
    // Without a usable key, the row is found by journal id. This is the path taken for background
    // results, which carry no row key.
    if (rowKey.isEmpty() || !m_table->contains(rowKey)) {
        rowKey.clear();
        if (!isBlank(entry.journalId)) {
            for (auto it = m_table->items().constBegin(); it != m_table->items().constEnd(); ++it) {
                if (it.value().deletionEntry.journalId == entry.journalId) {
                    rowKey = it.key();
                    break;
                }
            }
        }
    }
    // Returns false when no row carries the entry, so callers know to rebuild the list.
    if (rowKey.isEmpty())
        return false;
    DownloadItem item = m_table->item(rowKey);
    item.deleting = false;
    item.deleteFailed = true;
    item.inUse = false;
    item.current = false;
    m_table->setUsage(rowKey, false, false);
    item.deletionEntry = failed;
    // Points at wherever the data actually is: the deleting directory if the move happened and it
    // still exists, else the original source directory.
    item.directoryPath = QFileInfo(entry.deletingDirPath).isDir() ? entry.deletingDirPath : entry.sourceDirPath;
    item.localPath = entry.localPath;
    item.entryPath = entry.localPath;
    item.manifestPath = entry.manifestPath;
    upsert(item);
    updateUnreadBadge();
    return true;
}

void ResourceCenterDownloadCenterView::recordDeletionBatchResult(quint64 batchId, bool succeeded,
                                                                 const QString& displayName, bool listAsDeleted)
{
    // Batch id 0, or one already reported, means the deletion is not part of a tracked batch.
    if (batchId == 0 || !m_deletionBatches.contains(batchId))
        return;
    DeletionBatch& batch = m_deletionBatches[batchId];
    // Clamped so a surplus report cannot go negative. When a success is listed with listAsDeleted
    // false, it still counts down but is not named.
    batch.remaining = qMax(0, batch.remaining - 1);
    if (succeeded && listAsDeleted)
        batch.succeededNames << displayName;
    else if (!succeeded)
        batch.failedNames << displayName.trimmed();
    if (batch.remaining > 0)
        return;
    // Reported once, when the last item lands. Example: a batch of total 3 with one failure
    // reports "1 of 3" after the third call, then shows a success toast naming the two others.
    const DeletionBatch done = m_deletionBatches.take(batchId);
    showDeletionBatchReport(done.total, done.failedNames, done.succeededNames);
}

void ResourceCenterDownloadCenterView::showDeletionBatchReport(int total, const QStringList& failedNames,
                                                               const QStringList& succeededNames)
{
    // The failure dialog is modal and can outlive the view, so the guard is checked before the
    // success toast.
    QPointer<ResourceCenterDownloadCenterView> guard(this);
    if (!failedNames.isEmpty()) {
        const QString text =
            total == 1 && !failedNames.first().isEmpty()
                ? tr("The download record and local data for \"%1\" could not be fully deleted. The download record "
                     "and any local data that could not be removed were kept. The files may be in use by another "
                     "program, or you may not have permission to delete them. Close other programs or check the "
                     "folder permissions, then try again.")
                      .arg(failedNames.first())
                : tr("%1 of %2 selected downloads could not be fully deleted. Their download records and any local "
                     "data that could not be removed were kept. The files may be in use by another program, or you "
                     "may not have permission to delete them. Close other programs or check the folder permissions, "
                     "then try again.")
                      .arg(failedNames.size())
                      .arg(total);
        runMessage(this, tr("Delete Failed"), text);
        if (!guard)
            return;
    }
    if (succeededNames.isEmpty())
        return;
    MessageBarInfo info;
    info.title = tr("Local data and records deleted");
    info.type = UxNotificationSuccess;
    info.displayTime = 3000;
    info.options.targetMode = 5;
    info.options.hostAlias = TarsilonLayoutIds::MainWindowId;
    // A single success shows its name in bold; several show a pluralized count through %n.
    if (succeededNames.size() == 1) {
        info.inlineTextUsed = true;
        info.inlineText.appendStrongToken(succeededNames.first());
        info.text = succeededNames.first();
    } else {
        info.text = tr("%n item(s)", nullptr, succeededNames.size());
    }
    UxNotificationManager::getInstance()->notificationInterface(info);
}

// ---------------------------------------------------------------------------------------------------------
// Finishing deletions

QString ResourceCenterDownloadCenterView::findOtherCompletedCopy(const JournalEntry& entry) const
{
    const int region = entryRegion(entry);
    // A full cloud identity and a cloud region are required; without them no other copy can be
    // matched.
    if (isBlank(entry.accountScopeId) || isBlank(entry.cloudResourceId) || isBlank(entry.cloudVersion)
        || !isCloudRegion(region))
        return QString();
    for (const QString& root : candidateDownloadRoots()) {
        if (!QFileInfo(root).isDir())
            continue;
        for (const QString& manifestPath : CloudDownloadHistoryStore::listCompletedCopies(root)) {
            // Any manifest with a ".deleting" path segment is skipped, which excludes the copy
            // being deleted and any other copy under takeover.
            if (manifestPath.split(QLatin1Char('/'), Qt::SkipEmptyParts).contains(QStringLiteral(".deleting")))
                continue;
            const QJsonObject record = CloudDownloadHistoryStore::readRecord(manifestPath);
            if (record.isEmpty())
                continue;
            const auto text = [&record](const char* key) { return record.value(QLatin1String(key)).toString().trimmed(); };
            // Region resolution mirrors entryRegion: the stored name first, else the resource id.
            ServiceRegion recordRegion = serviceRegionFromName(text("serviceRegion"), None);
            if (recordRegion == None)
                recordRegion = serviceRegionFromIdentity(text("cloudResourceId"));
            if (int(recordRegion) != region || text("state") != QLatin1String("Downloaded")
                || text("accountScopeId") != entry.accountScopeId.trimmed()
                || text("cloudResourceId") != entry.cloudResourceId.trimmed()
                || text("cloudVersion") != entry.cloudVersion.trimmed())
                continue;
            // The first matching manifest with an openable file wins. A match with no openable
            // file keeps the search going.
            const QString openable = openableFileFromManifest(manifestPath, record);
            if (!openable.isEmpty())
                return openable;
        }
    }
    return QString();
}

bool ResourceCenterDownloadCenterView::hasActiveTaskForSameResult(const JournalEntry& entry) const
{
    const int region = entryRegion(entry);
    if (!isCloudRegion(region))
        return false;
    for (auto it = m_table->items().constBegin(); it != m_table->items().constEnd(); ++it) {
        const DownloadItem& item = it.value();
        // Only rows keyed "task:" that are still running (not completed, Idle or Canceled) and
        // share the full identity count. These fields are compared without trimming.
        if (it.key().startsWith(QLatin1String("task:")) && !item.completed && item.status != Idle
            && item.status != Canceled && item.serviceRegion == region && item.accountScopeId == entry.accountScopeId
            && item.cloudResourceId == entry.cloudResourceId && item.cloudVersion == entry.cloudVersion)
            return true;
    }
    return false;
}

bool ResourceCenterDownloadCenterView::publishDeletionProjection(const JournalEntry& entry, const QString& otherCopyPath,
                                                                 bool activeTaskForSameResult)
{
    // Returns false for replacement cleanups and incomplete identities. The caller then removes
    // the journal entry itself, because no host acknowledgement will arrive for it.
    if (entry.replacementCleanup || isBlank(entry.accountScopeId) || isBlank(entry.cloudResourceId)
        || isBlank(entry.cloudVersion))
        return false;
    namespace Key = TarsilonVespiraMaterializationRecovery::RemovalKey;
    const bool otherCopy = !otherCopyPath.isEmpty();
    QVariantMap map;
    map.insert(Key::ServiceRegion, entry.serviceRegion);
    map.insert(Key::AccountScopeId, entry.accountScopeId);
    map.insert(Key::CloudResourceId, entry.cloudResourceId);
    map.insert(Key::CloudVersion, entry.cloudVersion);
    map.insert(Key::LocalPath, otherCopy ? otherCopyPath : entry.localPath);
    map.insert(Key::DeletionCreatedAtUtc, entry.createdAtUtc);
    // The journal root and id travel with the event so the host's acknowledgement can name the
    // entry for finalizeDeletionProjectionSync.
    map.insert(Key::DeletionJournalRootPath, entry.journalRootPath);
    map.insert(Key::DeletionJournalId, entry.journalId);
    map.insert(Key::CompletedCopyAvailable, otherCopy);
    // With another copy, the materialization is re-pointed at that copy and availability is
    // re-announced. Without one, the materialization is removed, and availability changes only if
    // no running task will produce the same result again.
    if (otherCopy) {
        TarsilonVespiraMaterializationRecovery::ReadyMaterialization ready;
        ready.serviceRegion = entry.serviceRegion;
        ready.accountScopeId = entry.accountScopeId;
        ready.cloudResourceId = entry.cloudResourceId;
        ready.cloudVersion = entry.cloudVersion;
        ready.localPath = otherCopyPath;
        ready.deletionJournalRootPath = entry.journalRootPath;
        ready.deletionJournalId = entry.journalId;
        emit localMaterializationRestored(ready);
        ZornaEventManager::sendEvent(ZornaEventType::CloudLocalCopyAvailabilityChanged, map);
    } else {
        ZornaEventManager::sendEvent(ZornaEventType::RemoveCloudLocalMaterialization, map);
        if (!activeTaskForSameResult)
            ZornaEventManager::sendEvent(ZornaEventType::CloudLocalCopyAvailabilityChanged, map);
    }
    return true;
}

void ResourceCenterDownloadCenterView::completeDeletion(const JournalEntry& entry)
{
    // Searched before rows are removed. When another copy exists, only rows tied to this journal
    // id are removed, so the surviving copy's row stays.
    const QString otherCopy = findOtherCompletedCopy(entry);
    const bool told = publishDeletionProjection(entry, otherCopy, hasActiveTaskForSameResult(entry));
    removeItemsOfDeletionEntry(entry, !otherCopy.isEmpty());
    // Stops finishDeletedEntries from completing the same entry again in this session while its
    // journal waits for acknowledgement.
    m_finishedDeletionJournalIds.insert(entry.journalId);
    if (!told)
        DeletionJournal::removeEntry({entry.journalRootPath, entry.journalId}, nullptr);
    // Empty parent folders of the old source directory are pruned, bounded by the candidate
    // download roots.
    removeEmptyParentFolders(entry.sourceDirPath, candidateDownloadRoots());
}

void ResourceCenterDownloadCenterView::removeItemsOfDeletionEntry(const JournalEntry& entry, bool journalIdOnly)
{
    const int region = entryRegion(entry);
    const bool identity = isCloudRegion(region) && !isBlank(entry.accountScopeId) && !isBlank(entry.cloudResourceId)
                          && !isBlank(entry.cloudVersion);
    const QString localPath = cleanOrEmpty(entry.localPath);
    const QString source = cleanOrEmpty(entry.sourceDirPath);
    const QString deleting = cleanOrEmpty(entry.deletingDirPath);
    QStringList keys;
    for (auto it = m_table->items().constBegin(); it != m_table->items().constEnd(); ++it) {
        const DownloadItem& item = it.value();
        // Rows carrying this journal id always go. Other completed rows go only when journalIdOnly
        // is false and they match by identity, cleaned local path, or a directory equal to the
        // source or deleting path.
        if (!isBlank(entry.journalId) && item.deletionEntry.journalId == entry.journalId) {
            keys << it.key();
            continue;
        }
        if (journalIdOnly || !item.completed)
            continue;
        const QString directory = cleanOrEmpty(item.directoryPath);
        const bool sameIdentity = identity && item.serviceRegion == region
                                  && item.accountScopeId == entry.accountScopeId
                                  && item.cloudResourceId == entry.cloudResourceId
                                  && item.cloudVersion == entry.cloudVersion;
        if (sameIdentity || (!localPath.isEmpty() && cleanOrEmpty(item.localPath) == localPath)
            || (!source.isEmpty() && directory == source) || (!deleting.isEmpty() && directory == deleting))
            keys << it.key();
    }
    // Keys are collected first and removed after the loop, so the table is not changed while being
    // iterated.
    for (const QString& key : qAsConst(keys))
        m_table->removeItem(key);
    if (!keys.isEmpty())
        updateUnreadBadge();
}

void ResourceCenterDownloadCenterView::finalizeDeletionProjectionSync(
    const TarsilonVespiraMaterializationRecovery::DeletionJournalAcknowledgement& acknowledgement)
{
    // Blank root or id is ignored; a failed removal is only logged, and the entry stays on disk.
    const QString root = acknowledgement.deletionJournalRootPath;
    const QString id = acknowledgement.deletionJournalId.trimmed();
    if (isBlank(root) || id.isEmpty())
        return;
    QString error;
    if (!DeletionJournal::removeEntry({root, id}, &error))
        qCWarning(lcVespira).noquote() << "Failed to finalize acknowledged download deletion journal:" << error;
}

// ---------------------------------------------------------------------------------------------------------
// Recovery

void ResourceCenterDownloadCenterView::startPendingDeletionCleanup(bool notifyChanges)
{
    QString message;
    // Filled by collectPendingCleanup with one error message per journal root that could not be
    // read, keyed by case-folded root.
    m_unavailableJournalRoots.clear();
    const bool ok =
        DeletionJournal::collectPendingCleanup(candidateDownloadRoots(), &message, &m_unavailableJournalRoots);
    // Only a failure tied to unreadable roots is shown. The dialog may block, so the view and its
    // accepting state are re-checked before continuing.
    if (!ok && !m_unavailableJournalRoots.isEmpty()) {
        QPointer<ResourceCenterDownloadCenterView> guard(this);
        presentDownloadStartupIssue(this, TarsilonStartupIssue{
                                              tr("Download Cleanup Incomplete"),
                                              tr("Some cleanup transactions could not be recovered. Other download "
                                                 "records remain available.\n%1")
                                                  .arg(message),
                                              QString()});
        if (!guard || !m_accepting)
            return;
    }
    // Order matters: Deleted entries are finished first, then the remaining valid entries restart
    // background removal, and only then is the list rebuilt.
    finishDeletedEntries();
    for (const JournalEntry& entry : DeletionJournal::entriesWithValidPaths()) {
        // Entries under a root that could not be read are left untouched rather than retried.
        if (!m_unavailableJournalRoots.contains(caseFoldedRootKey(entry)))
            cleanupDeletionEntryInBackground(entry);
    }
    refreshCompletedDownloads(notifyChanges);
}

void ResourceCenterDownloadCenterView::finishDeletedEntries()
{
    // Handles entries that reached Deleted but were not finished. Those already finished in this
    // session or under an unreadable root are skipped; a failed takeover check marks the entry
    // failed instead of completing it.
    for (const JournalEntry& entry : DeletionJournal::deletedEntries()) {
        if (m_finishedDeletionJournalIds.contains(entry.journalId)
            || m_unavailableJournalRoots.contains(caseFoldedRootKey(entry)))
            continue;
        QString error;
        if (!DeletionJournal::verifyTakeover(entry, &error)) {
            markDeletionFailed(QString(), entry, error);
            continue;
        }
        completeDeletion(entry);
        forgetFailedDeletion(entry.journalId);
    }
}

void ResourceCenterDownloadCenterView::appendDeletionJournalItems(QSet<QString>* keys)
{
    // Deleted entries are normally hidden. They are added only when their root is unreadable or a
    // failure was recorded for them, so those still show as rows.
    QList<JournalEntry> journal = DeletionJournal::entries();
    for (const JournalEntry& entry : DeletionJournal::deletedEntries()) {
        if (m_unavailableJournalRoots.contains(caseFoldedRootKey(entry)) || m_failedDeletions.contains(entry.journalId))
            journal << entry;
    }
    for (JournalEntry entry : qAsConst(journal)) {
        // A failure recorded in memory overrides the on-disk entry, and an unreadable root forces
        // DeleteFailed with that root's message.
        const auto failed = m_failedDeletions.constFind(entry.journalId);
        if (failed != m_failedDeletions.constEnd())
            entry = failed.value();
        const auto rootFailure = m_unavailableJournalRoots.constFind(caseFoldedRootKey(entry));
        if (rootFailure != m_unavailableJournalRoots.constEnd()) {
            entry.status = DeletionJournal::DeleteFailed;
            entry.errorMessage = rootFailure.value();
        }
        TarsilonDownloadStorage::Request request;
        request.operation = TarsilonDownloadStorage::FindCopy;
        request.directoryPath = entry.sourceDirPath;
        const TarsilonDownloadStorage::Result found = TarsilonDownloadStorage::invoke(request);
        const QJsonObject record = found.ok && !found.records.isEmpty() ? found.records.first() : QJsonObject();
        QString key = QStringLiteral("deleting:%1").arg(entry.journalId);
        // A history record in the source directory merges the journal into that record's row,
        // keyed "history:<recordId>"; a record not marked historyVisible hides the entry. Without
        // a record, the row is keyed "deleting:<journalId>".
        if (!record.isEmpty()) {
            if (!record.value(QStringLiteral("historyVisible")).toBool(false))
                continue;
            key = QStringLiteral("history:%1").arg(record.value(QStringLiteral("recordId")).toVariant().toString());
        }
        // A replacement cleanup whose metadata is committed only flags the existing row as
        // pending; its other fields are left as they are.
        if (entry.replacementCleanup && entry.replacementMetadataCommitted && m_table->contains(key)) {
            DownloadItem item = m_table->item(key);
            item.replacementCleanupPending = true;
            item.availability = QStringLiteral("ReplacementCleanupPending");
            upsert(item);
            if (keys)
                keys->insert(key);
            continue;
        }
        if (keys)
            keys->insert(key);
        DownloadItem item = m_table->contains(key) ? m_table->item(key) : DownloadItem();
        item.key = key;
        if (!record.isEmpty()) {
            item.recordId = record.value(QStringLiteral("recordId")).toVariant().toString();
            item.downloadCompletionId = record.value(QStringLiteral("metadata"))
                                            .toObject()
                                            .value(QStringLiteral("downloadCompletionId"))
                                            .toString();
            item.unread = record.value(QStringLiteral("historyUnread")).toBool(false);
        }
        item.manifestPath = entry.manifestPath;
        // Prefers the deleting path while it exists on disk, else the source directory, so the row
        // points at the data's current location.
        item.directoryPath = !isBlank(entry.deletingDirPath) && QFileInfo::exists(entry.deletingDirPath)
                                 ? entry.deletingDirPath
                                 : entry.sourceDirPath;
        item.localPath = entry.localPath;
        item.entryPath = entry.localPath;
        // Without a display name, the last component of the directory path is used.
        item.fileName = isBlank(entry.displayName) ? QFileInfo(item.directoryPath).fileName() : entry.displayName;
        item.entryId = entry.entryId;
        item.accountScopeId = entry.accountScopeId;
        item.cloudResourceId = entry.cloudResourceId;
        item.cloudVersion = entry.cloudVersion;
        item.serviceRegion = entryRegion(entry);
        item.status = Downloaded;
        item.progressPercent = 100;
        item.completed = true;
        // These flags follow the journal status, so an entry in neither state shows as a plain
        // completed row.
        item.deleting = entry.status == DeletionJournal::Deleting;
        item.deleteFailed = entry.status == DeletionJournal::DeleteFailed;
        item.deletionEntry = entry;
        upsert(item);
    }
}
