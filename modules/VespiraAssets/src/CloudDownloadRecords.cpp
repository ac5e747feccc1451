/*
 * Records download state through the download-storage port, moves a finished download folder into
 * place under a free name, and answers whether a local copy of a cloud file can still be used.
 * writeRecord splits by file name: a manifest becomes a copy record whose managed root comes from
 * its staging path, and any other path becomes a task transaction. Publication takes a per-name
 * lock in the parent's ".locks" folder, records a publication transaction, and moves the folder
 * without replacing anything. It then moves the folder's record and only then removes the
 * transaction. isValidLocalCopy, openableFileOfCopy and completedOpenableFiles read the stored
 * records below every known root, and fileMd5Hex streams a file through MD5.
 */
#include "CloudDownloadRecords.h"

#include "CloudDownloadHistoryStore.h"
#include "CloudDownloadPaths.h"
#include "CloudDownloadTypes.h"
#include "VespiraOpenableFiles.h"

#include <os/WriteThroughMove.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLockFile>

using CloudDownloadHistoryStore::kManifestName;
using CloudDownloadHistoryStore::text;
using TarsilonDownloadStorage::Request;

namespace {

// A link counts as taken even when its target is gone: exists() follows the link and is false for
// a dangling one, so isSymLink() is checked as well.
bool pathTaken(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

namespace CloudDownloadHistoryStore {

bool writeRecord(const QString& path, const QJsonObject& metadata, ResourceCenterVespira::Error* error)
{
    QString portError;
    bool ok = false;
    // Only the exact manifest file name takes this branch; every other path, whatever its folder,
    // becomes a task transaction below.
    if (QFileInfo(path).fileName() == kManifestName) {
        QJsonObject manifest = metadata;
        // The managed root is the part before the last "/.staging/":
        // "/r/.staging/t1/download-manifest.json" gives "/r". A manifest outside staging gets the
        // currently resolved root instead.
        const QString cleaned = QDir::cleanPath(path);
        const int staging = cleaned.lastIndexOf(QLatin1String("/.staging/"));
        manifest.insert(QStringLiteral("managedRootPath"),
                        staging >= 0 ? cleaned.left(staging) : ResourceCenterVespira::resolveDownloadRoot());
        // A record that replaces another folder takes that folder's stored managedRootPath,
        // overwriting the value derived above.
        const QString replacement = text(metadata, "replacementDirectory");
        if (!replacement.isEmpty())
            manifest.insert(QStringLiteral("managedRootPath"), text(readRecord(replacement), "managedRootPath"));
        ok = writeCopy(path, manifest, &portError, replacement.isEmpty());
    } else {
        // The task record carries its own file path and is stored as a "download" transaction
        // keyed by the metadata's "taskId".
        QJsonObject task = metadata;
        task.insert(QStringLiteral("taskFilePath"), path);
        Request r;
        r.operation = TarsilonDownloadStorage::StoreTransaction;
        r.kind = QStringLiteral("download");
        r.transactionId = text(metadata, "taskId");
        r.metadata = task;
        const TarsilonDownloadStorage::Result result = TarsilonDownloadStorage::invoke(r);
        ok = result.ok;
        portError = result.error;
    }
    // Both branches report their port error under the same code, so a caller cannot tell a
    // manifest failure from a task failure by the code alone.
    if (!ok)
        setError(error, QStringLiteral("DOWNLOAD_STORAGE_FAILED"), portError);
    return ok;
}

} // namespace CloudDownloadHistoryStore

namespace ResourceCenterVespira {

// The key uses the canonical parent, so two spellings of one folder share a lock. The lock file
// itself lives in `parent` as given. Different names in one folder hash to different locks and do
// not block each other.
QString publishLockPath(const QString& parent, const QString& name)
{
    const QString key = resolvedCleanPath(parent) + QLatin1Char('/') + name;
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
    return QDir(parent).filePath(QStringLiteral(".locks/publish-%1.lock").arg(digest));
}

// When getLockInfo fails, its outputs are reset so half-filled values never reach the message; the
// text then reads pid=0 with an empty host and app.
QString lockFileErrorText(const QLockFile& lock)
{
    qint64 pid = 0;
    QString host, app;
    if (!lock.getLockInfo(&pid, &host, &app)) {
        pid = 0;
        host.clear();
        app.clear();
    }
    return QStringLiteral("QLockFile error=%1 pid=%2 host=%3 app=%4").arg(int(lock.error())).arg(pid).arg(host, app);
}

bool publishCompletedDirectoryWithFallback(const QString& source, const QString& target, QString* published,
                                           Error* error)
{
    const QFileInfo targetInfo(target);
    // The name is sanitized before the lock path is built, so the lock and every candidate below
    // use the same safe name, with "result" as the fallback.
    const QString parent = QDir::cleanPath(targetInfo.absolutePath());
    const QString name = sanitizeFileName(targetInfo.fileName(), QStringLiteral("result"));
    if (!ensureDirectory(parent, error))
        return false;
    const QString lockPath = publishLockPath(parent, name);
    const QString locksFolder = QFileInfo(lockPath).absolutePath();
    if (!ensureHiddenDirectory(locksFolder, error))
        return false;
    QLockFile lock(lockPath);
    // A stale time of 0 turns off Qt's stale-lock detection, so a lock held by another process is
    // never broken by age; only the timeout ends the wait.
    lock.setStaleLockTime(0);
    if (!lockInLocksFolder(lock, lockPath, PublicationLockTimeoutMsec)) {
        setError(error, QStringLiteral("DOWNLOAD_LOCK_FAILED"), lockFileErrorText(lock));
        return false;
    }
    // From here on every return, success or failure, unlocks and then removes the ".locks" folder
    // if it has become empty.
    struct Unlock
    {
        QLockFile& lock;
        QString folder;
        ~Unlock()
        {
            lock.unlock();
            removeLocksFolderIfEmpty(folder);
        }
    } unlock{lock, locksFolder};

    QString readError;
    const QJsonObject manifest = CloudDownloadHistoryStore::readRecord(source, &readError);
    // A record that reads without error but is empty is treated as missing: without an identity,
    // the name-reservation check below could not work.
    if (!readError.isEmpty() || manifest.isEmpty()) {
        setError(error, QStringLiteral("DOWNLOAD_STORAGE_FAILED"),
                 readError.isEmpty() ? QStringLiteral("The prepared download metadata is unavailable.") : readError);
        return false;
    }
    const QString cleanedSource = QDir::cleanPath(QFileInfo(source).absoluteFilePath());
    // Candidates are tried in order: "scan", then "scan (1)" up to "scan (9999)", 10,000 names in
    // all.
    for (int j = 0; j <= 9999; ++j) {
        const QString candidateName = j == 0 ? name : QStringLiteral("%1 (%2)").arg(name, QString::number(j));
        const QString candidate = parent + QLatin1Char('/') + candidateName;
        if (pathTaken(candidate))
            continue;
        // A candidate that is free on disk may still hold a record of an earlier copy. Reusing
        // that name is allowed only when the record has the same identity as the manifest being
        // published.
        const QJsonObject stored = CloudDownloadHistoryStore::readRecord(candidate, &readError);
        if (!readError.isEmpty()) {
            setError(error, QStringLiteral("DOWNLOAD_STORAGE_FAILED"), readError);
            return false;
        }
        if (!stored.isEmpty() && !sameRecordedIdentity(stored, manifest))
            continue; // the name stays reserved for that other copy
        // The transaction is stored before anything moves and is keyed by the cleaned source path;
        // if storing it fails, the folder stays where it was.
        Request transaction;
        transaction.operation = TarsilonDownloadStorage::StoreTransaction;
        transaction.kind = QStringLiteral("publication");
        transaction.transactionId = cleanedSource;
        transaction.metadata = QJsonObject{{QStringLiteral("sourceDirectory"), source},
                                           {QStringLiteral("targetDirectory"), candidate},
                                           {QStringLiteral("lockPath"), lockPath}};
        const TarsilonDownloadStorage::Result recorded = TarsilonDownloadStorage::invoke(transaction);
        if (!recorded.ok) {
            setError(error, QStringLiteral("DOWNLOAD_STORAGE_FAILED"), recorded.error);
            return false;
        }
        const tarsilon::os::MoveOutcome moved = tarsilon::os::moveNoReplaceWriteThrough(source, candidate);
        if (!moved.ok()) {
            // A target that appeared between the check and the move is treated as a race, and the
            // next name is tried. Any other move failure ends publication.
            if (moved.failure == tarsilon::os::MoveOutcome::TargetExists || pathTaken(candidate))
                continue; // another writer took the name meanwhile
            setError(error, QStringLiteral("FILE_COMMIT_FAILED"),
                     QStringLiteral("Failed to publish completed Vespira download directory."));
            return false;
        }
        QString moveError;
        // The record follows the folder. If moving the record fails, the folder is renamed back so
        // that the folder and its record stay together.
        if (!CloudDownloadHistoryStore::moveCopy(source, candidate, &moveError)) {
            tarsilon::os::moveNoReplaceWriteThrough(candidate, source);
            setError(error, QStringLiteral("DOWNLOAD_STORAGE_FAILED"), moveError);
            return false;
        }
        if (published)
            *published = QDir::cleanPath(candidate);
        // The publication transaction is removed only after both the folder and its record have
        // moved.
        Request done;
        done.operation = TarsilonDownloadStorage::RemoveTransaction;
        done.kind = QStringLiteral("publication");
        done.transactionId = cleanedSource;
        TarsilonDownloadStorage::invoke(done);
        return true;
    }
    // Reached only when all 10,000 names are taken on disk or reserved by another copy's record.
    setError(error, QStringLiteral("DOWNLOAD_TARGET_EXISTS_INVALID"),
             QStringLiteral("Vespira download target already exists and cannot find a free name."));
    return false;
}

bool resolveRelativePath(const QString& base, const QString& relative, QFileInfo* resolved)
{
    return VespiraMaterialization::resolveContainedPath(base, relative, resolved);
}

bool isValidLocalCopy(const QString& manifestPath, const QString& expectedDataPath, int region,
                      const QString& accountScopeId, const QString& cloudResourceId, const QString& cloudVersion,
                      const QString& fid, qint64 expectedSize)
{
    // Every identity field must match exactly, and the state must be "Downloaded"; a record that
    // is missing or unreadable comes back empty and fails here.
    const QJsonObject m = CloudDownloadHistoryStore::readRecord(manifestPath);
    if (m.isEmpty() || recordServiceRegion(m) != region || text(m, "state") != QLatin1String("Downloaded")
        || text(m, "accountScopeId") != accountScopeId || text(m, "cloudResourceId") != cloudResourceId
        || text(m, "cloudVersion") != cloudVersion || text(m, "fid") != fid)
        return false;
    const QString folder = CloudDownloadHistoryStore::recordDirectory(manifestPath);
    QFileInfo file;
    // The first route to success is a materialized copy: state "Ready" and a non-empty openable
    // file inside the folder. Size and expected path are not checked on this route.
    if (text(m, "materializationState") == QLatin1String("Ready")
        && resolveRelativePath(folder, text(m, "relativeOpenablePath"), &file) && file.isFile() && file.size() > 0)
        return true;
    if (!resolveRelativePath(folder, text(m, "relativeDataPath"), &file))
        return false;
    // Otherwise the raw data file must sit at the expected path (when one is given) and have
    // exactly the expected size. An expectedSize of 0 or less always fails.
    if (!expectedDataPath.isEmpty()
        && QDir::cleanPath(file.absoluteFilePath()) != QDir::cleanPath(expectedDataPath))
        return false;
    return file.exists() && file.isFile() && expectedSize > 0 && file.size() == expectedSize;
}

QString openableFileOfCopy(const QString& manifestPath, const QJsonObject& manifest, qint64* size)
{
    const QString folder = CloudDownloadHistoryStore::recordDirectory(manifestPath);
    // The materialized files are verified before anything else; on failure, *size is left
    // untouched.
    if (!VespiraMaterialization::verifyMaterializedFiles(folder, manifest))
        return QString();
    // *size stays -1 when no openable file is found after verification.
    if (size)
        *size = -1;
    QFileInfo file;
    if (text(manifest, "materializationState") != QLatin1String("Ready")
        || !resolveRelativePath(folder, text(manifest, "relativeOpenablePath"), &file) || !file.exists())
        return QString();
    if (size) {
        // The recorded "sizeBytes" is preferred when it is 1 or more; otherwise the file's size on
        // disk is used.
        const qint64 recorded = jsonInt64(manifest, QStringLiteral("sizeBytes"));
        *size = recorded >= 1 ? recorded : file.size();
    }
    return file.absoluteFilePath();
}

void forEachCompletedCopy(const std::function<bool(const QString& manifestPath, const QJsonObject& manifest)>& visit)
{
    for (const QString& root : knownDownloadRoots()) {
        if (!QFileInfo(root).isDir())
            continue;
        for (const QString& manifestPath : CloudDownloadHistoryStore::listCompletedCopies(root)) {
            // A copy is skipped when any component of its cleaned path is exactly ".deleting", at
            // any depth below the root.
            if (QDir::cleanPath(manifestPath).split(QLatin1Char('/')).contains(QStringLiteral(".deleting")))
                continue;
            // An answer of true stops the walk over all roots, not just the current one.
            if (visit(manifestPath, CloudDownloadHistoryStore::readRecord(manifestPath)))
                return;
        }
    }
}

QHash<QString, QString> completedOpenableFiles()
{
    QHash<QString, QString> files;
    // The visitor always answers false, so every copy is seen. The first copy that yields an
    // openable file fills its key; a copy whose file cannot be opened leaves the key free for a
    // later copy.
    forEachCompletedCopy([&files](const QString& manifestPath, const QJsonObject& m) {
        if (m.isEmpty() || text(m, "state") != QLatin1String("Downloaded"))
            return false;
        const QString key = makeCloudFileKey(recordServiceRegion(m), text(m, "accountScopeId"),
                                             text(m, "cloudResourceId"), text(m, "cloudVersion"), text(m, "fid"));
        if (key.isEmpty() || files.contains(key))
            return false;
        const QString path = openableFileOfCopy(manifestPath, m, nullptr);
        if (!path.isEmpty())
            files.insert(key, path);
        return false;
    });
    return files;
}

QByteArray fileMd5Hex(const QString& path, Error* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("FILE_READ_FAILED"), file.errorString());
        return QByteArray();
    }
    QCryptographicHash md5(QCryptographicHash::Md5);
    QByteArray block(1048576, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(block.data(), block.size());
        // A read of 0 bytes is end of file only when no error is set; a negative count or 0 with
        // an error fails with the file's error text.
        if (n < 0 || (n == 0 && file.error() != QFile::NoError)) {
            setError(error, QStringLiteral("FILE_READ_FAILED"), file.errorString());
            return QByteArray();
        }
        if (n == 0)
            break;
        // The narrowing to int holds because a block is at most 1,048,576 bytes.
        md5.addData(block.constData(), int(n));
    }
    // Hex of the 16-byte digest: 32 lower-case characters.
    return md5.result().toHex();
}

} // namespace ResourceCenterVespira
