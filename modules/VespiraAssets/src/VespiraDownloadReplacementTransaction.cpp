/*
 * Replaces incomplete local copies of a cloud resource with a newly published copy, journaling
 * each step. execute validates the published copy, then takes over each matching incomplete
 * candidate. For each one it writes a journal entry, moves the folder to the entry's deleting
 * path, marks the takeover and rewrites the entry. It then moves the published folder to the
 * requested destination, or to the first taken-over folder. Candidate failures are collected in
 * Result while the loop goes on; an unusable published copy, a parent that cannot be created or a
 * failed promotion end the run. deleteReplacedCopy later removes a taken-over backup and its
 * journal entry. Operations are injectable, and getDefaultOperations binds them to the journal and
 * moveDirectoryWithDiagnostics.
 */
#include "VespiraDownloadReplacementTransaction.h"

#include "MaterializationCrashPoint.h"

#include <os/FileMove.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace VespiraDownloadReplacementTransaction {

namespace Journal = ResourceCenterDownloadDeletionJournal;

namespace {

// The path cleaned, white space at its ends kept; a blank path gives "".
QString clean(const QString& path)
{
    return path.trimmed().isEmpty() ? QString() : QDir::cleanPath(path);
}

// The path of `path` relative to `folder` when it lies inside it; false otherwise.
bool relativeInside(const QString& folder, const QString& path, QString* relative)
{
    // With folder /a/b, the path /a/b/c/f.ply gives "c/f.ply" and is inside, while /a/x gives
    // "../x" and is outside. An absolute result, such as one on another root, is also outside.
    const QString r = QDir(folder).relativeFilePath(path);
    if (QDir::isAbsolutePath(r) || r == QLatin1String("..") || r.startsWith(QLatin1String("../")))
        return false;
    *relative = r;
    return true;
}

void addFailure(Result* result, Stage stage, const QString& path, const QString& message)
{
    result->failures.append(Failure{stage, path, message});
}

} // namespace

bool identityMatches(const Identity& earlier, const Identity& current)
{
    const QString a[] = {earlier.serviceRegion, earlier.accountScopeId, earlier.cloudResourceId, earlier.cloudVersion,
                         earlier.fid};
    const QString b[] = {current.serviceRegion, current.accountScopeId, current.cloudResourceId, current.cloudVersion,
                         current.fid};
    // All five fields must be non-blank in the earlier identity and equal after trimming, so two
    // blank values never match.
    for (int i = 0; i < 5; ++i) {
        if (a[i].trimmed().isEmpty() || a[i].trimmed() != b[i].trimmed())
            return false;
    }
    return true;
}

QString stageName(int stage)
{
    switch (stage) {
    case invalidPublishedCopy: return QStringLiteral("invalidPublishedCopy");
    case journalWrite: return QStringLiteral("journalWrite");
    case candidateTakeover: return QStringLiteral("candidateTakeover");
    case publishedPromotion: return QStringLiteral("publishedPromotion");
    case destinationParentCreate: return QStringLiteral("destinationParentCreate");
    default: return QString();
    }
}

Operations getDefaultOperations()
{
    Operations ops;
    ops.writeJournalEntry = [](const Entry& e, QString* error) { return Journal::writeEntry(e, error); };
    ops.moveDirectory = &moveDirectoryWithDiagnostics;
    ops.updateJournalStatus = [](const Entry& e, Journal::Status status, const QString& message) {
        return Journal::updateEntryStatus(e, status, message, nullptr);
    };
    ops.removeJournalEntry = [](const Entry& e, QString* error) {
        return Journal::removeEntry({e.journalRootPath, e.journalId}, error);
    };
    ops.deleteBackup = [](const Entry& e, QString* error) { return Journal::deleteBackup(e, error); };
    return ops;
}

