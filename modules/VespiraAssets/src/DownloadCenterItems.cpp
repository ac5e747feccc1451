/*
 * Turns download records into rows of a QStandardItemModel for the Download Center. Free functions
 * build the texts for size, speed, remaining time, state, location and retry. DownloadItemTable
 * keeps the records by key, a key-to-row map and the set of unread keys. upsertItem merges each
 * incoming record with the stored one, appends a row for a new key and writes every role through
 * applyItemToRow in a single setItemData. While an item is deleting, its row shows a snapshot from
 * deletionPresentations for its journal id, but the enabled actions come from the stored record.
 */
#include "DownloadCenterItems.h"

#include "VespiraDownloadFailurePolicy.h"
#include "VespiraPresentation.h"
#include "VespiraRegions.h"

#include <ResourceCenterDisplayFormatter.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QStandardItemModel>

using namespace ResourceCenterVespira;

namespace ResourceCenterDownloadCenter {

namespace {

// The page's texts share the view's translation context.
struct DownloadCenterText
{
    // This makes tr() translate under the view's context.
    Q_DECLARE_TR_FUNCTIONS(ResourceCenterDownloadCenterView)
};


QString byteSize(qint64 bytes, int decimals)
{
    return ResourceCenterDisplayFormatter::formatByteSize(bytes, decimals);
}

// These transitional statuses mark a row as busy when no percentage can be shown.
bool isBusyStatus(int status)
{
    return status == Resolving || status == Downloading || status == Verifying || status == Committing
           || status == Discarding;
}

QString resultTypeText(const ResourceCenterDownloadItem& item)
{
    const QString label = resultTypeLabel(item.resultTypeId);
    // When no label is known, the trimmed raw id is shown.
    return label.isEmpty() ? item.resultTypeId.trimmed() : label;
}

QString dataFormatText(const ResourceCenterDownloadItem& item)
{
    return ResourceCenterDisplayFormatter::formatFileFormat(item.dataFormatName);
}

} // namespace

QString sizeProgressText(const ResourceCenterDownloadItem& item)
{
    const QString dash = QStringLiteral("\u2014");
    QString total;
    // A total of zero is written as "0 B" directly. Any other value goes to the formatter, and an
    // empty answer becomes the dash.
    if (item.totalBytes == 0) {
        total = QStringLiteral("0 B");
    } else {
        total = byteSize(item.totalBytes, 2);
        if (total.isEmpty())
            total = dash;
    }
    QString received;
    // Example: received -1 and total 0 give "0 B / 0 B".
    if (item.receivedBytes <= 0) {
        received = QStringLiteral("0 B");
    } else {
        received = byteSize(item.receivedBytes, 2);
        if (received.isEmpty())
            received = dash;
    }
    return DownloadCenterText::tr("%1 / %2").arg(received, total);
}

QString speedText(qint64 bytesPerSecond)
{
    const QString size = byteSize(bytesPerSecond, 1);
    return size.isEmpty() ? QString() : DownloadCenterText::tr("%1/s").arg(size);
}

QString remainingTimeText(qint64 seconds)
{
    // A negative value means the remaining time is unknown, and no text is shown.
    if (seconds < 0)
        return QString();
    // Example: 3725 s gives 1, 2 and 5, shown as "1:02:05". 125 s gives "02:05".
    const qint64 h = seconds / 3600;
    const qint64 m = (seconds % 3600) / 60;
    const qint64 r = seconds % 60;
    const QString clock = h > 0 ? QStringLiteral("%1:%2:%3")
                                      .arg(h)
                                      .arg(m, 2, 10, QLatin1Char('0'))
                                      .arg(r, 2, 10, QLatin1Char('0'))
                                : QStringLiteral("%1:%2").arg(m, 2, 10, QLatin1Char('0')).arg(r, 2, 10, QLatin1Char('0'));
    return DownloadCenterText::tr("Remaining %1").arg(clock);
}

QString stateText(const ResourceCenterDownloadItem& item)
{
    // Materialization progress takes precedence over every other state while preparing or
    // committing with a nonzero phase, unless a deletion is running or has failed.
    if (!item.deleting && !item.deleteFailed && (item.preparing || item.status == Committing)
        && item.materialization.phase != 0)
        return materializationProgressText(item.materialization, true);
    // Availability problems are reported only for completed items that are not in a deletion.
    if (item.completed && !item.deleteFailed && !item.deleting) {
        const QString& a = item.availability;
        if (a == QLatin1String("Missing"))
            return DownloadCenterText::tr("File Removed or Moved");
        if (a == QLatin1String("Incomplete"))
            return DownloadCenterText::tr("Local Data Incomplete");
        if (a == QLatin1String("Corrupt"))
            return DownloadCenterText::tr("Local Data Damaged");
        if (a == QLatin1String("Unavailable"))
            return DownloadCenterText::tr("Storage Location Unavailable");
        if (a == QLatin1String("CleanupPending"))
            return DownloadCenterText::tr("Temporary File Cleanup Pending");
        if (item.replacementCleanupPending)
            return DownloadCenterText::tr("Previous Copy Cleanup Pending");
    }
    if (item.deleteFailed)
        return DownloadCenterText::tr("Delete Failed");
    if (item.deleting)
        return DownloadCenterText::tr("Deleting");
    // An item in use that is not the current one is still opening.
    if (item.inUse && !item.current)
        return DownloadCenterText::tr("Opening");
    if (item.preparing)
        return DownloadCenterText::tr("Preparing Local Data");
    if (item.openPreparationFailed)
        return DownloadCenterText::tr("Open Preparation Failed");
    switch (item.status) {
    case Idle: return DownloadCenterText::tr("Waiting");
    case Resolving: return DownloadCenterText::tr("Preparing");
    case Downloading: return DownloadCenterText::tr("Downloading");
    case Paused: return DownloadCenterText::tr("Paused");
    case Verifying: return DownloadCenterText::tr("Verifying");
    case Committing: return DownloadCenterText::tr("Saving");
    case Downloaded: return DownloadCenterText::tr("Downloaded");
    case Failed: return failureTitle(errorStage(item.error));
    case Canceled: return DownloadCenterText::tr("Canceled");
    case Discarding: return DownloadCenterText::tr("Deleting");
    // An unknown status yields an empty text, which searchText drops.
    default: return QString();
    }
}

QString locationPath(const ResourceCenterDownloadItem& item)
{
    const ResourceCenterDownloadDeletionJournal::Entry& entry = item.deletionEntry;
    // During a deletion, the journal's paths are shown: localPath, or the source folder when that
    // is blank.
    if (item.deleting)
        return entry.localPath.trimmed().isEmpty() ? entry.sourceDirPath : entry.localPath;
    if (item.deleteFailed && !entry.deletingDirPath.trimmed().isEmpty())
        return QFileInfo::exists(entry.deletingDirPath) ? entry.deletingDirPath : entry.sourceDirPath;
    return item.localPath.trimmed().isEmpty() ? item.entryPath : item.localPath;
}

QString transferText(const ResourceCenterDownloadItem& item)
{
    // Speed and remaining time replace the state only while downloading and only if at least one
    // of them is known. Example: "1.5 MB/s · Remaining 02:05".
    if (item.status == Downloading) {
        QStringList parts;
        const QString speed = speedText(item.displayedSpeedBytesPerSecond);
        const QString remaining = remainingTimeText(item.displayedRemainingSeconds);
        if (!speed.isEmpty())
            parts << speed;
        if (!remaining.isEmpty())
            parts << remaining;
        if (!parts.isEmpty())
            return parts.join(QStringLiteral(" \u00B7 "));
    }
    return stateText(item);
}

QString searchText(const ResourceCenterDownloadItem& item)
{
    // Each field becomes one line. Completed items are searched by their path, others by their
    // state text.
    QStringList lines{item.fileName,
                      resultTypeText(item),
                      dataFormatText(item),
                      item.orgName,
                      item.siteName,
                      item.dataSetName,
                      item.completed ? locationPath(item) : stateText(item)};
    // QString compares empty strings as equal to QString(), so both null and empty fields are
    // removed.
    lines.removeAll(QString());
    return lines.join(QLatin1Char('\n'));
}

QString retryText(const ResourceCenterDownloadItem& item)
{
    // The first match wins: cleanup, then repair, then preparation, then a fresh download, then
    // extraction.
    if (item.replacementCleanupPending || item.availability == QLatin1String("CleanupPending")
        || item.error.stage == QLatin1String("discard"))
        return DownloadCenterText::tr("Retry Cleanup");
    if (!item.repairPlan.isEmpty() || item.error.code == QLatin1String("VESPIRA_LEGACY_RESULT_CONFLICT"))
        return DownloadCenterText::tr("Repair and Retry...");
    if (item.availability == QLatin1String("NotMaterialized"))
        return DownloadCenterText::tr("Retry Preparation");
    if (item.completed)
        return DownloadCenterText::tr("Download Again");
    if (item.status == Failed && errorStage(item.error) == QLatin1String("extract"))
        return DownloadCenterText::tr("Retry Extraction");
    return DownloadCenterText::tr("Retry");
}

int progressPercentOf(const ResourceCenterDownloadItem& item)
{
    if (!item.preparing)
        return item.progressPercent;
    const MaterializationProgress& m = item.materialization;
    // Only phase 3 with consistent byte counts yields a percentage. -1 marks the progress as
    // indeterminate, which turns on BusyRole.
    if (m.phase != 3 || m.totalBytesToExtract <= 0 || m.extractedBytes < 0 || m.extractedBytes > m.totalBytesToExtract)
        return -1;
    // Anything short of a confirmed complete extraction is capped at 99. Example: 999 of 1000
    // gives 99, and 1000 of 1000 not yet marked complete also gives 99.
    if (m.extractionComplete && m.extractedBytes == m.totalBytesToExtract)
        return 100;
    return qMin(99, int(m.extractedBytes * 100.0 / m.totalBytesToExtract));
}

DownloadItemTable::DownloadItemTable(QStandardItemModel* model, QObject* parent) : QObject(parent), m_model(model)
{
}

void DownloadItemTable::upsertItem(const ResourceCenterDownloadItem& item, bool preparing,
                                   const QSet<QString>& failedDeletions)
{
    // Records with a blank key are ignored, because the key indexes every map here.
    if (item.key.trimmed().isEmpty())
        return;
    ResourceCenterDownloadItem next = item;
    const auto existing = m_items.constFind(item.key);
    if (existing != m_items.constEnd()) {
        const ResourceCenterDownloadItem& old = existing.value();
        // A record counts as the same local copy when both the completion id and the directory
        // match.
        const bool sameCopy =
            old.downloadCompletionId == next.downloadCompletionId && old.directoryPath == next.directoryPath;
        // While the same copy is still preparing, the stored progress is kept over the incoming
        // one.
        if (preparing && sameCopy)
            next.materialization = old.materialization;
        // Usage flags always come from the stored record. Only setUsage changes them.
        next.inUse = old.inUse;
        next.current = old.current;
        // A repair plan for the same copy survives a later open-preparation failure, along with
        // the error that came with it.
        if (sameCopy && next.openPreparationFailed) {
            next.repairPlan = old.repairPlan;
            if (!old.repairPlan.isEmpty())
                next.error = old.error;
        }
        // A failed deletion stays visible while its journal id is still listed in failedDeletions
        // and the incoming record shows no deletion state.
        if (next.completed && old.deleteFailed && failedDeletions.contains(old.deletionEntry.journalId)
            && !next.deleting && !next.deleteFailed) {
            next.deleteFailed = true;
            next.deletionEntry = old.deletionEntry;
        }
    }
    m_items.insert(next.key, next);
    if (next.unread)
        m_unread.insert(next.key);
    else
        m_unread.remove(next.key);

    int row = m_rowByKey.value(next.key, -1);
    // A new row is appended when the key is unknown or its stored row is out of range.
    if (row < 0 || row >= m_model->rowCount()) {
        row = m_model->rowCount();
        m_rowByKey.insert(next.key, row);
        auto* cell = new QStandardItem(next.fileName);
        cell->setEditable(false);
        cell->setData(2, 2058);
        m_model->appendRow(cell);
    }
    applyItemToRow(row, next);
}

void DownloadItemTable::removeItem(const QString& key)
{
    const int row = m_rowByKey.value(key, -1);
    // The maps are cleaned even when the key had no valid row.
    m_rowByKey.remove(key);
    m_items.remove(key);
    m_unread.remove(key);
    if (row < 0 || row >= m_model->rowCount())
        return;
    m_model->removeRow(row);
    // Rows after the removed one move up by one. Example: a:0, b:1, c:2, and removing b leaves c
    // at 1.
    for (auto it = m_rowByKey.begin(); it != m_rowByKey.end(); ++it) {
        if (it.value() > row)
            --it.value();
    }
    emit unreadCompletedCountChanged(m_unread.size());
}

void DownloadItemTable::setUsage(const QString& key, bool inUse, bool current)
{
    const auto it = m_items.find(key);
    if (it == m_items.end())
        return;
    // No row is written here. The change shows on the next upsertItem or rewriteRows.
    it->inUse = inUse;
    it->current = current;
}

void DownloadItemTable::rewriteRows()
{
    // Rewrites every mapped row from the stored records, for changes such as setUsage that write
    // no row themselves.
    for (auto it = m_rowByKey.constBegin(); it != m_rowByKey.constEnd(); ++it) {
        const auto item = m_items.constFind(it.key());
        if (item != m_items.constEnd())
            applyItemToRow(it.value(), item.value());
    }
}

void DownloadItemTable::applyItemToRow(int row, const ResourceCenterDownloadItem& own)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    QStandardItem* cell = m_model->item(row, 0);
    if (!cell)
        return;
    const ResourceCenterDownloadItem* presentedPtr = &own;
    // The snapshot is used only while deleting and only if one exists for the journal id.
    if (own.deleting) {
        const auto snapshot = deletionPresentations.constFind(own.deletionEntry.journalId);
        if (snapshot != deletionPresentations.constEnd())
            presentedPtr = &snapshot.value();
    }
    const ResourceCenterDownloadItem& p = *presentedPtr;
    const bool downloading = p.status == Downloading;
    const QString state = stateText(p);
    const QString location = locationPath(p);
    const QString speed = downloading ? speedText(p.displayedSpeedBytesPerSecond) : QString();
    const QString remaining = downloading ? remainingTimeText(p.displayedRemainingSeconds) : QString();
    const int percent = progressPercentOf(p);

