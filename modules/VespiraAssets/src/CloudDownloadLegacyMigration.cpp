// One-time move of the older on-disk bookkeeping files into the download store.
#include "CloudDownloadHistoryStore.h"

#include "CloudDownloadPaths.h"

#include <os/FileIdentity.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSet>

using TarsilonDownloadStorage::Request;
using TarsilonDownloadStorage::Result;

namespace CloudDownloadHistoryStore {

namespace {

// Cap of 16 MiB on a legacy file; a larger file is not migrated and is reported as a failure.
constexpr qint64 kMaxLegacyFileBytes = 16 * 1024 * 1024;

// Files named `name` below `folder`, hidden ones included; links are neither followed nor listed.
QStringList filesNamed(const QString& folder, const QString& name)
{
    QStringList found;
    QDirIterator it(folder, QStringList{name}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

bool readSmallFile(const QString& path, QByteArray* bytes)
{
    QFile file(path);
    // Links and files already over the cap are refused before any read.
    if (QFileInfo(path).isSymLink() || !file.open(QIODevice::ReadOnly) || file.size() > kMaxLegacyFileBytes)
        return false;
    *bytes = file.read(kMaxLegacyFileBytes + 1);
    // One byte past the cap is requested, so a file that grew after the size check is caught by
    // the length test.
    return bytes->size() <= kMaxLegacyFileBytes && file.error() == QFile::NoError;
}

bool migrateManifest(const QString& root, const QString& path)
{
    QByteArray bytes;
    if (!readSmallFile(path, &bytes))
        return false;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    QJsonObject manifest = doc.object();
    // All four identity keys must be non-empty; otherwise the manifest stays on disk and is
    // reported.
    for (const char* key : {"cloudResourceId", "accountScopeId", "cloudVersion", "fid"}) {
        if (text(manifest, key).isEmpty())
            return false;
    }
    // Stamps the root being walked, which later history loads and listManagedRoots read back.
    manifest.insert(QStringLiteral("managedRootPath"), root);
    QString error;
    const QJsonObject stored = readRecord(path, &error);
    if (!error.isEmpty())
        return false;
    // With no stored record, one is written with a history entry. An existing record must agree on
    // the four identity keys, otherwise the file stays.
    if (stored.isEmpty()) {
        if (!writeCopy(path, manifest, nullptr, true))
            return false;
    } else {
        for (const char* key : {"accountScopeId", "cloudResourceId", "cloudVersion", "fid"}) {
            if (text(stored, key) != text(manifest, key))
                return false;
        }
    }
    // The file is removed only after the store holds a matching record; a failed removal is a
    // failure, so the next run retries it.
    if (!QFile::remove(path))
        return false;
    // Drops the locks folder beside the manifest if it is now empty.
    ResourceCenterVespira::removeLocksFolderIfEmpty(QFileInfo(path).absolutePath() + QStringLiteral("/.locks"));
    return true;
}

bool migrateTaskFile(const QString& path, const QSet<QString>& storedIds)
{
    QByteArray bytes;
    if (!readSmallFile(path, &bytes))
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    QJsonObject task = doc.isObject() ? doc.object() : QJsonObject();
    const QString taskId = text(task, "taskId");
    // The task id must equal the name of the folder holding the file, e.g.
    // ".../.staging/abc/download-task.json" must say "abc", and an entry id is required.
    if (taskId.isEmpty() || taskId != QFileInfo(QFileInfo(path).absolutePath()).fileName()
        || text(task, "entryId").isEmpty())
        return false;
    // A task already stored is not rewritten; its file is simply removed. taskFilePath is what
    // restoreTaskFromMetadata later reads to find the staging folder.
    if (!storedIds.contains(taskId)) {
        task.insert(QStringLiteral("taskFilePath"), path);
        Request r;
        r.operation = TarsilonDownloadStorage::StoreTransaction;
        r.kind = QStringLiteral("download");
        r.transactionId = taskId;
        r.metadata = task;
        if (!TarsilonDownloadStorage::invoke(r).ok)
            return false;
    }
    return QFile::remove(path);
}

} // namespace

// The pending flag is read first; once it is cleared, the call returns true without walking
// anything.
bool migrateLegacyDownloads(const QStringList& roots, QString* error)
{
    Request flag;
    flag.operation = TarsilonDownloadStorage::ReadLegacyMigrationPending;
    const Result pending = TarsilonDownloadStorage::invoke(flag);
    if (error)
        *error = pending.error;
    if (!pending.ok)
        return false;
    if (!pending.legacyMigrationPending)
        return true;

    QStringList failures;
    for (const QString& root : roots) {
        const QFileInfo rootInfo(root);
        // A root that is simply gone has nothing to migrate; one that cannot be reached is a
        // failure.
        if (!rootInfo.isDir()) {
            if (!isMissingUnderReadableParent(root))
                failures << root;
            continue;
        }
        if (tarsilon::os::checkFolderAccess(root) != 0) {
            failures << root;
            continue;
        }
        for (const QString& manifest : filesNamed(root, QStringLiteral("download-manifest.json"))) {
            // Manifests inside ".deleting" or ".staging" trees are not migrated.
            if (manifest.contains(QLatin1String("/.deleting/")) || manifest.contains(QLatin1String("/.staging/")))
                continue;
            if (!migrateManifest(root, manifest))
                failures << manifest;
        }

        Request list;
        list.operation = TarsilonDownloadStorage::ListTransactions;
        list.kind = QStringLiteral("download");
        // The list is store-wide and is fetched again for each root; its error text joins the
        // failures.
        const Result stored = TarsilonDownloadStorage::invoke(list);
        if (!stored.ok) {
            failures << stored.error;
            continue;
        }
        QSet<QString> storedIds;
        for (const QJsonObject& record : stored.records)
            storedIds.insert(text(record, "taskId"));
        const QString staging = QDir(root).filePath(QStringLiteral(".staging"));
        // A staging folder that is a reparse point is skipped, and so are its task files.
        if (!QFileInfo(staging).isDir() || tarsilon::os::readFileIdentity(staging).reparsePoint)
            continue;
        for (const QString& taskFile : filesNamed(staging, QStringLiteral("download-task.json"))) {
            if (!migrateTaskFile(taskFile, storedIds))
                failures << taskFile;
        }
    }

    // Any failure keeps the pending flag set, so the next call walks every root again; failures
    // are joined one per line.
    if (!failures.isEmpty()) {
        if (error)
            *error = QStringLiteral("Legacy download migration is incomplete: %1").arg(failures.join(QLatin1Char('\n')));
        return false;
    }
    // The flag is cleared only after every root and file succeeded.
    Request clear;
    clear.operation = TarsilonDownloadStorage::ClearLegacyMigrationPending;
    const Result cleared = TarsilonDownloadStorage::invoke(clear);
    if (error)
        *error = cleared.error;
    return cleared.ok;
}

} // namespace CloudDownloadHistoryStore