Result execute(const Request& request, const Operations& ops)
{
    Result result;
    result.publishedPath = clean(request.publishedPath);
    result.openablePath = clean(request.openablePath);
    result.dataFilePath = clean(request.dataFilePath);

    const QFileInfo published(result.publishedPath), openable(result.openablePath);
    QString openableRelative, dataRelative;
    // The openable file must be a non-empty file inside the published folder, and the data file,
    // when given, must also lie inside. Their relative paths are kept so they can be rebuilt under
    // the destination.
    const bool usable = !result.publishedPath.isEmpty() && published.isDir() && openable.isFile() && openable.size() > 0
                        && relativeInside(result.publishedPath, result.openablePath, &openableRelative)
                        && (result.dataFilePath.isEmpty()
                            || relativeInside(result.publishedPath, result.dataFilePath, &dataRelative));
    if (!usable) {
        addFailure(&result, invalidPublishedCopy, result.publishedPath,
                   QStringLiteral("Published Vespira copy is not usable for replacement."));
        return result;
    }

    QString destination = request.destinationPath;
    for (const Candidate& candidate : request.candidates) {
        const QString folder = clean(candidate.directoryPath);
        // Only downloaded, incomplete copies of the same identity are taken over. A copy with a
        // ready openable result or a complete data file is skipped, as is the published folder
        // itself.
        if (folder.isEmpty() || folder == result.publishedPath || !QFileInfo(folder).isDir() || !candidate.downloaded
            || !identityMatches(candidate.identity, request.identity) || candidate.openableResultReady
            || candidate.dataFileComplete)
            continue;
        Entry entry = Journal::createEntry(candidate.rootPath, folder, candidate.manifestPath, QString(),
                                           request.displayName, request.entryId, request.identity.accountScopeId,
                                           request.identity.cloudResourceId, request.identity.cloudVersion, true);
        QString error;
        // The journal entry is written before the move, so the folder is recorded before it leaves
        // its place.
        if (!ops.writeJournalEntry || !ops.writeJournalEntry(entry, &error)) {
            addFailure(&result, journalWrite, folder, error);
            continue;
        }
        VespiraMaterialization::crashPoint(QStringLiteral("replacement-after-journal-write"));
        // The result is not checked; if the parent is missing, the move below fails and is
        // reported.
        QDir().mkpath(QFileInfo(entry.deletingDirPath).absolutePath());
        error.clear();
        if (!ops.moveDirectory || !ops.moveDirectory(folder, entry.deletingDirPath, &error)) {
            const QString message = QStringLiteral("Failed to take ownership of incomplete Vespira local data. %1")
                                        .arg(error.isEmpty() ? QStringLiteral("source=[%1] target=[%2] nativeError=unavailable")
                                                                   .arg(folder, entry.deletingDirPath)
                                                             : error);
            // The entry was already written, so it is marked DeleteFailed rather than left
            // pending.
            if (ops.updateJournalStatus)
                ops.updateJournalStatus(entry, Journal::DeleteFailed, message);
            addFailure(&result, candidateTakeover, folder, message);
            continue;
        }
        VespiraMaterialization::crashPoint(QStringLiteral("replacement-after-takeover-move"));
        entry.takeoverCompleted = true;
        error.clear();
        // A failed rewrite is reported, but the takeover still counts because the folder has
        // already moved.
        if (!ops.writeJournalEntry || !ops.writeJournalEntry(entry, &error))
            addFailure(&result, journalWrite, entry.deletingDirPath, error);
        VespiraMaterialization::crashPoint(QStringLiteral("replacement-after-takeover-mark"));
        result.takenOver.append(entry);
        // With no requested destination, the first taken-over folder becomes the destination, so
        // the new copy takes its place.
        if (destination.isEmpty())
            destination = folder;
    }

    // Nothing to move to: the published copy stays where it is.
    if (destination.isEmpty())
        return result;
    const QString parent = QFileInfo(destination).absolutePath();
    if (!QFileInfo(parent).isDir() && !QDir().mkpath(parent)) {
        addFailure(&result, destinationParentCreate, parent,
                   QStringLiteral("Failed to create destination parent directory. source=[%1] target=[%2] parent=[%3] %4")
                       .arg(result.publishedPath, destination, parent,
                            describePath(QStringLiteral("parent"), Journal::toLongPath(parent))));
        return result;
    }
    QString error;
    if (!ops.moveDirectory || !ops.moveDirectory(result.publishedPath, destination, &error)) {
        addFailure(&result, publishedPromotion, result.publishedPath,
                   QStringLiteral("Failed to promote the new Vespira local copy. %1")
                       .arg(error.isEmpty() ? QStringLiteral("source=[%1] target=[%2] nativeError=unavailable")
                                                  .arg(result.publishedPath, destination)
                                            : error));
        return result;
    }
    result.publishedPath = destination;
    // For example, openableRelative "c/f.ply" and destination /dl/x give /dl/x/c/f.ply.
    result.openablePath = QDir(destination).filePath(openableRelative);
    if (!dataRelative.isEmpty())
        result.dataFilePath = QDir(destination).filePath(dataRelative);
    return result;
}

