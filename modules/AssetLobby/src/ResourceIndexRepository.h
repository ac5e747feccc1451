#pragma once

#include "TarsilonDownloadStorage.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace ResourceIndexSql {
class Transaction;
}
class QLockFile;
class QSqlDatabase;
class QThread;

// The one connection to the per-user resource index file (SQLite, schema version 6): recent
// models, local copies of cloud results and the cloud plug-in's download tables.
//
// Threads: the connection belongs to the thread that opened it; every operation called from
// another thread fails with "ResourceIndex database was accessed from a different thread.".
// Failures: operations return false with an English text (a step text, ": ", the SQL error) and
// never log or throw; a failed write leaves nothing behind (rollback); outputs are reset first.
// Several processes share the file: writes are serialized by SQLite (WAL, 5 s busy time-out), a
// pending recent removal is owned across processes by a lock file.
class ResourceIndexRepository
{
public:
    static constexpr int SchemaVersion = 6;
    static constexpr int MaxRecentEntries = 100;

    // One entry of the recent-models list.
    struct RecentResource
    {
        QString recentId;
        QString resourceId;
        QString resourceKind;
        QString resourceOrigin;
        QString displayName;
        QString dataTypeId;
        QString fileFormat;
        qint64 sizeBytes = -1; // -1 when unknown
        QString logicalLocator;
        QString normalizedLocatorKey;
        QString cloudAccountScopeId;
        QString cloudResourceId;
        QString cloudVersion;
        QString fingerprint;
        QString availability;
        QString thumbnailKey;
        QDateTime lastOpenedAt; // UTC; invalid in a default entry
        // The locator is text an index that kept every path as text wrote, of a shape it made of names
        // that are not text: it may name another file than the one it meant (see lostAsText).
        bool locatorMayBeLost = false;

        bool operator==(const RecentResource& other) const;
        bool operator!=(const RecentResource& other) const { return !(*this == other); }
    };

    // What an open records about a local file or folder.
    struct LocalModelSummary
    {
        QString logicalLocator;
        QString normalizedLocatorKey;
        QString displayName;
        QString dataTypeId;
        QString fileFormat;
        qint64 sizeBytes = 0; // 0 or less: not measured yet
        QString fingerprint;
        QStringList legacyLocatorKeys;
        QString replacedResourceId; // both replaced ids or neither
        QString replacedRecentId;
    };

    // What an open records about the local copy of a cloud result.
    struct VespiraLocalModelSummary
    {
        QString logicalLocator;
        QString normalizedLocatorKey;
        QString cloudAccountScopeId;
        QString cloudResourceId;
        QString cloudVersion;
        QString displayName;
        QString dataTypeId;
        QString fileFormat;
        qint64 sizeBytes = 0;
        QString fingerprint;
    };

    using DisplacedEntry = QPair<QString, QString>; // (recent id, resource id)

    struct RecentUpsertResult
    {
        QString resourceId;
        QString recentId;
        QList<DisplacedEntry> displacedEntries; // replacement, aliases, trim, in that order
        QStringList releasedThumbnailKeys;      // distinct, trimmed, never empty
        RecentResource recent;
    };

    struct RecentRestoreResult
    {
        bool restored = false;
        RecentResource recent;
    };

    struct RecentRemovalFinalization
    {
        bool recentRemoved = false;
        bool resourceRemoved = false;
        QStringList releasedThumbnailKeys;
    };

    // Does not touch the file until ensureOpen.
    explicit ResourceIndexRepository(const QString& databasePath);
    ~ResourceIndexRepository(); // close()
    ResourceIndexRepository(const ResourceIndexRepository&) = delete;
    ResourceIndexRepository& operator=(const ResourceIndexRepository&) = delete;

    QString databasePath() const { return m_databasePath; }
    QString connectionName() const { return m_connectionName; } // empty while closed
    bool isOpen() const;

