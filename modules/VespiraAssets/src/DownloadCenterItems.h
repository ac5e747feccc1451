#pragma once

#include "CloudDownloadTypes.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>

class QStandardItemModel;

// One row of the Download Center: an active task ("task:<id>") or a completed download of the stored
// history ("history:<record id>"). A value record, copied freely.
struct ResourceCenterDownloadItem
{
    QString availability; // "Available", "NotMaterialized", "CleanupPending", "Missing", "Incomplete", ...
    QJsonObject metadata;
    QString key;
    QString recordId;
    QString downloadCompletionId;
    QString manifestPath;
    QString directoryPath;
    QString localPath;
    QString entryPath;
    QString fileName;
    QString resultTypeId;
    QString dataFormatName;
    QString orgName;
    QString siteName;
    QString dataSetName;
    QString entryId;
    int serviceRegion = ResourceCenterVespira::None;
    QString accountScopeId;
    QString cloudResourceId;
    QString cloudVersion;
    int status = ResourceCenterVespira::Idle;
    ResourceCenterVespira::Error error;
    QJsonObject repairPlan;
    qint64 receivedBytes = 0;
    qint64 totalBytes = -1;
    qint64 sizeBytes = -1;
    int progressPercent = -1;
    ResourceCenterVespira::MaterializationProgress materialization;
    qint64 speedBytesPerSecond = -1;
    qint64 remainingSeconds = -1;
    qint64 displayedSpeedBytesPerSecond = -1;
    qint64 displayedRemainingSeconds = -1;
    QDateTime startedAtUtc;
    QDateTime completedAtUtc;
    bool completed = false;
    bool unread = false;
    bool openPreparationFailed = false;
    bool replacementCleanupPending = false;
    bool preparing = false;
    bool deleting = false;
    bool deleteFailed = false;
    bool inUse = false;
    bool current = false;
    ResourceCenterDownloadDeletionJournal::Entry deletionEntry;
};

namespace ResourceCenterDownloadCenter {

// Item data roles of a Download Center row (Qt::UserRole + 4700 upward).
enum DownloadItemRole : int {
    KeyRole = Qt::UserRole + 4700,
    CompletedRole,
    SearchTextRole,
    StartedAtRole,
    CompletedAtRole,
    SortNameRole,
    SizeBytesRole,
    TitleRole,
    StatusTextRole,
    ResultTypeTextRole,
    DataFormatTextRole,
    LocalPathRole,
    CompletedAtTextRole,
    TransferTextRole,
    TransferRateVisibleRole,
    SpeedTextRole,
    RemainingTextRole,
    StateTextRole,
    CurrentRole,
    OpeningRole,
    DeletingRole,
    DeleteFailedRole,
    AccountScopeIdRole,
    ServiceRegionRole,
    OrganizationRole,
    ProjectRole,
    DataSetRole,
    PercentRole,
    BusyRole,
    UnreadRole,
    CanOpenRole,
    CanLocateRole,
    DeleteVisibleRole,
    DeleteEnabledRole,
    CanPauseRole,
    CanResumeRole,
    CanRetryRole,
    CanStopRole,
    DeleteTextRole,
    DeleteToolTipRole,
    RetryTextRole,
    AvailabilityRole,
    FailedRole,
    LocalDataPresentRole,
    MaterializingRole,
};
static_assert(MaterializingRole == Qt::UserRole + 4744, "row roles end at +4744");

// Texts of a row, translated in the context "ResourceCenterDownloadCenterView". Pure; GUI thread.
QString sizeProgressText(const ResourceCenterDownloadItem& item);
QString speedText(qint64 bytesPerSecond);
QString remainingTimeText(qint64 seconds);
QString transferText(const ResourceCenterDownloadItem& item);
QString searchText(const ResourceCenterDownloadItem& item);
// What the row says about its state ("Downloading", "Paused", "Failed", ...).
QString stateText(const ResourceCenterDownloadItem& item);
// Where the row's data lies: the local file, else the result folder.
QString locationPath(const ResourceCenterDownloadItem& item);
QString retryText(const ResourceCenterDownloadItem& item);
int progressPercentOf(const ResourceCenterDownloadItem& item);

// The row items of the Download Center over one single-column model: the items by key, their dense row
// index and the unread keys. Rows are appended and never reordered (the proxies sort). GUI thread only.
class DownloadItemTable : public QObject
{
    Q_OBJECT
public:
    explicit DownloadItemTable(QStandardItemModel* model, QObject* parent = nullptr);

    // Inserts or replaces the item under its key and writes its row; a blank key is ignored.
    // `preparing` tells whether the key has a preparation running; `failedDeletions` holds the journal ids
    // of failed deletions.
    void upsertItem(const ResourceCenterDownloadItem& item, bool preparing = false,
                    const QSet<QString>& failedDeletions = {});
    // Removes the item, its row and its unread mark; emits unreadCompletedCountChanged when a row went.
    void removeItem(const QString& key);
    // Writes display text and roles; ignored for a row out of range or without a model item.
    void applyItemToRow(int row, const ResourceCenterDownloadItem& item);
    // Sets the in-use markers of an item, which upsertItem otherwise carries over; no row write.
    void setUsage(const QString& key, bool inUse, bool current);
    // Rewrites every row of an item (after a language change).
    void rewriteRows();

    bool contains(const QString& key) const { return m_items.contains(key); }
    ResourceCenterDownloadItem item(const QString& key) const { return m_items.value(key); }
    const QHash<QString, ResourceCenterDownloadItem>& items() const { return m_items; }
    int rowOf(const QString& key) const { return m_rowByKey.value(key, -1); }
    const QHash<QString, int>& rowIndex() const { return m_rowByKey; }
    int unreadCount() const { return m_unread.size(); }
    QStandardItemModel* model() const { return m_model; }

    // The item shown in place of a deleting item (its state when the deletion began), by journal id.
    QHash<QString, ResourceCenterDownloadItem> deletionPresentations;

signals:
    void unreadCompletedCountChanged(int count);

private:
    QStandardItemModel* m_model;
    QHash<QString, ResourceCenterDownloadItem> m_items;
    QHash<QString, int> m_rowByKey;
    QSet<QString> m_unread;
};

} // namespace ResourceCenterDownloadCenter