bool deleteReplacedCopy(const Entry& entry, const Operations& ops)
{
    QString error;
    // Entry paths are validated before anything is deleted; invalid paths are recorded as
    // DeleteFailed.
    if (!Journal::validateEntryPaths(entry, &error)) {
        if (ops.updateJournalStatus)
            ops.updateJournalStatus(entry, Journal::DeleteFailed, error);
        return false;
    }
    error.clear();
    if (ops.deleteBackup && ops.deleteBackup(entry, &error)) {
        if (ops.updateJournalStatus)
            ops.updateJournalStatus(entry, Journal::Deleted, QString());
        // The journal entry is removed only after Deleted is recorded; a missing
        // removeJournalEntry operation counts as success.
        return !ops.removeJournalEntry || ops.removeJournalEntry(entry, &error);
    }
    if (ops.updateJournalStatus)
        ops.updateJournalStatus(entry, Journal::DeleteFailed,
                                error.isEmpty() ? QStringLiteral("Failed to delete replaced Vespira local data.") : error);
    return false;
}

bool deleteReplacedCopy(const Entry& entry)
{
    return deleteReplacedCopy(entry, getDefaultOperations());
}

QString describePath(const QString& prefix, const QString& path)
{
    struct stat st {};
    QString state = QStringLiteral("exists");
    int queryError = 0;
    unsigned mode = 0xffffffffu;
    // When lstat succeeds the mode is printed in hex. When it fails the mode stays all ones, and
    // the state is "missing" for ENOENT or ENOTDIR and "unknown" otherwise.
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
        mode = st.st_mode;
    } else {
        queryError = errno;
        state = queryError == ENOENT || queryError == ENOTDIR ? QStringLiteral("missing") : QStringLiteral("unknown");
    }
    return QStringLiteral("%1State=%2 %1Attributes=0x%3 %1QueryError=%4")
        .arg(prefix, state, QString::number(mode, 16), QString::number(queryError));
}

bool moveDirectoryWithDiagnostics(const QString& source, const QString& target, QString* error)
{
    if (error)
        error->clear();
    const QString context = QStringLiteral("source=[%1] target=[%2] sourceLength=%3 targetLength=%4")
                                .arg(source, target, QString::number(source.size()), QString::number(target.size()));
    const QString longSource = QDir::cleanPath(QFileInfo(source).absoluteFilePath());
    const QString longTarget = QDir::cleanPath(QFileInfo(target).absoluteFilePath());
    const QString longParent = QFileInfo(longTarget).absolutePath();
    QString reason;
    // errno is cleared so that a stale value from earlier calls is not reported for this move.
    errno = 0;
    if (tarsilon::os::FileMove::moveNoReplace(longSource, longTarget, &reason))
        return true;
    const int code = errno;
    if (error) {
        // The diagnostics describe source, target and target parent so the failure message shows
        // which of them exists.
        const QString diagnostics = describePath(QStringLiteral("source"), longSource) + QLatin1Char(' ')
                                    + describePath(QStringLiteral("target"), longTarget) + QLatin1Char(' ')
                                    + describePath(QStringLiteral("parent"), longParent);
        *error = QStringLiteral("%1 %2 errno=%3 errnoMessage=[%4]")
                     .arg(context, diagnostics, QString::number(code), reason.simplified());
    }
    return false;
}

} // namespace VespiraDownloadReplacementTransaction