    // Opens the connection (settings, schema 6) on the calling thread, or, when open, checks the
    // thread. A damaged file is kept aside ("<file>.damaged-<UTC time>" with its companions) and
    // replaced by a fresh index, with a warning; only when that move fails does the open fail with
    // "ResourceIndex is damaged; existing history was preserved. ...". A newer schema is refused
    // and left untouched; so is a file that could not be read (a read that failed with an I/O or
    // memory error, whatever SQLite's text), with "ResourceIndex could not be read; it is kept
    // unchanged: ...".
    [[nodiscard]] bool ensureOpen(QString* error = nullptr);
    // Releases the connection and every held removal lock; safe when closed.
    void close();

    // --- recent entries ---
    [[nodiscard]] bool upsertLocalRecent(const LocalModelSummary& summary, RecentUpsertResult* result,
                                         QString* error = nullptr);
    [[nodiscard]] bool upsertVespiraLocalRecent(const VespiraLocalModelSummary& summary,
                                                RecentUpsertResult* result, QString* error = nullptr);
    // The active entries, newest first, at most 100; empty on failure (the error tells).
    QList<RecentResource> queryRecentResources(QString* error = nullptr);
    // One active entry; success means the query ran, found or not.
    [[nodiscard]] bool queryRecentResource(const QString& resourceId, const QString& recentId,
                                           RecentResource* recent, bool* found, QString* error = nullptr);
    // "PRAGMA data_version": changes when another connection commits.
    [[nodiscard]] bool readDataVersion(int* version, QString* error = nullptr);
    [[nodiscard]] bool markRecentRemovalPending(const QString& resourceId, const QString& recentId, bool* changed,
                                                QString* error = nullptr);
    // An invalid `lastOpenedAt` writes now.
    [[nodiscard]] bool restorePendingRecentRemoval(const QString& resourceId, const QString& recentId,
                                                   const QDateTime& lastOpenedAt, RecentRestoreResult* result,
                                                   QString* error = nullptr);
    // An empty recent id finds the entry by resource id.
    [[nodiscard]] bool finalizeRecentRemoval(const QString& resourceId, const QString& recentId,
                                             RecentRemovalFinalization* result, QString* error = nullptr);
    // Deletes pending removals that no running process owns (run at start-up).
    [[nodiscard]] bool finalizePendingRecentRemovals(QStringList* releasedThumbnailKeys, QString* error = nullptr);
    [[nodiscard]] bool replaceRecentWithExistingLocalResource(const QString& normalizedLocatorKey,
                                                              const QString& resourceId, const QString& recentId,
                                                              QList<DisplacedEntry>* displacedEntries,
                                                              QStringList* releasedThumbnailKeys, bool* changed,
                                                              QString* error = nullptr);
    // The lock that owns the pending removal of `recentId`, shared with the held one when this
    // process already owns it; null with *heldElsewhere when another running process owns it, or
    // null with an error text. The lock file goes when the last reference does.
    std::shared_ptr<QLockFile> acquireRecentRemovalOwnership(const QString& recentId, bool* heldElsewhere,
                                                             QString* error = nullptr);

    // --- cloud materializations and maintenance ---
    // `removalTime`: ISO 8601 with milliseconds. A superseded removal succeeds and changes nothing.
    [[nodiscard]] bool removeVespiraMaterialization(const QString& accountScopeId, const QString& cloudResourceId,
                                                    const QString& cloudVersion, const QString& localPath,
                                                    const QString& removalTime, RecentResource* recent,
                                                    QString* error = nullptr);
    [[nodiscard]] bool restoreVespiraMaterialization(const QString& accountScopeId, const QString& cloudResourceId,
                                                     const QString& cloudVersion, const QString& localPath,
                                                     RecentResource* recent, bool* restored,
                                                     QString* error = nullptr);
    [[nodiscard]] bool updateResourceSize(const QString& resourceId, const QString& contentRevision, qint64 sizeBytes,
                                          bool* changed, QString* error = nullptr);
    [[nodiscard]] bool commitResourceThumbnail(const QString& resourceId, const QString& contentRevision,
                                               const QString& thumbnailKey, bool* found, bool* changed,
                                               QString* previousKey, QString* error = nullptr);
    [[nodiscard]] bool invalidateResourceThumbnail(const QString& resourceId, const QString& thumbnailKey,
                                                   bool* changed, QString* error = nullptr);

