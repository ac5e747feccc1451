#pragma once

#include "CloudDownloadTypes.h"

#include <TarsilonVespiraMaterializationRecovery.h>

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>


// The crash-safe deletion of download folders. A folder is never deleted in place: an entry is
// journaled, the folder moved into its root's hidden ".deleting" folder (the takeover), the moved
// copy (the backup) deleted, and the entry removed once the resource index acknowledged it.
//
// Every root keeps its journal in the download-storage port as the transaction of kind "deletion"
// named by the root's canonical path. Operations are re-entrant and may run on any thread; they block
// on the port and the disk. Writers serialise on a process-wide mutex, then on the root's lock file
// ".tarsilon-download-deletion-journal.lock" (stale after 30 s); the port is called while both are held.
// A symbolic link or a mount point (a device change) is refused where a path is validated and is
// removed as a link, never followed, inside a backup. Paths compare case-sensitively. Every error
// out-parameter may be null.
namespace ResourceCenterDownloadDeletionJournal {

// Path helpers.
QString normalizePath(const QString& path);
// Canonical path of an existing path, else its absolute form; normalized. Empty for empty.
QString canonicalPath(const QString& path);
bool isPathInside(const QString& root, const QString& path, bool allowEqual);
// The absolute, cleaned path (there is no long-path form on Linux).
QString toLongPath(const QString& path);
struct PathAttributes
{
    bool missing = true;
    bool isDirectory = false;
    bool reparsePoint = false; // a symbolic link or a mount point
    unsigned mode = 0;
};
// lstat of `path`: a missing path succeeds with `missing`; other failures fail with
// "Failed to inspect path attributes (errno %1): %2".
bool queryPathAttributes(const QString& path, PathAttributes* attributes, QString* error);
// "/"-separated relative path without ".", ".." or empty parts; false when that cannot be made.
bool normalizeRelativePath(const QString& text, QString* relative);
// `path` relative to `root` when strictly inside it; empty otherwise.
QString relativePathInsideRoot(const QString& root, const QString& path);

// Entries.
bool rebaseEntryPaths(Entry& entry);
Entry createEntry(const QString& rootPath, const QString& sourcePath, const QString& manifestPath,
                  const QString& localPath, const QString& displayName, const QString& entryId,
                  const QString& accountScopeId, const QString& cloudResourceId, const QString& cloudVersion,
                  bool replacementCleanup);
bool fillEntryFromManifest(const QString& manifestPath, Entry* entry);
// ISO text (UTC, with "Z") of the 17 digits of a "<name>.<id>.<yyyyMMddhhmmsszzz>.deleting" name.
QString timestampFromDeletingName(const QString& name);
bool validateEntryPaths(const Entry& entry, QString* error);
Entry refreshEntryStatus(const Entry& entry);
bool deleteBackup(const Entry& entry, QString* error);
bool removeDirectoryTree(const QString& path, QString* error);
bool verifyTakeover(const Entry& entry, QString* error);

QString statusName(int status);
QJsonObject entryToJson(const Entry& entry);
Entry entryFromJson(const QJsonObject& object, const QString& rootPath);

// Storage.
bool writeEntry(const Entry& entry, QString* error);
bool updateEntryStatus(const Entry& entry, Status status, const QString& message, QString* error);
bool removeEntry(const TarsilonVespiraMaterializationRecovery::DeletionJournalAcknowledgement& acknowledgement,
                 QString* error);
QList<Entry> entries();
QList<Entry> entriesWithValidPaths();
QList<Entry> deletedEntries();
// Reconciles every root with a stored journal (and, while older records wait for migration, every
// root with an older journal file below a candidate). Roots whose lock is held elsewhere are not
// waited for: each failure is one "<root>: <message>" line in `error` and, in `failuresByRoot`,
// the message under the root's canonical path. True when every root was reconciled.
bool collectPendingCleanup(const QStringList& candidateRoots, QString* error,
                           QHash<QString, QString>* failuresByRoot = nullptr);

// Internals, open for the tests.
QString lockFilePath(const QString& rootPath);
QString markerFilePath(const QString& rootPath);
QString legacyJournalFilePath(const QString& rootPath);
QList<Entry> loadJournalEntries(const QString& rootPath);
bool saveJournalEntries(const QString& rootPath, const QList<Entry>& entries, QString* error);
bool ensureJournalDirectory(const QString& rootPath, QString* error);
QStringList candidateRoots();
QStringList discoverLegacyRoots(const QStringList& candidateRoots);

constexpr int JournalLockTimeoutMsec = 5000;
constexpr int JournalLockStaleMsec = 30000;

} // namespace ResourceCenterDownloadDeletionJournal