    QString statusText;
    if (p.preparing)
        statusText = materializationProgressText(p.materialization, true);
    else if (p.completed)
        statusText = byteSize(p.sizeBytes >= 0 ? p.sizeBytes : p.totalBytes, 2);
    else
        statusText = sizeProgressText(p);

    // Action roles read `own` and not the snapshot, so the buttons follow the stored record's
    // state.
    const bool deleteVisible = own.completed && !own.preparing && !own.deleting
                               && (!own.directoryPath.trimmed().isEmpty() || !own.manifestPath.trimmed().isEmpty());
    const bool missing = own.availability == QLatin1String("Missing");
    bool canRetry = false;
    // A completed item can be retried unless its data is available or the storage is unreachable.
    // An unfinished item can be retried only after a failure.
    if (own.completed)
        canRetry = own.availability != QLatin1String("Available") && own.availability != QLatin1String("Unavailable")
                   && !own.preparing && !own.deleting;
    else
        canRetry = own.status == Failed;

    QString deleteToolTip;
    if (missing)
        deleteToolTip = DownloadCenterText::tr("Remove download record");
    else if (p.availability == QLatin1String("Unavailable"))
        deleteToolTip = DownloadCenterText::tr("The storage location cannot be accessed.");
    else
        deleteToolTip = DownloadCenterText::tr("Delete local data and record");

