/*
 * Routes every download-record operation through one process-wide storage port and builds the copy
 * records, the completed-download history, staging retirement and replace checks on top of it.
 * installPort, hasPort and invoke share one mutex-guarded slot, and every other function builds a
 * Request with request() and goes through invoke, so nothing works until a port is installed.
 * loadDownloadHistory first settles pending publication transactions, each under a lock file
 * inside its managed root. It then lists the stored copies and judges each one's availability in
 * parallel through probe(), which setPathProber can redirect. All containment checks use the
 * lexical isInsideDirectory.
 */
#include "CloudDownloadHistoryStore.h"

#include "CloudDownloadPaths.h"
#include "CloudDownloadTypes.h"

#include <os/FileIdentity.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QLockFile>
#include <QSet>
#include <QtConcurrent/QtConcurrentMap>

#include <cerrno>
#include <mutex>
#include <sys/stat.h>

using TarsilonDownloadStorage::Request;
using TarsilonDownloadStorage::Result;

namespace TarsilonDownloadStorage {

namespace {

// A function-local static, so the mutex exists on first use whatever the static initialization
// order of other translation units.
std::mutex& slotMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The single installed port; it is read or written only while slotMutex() is held.
Port& slot()
{
    static Port port;
    return port;
}

} // namespace

void installPort(const Port& port)
{
    Port previous;
    std::lock_guard<std::mutex> guard(slotMutex());
    previous = std::move(slot());
    // Copies the new port in; an empty port leaves invoke unset, so hasPort turns false.
    slot() = port;
    // `previous` is destroyed while the mutex is still held.
}

bool hasPort()
{
    std::lock_guard<std::mutex> guard(slotMutex());
    // A port counts as installed only when its invoke callable is set, whatever else it holds.
    return static_cast<bool>(slot().invoke);
}

Result invoke(const Request& request)
{
    // The port is copied under the lock and called after the lock is released, so a long call
    // never blocks installPort or other callers, and a port replaced mid-call keeps running on
    // this copy.
    Port port;
    {
        std::lock_guard<std::mutex> guard(slotMutex());
        port = slot();
    }
    // Without a callable, the result is a default Result that carries only this error text.
    if (!port.invoke) {
        Result result;
        result.error = QStringLiteral("Download history storage is unavailable.");
        return result;
    }
    return port.invoke(request);
}

} // namespace TarsilonDownloadStorage