    // --- download tables (the cloud plug-in's port) ---
    // Opens when needed, runs one operation, in a transaction when it writes.
    TarsilonDownloadStorage::Result runDownloadStorageOperation(const TarsilonDownloadStorage::Request& request);

    // A path made comparable: cleaned ("//", "." and ".." folded as the open request and the system take them:
    // a ".." after a symbolic link is the parent of its target, tarsilon::os::SystemPath); "\" and
    // white space at its ends kept as part of its names, a blank path gives an empty key. Paths compare
    // case-sensitively here, so the case is kept. Identity of local data, materialization paths and
    // download folders. Rows keyed by versions that turned "\" into "/" get their own keys on open.
    static QString normalizedLocatorKey(const QString& path);
    // Whether `path`, read from a row written while the index kept every path as text (a recent entry's
    // locatorMayBeLost), cannot say which file it meant: one of its names is what that text made of a name
    // in its folder that is not text (a kept byte joined with the character after it, or U+FFFD), whether
    // or not a file of that name exists. A locator written since names its file exactly.
    // `folder`, when given, gets the folder that holds that name.
    static bool lostAsText(const QString& path, QString* folder = nullptr);
    // "vespira-local-" + the first 32 hex digits of SHA-256("scope|resource|version").
    static QString vespiraLocalResourceId(const QString& accountScopeId, const QString& cloudResourceId,
                                          const QString& cloudVersion);

private:
    enum class OpenOutcome { Opened, Failed, Damaged };
    OpenOutcome openOnce(QString* error);
    bool checkReady(QString* error) const;
    QSqlDatabase& db() { return *m_database; }
    QString removalLockDirPath() const;
    bool collectReleasedKeys(const QString& origin, QStringList* keys, const QString& context, QString* error);
    bool pruneUnreferenced(const QString& origin, const QString& context, QString* error);
    bool trimRecentEntries(QList<DisplacedEntry>* displaced, const QString& queryContext, const QString& trimContext,
                           QString* error);
    struct UpsertTexts
    {
        QString trimQuery, trim, collect, prune, notFound, commit;
    };
    // Trim, release, prune, read back and commit: the common end of both upserts.
    bool finishRecentUpsert(ResourceIndexSql::Transaction& transaction, const QString& resourceId,
                            const QString& recentId, QList<DisplacedEntry> displaced, QStringList released,
                            const UpsertTexts& texts, RecentUpsertResult* result, QString* error);
    // Adds the stored thumbnail key to *released when the stored fingerprint differs.
    bool releaseChangedThumbnail(const QString& sql, const QVariant& value, const QString& fingerprint,
                                 QStringList* released, const QString& context, QString* error);
    // The ownership lock of a pending removal, null when another running process owns it;
    // false only on a lock failure.
    bool ownRemoval(const QString& recentId, std::shared_ptr<QLockFile>* lock, QString* error);
    bool upsertRecentEntry(const QString& resourceId, const QString& recentId, const QString& now,
                           const QString& context, QString* error);
    bool downloadOperation(const TarsilonDownloadStorage::Request& request, TarsilonDownloadStorage::Result* result);

    QString m_databasePath;
    QString m_connectionName;
    std::unique_ptr<QSqlDatabase> m_database; // null while closed
    QThread* m_ownerThread = nullptr;          // the opener; null while closed
    QHash<QString, std::shared_ptr<QLockFile>> m_heldRemovalLocks; // by trimmed recent id
};