    // Roles first, display text last: one dataChanged per write, the proxies see complete rows.
    QMap<int, QVariant> roles;
    roles.insert(Qt::DisplayRole, p.fileName);
    roles.insert(KeyRole, own.key);
    roles.insert(CompletedRole, p.completed);
    roles.insert(SearchTextRole, searchText(p));
    roles.insert(StartedAtRole, p.startedAtUtc);
    roles.insert(CompletedAtRole, p.completedAtUtc);
    roles.insert(SortNameRole, p.fileName.toCaseFolded());
    // This falls back to totalBytes when sizeBytes is below 1.
    roles.insert(SizeBytesRole, qlonglong(p.sizeBytes >= 1 ? p.sizeBytes : p.totalBytes));
    roles.insert(TitleRole, p.fileName);
    roles.insert(StatusTextRole, statusText);
    roles.insert(ResultTypeTextRole, resultTypeText(p));
    roles.insert(DataFormatTextRole, dataFormatText(p));
    roles.insert(LocalPathRole, location);
    // The completion time is shown in local time, in the current locale's short format.
    roles.insert(CompletedAtTextRole, p.completedAtUtc.isValid()
                                          ? QLocale().toString(p.completedAtUtc.toLocalTime(), QLocale::ShortFormat)
                                          : QString());
    roles.insert(TransferTextRole, transferText(p));
    roles.insert(TransferRateVisibleRole, downloading && (!speed.isEmpty() || !remaining.isEmpty()));
    roles.insert(SpeedTextRole, speed);
    roles.insert(RemainingTextRole, remaining);
    roles.insert(StateTextRole, state);
    roles.insert(CurrentRole, p.current);
    roles.insert(OpeningRole, p.inUse && !p.current);
    roles.insert(DeletingRole, p.deleting);
    roles.insert(DeleteFailedRole, p.deleteFailed);
    roles.insert(AccountScopeIdRole, p.accountScopeId);
    roles.insert(ServiceRegionRole, serviceRegionName(p.serviceRegion));
    roles.insert(OrganizationRole, p.orgName);
    roles.insert(ProjectRole, p.siteName);
    roles.insert(DataSetRole, p.dataSetName);
    roles.insert(PercentRole, percent);
    // The busy indicator shows only when there is no percentage.
    roles.insert(BusyRole, percent < 0 && (p.preparing || isBusyStatus(p.status)));
    roles.insert(UnreadRole, own.unread);
    roles.insert(CanOpenRole, own.completed && !own.preparing && !own.deleting && !own.deleteFailed
                                  && own.availability != QLatin1String("NotMaterialized")
                                  && !own.localPath.trimmed().isEmpty());
    roles.insert(CanLocateRole, own.completed && !own.preparing && !own.deleting && !locationPath(own).isEmpty());
    roles.insert(DeleteVisibleRole, deleteVisible);
    // A missing item can always be removed. Otherwise deletion needs the item to be unused and its
    // storage reachable.
    roles.insert(DeleteEnabledRole,
                 deleteVisible && (missing || (!own.inUse && own.availability != QLatin1String("Unavailable"))));
    roles.insert(CanPauseRole, p.status == Resolving || p.status == Downloading);
    roles.insert(CanResumeRole, p.status == Paused);
    roles.insert(CanRetryRole, canRetry);
    // Stopping needs an unfinished item outside its finishing statuses and a non-blank entry id.
    roles.insert(CanStopRole, !p.completed && p.status != Verifying && p.status != Committing
                                  && p.status != Discarding && !p.entryId.trimmed().isEmpty());
    roles.insert(DeleteTextRole, missing ? DownloadCenterText::tr("Remove") : DownloadCenterText::tr("Delete..."));
    roles.insert(DeleteToolTipRole, deleteToolTip);
    roles.insert(RetryTextRole, retryText(p));
    roles.insert(AvailabilityRole, p.availability);
    roles.insert(FailedRole, !p.completed && p.status == Failed);
    roles.insert(LocalDataPresentRole, !missing);
    roles.insert(MaterializingRole, p.preparing);
    roles.insert(Qt::ToolTipRole, p.status == Failed ? failureMessage(p.error) : QString());
    roles.insert(Qt::AccessibleDescriptionRole, state + QStringLiteral("; ") + location);
    roles.insert(2058, 2);
    // All roles are written in one setItemData call.
    m_model->setItemData(m_model->index(row, 0), roles);
}

} // namespace ResourceCenterDownloadCenter

#include "moc_DownloadCenterItems.cpp"