namespace CloudDownloadHistoryStore {

namespace {

// Fills only the operation and the target folder; callers set kind, ids and metadata on the
// returned copy.
Request request(int operation, const QString& directory = QString())
{
    Request r;
    r.operation = operation;
    r.directoryPath = directory;
    return r;
}

// Lets every function here accept a null error pointer.
void setText(QString* out, const QString& text)
{
    if (out)
        *out = text;
}

// Uses lstat, so a symbolic link is probed as itself, not as its target: a link to a folder
// reports isDirectory false. readable is tested only for folders, through checkFolderAccess
// returning 0. On failure, error holds errno and both flags stay false.
PathProbe probeFileSystem(const QString& path)
{
    PathProbe probe;
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        probe.error = errno;
        return probe;
    }
    probe.isDirectory = S_ISDIR(st.st_mode);
    probe.readable = probe.isDirectory && tarsilon::os::checkFolderAccess(path) == 0;
    return probe;
}

// Guards g_prober; probe copies it under this lock, so a prober swapped by setPathProber during a
// load is never seen half-replaced.
std::mutex g_proberMutex;
PathProber g_prober; // guarded by g_proberMutex; empty: probeFileSystem

// The prober is copied before it is called, so the lock is not held during file-system work and
// parallel judgeAvailability workers do not serialize on it.
PathProbe probe(const QString& path)
{
    PathProber prober;
    {
        std::lock_guard<std::mutex> guard(g_proberMutex);
        prober = g_prober;
    }
    return prober ? prober(path) : probeFileSystem(path);
}

// Cleaning resolves ".." segments before isInsideDirectory sees the path, e.g. "/a/b" with "../c"
// becomes "/a/c", which then fails a check against "/a/b".
QString joined(const QString& directory, const QString& relative)
{
    return QDir::cleanPath(directory + QLatin1Char('/') + relative);
}

// Step 5 of the history load for one transaction. False (with *error) ends the load.
bool settlePublication(const QJsonObject& transaction, QString* error)
{
    const QString source = text(transaction, "sourceDirectory");
    const QString target = text(transaction, "targetDirectory");
    const QString lockPath = text(transaction, "lockPath");
    // The record is read from the source first and from the target as a fallback, because after a
    // finished move only the target holds it; its managedRootPath bounds every later step.
    QJsonObject reference = readRecord(source);
    if (reference.isEmpty())
        reference = readRecord(target);
    const QString root = text(reference, "managedRootPath");
    // With no verifiable root, or no lock path inside that root, the transaction stays stored and
    // true lets the load go on.
    if (root.isEmpty() || !QFileInfo(root).isDir() || lockPath.isEmpty() || !isInsideDirectory(lockPath, root))
        return true; // left for a later load

    QLockFile lock(lockPath);
    // A stale time of 0 keeps QLockFile from ever treating an existing lock as stale; if the lock
    // cannot be taken, the transaction is left for a later load.
    lock.setStaleLockTime(0);
    if (!ResourceCenterVespira::lockInLocksFolder(lock, lockPath, 0))
        return true;
    const QString locksFolder = QFileInfo(lockPath).absolutePath();
    // Every exit after locking goes through release, which also drops the locks folder once it is
    // empty.
    auto release = [&] {
        lock.unlock();
        ResourceCenterVespira::removeLocksFolderIfEmpty(locksFolder);
    };

    QString readError;
    // The source is read again under the lock, and a read error here ends the whole load rather
    // than only this transaction.
    const QJsonObject sourceRecord = readRecord(source, &readError);
    if (!readError.isEmpty()) {
        release();
        setText(error, readError);
        return false;
    }
    // Finishes an interrupted move only when the source still has a record but its folder is gone,
    // the target folder exists, and both lie inside the root.
    if (!sourceRecord.isEmpty() && isInsideDirectory(source, root) && isInsideDirectory(target, root)
        && !QFileInfo::exists(source) && QFileInfo(target).isDir()) {
        QString moveError;
        // moveCopy is also false when the port reports no change, so an unchanged relocation ends
        // the load too.
        if (!moveCopy(source, target, &moveError)) {
            release();
            setText(error, moveError);
            return false;
        }
    }
    // The transaction is removed once the source folder exists or the target has a record;
    // otherwise it stays for a later load.
    if (QFileInfo(source).isDir() || !readRecord(target).isEmpty()) {
        Request r = request(TarsilonDownloadStorage::RemoveTransaction);
        r.kind = QStringLiteral("publication");
        r.transactionId = text(transaction, "transactionId");
        const Result removed = TarsilonDownloadStorage::invoke(r);
        if (!removed.ok) {
            release();
            setText(error, removed.error);
            return false;
        }
    }
    release();
    return true;
}

// Availability of one copy (step 6 of the history load); fills "availability" and "entryPath".
void judgeAvailability(QJsonObject& copy)
{
    const QString d = text(copy, "directoryPath");
    const QJsonObject m = copy.value(QLatin1String("metadata")).toObject();
    const QString root = text(m, "managedRootPath");
    // Defaults to the openable file under the copy folder; the data-file branch replaces it with
    // the data file.
    QString entryPath = joined(d, text(m, "relativeOpenablePath"));
    auto finish = [&](const char* availability) {
        copy.insert(QStringLiteral("availability"), QLatin1String(availability));
        copy.insert(QStringLiteral("entryPath"), entryPath);
    };

    // A record with no managed root cannot be judged, so it is Unavailable.
    if (root.isEmpty())
        return finish("Unavailable");
    const PathProbe rootProbe = probe(root);
    if (rootProbe.error != 0 || !rootProbe.isDirectory)
        return finish(isMissingUnderReadableParent(root) ? "Missing" : "Unavailable");
    if (!rootProbe.readable)
        return finish("Unavailable");
    const PathProbe dirProbe = probe(d);
    // The copy folder itself counts as Missing when absent (ENOENT) or when an ancestor is not a
    // folder (ENOTDIR); any other failure is Unavailable.
    if (dirProbe.error == ENOENT || dirProbe.error == ENOTDIR)
        return finish("Missing");
    if (dirProbe.error != 0 || !dirProbe.isDirectory || !dirProbe.readable)
        return finish("Unavailable");

    // A copy is kept as a data file only when its state says NotMaterialized, or when it has no
    // openable path but records a data path.
    const bool notExtracted =
        text(m, "materializationState") == QLatin1String("NotMaterialized")
        || (text(m, "relativeOpenablePath").isEmpty() && m.contains(QLatin1String("relativeDataPath")));
    if (notExtracted) {
        const QString relative = text(m, "relativeDataPath");
        const QString dataFile = joined(d, relative);
        const QFileInfo info(dataFile);
        // Stored sizes are numbers or decimal strings.
        const qint64 size =
            m.contains(QLatin1String("sizeBytes")) ? ResourceCenterVespira::jsonInt64(m, QStringLiteral("sizeBytes")) : -1;
        entryPath = dataFile;
        // The data file must be a regular, non-link file inside the copy folder, and a recorded
        // size must match exactly: 1048576 recorded against 1048000 on disk gives Incomplete. A
        // size of -1 means none was recorded and skips the comparison.
        const bool ok = !relative.isEmpty() && isInsideDirectory(dataFile, d) && info.isFile() && !info.isSymLink()
                        && (size < 0 || size == info.size());
        return finish(ok ? "NotMaterialized" : "Incomplete");
    }

    const QFileInfo entry(entryPath);
    // An openable file outside the folder, absent, or empty gives Incomplete.
    if (!isInsideDirectory(entryPath, d) || !entry.isFile() || entry.size() < 1)
        return finish("Incomplete");
    // Each listed file must exist inside the folder: a missing one is Incomplete, and one whose
    // size differs from the recorded size is Corrupt.
    const QJsonArray files = m.value(QLatin1String("files")).toArray();
    for (const QJsonValue& value : files) {
        const QJsonObject file = value.toObject();
        const QString path = joined(d, text(file, "path"));
        const QFileInfo info(path);
        if (!isInsideDirectory(path, d) || !info.isFile())
            return finish("Incomplete");
        if (file.contains(QLatin1String("size")) && qint64(file.value(QLatin1String("size")).toDouble()) != info.size())
            return finish("Corrupt");
    }
    // A recorded archive removal error turns an otherwise complete copy into CleanupPending.
    finish(m.contains(QLatin1String("archiveRemovalError")) ? "CleanupPending" : "Available");
}

} // namespace

