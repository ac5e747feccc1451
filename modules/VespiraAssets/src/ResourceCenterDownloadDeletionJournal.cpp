/*
 * Keeps a journal, per download root, of folders being deleted, so that a removal can be resumed
 * or reported after a crash or restart. Each entry records the source folder and a backup folder
 * under the root's ".deleting" directory, both as absolute paths and as paths relative to the
 * canonical root; the paths are re-derived and checked against that root before use. Entries are
 * stored as one transaction per root through the download storage port, and a legacy JSON file
 * under ".deleting" is read when the port has no record. Writes take the process mutex and then
 * the root's lock file, load the whole list, change it and save it back. collectPendingCleanup
 * gathers the roots and refreshes every entry's status from the disk.
 */
#include "ResourceCenterDownloadDeletionJournal.h"

#include "CloudDownloadHistoryStore.h"
#include "CloudDownloadPaths.h"
#include "CloudDownloadTypes.h"
#include "MaterializationCrashPoint.h"
#include "VespiraRegions.h"

#include <os/TreeRemoval.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLockFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>

#include <cstring>

namespace ResourceCenterDownloadDeletionJournal {

namespace {

using tarsilon::os::TreeRemoval;

// Name of the per-root folder that holds the backups, the ownership marker and the legacy journal.
// validateEntryPaths requires it as the first component of every backup's relative path and
// rejects it as the first component of a source.
const QString kDeleting = QStringLiteral(".deleting");
// Content written into the ownership marker file. discoverLegacyRoots treats a ".deleting" folder
// that holds this marker, or a legacy journal, as belonging to a journal root.
const QByteArray kMarker = QByteArrayLiteral("TarsilonDownloadDeletionV1\n");

// UTC time in ISO form with milliseconds, used for createdAtUtc and updatedAtUtc. It is the same
// format that timestampFromDeletingName produces, so recovered and fresh timestamps read alike.
QString nowText()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// Every error out-parameter in this file is optional; a null pointer simply drops the message.
void setText(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// One mutex for the whole process, taken by writeEntry, removeEntry, entriesWhere and
// collectPendingCleanup. It serialises threads, while the lock file in each root serialises
// processes.
QMutex& journalMutex()
{
    static QMutex mutex;
    return mutex;
}

// Set by every load that reaches the port; read by every save on the same thread.
thread_local bool t_readFailed = false;

// Holds the roots found by the last collectPendingCleanup and is replaced whole each time.
// allEntries adds these roots to the candidate roots, so roots discovered on disk keep being
// queried.
QStringList& knownJournalRoots()
{
    static QStringList roots; // guarded by the journal mutex
    return roots;
}

// Counts a dangling symbolic link as existing, because QFileInfo::exists follows the link and
// would report false. A blank path never exists.
bool exists(const QString& path)
{
    return !path.trimmed().isEmpty() && (QFileInfo::exists(path) || QFileInfo(path).isSymLink());
}

// Asks the storage port for the stored copy record of a directory. Callers compare the first
// record's revision against Entry::copyRevision.
TarsilonDownloadStorage::Result findStoredCopy(const QString& directory)
{
    TarsilonDownloadStorage::Request find;
    find.operation = TarsilonDownloadStorage::FindCopy;
    find.directoryPath = directory;
    return TarsilonDownloadStorage::invoke(find);
}

// Message shared by queryPathAttributes and removeDirectoryTree when the attribute query itself
// fails.
QString inspectError(int error, const QString& path)
{
    return QStringLiteral("Failed to inspect path attributes (errno %1): %2").arg(error).arg(path);
}

} // namespace

// Returns an empty string for null, empty or all-space input. Otherwise it cleans separators and
// "."/".." components without trimming, so "a//b/../c" becomes "a/c".
QString normalizePath(const QString& path)
{
    // White space at a name's ends belongs to it; it only makes a blank path.
    return path.trimmed().isEmpty() ? QString() : QDir::cleanPath(path);
}

// canonicalFilePath resolves links but is empty for a path that does not exist. The fallback to
// the absolute path lets missing folders still be compared in a consistent form.
QString canonicalPath(const QString& path)
{
    const QString normalized = normalizePath(path);
    if (normalized.isEmpty())
        return QString();
    const QFileInfo info(normalized);
    const QString canonical = info.canonicalFilePath();
    return normalizePath(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
}

// Compares canonical forms, so a link that points into the root counts as inside. The appended
// slash stops prefix matches on sibling names: root "/d/a" contains "/d/a/x" but not "/d/ab".
// Equal paths are decided by allowEqual, and an empty root or path is never inside.
bool isPathInside(const QString& root, const QString& path, bool allowEqual)
{
    const QString r = canonicalPath(root), p = canonicalPath(path);
    if (r.isEmpty() || p.isEmpty())
        return false;
    if (r == p)
        return allowEqual;
    return p.startsWith(r.endsWith(QLatin1Char('/')) ? r : r + QLatin1Char('/'));
}

// Absolute, cleaned form that is handed to TreeRemoval. A relative path is resolved against the
// current working directory.
QString toLongPath(const QString& path)
{
    const QString normalized = normalizePath(path);
    return normalized.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(normalized).absoluteFilePath());
}

// Fails only when the inspection reports an error number; a missing path is a success with
// `missing` set. Mount points count as directories. reparsePoint comes from TreeRemoval's
// isReparsePoint, which the validation messages treat as a symbolic link or mount point.
bool queryPathAttributes(const QString& path, PathAttributes* attributes, QString* error)
{
    const TreeRemoval::PathAttributes a = TreeRemoval::inspect(toLongPath(path));
    if (a.errorNumber != 0) {
        setText(error, inspectError(a.errorNumber, normalizePath(path)));
        return false;
    }
    if (attributes) {
        attributes->missing = !a.exists;
        attributes->isDirectory = a.isDirectory || a.isMountPoint;
        attributes->reparsePoint = a.isReparsePoint();
        attributes->mode = a.mode;
    }
    return true;
}

// Accepts only a plain downward path. Backslashes become slashes, and then a blank text, a leading
// slash, any colon or any "." or ".." component is rejected. Empty components collapse: "a\b//c/"
// gives "a/b/c", while "a/../b" and "C:/x" fail.
bool normalizeRelativePath(const QString& text, QString* relative)
{
    QString t = text;
    t.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (t.trimmed().isEmpty() || t.startsWith(QLatin1Char('/')) || t.contains(QLatin1Char(':')))
        return false;
    const QStringList parts = t.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;
    for (const QString& part : parts) {
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    if (relative)
        *relative = parts.join(QLatin1Char('/'));
    return true;
}

// First tries the canonical root against the path resolved through links, when that path exists.
// It then falls back to the plain normalised forms, so a missing source under a linked root can
// still be expressed. For a path outside the root, QDir::relativeFilePath produces ".."
// components; normalizeRelativePath rejects them and the result is empty.
QString relativePathInsideRoot(const QString& root, const QString& path)
{
    const auto attempt = [](const QString& r, const QString& p) {
        QString relative;
        if (r.isEmpty() || p.isEmpty() || !normalizeRelativePath(QDir(r).relativeFilePath(p), &relative))
            return QString();
        return relative;
    };
    const QString normalized = normalizePath(path);
    const QString resolved = QFileInfo::exists(normalized) ? canonicalPath(normalized) : normalized;
    const QString first = attempt(canonicalPath(root), resolved);
    return first.isEmpty() ? attempt(normalizePath(root), normalized) : first;
}

// Treats the stored relative paths as the source of truth. A valid relative path is kept;
// otherwise one is recomputed from the absolute path. The absolute path is then rebuilt from the
// canonical root, so a journal reached under another spelling of the root points at folders under
// the current root. Fails when the root is blank or either relative path stays empty.
bool rebaseEntryPaths(Entry& entry)
{
    const QString root = canonicalPath(entry.journalRootPath);
    if (root.isEmpty())
        return false;
    const auto rebase = [&](QString& relativePath, QString& absolutePath) {
        QString relative;
        if (relativePath.isEmpty() || !normalizeRelativePath(relativePath, &relative))
            relative = relativePathInsideRoot(entry.journalRootPath, absolutePath);
        if (!relative.isEmpty()) {
            relativePath = relative;
            absolutePath = QDir(root).filePath(relative);
        }
    };
    rebase(entry.sourceRelativePath, entry.sourceDirPath);
    rebase(entry.deletingRelativePath, entry.deletingDirPath);
    entry.journalRootPath = root;
    return !entry.sourceRelativePath.isEmpty() && !entry.deletingRelativePath.isEmpty();
}

// Builds a Deleting entry for a folder under rootPath without writing it. Returns an empty Entry
// when the root or source cannot be resolved or the source is not below the root. The id is the
// first 32 hex digits of a SHA-256 over the source, the cloud identity and a fresh UUID, so
// repeated deletions of one folder get different ids. The backup name joins the folder name, 12 id
// digits and a 17-digit UTC stamp, which is the form timestampFromDeletingName reads back.
Entry createEntry(const QString& rootPath, const QString& sourcePath, const QString& manifestPath,
                  const QString& localPath, const QString& displayName, const QString& entryId,
                  const QString& accountScopeId, const QString& cloudResourceId, const QString& cloudVersion,
                  bool replacementCleanup)
{
    const QString root = canonicalPath(rootPath), source = canonicalPath(sourcePath);
    const QString relative = relativePathInsideRoot(root, source);
    if (root.isEmpty() || source.isEmpty() || relative.isEmpty())
        return Entry();
    const QString identity = QStringLiteral("%1|%2|%3|%4|%5")
                                 .arg(source, accountScopeId.trimmed(), cloudResourceId.trimmed(),
                                      cloudVersion.trimmed(), QUuid::createUuid().toString(QUuid::WithoutBraces));
    Entry e;
    e.journalId = QString::fromLatin1(
        QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
    const QString backupName = QStringLiteral("%1.%2.%3.deleting")
                                   .arg(QFileInfo(source).fileName(), e.journalId.left(12),
                                        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddhhmmsszzz")));
    e.journalRootPath = root;
    e.status = Deleting;
    e.sourceDirPath = source;
    e.sourceRelativePath = relative;
    e.deletingRelativePath = kDeleting + QLatin1Char('/') + backupName;
    e.deletingDirPath = QDir(root).filePath(e.deletingRelativePath);
    e.manifestPath = canonicalPath(manifestPath);
    e.localPath = normalizePath(localPath);
    e.displayName = displayName;
    e.entryId = entryId;
    e.accountScopeId = accountScopeId.trimmed();
    e.cloudResourceId = cloudResourceId.trimmed();
    e.cloudVersion = cloudVersion.trimmed();
    e.replacementCleanup = replacementCleanup;
    e.createdAtUtc = e.updatedAtUtc = nowText();

    // Records the stored copy's revision, or -1 when there is none. verifyTakeover later retires
    // only that revision, and skips the check entirely for -1.
    const TarsilonDownloadStorage::Result found = findStoredCopy(sourcePath);
    if (found.ok && !found.records.isEmpty())
        e.copyRevision = static_cast<qint64>(found.records.first().value(QLatin1String("revision")).toDouble(-1));

    // From the manifest, only the region is taken, plus the local path when none was given. The
    // cloud identity passed by the caller stays, even when the manifest names another one.
    Entry filled = e;
    if (fillEntryFromManifest(manifestPath, &filled)) {
        e.serviceRegion = filled.serviceRegion;
        if (e.localPath.isEmpty())
            e.localPath = filled.localPath;
    }
    return e;
}

// Requires all three cloud identity fields in the manifest; if any is missing, it leaves the entry
// untouched and returns false. The region comes from the manifest's serviceRegion name, falling
// back to one derived from the resource id.
bool fillEntryFromManifest(const QString& manifestPath, Entry* entry)
{
    if (!entry || manifestPath.trimmed().isEmpty())
        return false;
    const QJsonObject m = CloudDownloadHistoryStore::readRecord(manifestPath);
    const auto text = [&m](const char* key) { return m.value(QLatin1String(key)).toString().trimmed(); };
    const QString scope = text("accountScopeId"), resource = text("cloudResourceId"), version = text("cloudVersion");
    if (scope.isEmpty() || resource.isEmpty() || version.isEmpty())
        return false;
    entry->accountScopeId = scope;
    entry->cloudResourceId = resource;
    entry->cloudVersion = version;
    entry->serviceRegion = ResourceCenterVespira::serviceRegionName(ResourceCenterVespira::serviceRegionFromName(
        m.value(QLatin1String("serviceRegion")).toString(), ResourceCenterVespira::serviceRegionFromIdentity(resource)));
    const QString relativeData = ResourceCenterVespira::jsonPath(m, QStringLiteral("relativeDataPath"));
    const QString fileName = ResourceCenterVespira::jsonPath(m, QStringLiteral("fileName"));
    const QString source = normalizePath(entry->sourceDirPath);
    // relativeDataPath, when present, always overrides localPath and is resolved against the
    // source folder. The bare file name is used only when no local path was known. Both need a
    // non-empty source folder.
    if (!relativeData.isEmpty() && !source.isEmpty())
        entry->localPath = normalizePath(QDir(source).filePath(relativeData));
    else if (entry->localPath.isEmpty() && !source.isEmpty() && !fileName.isEmpty())
        entry->localPath = normalizePath(QDir(source).filePath(fileName));
    return true;
}

// Recovers a creation time from a backup name that ends in 17 digits of yyyyMMddhhmmsszzz form
// followed by ".deleting". The digits are read as UTC and returned in ISO form with milliseconds.
// A name without those digits, or with digits that form no valid time, gives an empty string.
QString timestampFromDeletingName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("\\.(\\d{17})\\.deleting$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(name.trimmed());
    if (!match.hasMatch())
        return QString();
    QDateTime time = QDateTime::fromString(match.captured(1), QStringLiteral("yyyyMMddhhmmsszzz"));
    if (!time.isValid())
        return QString();
    // fromString yields local time. Resetting the spec keeps the digits' UTC meaning instead of
    // shifting them.
    time.setTimeSpec(Qt::UTC);
    return time.toString(Qt::ISODateWithMs);
}

// Works on a rebased copy and checks, in order: the source's first component is not ".deleting";
// the backup lies at least one level inside ".deleting"; neither ".deleting" nor the backup is a
// link or mount point. For paths that exist, it also checks that ".deleting", the backup and the
// source resolve inside their roots and to the same place as the rebased paths. On success it
// leaves an empty message, which clears the caller's error string.
bool validateEntryPaths(const Entry& entry, QString* error)
{
    Entry copy = entry;
    if (!rebaseEntryPaths(copy)) {
        setText(error, QStringLiteral("Download deletion journal paths are incomplete."));
        return false;
    }
    const QStringList source = copy.sourceRelativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (source.isEmpty() || source.first() == kDeleting) {
        setText(error, QStringLiteral("Download deletion source escaped the managed download root."));
        return false;
    }
    const QStringList backup = copy.deletingRelativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (backup.size() < 2 || backup.first() != kDeleting) {
        setText(error, QStringLiteral("Download deletion target escaped the managed .deleting directory."));
        return false;
    }
    const QString root = normalizePath(copy.journalRootPath);
    const QString deletingRoot = QDir(root).filePath(kDeleting);
    PathAttributes attributes;
    if (!queryPathAttributes(deletingRoot, &attributes, error))
        return false;
    if (!attributes.missing && attributes.reparsePoint) {
        setText(error, QStringLiteral("Managed .deleting root must not be a symbolic link or mount point."));
        return false;
    }
    if (!queryPathAttributes(copy.deletingDirPath, &attributes, error))
        return false;
    if (!attributes.missing && attributes.reparsePoint) {
        setText(error, QStringLiteral("Download deletion target must not be a symbolic link or mount point."));
        return false;
    }
    if (exists(deletingRoot) && !isPathInside(root, deletingRoot, false)) {
        setText(error, QStringLiteral("Managed .deleting root resolved outside the canonical download root."));
        return false;
    }
    if (exists(entry.deletingDirPath) && !isPathInside(deletingRoot, entry.deletingDirPath, false)) {
        setText(error, QStringLiteral("Download deletion target resolved outside the canonical .deleting root."));
        return false;
    }
    // The source must be strictly inside the root, and must be neither ".deleting" itself nor
    // anything under it.
    if (exists(entry.sourceDirPath)
        && (!isPathInside(root, entry.sourceDirPath, false) || isPathInside(deletingRoot, entry.sourceDirPath, true))) {
        setText(error, QStringLiteral("Download deletion source resolved outside the canonical managed root."));
        return false;
    }
    // An absolute path that exists but resolves somewhere other than its relative path is refused.
    // The stored absolute and relative forms must therefore agree before anything is removed.
    if (exists(entry.deletingDirPath) && canonicalPath(entry.deletingDirPath) != canonicalPath(copy.deletingDirPath)) {
        setText(error, QStringLiteral("Download deletion target does not match its persisted relative path."));
        return false;
    }
    if (exists(entry.sourceDirPath) && canonicalPath(entry.sourceDirPath) != canonicalPath(copy.sourceDirPath)) {
        setText(error, QStringLiteral("Download deletion source does not match its persisted relative path."));
        return false;
    }
    setText(error, QString());
    return true;
}

// Derives the status from the disk. A present backup means the folder was taken over and its
// removal is pending, so the status is Deleting. No backup after a takeover, or no source at all,
// means Deleted. A source still in place without a backup is DeleteFailed. Replacement cleanup
// without committed metadata, and invalid paths, are DeleteFailed as well. It only inspects paths;
// nothing is moved or removed.
Entry refreshEntryStatus(const Entry& entry)
{
    Entry e = entry;
    if (e.replacementCleanup && !e.replacementMetadataCommitted) {
        e.status = DeleteFailed;
        e.errorMessage = QStringLiteral("Replacement metadata is not committed; the previous copy is preserved.");
        return e;
    }
    QString error;
    if (!validateEntryPaths(e, &error)) {
        e.status = DeleteFailed;
        e.errorMessage = error;
    } else {
        const bool sourcePresent = exists(e.sourceDirPath);
        const bool backupPresent = exists(e.deletingDirPath);
        if (backupPresent) {
            e.takeoverCompleted = true;
            e.status = Deleting;
            e.errorMessage.clear();
        } else if (e.takeoverCompleted || !sourcePresent) {
            e.status = Deleted;
            e.errorMessage.clear();
        } else {
            e.status = DeleteFailed;
            if (e.errorMessage.isEmpty())
                e.errorMessage = QStringLiteral("The previous delete operation did not take ownership of the folder.");
        }
    }
    e.updatedAtUtc = nowText();
    return e;
}

// Removes the backup folder only, after re-checking the paths. It refuses a replacement cleanup
// whose new metadata is not committed.
bool deleteBackup(const Entry& entry, QString* error)
{
    if (entry.replacementCleanup && !entry.replacementMetadataCommitted) {
        setText(error, QStringLiteral("Replacement metadata is not committed; the previous copy is preserved."));
        return false;
    }
    Entry copy = entry;
    if (!rebaseEntryPaths(copy) || !validateEntryPaths(copy, error))
        return false;
    if (VespiraMaterialization::crashPointArmed(QStringLiteral("backup-delete-midway"))) {
        // Removes the first child of the backup, then dies: a deletion cut off half way.
        const QStringList children = QDir(copy.deletingDirPath).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        if (!children.isEmpty()) {
            const QString first = QDir(copy.deletingDirPath).filePath(children.first());
            // The partial removal tolerates failure: if removing the first child as a tree fails,
            // it is removed as a plain file.
            if (!TreeRemoval::removeTree(first).ok())
                QFile::remove(first);
        }
        VespiraMaterialization::crashPoint(QStringLiteral("backup-delete-midway"));
    }
    return removeDirectoryTree(copy.deletingDirPath, error);
}

// Maps each TreeRemoval failure to a message; only Failure::None returns true, and it clears the
// error. Most messages name the path where TreeRemoval stopped, which may lie below the path that
// was asked for.
bool removeDirectoryTree(const QString& path, QString* error)
{
    const TreeRemoval::Result r = TreeRemoval::removeTree(toLongPath(path));
    switch (r.failure) {
    case TreeRemoval::Failure::None:
        setText(error, QString());
        return true;
    case TreeRemoval::Failure::Inspect:
        setText(error, inspectError(r.errorNumber, normalizePath(r.path)));
        break;
    case TreeRemoval::Failure::NotADirectory:
        setText(error, QStringLiteral("Download deletion target is not a regular directory: %1").arg(normalizePath(path)));
        break;
    case TreeRemoval::Failure::RemoveLink:
        setText(error, QStringLiteral("Failed to remove symbolic link or mount point (errno %1 %2): %3")
                           .arg(r.errorNumber)
                           .arg(r.errorText, normalizePath(r.path)));
        break;
    case TreeRemoval::Failure::RemoveFile:
        setText(error, QStringLiteral("Failed to remove downloaded Vespira file: %1").arg(r.path));
        break;
    case TreeRemoval::Failure::RemoveDirectory:
        setText(error, QStringLiteral("Failed to remove downloaded Vespira directory: %1").arg(normalizePath(r.path)));
        break;
    }
    return false;
}

// Confirms a finished deletion and retires the stored copy record. It passes at once for
// replacement cleanup, or for an entry with no recorded revision (-1). Otherwise the backup must
// be gone, and the source must be gone or taken over. If the stored record still has the revision
// seen at creation, it is retired with state "Deleted" under expectedRevision. A missing record,
// or one with another revision, is left alone and counts as success.
bool verifyTakeover(const Entry& entry, QString* error)
{
    setText(error, QString());
    if (entry.replacementCleanup || entry.copyRevision < 0)
        return true;
    if (exists(entry.deletingDirPath)) {
        setText(error, QStringLiteral("The deletion backup still exists."));
        return false;
    }
    if (exists(entry.sourceDirPath) && !entry.takeoverCompleted) {
        setText(error, QStringLiteral("The original directory was not taken over for deletion."));
        return false;
    }
    const TarsilonDownloadStorage::Result found = findStoredCopy(entry.sourceDirPath);
    if (!found.ok) {
        setText(error, found.error);
        return false;
    }
    if (found.records.isEmpty()
        || static_cast<qint64>(found.records.first().value(QLatin1String("revision")).toDouble(-1)) != entry.copyRevision)
        return true;
    QJsonObject metadata = found.records.first().value(QLatin1String("metadata")).toObject();
    metadata.insert(QStringLiteral("state"), QStringLiteral("Deleted"));
    TarsilonDownloadStorage::Request retire;
    retire.operation = TarsilonDownloadStorage::RetireCopy;
    retire.directoryPath = entry.sourceDirPath;
    retire.metadata = metadata;
    retire.expectedRevision = entry.copyRevision;
    const TarsilonDownloadStorage::Result written = TarsilonDownloadStorage::invoke(retire);
    setText(error, written.error);
    return written.ok;
}

// Any value other than DeleteFailed or Deleted is written as "Deleting", which matches
// entryFromJson's default.
QString statusName(int status)
{
    switch (status) {
    case DeleteFailed: return QStringLiteral("DeleteFailed");
    case Deleted: return QStringLiteral("Deleted");
    default: return QStringLiteral("Deleting");
    }
}

// Stores absolute and relative paths side by side; on load the relative ones win through
// rebaseEntryPaths. journalRootPath is not stored per entry, because entryFromJson takes it from
// the root being loaded.
QJsonObject entryToJson(const Entry& e)
{
    return QJsonObject{
        {QStringLiteral("journalId"), e.journalId},
        {QStringLiteral("status"), statusName(e.status)},
        {QStringLiteral("sourceDirPath"), e.sourceDirPath},
        {QStringLiteral("sourceRelativePath"), e.sourceRelativePath},
        {QStringLiteral("deletingDirPath"), e.deletingDirPath},
        {QStringLiteral("deletingRelativePath"), e.deletingRelativePath},
        {QStringLiteral("manifestPath"), e.manifestPath},
        {QStringLiteral("localPath"), e.localPath},
        {QStringLiteral("displayName"), e.displayName},
        {QStringLiteral("entryId"), e.entryId},
        {QStringLiteral("serviceRegion"), e.serviceRegion},
        {QStringLiteral("accountScopeId"), e.accountScopeId},
        {QStringLiteral("cloudResourceId"), e.cloudResourceId},
        {QStringLiteral("cloudVersion"), e.cloudVersion},
        {QStringLiteral("takeoverCompleted"), e.takeoverCompleted},
        {QStringLiteral("replacementCleanup"), e.replacementCleanup},
        {QStringLiteral("copyRevision"), static_cast<double>(e.copyRevision)},
        {QStringLiteral("replacementMetadataCommitted"), e.replacementMetadataCommitted},
        {QStringLiteral("errorMessage"), e.errorMessage},
        {QStringLiteral("createdAtUtc"), e.createdAtUtc},
        {QStringLiteral("updatedAtUtc"), e.updatedAtUtc},
    };
}

// Relative paths are read raw; rebaseEntryPaths rewrites what it can. An entry whose paths cannot
// be rebased is still returned and is then stopped by validateEntryPaths. An unknown status reads
// as Deleting and a missing revision as -1. A missing creation time is recovered from the backup
// folder's name.
Entry entryFromJson(const QJsonObject& o, const QString& rootPath)
{
    const auto text = [&o](const char* key) { return o.value(QLatin1String(key)).toString().trimmed(); };
    const auto path = [&o](const char* key) { return normalizePath(o.value(QLatin1String(key)).toString()); };
    Entry e;
    e.journalRootPath = normalizePath(rootPath);
    e.journalId = text("journalId");
    const QString status = o.value(QLatin1String("status")).toString();
    e.status = status == QLatin1String("DeleteFailed") ? DeleteFailed
               : status == QLatin1String("Deleted")    ? Deleted
                                                       : Deleting;
    e.sourceDirPath = path("sourceDirPath");
    e.sourceRelativePath = o.value(QLatin1String("sourceRelativePath")).toString();
    e.deletingDirPath = path("deletingDirPath");
    e.deletingRelativePath = o.value(QLatin1String("deletingRelativePath")).toString();
    e.manifestPath = path("manifestPath");
    e.localPath = path("localPath");
    e.displayName = text("displayName");
    e.entryId = text("entryId");
    e.serviceRegion = text("serviceRegion");
    e.accountScopeId = text("accountScopeId");
    e.cloudResourceId = text("cloudResourceId");
    e.cloudVersion = text("cloudVersion");
    e.takeoverCompleted = o.value(QLatin1String("takeoverCompleted")).toBool(false);
    e.replacementCleanup = o.value(QLatin1String("replacementCleanup")).toBool(false);
    e.copyRevision = static_cast<qint64>(o.value(QLatin1String("copyRevision")).toDouble(-1));
    e.replacementMetadataCommitted = o.value(QLatin1String("replacementMetadataCommitted")).toBool(false);
    e.errorMessage = text("errorMessage");
    e.createdAtUtc = text("createdAtUtc");
    e.updatedAtUtc = text("updatedAtUtc");
    if (e.createdAtUtc.isEmpty())
        e.createdAtUtc = timestampFromDeletingName(QFileInfo(e.deletingDirPath).fileName());
    rebaseEntryPaths(e);
    return e;
}

// The lock file sits in the root itself rather than in ".deleting", so it can be taken before that
// folder exists.
QString lockFilePath(const QString& rootPath)
{
    return QDir(normalizePath(rootPath)).filePath(QStringLiteral(".tarsilon-download-deletion-journal.lock"));
}

QString markerFilePath(const QString& rootPath)
{
    return QDir(normalizePath(rootPath)).filePath(kDeleting + QStringLiteral("/.tarsilon-download-deletion-v1"));
}

// Older journal file. It is read when the storage port has no record for the root, and removed
// after each successful save.
QString legacyJournalFilePath(const QString& rootPath)
{
    return QDir(normalizePath(rootPath)).filePath(kDeleting + QStringLiteral("/download-deletion-journal.json"));
}

namespace {

// Fails without waiting when the root is blank or not a directory. A lock older than
// JournalLockStaleMsec is treated as stale, so a lock left behind by a dead process can be taken
// over. A timeout of 0 tries only once.
bool lockJournalRoot(const QString& root, QLockFile* lock, QString* error, int timeoutMsec)
{
    const QString normalized = normalizePath(root);
    if (!lock || normalized.isEmpty() || !QFileInfo(normalized).isDir()) {
        setText(error, QStringLiteral("Download deletion journal root is unavailable."));
        return false;
    }
    lock->setStaleLockTime(JournalLockStaleMsec);
    if (!lock->tryLock(timeoutMsec)) {
        setText(error, QStringLiteral("Timed out waiting for the cross-process download deletion journal lock: %1")
                           .arg(lockFilePath(root)));
        return false;
    }
    return true;
}

// An unreadable file or invalid JSON gives an empty object, which isJournalObject then rejects.
QJsonObject readLegacyJournal(const QString& root)
{
    QFile file(legacyJournalFilePath(root));
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Accepts only version 1 with an "entries" array, for both stored transactions and legacy files.
bool isJournalObject(const QJsonObject& o)
{
    return o.value(QLatin1String("version")).toInt() == 1 && o.value(QLatin1String("entries")).isArray();
}

// Skips a root whose canonical path matches one already listed, so two spellings of one folder
// become a single root. The first spelling wins and is kept in normalised rather than canonical
// form.
void addRoot(QStringList* roots, const QString& root)
{
    const QString normalized = normalizePath(root);
    if (normalized.isEmpty())
        return;
    const QString canonical = canonicalPath(normalized);
    for (const QString& r : *roots) {
        if (canonicalPath(r) == canonical)
            return;
    }
    roots->append(normalized);
}

// Queries the configured download roots plus any extra roots found by collectPendingCleanup.
// Canonical paths are compared so a root is not loaded twice, and a blank known root is skipped.
// Callers hold the journal mutex, which also guards knownJournalRoots.
QList<Entry> allEntries()
{
    QStringList roots = candidateRoots();
    for (const QString& known : knownJournalRoots()) {
        const QString normalized = normalizePath(known);
        bool present = normalized.isEmpty();
        for (const QString& r : roots)
            present = present || canonicalPath(r) == canonicalPath(normalized);
        if (!present)
            roots.append(normalized);
    }
    QList<Entry> all;
    for (const QString& root : roots)
        all += loadJournalEntries(root);
    return all;
}

} // namespace

// With a storage port, it lists all deletion transactions and picks the one whose root matches
// canonically. A failed listing sets t_readFailed and returns nothing, so the next save on this
// thread cannot overwrite the stored journal with a partial list. Without a port, or without a
// matching record, the legacy file is read. Entries without a journal id are dropped.
QList<Entry> loadJournalEntries(const QString& rootPath)
{
    QJsonObject journal;
    bool found = false;
    if (TarsilonDownloadStorage::hasPort()) {
        TarsilonDownloadStorage::Request list;
        list.operation = TarsilonDownloadStorage::ListTransactions;
        list.kind = QStringLiteral("deletion");
        const TarsilonDownloadStorage::Result r = TarsilonDownloadStorage::invoke(list);
        t_readFailed = !r.ok;
        if (!r.ok)
            return {};
        const QString wanted = canonicalPath(rootPath);
        for (const QJsonObject& record : r.records) {
            if (canonicalPath(record.value(QLatin1String("journalRootPath")).toString()) == wanted) {
                journal = record;
                found = true;
                break;
            }
        }
    }
    if (!found)
        journal = readLegacyJournal(rootPath);
    QList<Entry> result;
    if (!isJournalObject(journal))
        return result;
    for (const QJsonValue& value : journal.value(QLatin1String("entries")).toArray()) {
        const Entry e = entryFromJson(value.toObject(), rootPath);
        if (!e.journalId.isEmpty())
            result.append(e);
    }
    return result;
}

// Creates ".deleting" and refuses it if it is a link or mount point. It then writes the ownership
// marker once through QSaveFile, so an interrupted write leaves either no marker or a complete
// one.
bool ensureJournalDirectory(const QString& rootPath, QString* error)
{
    const QString folder = QDir(normalizePath(rootPath)).filePath(kDeleting);
    if (!QDir().mkpath(folder)) {
        setText(error, QStringLiteral("Failed to create download deletion journal directory: %1").arg(folder));
        return false;
    }
    PathAttributes attributes;
    if (!queryPathAttributes(folder, &attributes, error))
        return false;
    if (attributes.reparsePoint) {
        setText(error, QStringLiteral("Download deletion journal directory must not be a symbolic link or mount point."));
        return false;
    }
    // The leading "." hides the folder.
    const QString marker = markerFilePath(rootPath);
    if (!QFileInfo::exists(marker)) {
        QSaveFile file(marker);
        if (!file.open(QIODevice::WriteOnly) || file.write(kMarker) != kMarker.size() || !file.commit()) {
            setText(error, QStringLiteral("Failed to create download deletion ownership marker: %1").arg(marker));
            return false;
        }
    }
    return true;
}

// Replaces the root's whole transaction with the given list. A non-empty list first makes sure
// ".deleting" and its marker exist. An empty list removes the transaction, the marker and the
// ".deleting" folder; rmdir succeeds only on an empty folder, so leftover backups keep it. The
// legacy file is removed only after the store succeeds, so a failed store leaves it readable.
bool saveJournalEntries(const QString& rootPath, const QList<Entry>& list, QString* error)
{
    // A failed read on this thread means the list lacks the stored entries, and saving it would
    // erase them.
    if (t_readFailed) {
        setText(error, QStringLiteral("Download transaction storage could not be read; no journal was overwritten."));
        return false;
    }
    QJsonArray array;
    for (const Entry& e : list) {
        if (!e.journalId.isEmpty())
            array.append(entryToJson(e));
    }
    if (!array.isEmpty() && !ensureJournalDirectory(rootPath, error))
        return false;
    TarsilonDownloadStorage::Request store;
    store.operation = array.isEmpty() ? TarsilonDownloadStorage::RemoveTransaction : TarsilonDownloadStorage::StoreTransaction;
    store.kind = QStringLiteral("deletion");
    // The transaction id is the canonical root, so different spellings of one root share a single
    // record. The metadata keeps the root as given.
    store.transactionId = canonicalPath(rootPath);
    store.metadata = QJsonObject{{QStringLiteral("journalRootPath"), rootPath},
                                 {QStringLiteral("version"), 1},
                                 {QStringLiteral("entries"), array}};
    const TarsilonDownloadStorage::Result r = TarsilonDownloadStorage::invoke(store);
    if (!r.ok) {
        setText(error, r.error);
        return false;
    }
    const QString legacy = legacyJournalFilePath(rootPath);
    if (QFileInfo::exists(legacy) && !QFile::remove(legacy)) {
        setText(error, QStringLiteral("Cannot remove migrated deletion journal: %1").arg(legacy));
        return false;
    }
    if (array.isEmpty()) {
        const QString marker = markerFilePath(rootPath);
        if (QFileInfo::exists(marker) && !QFile::remove(marker)) {
            setText(error, QStringLiteral("Cannot remove deletion marker: %1").arg(marker));
            return false;
        }
        QDir(normalizePath(rootPath)).rmdir(kDeleting);
    }
    return true;
}

// Inserts or replaces one entry by journal id. It holds the process mutex and then the root's lock
// file for the whole load, modify and save, so concurrent writers do not drop each other's
// entries. The paths are rebased and validated first, and updatedAtUtc is stamped at write time.
bool writeEntry(const Entry& entry, QString* error)
{
    QMutexLocker guard(&journalMutex());
    if (entry.journalRootPath.trimmed().isEmpty() || entry.journalId.trimmed().isEmpty()) {
        setText(error, QStringLiteral("Download deletion journal entry is incomplete."));
        return false;
    }
    Entry copy = entry;
    if (!rebaseEntryPaths(copy) || !validateEntryPaths(copy, error))
        return false;
    QLockFile lock(lockFilePath(copy.journalRootPath));
    if (!lockJournalRoot(copy.journalRootPath, &lock, error, JournalLockTimeoutMsec))
        return false;
    QList<Entry> list = loadJournalEntries(copy.journalRootPath);
    copy.updatedAtUtc = nowText();
    bool replaced = false;
    for (Entry& e : list) {
        if (e.journalId == copy.journalId) {
            e = copy;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        list.append(copy);
    return saveJournalEntries(copy.journalRootPath, list, error);
}

// Writes a copy with the new status and a trimmed message; the caller's entry is left unchanged.
bool updateEntryStatus(const Entry& entry, Status status, const QString& message, QString* error)
{
    Entry copy = entry;
    copy.status = status;
    copy.errorMessage = message.trimmed();
    return writeEntry(copy, error);
}

// An acknowledgement without a root or id has nothing to remove and counts as success. Otherwise
// the matching entry is dropped under both locks. When it was the last entry, saveJournalEntries
// removes the whole transaction and, if empty, the ".deleting" folder.
bool removeEntry(const TarsilonVespiraMaterializationRecovery::DeletionJournalAcknowledgement& ack, QString* error)
{
    QMutexLocker guard(&journalMutex());
    const QString root = ack.deletionJournalRootPath, id = ack.deletionJournalId.trimmed();
    if (root.trimmed().isEmpty() || id.isEmpty())
        return true;
    QLockFile lock(lockFilePath(root));
    if (!lockJournalRoot(root, &lock, error, JournalLockTimeoutMsec))
        return false;
    QList<Entry> list = loadJournalEntries(root);
    list.erase(std::remove_if(list.begin(), list.end(), [&id](const Entry& e) { return e.journalId == id; }), list.end());
    return saveJournalEntries(root, list, error);
}

namespace {

// Filters every entry of every known root while holding the journal mutex, without taking any
// root's lock file.
QList<Entry> entriesWhere(const std::function<bool(const Entry&)>& keep)
{
    QMutexLocker guard(&journalMutex());
    QList<Entry> result;
    for (const Entry& e : allEntries()) {
        if (keep(e))
            result.append(e);
    }
    return result;
}

} // namespace

// Entries that still need attention: those in progress and those that failed.
QList<Entry> entries()
{
    return entriesWhere([](const Entry& e) { return e.status == Deleting || e.status == DeleteFailed; });
}

// Deleting entries whose backup folder still exists and passes path validation, that is, the ones
// whose backup can be removed now.
QList<Entry> entriesWithValidPaths()
{
    return entriesWhere([](const Entry& e) {
        return e.status == Deleting && exists(e.deletingDirPath) && validateEntryPaths(e, nullptr);
    });
}

// Finished entries, which stay in the journal until removeEntry drops them.
QList<Entry> deletedEntries()
{
    return entriesWhere([](const Entry& e) { return e.status == Deleted; });
}

QStringList candidateRoots()
{
    return ResourceCenterVespira::knownDownloadRoots();
}

// Every non-blank candidate is kept as a root, except one that is missing while its parent is
// readable. Existing candidate directories are then walked recursively. The parent of each real
// ".deleting" folder that holds a legacy journal or the marker becomes a root too; linked
// ".deleting" folders are ignored.
QStringList discoverLegacyRoots(const QStringList& candidates)
{
    QStringList roots;
    for (const QString& candidate : candidates) {
        const QString normalized = normalizePath(candidate);
        if (normalized.isEmpty())
            continue;
        if (!QFileInfo::exists(normalized) && CloudDownloadHistoryStore::isMissingUnderReadableParent(normalized))
            continue;
        addRoot(&roots, normalized);
        if (!QFileInfo(normalized).isDir())
            continue;
        QDirIterator it(normalized, QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString folder = it.next();
            const QFileInfo info = it.fileInfo();
            if (info.isSymLink() || info.fileName() != kDeleting)
                continue;
            const QString parent = info.absolutePath();
            if (isJournalObject(readLegacyJournal(parent)) || exists(markerFilePath(parent)))
                addRoot(&roots, parent);
        }
    }
    return roots;
}

// Rebuilds the list of journal roots from the stored transactions, plus roots found on disk while
// a legacy migration is pending, and remembers it for allEntries. Each root is then locked, every
// entry's status is refreshed from the disk, and the list is saved back. A failing root is
// reported under its canonical path and skipped; the call returns true only when every root
// succeeded. A failed listing or migration query returns false before any root is touched.
bool collectPendingCleanup(const QStringList& candidates, QString* error, QHash<QString, QString>* failuresByRoot)
{
    QMutexLocker guard(&journalMutex());
    if (failuresByRoot)
        failuresByRoot->clear();
    TarsilonDownloadStorage::Request list;
    list.operation = TarsilonDownloadStorage::ListTransactions;
    list.kind = QStringLiteral("deletion");
    const TarsilonDownloadStorage::Result listed = TarsilonDownloadStorage::invoke(list);
    if (!listed.ok) {
        setText(error, listed.error);
        return false;
    }
    QStringList roots;
    for (const QJsonObject& record : listed.records)
        addRoot(&roots, record.value(QLatin1String("journalRootPath")).toString());
    TarsilonDownloadStorage::Request pending;
    pending.operation = TarsilonDownloadStorage::ReadLegacyMigrationPending;
    const TarsilonDownloadStorage::Result migration = TarsilonDownloadStorage::invoke(pending);
    if (!migration.ok) {
        setText(error, migration.error);
        return false;
    }
    if (migration.legacyMigrationPending) {
        for (const QString& root : discoverLegacyRoots(candidates))
            addRoot(&roots, root);
    }
    // Replaced before any root is processed, so later queries cover every root listed here even
    // when some of them fail below.
    knownJournalRoots() = roots;

    QStringList failures;
    for (const QString& root : roots) {
        QString message;
        QLockFile lock(lockFilePath(root));
        // Timeout 0: a root that another process holds locked is reported as a failure rather than
        // stalling the scan.
        bool ok = lockJournalRoot(root, &lock, &message, 0);
        if (ok) {
            QList<Entry> list = loadJournalEntries(root);
            for (Entry& e : list)
                e = refreshEntryStatus(e);
            ok = saveJournalEntries(root, list, &message);
        }
        if (!ok) {
            failures << root + QStringLiteral(": ") + message;
            if (failuresByRoot)
                failuresByRoot->insert(canonicalPath(root), message);
        }
    }
    setText(error, failures.join(QLatin1Char('\n')));
    return failures.isEmpty();
}

} // namespace ResourceCenterDownloadDeletionJournal