// Turns "/r/a/download-manifest.json" into "/r/a", and a folder path such as "/r/a/" into "/r/a";
// relative input resolves against the current directory.
QString recordDirectory(const QString& recordPath)
{
    const QFileInfo info(recordPath);
    if (info.fileName() == kManifestName)
        return QDir::cleanPath(info.absolutePath());
    return QDir::cleanPath(info.absoluteFilePath());
}

// Works on QDir::relativeFilePath: an equal path gives "." and counts as inside, while "/r/ab"
// against "/r/a" gives "../ab", so sibling prefixes are rejected. An absolute result, such as
// another drive, is outside too.
bool isInsideDirectory(const QString& path, const QString& directory)
{
    const QString relative = QDir(directory).relativeFilePath(path);
    return relative != QLatin1String("..") && !relative.startsWith(QLatin1String("../")) && !QDir::isAbsolutePath(relative);
}

void setPathProber(const PathProber& prober)
{
    std::lock_guard<std::mutex> guard(g_proberMutex);
    g_prober = prober;
}

// Walks upward from the absolute path, and the first path that exists decides: true only when it
// is an ancestor rather than the path itself and is a readable folder. E.g. "/mnt/x/y" with
// "/mnt/x" absent and "/mnt" readable gives true. The loop stops at the filesystem root, where the
// parent equals the candidate.
bool isMissingUnderReadableParent(const QString& path)
{
    // Blank input would otherwise resolve to the current directory.
    if (path.trimmed().isEmpty())
        return false;
    const QString start = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString candidate = start;
    while (!candidate.isEmpty()) {
        const PathProbe p = probe(candidate);
        if (p.error != 0 && p.error != ENOENT && p.error != ENOTDIR)
            return false;
        if (p.error == 0)
            return candidate != start && p.isDirectory && p.readable;
        const QString parent = QFileInfo(candidate).path();
        if (parent == candidate)
            break;
        candidate = parent;
    }
    return false;
}

// Looks the copy up by its folder and returns only the "metadata" of the first match. An empty
// object stands for both "no record" and "failure"; only *error tells them apart.
QJsonObject readRecord(const QString& recordPath, QString* error)
{
    const Result r = TarsilonDownloadStorage::invoke(request(TarsilonDownloadStorage::FindCopy, recordDirectory(recordPath)));
    setText(error, r.ok ? QString() : r.error);
    if (!r.ok || r.records.isEmpty())
        return QJsonObject();
    return r.records.first().value(QLatin1String("metadata")).toObject();
}

// The path may be a manifest path or a folder; createHistoryRecord goes to the port as
// recordHistory.
bool writeCopy(const QString& recordPath, const QJsonObject& metadata, QString* error, bool createHistoryRecord)
{
    Request r = request(TarsilonDownloadStorage::StoreCopy, recordDirectory(recordPath));
    r.metadata = metadata;
    r.recordHistory = createHistoryRecord;
    const Result result = TarsilonDownloadStorage::invoke(r);
    setText(error, result.error);
    return result.ok;
}

// On failure the list is empty and *error holds the port's text.
QList<QJsonObject> listCopies(QString* error)
{
    const Result r = TarsilonDownloadStorage::invoke(request(TarsilonDownloadStorage::ListCopies));
    setText(error, r.error);
    return r.ok ? r.records : QList<QJsonObject>();
}

// listCopies errors are not reported here, so a failed read looks like no copies.
QStringList listCompletedCopies(const QString& root)
{
    QStringList paths;
    for (const QJsonObject& copy : listCopies()) {
        const QString directory = text(copy, "directoryPath");
        if (isInsideDirectory(directory, root) && !directory.contains(QLatin1String("/.staging/")))
            paths << QDir(directory).filePath(kManifestName);
    }
    return paths;
}

// Returns the distinct non-empty roots in first-seen order, since removeDuplicates keeps the first
// occurrence.
QStringList listManagedRoots()
{
    QStringList roots;
    for (const QJsonObject& copy : listCopies()) {
        const QString root = text(copy.value(QLatin1String("metadata")).toObject(), "managedRootPath");
        if (!root.isEmpty())
            roots << root;
    }
    roots.removeDuplicates();
    return roots;
}

// The longest containing folder wins, so nested copies resolve to the innermost: "/r/a/b/f" with
// copies at "/r/a" and "/r/a/b" gives "/r/a/b".
QString owningCopyDirectory(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QString best;
    for (const QJsonObject& copy : listCopies()) {
        const QString directory = text(copy, "directoryPath");
        if (!directory.isEmpty() && directory.size() > best.size() && isInsideDirectory(absolute, directory))
            best = directory;
    }
    return best;
}

// Both ends pass through recordDirectory, so manifest paths and folders are both accepted.
bool moveCopy(const QString& from, const QString& to, QString* error)
{
    Request r = request(TarsilonDownloadStorage::RelocateCopy, recordDirectory(from));
    r.targetDirectoryPath = recordDirectory(to);
    const Result result = TarsilonDownloadStorage::invoke(r);
    setText(error, result.error);
    return result.ok && result.changed;
}

// Only an absolute path with a ".staging" segment whose last name is "complete" is accepted.
bool retireStagingCopy(const QString& directory, const QStringList& completionIds, QString* error)
{
    setText(error, QString());
    const QString cleaned = QDir::cleanPath(QDir::fromNativeSeparators(directory));
    if (!QDir::isAbsolutePath(cleaned) || !cleaned.contains(QLatin1String("/.staging/"))
        || QFileInfo(cleaned).fileName() != QLatin1String("complete")) {
        setText(error, QStringLiteral("Only a registered complete staging copy can be retired."));
        return false;
    }
    const Result found = TarsilonDownloadStorage::invoke(request(TarsilonDownloadStorage::FindCopy, cleaned));
    // With no stored record, the lookup's ok is returned, so a missing copy is a success with
    // nothing to retire.
    if (!found.ok || found.records.isEmpty()) {
        setText(error, found.error);
        return found.ok;
    }
    const QJsonObject copy = found.records.first();
    QJsonObject metadata = copy.value(QLatin1String("metadata")).toObject();
    const QString completion = text(metadata, "downloadCompletionId");
    // A copy from a completion not in completionIds belongs to another attempt; it is left alone
    // and counts as success.
    if (completion.isEmpty() || !completionIds.contains(completion))
        return true;
    // The revision is sent as expectedRevision, so the port can refuse a retire if the record
    // changed after this read.
    const qint64 revision = copy.contains(QLatin1String("revision")) ? qint64(copy.value(QLatin1String("revision")).toDouble()) : -1;
    if (revision < 0) {
        setText(error, QStringLiteral("The staging copy revision is unavailable."));
        return false;
    }
    metadata.insert(QStringLiteral("state"), QStringLiteral("Retired"));
    Request r = request(TarsilonDownloadStorage::RetireCopy, cleaned);
    r.metadata = metadata;
    r.expectedRevision = revision;
    const Result retired = TarsilonDownloadStorage::invoke(r);
    setText(error, retired.error);
    return retired.ok;
}

// Publication transactions are settled before the copies are listed, so moves finished here show
// in the listing.
QList<QJsonObject> loadDownloadHistory(QString* error)
{
    setText(error, QString());
    Request list = request(TarsilonDownloadStorage::ListTransactions);
    list.kind = QStringLiteral("publication");
    const Result transactions = TarsilonDownloadStorage::invoke(list);
    if (!transactions.ok) {
        setText(error, transactions.error);
        return {};
    }
    for (const QJsonObject& transaction : transactions.records) {
        // settlePublication has already filled *error, so the load just returns empty.
        if (!settlePublication(transaction, error))
            return {};
    }
    QString listError;
    QList<QJsonObject> copies = listCopies(&listError);
    if (!listError.isEmpty()) {
        setText(error, listError);
        return {};
    }
    // Each copy's checks touch only its own folder: spread them over the global pool.
    QtConcurrent::blockingMap(copies, judgeAvailability);
    // Each element now carries availability and entryPath, filled in place by the parallel map.
    return copies;
}

bool verifyReplaceableDirectory(const QString& directory, const QJsonObject& newMetadata, QString* error)
{
    auto refuse = [&](const QString& reason) {
        setText(error, reason + QStringLiteral(": ") + directory);
        return false;
    };
    QString readError;
    const QJsonObject stored = readRecord(directory, &readError);
    // The stored record must read without error, and both manifests must be non-empty before
    // anything is compared.
    if (!readError.isEmpty() || stored.isEmpty() || newMetadata.isEmpty())
        return refuse(QStringLiteral("Cannot verify the original download metadata. ") + readError);
    if (!ResourceCenterVespira::sameRecordedIdentity(stored, newMetadata))
        return refuse(QStringLiteral("The original directory belongs to a different resource"));

    const QString root = QDir::cleanPath(directory);
    QSet<QString> accepted;
    // The accepted set is the union of both inventories: listed files plus the openable and data
    // paths, normalized. Any absolute path or one escaping the folder, such as "../x", refuses the
    // whole replace.
    for (const QJsonObject* manifest : {&stored, &newMetadata}) {
        QStringList recorded;
        for (const QJsonValue& file : manifest->value(QLatin1String("files")).toArray())
            recorded << file.toObject().value(QLatin1String("path")).toString();
        recorded << text(*manifest, "relativeOpenablePath") << text(*manifest, "relativeDataPath");
        for (const QString& path : recorded) {
            if (path.isEmpty())
                continue;
            const QString normal = QDir::cleanPath(QDir::fromNativeSeparators(path));
            if (QDir::isAbsolutePath(normal) || !isInsideDirectory(joined(root, normal), root))
                return refuse(QStringLiteral("The recorded file inventory contains an invalid path"));
            accepted.insert(normal);
        }
    }

    // Recursive walk over every entry, hidden and system ones included; linked folders are not
    // descended, because FollowSymlinks is not set.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        const QString path = it.next();
        const tarsilon::os::FileIdentity id = tarsilon::os::readFileIdentity(path);
        // Failing to read an entry's identity refuses the replace, except ENOENT, which the next
        // check refuses as vanished content.
        if (id.errorNumber != 0 && id.errorNumber != ENOENT)
            return refuse(QStringLiteral("Cannot inspect the original directory"));
        const QFileInfo info(path);
        // Reparse points, entries that vanished during the walk, and folders that cannot be opened
        // all refuse.
        if (id.reparsePoint || id.errorNumber == ENOENT || (info.isDir() && tarsilon::os::checkFolderAccess(path) != 0))
            return refuse(QStringLiteral("The original directory contains linked or inaccessible content"));
        if (info.isDir())
            continue;
        // Every remaining entry must be a regular file whose relative path is in the accepted set;
        // e.g. an extra "notes.txt" refuses, naming its path.
        if (!info.isFile() || !accepted.contains(QDir::cleanPath(base.relativeFilePath(path))))
            return refuse(QStringLiteral("Unrecognized content must be moved before replacing this download: ") + path);
    }
    return true;
}

} // namespace CloudDownloadHistoryStore
